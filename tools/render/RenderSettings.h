#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>
#include <vector>

class KavetaClipAudioProcessor;

namespace render
{
/** One settings option from the command line, already checked against the
    processor. They are applied in command-line order, so later ones win. */
struct FactoryPresetStep { int program = 0; };
struct UserPresetStep { juce::String name; };
struct StateStep { juce::MemoryBlock state; };
struct ParameterStep { juce::String id; float value = 0.0f; };

using SettingStep = std::variant<FactoryPresetStep, UserPresetStep, StateStep, ParameterStep>;

/** Either a step or the reason the option's value was refused. */
struct StepOrError
{
    SettingStep step;
    juce::String error;
};

/** `--preset NAME|INDEX`: a factory preset by its exact name or program number. */
StepOrError factoryPresetStep (const juce::String& nameOrIndex);

/** `--user-preset NAME`: must be in the user preset file the processor read. */
StepOrError userPresetStep (const KavetaClipAudioProcessor& processor, const juce::String& name);

/** `--state FILE`: a state block as the plug-in saves it (or its XML text). */
StepOrError stateStep (const KavetaClipAudioProcessor& processor, const juce::File& file);

/** `--ID TEXT`: a parameter in the texts the plug-in shows for it ("6",
    "-0.3 dB", "Hard", "100 %", "on", "2x"). */
StepOrError parameterStep (const KavetaClipAudioProcessor& processor, const juce::String& id, const juce::String& text);

/** Applies the steps in order. Call before prepareToPlay, so the engine starts
    at these values instead of ramping to them. */
void applySettings (KavetaClipAudioProcessor& processor, const std::vector<SettingStep>& steps);

/** A whole decimal number ("-14", "-0.5", "1e-1"), or nothing: "-0.5.1",
    "6dB", "nan" and "0x10" are no numbers. */
std::optional<double> parseNumber (const juce::String& text);

/** "Init, Gentle, ..." for messages and the help text. */
juce::String factoryPresetNameList();
} // namespace render
