#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

/** Sets drive, ceiling, shape, mix and auto gain from the preset, notifying the
    host; the other parameters keep their values. No gestures, no undo
    transaction of its own. */
void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const FactoryPreset& preset);
