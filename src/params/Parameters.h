#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kaveta
{
namespace ParamIDs
{
    inline constexpr const char* drive = "drive";
    inline constexpr const char* ceiling = "ceiling";
    inline constexpr const char* shape = "shape";
    inline constexpr const char* mix = "mix";
    inline constexpr const char* outGain = "out_gain";
    inline constexpr const char* autoGain = "auto_gain";
    inline constexpr const char* bypass = "bypass";
    inline constexpr const char* oversample = "oversample";
}

/** The eight IDs in layout order, which is also the order the host lists them in. */
const juce::StringArray& allParameterIDs();

/** "Hard", "Soft", "Round". */
const juce::StringArray& shapeNames();

/** "1x", "2x", "4x", "8x"; the parameter offers only the first two. */
const juce::StringArray& oversamplingNames();

/** Text of a decibel value with one decimal ("6.0 dB", "-0.3 dB"). */
juce::String decibelText (float value);

/** Text of a percentage rounded to a whole number ("37 %"). */
juce::String percentText (float value);

/** The leading number of a text ("12.5 dB" is 12.5), 0 when there is none;
    never NaN ("nan" counts as no number). */
float numberFromText (const juce::String& text);
} // namespace kaveta

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
