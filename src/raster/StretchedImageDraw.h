#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kaveta
{
/** Draws an ARGB image stretched onto the target area, giving exactly the
    pixels g.drawImage (image, target, stretchToFit) gives with JUCE 7.0.5's
    software renderer at low resampling quality and full opacity, in less time
    (the renderer's nearest-pixel fill spends most of its time mapping every
    destination pixel afresh). Returns false and draws nothing when it cannot
    promise that (another renderer or quality, partial opacity, rotation) or
    when the renderer's own plain copy applies: the caller then draws the image
    itself. */
bool drawImageStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> target);
} // namespace kaveta
