/*
 * Declares the two-state and choice parameters that keep their stored value on a legal state. The
 * choice list and the index helpers are public, for reading a choice as a whole index.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kaveta
{
/** A two-state parameter whose stored value is always exactly 0 or 1, so the
    raw value the audio thread reads never sits between the two states. */
class SnappedBool : public juce::RangedAudioParameter
{
public:
    SnappedBool (const juce::ParameterID& parameterID,
                 const juce::String& parameterName,
                 bool defaultValue,
                 const juce::AudioParameterBoolAttributes& attributes = {});

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

private:
    // Fixed at 0 to 1 with a step of 1, so the host sees exactly two positions.
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    // Read and written with relaxed ordering; setValue keeps it at 0 or 1.
    std::atomic<float> value;
    const float defaultValue;
    // Optional text conversions from the attributes; when empty, getText and getValueForText use
    // their built-in rules.
    std::function<juce::String (bool, int)> boolToText;
    std::function<bool (const juce::String&)> textToBool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnappedBool)
};

/** A choice parameter that stores a whole index, whatever normalised value the
    host sends. */
class SnappedChoice : public juce::RangedAudioParameter
{
public:
    SnappedChoice (const juce::ParameterID& parameterID,
                   const juce::String& parameterName,
                   const juce::StringArray& choices,
                   int defaultIndex,
                   const juce::AudioParameterChoiceAttributes& attributes = {});

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    // The stored float is always a whole number, so the cast returns it exactly.
    int getIndex() const noexcept { return (int) index.load (std::memory_order_relaxed); }
    int indexForNormalised (float normalisedValue) const;

    const juce::StringArray choices;

private:
    // Runs from 0 to the last index with a step of 1, but never narrower than 0 to 1, so a list of
    // one choice still has a usable range.
    const juce::NormalisableRange<float> range;
    std::atomic<float> index;
    // The default index, already converted to 0..1.
    const float defaultValue;
    std::function<juce::String (int, int)> indexToText;
    std::function<int (const juce::String&)> textToIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnappedChoice)
};
} // namespace kaveta
