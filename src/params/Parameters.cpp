/*
 * Holds the parameter list the plug-in exposes and the text helpers its controls use. Each float
 * parameter gets decibel or percent text and a reader that never yields NaN. The two-state and
 * choice parameters use the snapped classes, so their stored values are always whole states.
 */
#include "params/Parameters.h"
#include "params/SnappedParameters.h"

#include <cmath>

namespace kaveta
{
// Kept in the same order as the layout.add calls below: drive, ceiling, shape, mix, output, auto
// gain, bypass, oversampling.
const juce::StringArray& allParameterIDs()
{
    static const juce::StringArray ids { ParamIDs::drive, ParamIDs::ceiling, ParamIDs::shape, ParamIDs::mix,
                                         ParamIDs::outGain, ParamIDs::autoGain, ParamIDs::bypass, ParamIDs::oversample };
    return ids;
}

const juce::StringArray& shapeNames()
{
    static const juce::StringArray names { "Hard", "Soft", "Round" };
    return names;
}

const juce::StringArray& oversamplingNames()
{
    static const juce::StringArray names { "1x", "2x", "4x", "8x" };
    return names;
}

juce::String decibelText (float value) { return juce::String (value, 1) + " dB"; }

float numberFromText (const juce::String& text)
{
    // JUCE's reader turns "nan" into a NaN, which no range clamps: the engine
    // would get a NaN gain. Such a text counts as no number at all.
    const float value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}
juce::String percentText (float value) { return juce::String (juce::roundToInt (value)) + " %"; }
} // namespace kaveta

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace kaveta;
    using Float = juce::AudioParameterFloat;

    // The lambdas drop the maximum-length argument JUCE passes. The reader goes straight to
    // numberFromText, so a typed "-3 dB" gives -3, which the parameter's range then limits.
    const auto dbAttributes = juce::AudioParameterFloatAttributes()
                                  .withStringFromValueFunction ([] (float v, int) { return decibelText (v); })
                                  .withValueFromStringFunction (numberFromText);
    const auto percentAttributes = juce::AudioParameterFloatAttributes()
                                       .withStringFromValueFunction ([] (float v, int) { return percentText (v); })
                                       .withValueFromStringFunction (numberFromText);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Defaults are in the plain units of each range: 6 dB drive, -0.3 dB ceiling and 100 % mix.
    layout.add (std::make_unique<Float> (juce::ParameterID { ParamIDs::drive, 1 }, "Drive",
                                         juce::NormalisableRange<float> (0.0f, 24.0f, 0.1f), 6.0f, dbAttributes));
    layout.add (std::make_unique<Float> (juce::ParameterID { ParamIDs::ceiling, 1 }, "Ceiling",
                                         juce::NormalisableRange<float> (-24.0f, 0.0f, 0.1f), -0.3f, dbAttributes));
    // Default index 1 is "Soft" in shapeNames().
    layout.add (std::make_unique<SnappedChoice> (juce::ParameterID { ParamIDs::shape, 1 }, "Shape", shapeNames(), 1));
    layout.add (std::make_unique<Float> (juce::ParameterID { ParamIDs::mix, 1 }, "Mix",
                                         juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 100.0f, percentAttributes));
    // Output steps in hundredths of a decibel, where the other decibel parameters step in tenths.
    layout.add (std::make_unique<Float> (juce::ParameterID { ParamIDs::outGain, 1 }, "Output",
                                         juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f), 0.0f, dbAttributes));
    layout.add (std::make_unique<SnappedBool> (juce::ParameterID { ParamIDs::autoGain, 1 }, "Auto Gain", true));
    layout.add (std::make_unique<SnappedBool> (juce::ParameterID { ParamIDs::bypass, 1 }, "Bypass", false));
    // Only "1x" and "2x" are offered, so the stored index is 0 or 1 and the default 1 selects
    // "2x"; the host sees two steps.
    layout.add (std::make_unique<SnappedChoice> (juce::ParameterID { ParamIDs::oversample, 1 }, "Oversampling",
                                                 juce::StringArray { oversamplingNames()[0], oversamplingNames()[1] }, 1));
    return layout;
}
