/*
 * Implements the two snapped parameters. setValue rounds whatever normalised value a host or
 * control sends to a legal state before storing it, so getValue, getText and relaxed reads on the
 * audio thread only see whole states. Text goes through the optional attribute functions when they
 * are set, and through built-in rules otherwise.
 */
#include "params/SnappedParameters.h"

namespace kaveta
{
//==============================================================================
SnappedBool::SnappedBool (const juce::ParameterID& parameterID,
                          const juce::String& parameterName,
                          bool defaultState,
                          const juce::AudioParameterBoolAttributes& attributes)
    : juce::RangedAudioParameter (parameterID, parameterName, attributes.getAudioProcessorParameterWithIDAttributes()),
      value (defaultState ? 1.0f : 0.0f),
      defaultValue (defaultState ? 1.0f : 0.0f),
      boolToText (attributes.getStringFromValueFunction()),
      textToBool (attributes.getValueFromStringFunction())
{
}

float SnappedBool::getValue() const { return value.load (std::memory_order_relaxed); }

void SnappedBool::setValue (float newValue)
{
    // Rounds at the midpoint: 0.49 stores 0 and 0.5 stores 1.
    value.store (newValue >= 0.5f ? 1.0f : 0.0f, std::memory_order_relaxed);
}

float SnappedBool::getDefaultValue() const { return defaultValue; }
int SnappedBool::getNumSteps() const { return 2; }
bool SnappedBool::isDiscrete() const { return true; }
bool SnappedBool::isBoolean() const { return true; }

juce::String SnappedBool::getText (float normalisedValue, int maximumLength) const
{
    const bool on = normalisedValue >= 0.5f;

    if (boolToText != nullptr)
        return boolToText (on, maximumLength);

    return on ? "On" : "Off";
}

float SnappedBool::getValueForText (const juce::String& text) const
{
    if (textToBool != nullptr)
        return textToBool (text) ? 1.0f : 0.0f;

    // Without a custom reader, "on", "yes" and "true" in any case mean 1. Any other text means 1
    // only when its leading integer is non-zero, so "off" and "0" give 0 and "2" gives 1.
    if (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("yes") || text.equalsIgnoreCase ("true"))
        return 1.0f;

    return text.getIntValue() != 0 ? 1.0f : 0.0f;
}

juce::StringArray SnappedBool::getAllValueStrings() const
{
    // Index 0 is the off text and index 1 the on text, matching the two normalised states.
    return { getText (0.0f, 1024), getText (1.0f, 1024) };
}

const juce::NormalisableRange<float>& SnappedBool::getNormalisableRange() const { return range; }

//==============================================================================
SnappedChoice::SnappedChoice (const juce::ParameterID& parameterID,
                              const juce::String& parameterName,
                              const juce::StringArray& choiceNames,
                              int defaultIndex,
                              const juce::AudioParameterChoiceAttributes& attributes)
    : juce::RangedAudioParameter (parameterID, parameterName, attributes.getAudioProcessorParameterWithIDAttributes()),
      choices (choiceNames),
      range (0.0f, (float) juce::jmax (1, choiceNames.size() - 1), 1.0f),
      index ((float) juce::jlimit (0, juce::jmax (0, choiceNames.size() - 1), defaultIndex)),
      defaultValue (range.convertTo0to1 (range.snapToLegalValue ((float) juce::jlimit (0, juce::jmax (0, choiceNames.size() - 1), defaultIndex)))),
      indexToText (attributes.getStringFromValueFunction()),
      textToIndex (attributes.getValueFromStringFunction())
{
}

// Clamps to 0..1, maps onto the index range, snaps to the step of 1 and clamps again. With the
// three shape names, 0.3 maps to 0.6 and snaps to index 1; with two choices, 0.7 maps to 0.7 and
// snaps to 1.
int SnappedChoice::indexForNormalised (float normalisedValue) const
{
    const auto v = juce::jlimit (0.0f, 1.0f, normalisedValue);
    const auto snapped = range.snapToLegalValue (range.convertFrom0to1 (v));
    return juce::jlimit (0, juce::jmax (0, choices.size() - 1), juce::roundToInt (snapped));
}

float SnappedChoice::getValue() const
{
    // Snapping before converting returns exactly 0, 0.5 or 1 for three choices.
    return range.convertTo0to1 (range.snapToLegalValue (index.load (std::memory_order_relaxed)));
}

void SnappedChoice::setValue (float newValue)
{
    index.store ((float) indexForNormalised (newValue), std::memory_order_relaxed);
}

float SnappedChoice::getDefaultValue() const { return defaultValue; }
// The number of choices: 3 for the shape parameter and 2 for oversampling.
int SnappedChoice::getNumSteps() const { return choices.size(); }
bool SnappedChoice::isDiscrete() const { return true; }
bool SnappedChoice::isBoolean() const { return false; }

juce::String SnappedChoice::getText (float normalisedValue, int maximumLength) const
{
    const auto i = indexForNormalised (normalisedValue);

    if (indexToText != nullptr)
        return indexToText (i, maximumLength);

    return choices[i];
}

float SnappedChoice::getValueForText (const juce::String& text) const
{
    // The built-in lookup is case-sensitive. Text that matches no choice gives -1, which the clamp
    // turns into index 0.
    const auto found = textToIndex != nullptr ? textToIndex (text) : choices.indexOf (text, false);
    const auto i = juce::jlimit (0, juce::jmax (0, choices.size() - 1), found);
    return range.convertTo0to1 ((float) i);
}

juce::StringArray SnappedChoice::getAllValueStrings() const { return choices; }
const juce::NormalisableRange<float>& SnappedChoice::getNormalisableRange() const { return range; }
} // namespace kaveta
