#pragma once

#include <juce_graphics/juce_graphics.h>

/** A component whose picture is a layer that changes only with its size
    (background, grid, captions) under a live layer (readings, waveform). Its
    paint() draws both, the static one first; the editor's canvas keeps the
    static layer in an image and draws only the live one each frame. No part of
    the static layer may lie under a part of the live layer drawn before it, so
    that drawing the static layer first changes no pixel. */
class LayeredComponent
{
public:
    virtual ~LayeredComponent() = default;

    virtual void paintStaticLayer (juce::Graphics& g) = 0;
    virtual void paintLiveLayer (juce::Graphics& g) = 0;
};
