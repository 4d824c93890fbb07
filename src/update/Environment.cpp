#include "update/Environment.h"

#include <cstdlib>

namespace kaveta
{
std::optional<juce::String> readEnvironmentVariable (const char* name)
{
   #if JUCE_WINDOWS
    // The wide environment, so that text outside the ANSI code page survives.
    if (const auto* value = _wgetenv (juce::String (name).toWideCharPointer()))
        return juce::String (value);
   #else
    if (const auto* value = std::getenv (name))
        return juce::String::fromUTF8 (value);
   #endif
    return std::nullopt;
}
} // namespace kaveta
