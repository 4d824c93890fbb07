#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Base of the plug-in's editor: the concrete editor lays out and paints in a
    fixed 900 x 480 design space, and the shell shows that content scaled to the
    window, keeping the aspect ratio. A 66 ms timer drives the shell's own
    housekeeping and then the concrete editor's `timerTick`. Message thread only. */
class KavetaScaledEditor : public juce::AudioProcessorEditor,
                           public juce::Timer
{
public:
    /** The surface that carries the scale transform; it holds every content
        component and paints the content background through `onPaint`. */
    class Canvas : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> onPaint;

        void paint (juce::Graphics& g) override
        {
            if (onPaint)
                onPaint (g);
        }
    };

    explicit KavetaScaledEditor (juce::AudioProcessor& processor);
    ~KavetaScaledEditor() override;

    /** The tree that holds the editor's update settings; none by default. */
    virtual juce::ValueTree getSettingsTree();

    /** Places every content component, in design coordinates. */
    virtual void layoutContent() = 0;

    /** Paints the content background, in design coordinates. */
    virtual void paintContent (juce::Graphics& g) = 0;

    /** A component kept over the whole editor, unscaled; none by default. */
    virtual juce::Component* getOverlay();

    /** Called at the end of every 66 ms tick. */
    virtual void timerTick();

    /** Re-applies the scale for the current size and repaints. */
    void applyScale();

    /** The content scale for the current size: min(h / 480, w / 900). */
    float getContentScale() const noexcept;

    Canvas& getCanvas() noexcept { return canvas; }
    int getDesignWidth() const noexcept { return designWidth; }
    int getDesignHeight() const noexcept { return designHeight; }

    /** Size of a new editor at the given scale of the design, limited to 90 %
        of the main display's user area when there is one. */
    static juce::Rectangle<int> initialSizeFor (double initialScale, int designW, int designH,
                                                std::optional<juce::Rectangle<int>> mainUserArea);

    /** Size after the first tick's fitting: at most 96 % of the width and 90 %
        of the height of the user area of the display the editor is on, never
        narrower than half the design. */
    static juce::Rectangle<int> fitToDisplay (int w, int h, int designW, int designH,
                                              juce::Rectangle<int> userArea);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

protected:
    /** Called once, at the end of the concrete editor's constructor, after it
        has added its content components to itself. */
    void finishSetup (double initialScale);

private:
    void applyScaleToCanvas();
    void placeOverlays();

    // Part of the update notice, which arrives with the update checker; the
    // tick already calls it in its final place.
    void refreshUpdateNotice() {}

    Canvas canvas;
    int designWidth = 900;
    int designHeight = 480;
    juce::ComponentBoundsConstrainer constrainer;
    int fitTicks = 0;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavetaScaledEditor)
};
