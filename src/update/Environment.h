#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kaveta
{
/** The value of a process environment variable, or nothing when it is not
    set at all; an empty value is still a value. */
std::optional<juce::String> readEnvironmentVariable (const char* name);
} // namespace kaveta
