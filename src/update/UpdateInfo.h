#pragma once

#include <juce_core/juce_core.h>

/** What an update check found: whether a newer release exists, and if so
    which version, where to get it and what changed. */
struct UpdateInfo
{
    bool available = false;
    juce::String latestVersion;
    juce::String downloadUrl;
    juce::String notes;
};
