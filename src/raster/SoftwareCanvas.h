#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kaveta
{
/** The state behind a Graphics of JUCE's software renderer (7.0.5): the image
    it draws into, its current transform and clip. For drawing code that writes
    pixels itself and must give exactly what the renderer's own call would;
    null for any other renderer, which then gets the renderer's own call. */
inline juce::RenderingHelpers::SoftwareRendererSavedState* softwareState (juce::Graphics& g)
{
    struct Access : juce::LowLevelGraphicsSoftwareRenderer
    {
        // Names the renderer's protected state stack through this class, the
        // one way C++ offers to reach it from outside.
        static auto stackMember() { return &Access::stack; }
    };

    auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (software == nullptr)
        return nullptr;

    return (software->*Access::stackMember()).operator->();
}
} // namespace kaveta
