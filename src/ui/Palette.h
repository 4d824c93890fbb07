#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kaveta::Palette
{
// Each card of the panel has one accent, shared by its knobs and by the clip
// graph's flashes for its parameters.
inline constexpr juce::uint32 orange = 0xffe0a13a; // drive, shape, quality
inline constexpr juce::uint32 green = 0xff4fbf6b;  // ceiling, mix
inline constexpr juce::uint32 pink = 0xffe9608e;   // output, auto gain

inline constexpr juce::uint32 secondaryText = 0xff7f8a9c;
} // namespace kaveta::Palette
