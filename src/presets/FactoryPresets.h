#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <utility>
#include <vector>

struct FactoryPreset
{
    juce::String name;
    juce::String category;
    float drive;    // dB
    float ceiling;  // dB
    int shape;      // 0 Hard, 1 Soft, 2 Round
    float mix;      // percent
    bool autoGain;
};

/** The twelve factory presets in program order; built once, never changed. */
const std::vector<FactoryPreset>& getFactoryPresets();

/** The preset categories in order of first appearance. */
juce::StringArray getFactoryCategories();

/** The parameter IDs a preset sets, with its values in their own units. */
std::array<std::pair<const char*, float>, 5> factoryPresetValues (const FactoryPreset& preset);

/** A preset's value as the parameter holds it once the preset is applied. */
float normalisedPresetValue (const juce::RangedAudioParameter& parameter, float value);

/** Sets drive, ceiling, shape, mix and auto gain from the preset, notifying the
    host; the other parameters keep their values. No gestures, no undo
    transaction of its own. */
void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const FactoryPreset& preset);
