#include "ui/ScaledEditor.h"

#include <cmath>

namespace
{
int roundInt (double v) { return (int) std::lround (v); }
} // namespace

KavetaScaledEditor::KavetaScaledEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
}

KavetaScaledEditor::~KavetaScaledEditor()
{
    stopTimer();
}

juce::ValueTree KavetaScaledEditor::getSettingsTree() { return {}; }
juce::Component* KavetaScaledEditor::getOverlay() { return nullptr; }
void KavetaScaledEditor::timerTick() {}

juce::Rectangle<int> KavetaScaledEditor::initialSizeFor (double initialScale, int designW, int designH,
                                                         std::optional<juce::Rectangle<int>> mainUserArea)
{
    int w = roundInt (initialScale * designW);
    int h = roundInt ((double) designH * w / designW);

    if (mainUserArea.has_value())
    {
        const int maxW = roundInt (0.9 * mainUserArea->getWidth());
        const int maxH = roundInt (0.9 * mainUserArea->getHeight());

        if (w > maxW)
        {
            w = maxW;
            h = roundInt ((double) designH * maxW / designW);
        }

        if (h > maxH)
        {
            h = maxH;
            w = roundInt ((double) designW * maxH / designH);
        }
    }

    return { w, h };
}

juce::Rectangle<int> KavetaScaledEditor::fitToDisplay (int w, int h, int designW, int designH,
                                                       juce::Rectangle<int> userArea)
{
    const int maxW = roundInt (0.96 * userArea.getWidth());
    const int maxH = roundInt (0.9 * userArea.getHeight());

    if (w > maxW || h > maxH)
    {
        const double f = std::min ((double) maxH / h, (double) maxW / w);
        w = std::max (designW / 2, roundInt (w * f));
        h = roundInt ((double) designH * w / designW);
    }

    return { w, h };
}

void KavetaScaledEditor::finishSetup (double initialScale)
{
    canvas.onPaint = [this] (juce::Graphics& g) { paintContent (g); };
    addAndMakeVisible (canvas);

    // Everything the concrete editor added so far is content and moves onto
    // the scaled canvas; what comes later (overlay, resizer) stays unscaled.
    const auto children = getChildren();
    for (auto* child : children)
    {
        if (child == &canvas)
            continue;

        child->setVisible (true);
        canvas.addAndMakeVisible (child);
    }

    canvas.setBounds (0, 0, designWidth, designHeight);

    // Clicks anywhere below the editor reach its mouseDown (settings menu).
    addMouseListener (this, true);

    ready = true;
    layoutContent();

    constrainer.setSizeLimits (designWidth / 2, designHeight / 2, designWidth * 13 / 10, designHeight * 13 / 10);
    constrainer.setFixedAspectRatio ((double) designWidth / (double) designHeight);
    setConstrainer (&constrainer);
    setResizable (true, true);

    std::optional<juce::Rectangle<int>> userArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;

    const auto size = initialSizeFor (initialScale, designWidth, designHeight, userArea);
    setSize (size.getWidth(), size.getHeight());

    setWantsKeyboardFocus (true);

    // The update check starts here once the update checker exists.

    startTimer (66);
}

float KavetaScaledEditor::getContentScale() const noexcept
{
    return std::min ((float) getHeight() / (float) designHeight, (float) getWidth() / (float) designWidth);
}

void KavetaScaledEditor::applyScaleToCanvas()
{
    canvas.setTransform (juce::AffineTransform::scale (getContentScale()));
}

void KavetaScaledEditor::placeOverlays()
{
    if (auto* overlay = getOverlay())
        overlay->setBounds (0, 0, getWidth(), getHeight());
}

void KavetaScaledEditor::applyScale()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Through the identity first, so the canvas is re-laid even when the
    // scale itself did not change (hosts that resize in two steps).
    canvas.setTransform ({});
    applyScaleToCanvas();
    placeOverlays();
    canvas.repaint();
    repaint();
}

void KavetaScaledEditor::paint (juce::Graphics& g)
{
    // Black wherever the canvas does not cover the window; the canvas paints
    // the rest opaque, so filling under it would only cost time.
    g.excludeClipRegion (canvas.getBoundsInParent());
    g.fillAll (juce::Colour (0xff000000));
}

void KavetaScaledEditor::resized()
{
    if (! ready || getWidth() <= 0 || getHeight() <= 0)
        return;

    applyScaleToCanvas();
    placeOverlays();
}

void KavetaScaledEditor::visibilityChanged()
{
    if (ready && isVisible())
        applyScale();
}

void KavetaScaledEditor::parentHierarchyChanged()
{
    // Each time a host attaches the editor to a window, fit it again.
    if (ready && getPeer() != nullptr)
    {
        fitTicks = 0;
        applyScale();
    }
}

void KavetaScaledEditor::timerCallback()
{
    if (fitTicks < 5)
    {
        ++fitTicks;
        const int w = getWidth();
        const int h = getHeight();

        if (fitTicks == 1 && w > 0 && h > 0)
        {
            const auto screen = getScreenBounds();
            const auto centre = screen.getPosition() + juce::Point<int> (w / 2, h / 2);
            auto size = juce::Rectangle<int> (w, h);

            if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre))
                size = fitToDisplay (w, h, designWidth, designHeight, display->userArea);

            // Some hosts only lay out their window after a real size change,
            // so the size is always nudged by a pixel and set back.
            setBounds (getX(), getY(), size.getWidth(), size.getHeight() + 1);
            setBounds (getX(), getY(), size.getWidth(), size.getHeight());
        }

        applyScale();
    }

    refreshUpdateNotice();
    timerTick();
}
