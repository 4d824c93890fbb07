#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The editor canvas's picture, kept in two parts: everything that changes only
    when the user acts or the window is resized (the background, the controls,
    the static layers of the live displays) in an image at the screen's pixel
    scale, and the live layers of the displays (LayeredComponent children),
    drawn over it each frame. A repaint inside a live display leaves the image
    alone; any other repaint, a new size or scale, or a child moved, shown or
    hidden draws it again. When a control lies over a live display (a tooltip
    over the graph) the canvas is drawn directly, as without the cache.

    Installed with Component::setCachedComponentImage; message thread only. */
class CanvasLayerCache : public juce::CachedComponentImage
{
public:
    explicit CanvasLayerCache (juce::Component& canvas);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** How many times the static image has been drawn; tests read it. */
    int getStaticDraws() const noexcept { return staticDraws; }

private:
    enum class Pass { everything, staticLayer, liveLayer };

    struct ChildState
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
        bool visible;
        bool operator== (const ChildState& o) const noexcept { return child == o.child && bounds == o.bounds && visible == o.visible; }
    };

    void paintPass (juce::Graphics& g, Pass pass);
    bool copyImageDirectly (juce::Graphics& g, float scale) const;
    bool canUseImage() const;
    bool childrenAsDrawn() const;
    void rememberChildren();

    juce::Component& owner;
    juce::Image image;
    float imageScale = 0.0f;
    bool valid = false;
    std::vector<ChildState> statesDrawn;
    int staticDraws = 0;
};
