#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class KavetaClipAudioProcessor;

namespace render
{
/** What --target-lufs found for one file. */
struct LoudnessTarget
{
    double targetLufs = 0.0;
    double driveDb = 0.0;     // the drive chosen
    double reachedLufs = 0.0; // the rendered file's integrated loudness
    int renders = 0;          // whole-file renders the search took
};

/** The drive, in the parameter's own steps, at which the render of `frames`
    has the target's integrated loudness within 0.1 LU, or an error line
    (out of reach, with the loudness at both ends). The processor is left at
    the drive found; the caller turns auto gain off first. */
struct Search
{
    std::optional<LoudnessTarget> found;
    juce::String error;
};

Search searchDrive (KavetaClipAudioProcessor& processor, const std::vector<float>& frames, int channels, int rate,
                    int block, double target);

/** Sets one parameter as a host would from its audio thread. */
void setParameter (KavetaClipAudioProcessor& processor, const char* id, float value);

/** A parameter's value in its own units. */
float parameterValue (KavetaClipAudioProcessor& processor, const char* id);
} // namespace render
