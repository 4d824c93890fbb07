#pragma once

#include <juce_core/juce_core.h>

/** The editor's update settings, kept as properties of the parameter tree so
    that they travel with the host project. Written without undo. */
namespace kaveta::UpdateSettings
{
/** true: editors opened from now on do not check for updates. Absent = false. */
inline const juce::Identifier checkOff { "updateCheckOff" };

/** The version the user chose to skip. Absent = empty. */
inline const juce::Identifier dismissed { "updateDismissed" };
} // namespace kaveta::UpdateSettings
