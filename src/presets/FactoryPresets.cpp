/*
 * Holds the fixed factory preset table, lists its categories, and applies one preset to the
 * parameters. Values are given in parameter units, and each one is normalised through its own
 * parameter's range.
 */
#include "presets/FactoryPresets.h"
#include "params/Parameters.h"

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // Built on the first call and then shared. Columns: name, category, drive dB, ceiling dB,
    // shape, mix percent, auto gain.
    static const std::vector<FactoryPreset> presets {
        { "Init",          "Basic",  0.0f,  -0.3f, 1, 100.0f, true },
        { "Gentle",        "Basic",  3.0f,  -0.3f, 2, 100.0f, true },
        { "Peak Shave",    "Basic",  4.0f,  -0.5f, 0, 100.0f, true },
        { "Ceiling Only",  "Basic",  0.0f,  -1.0f, 0, 100.0f, false },
        { "Drum Peaks",    "Drums",  6.0f,  -0.3f, 0, 100.0f, true },
        { "Snare Tame",    "Drums",  9.0f,  -0.5f, 0, 100.0f, true },
        { "Drum Parallel", "Drums", 18.0f,  -1.0f, 0,  40.0f, true },
        { "Bass Tight",    "Low",    6.0f,  -0.3f, 1, 100.0f, true },
        { "Vocal Level",   "Voice",  4.0f,  -0.5f, 2, 100.0f, true },
        { "Mix Bus Glue",  "Mix",    3.0f,  -0.3f, 1,  60.0f, true },
        { "Loud",          "Mix",   12.0f,  -0.3f, 0, 100.0f, true },
        { "Crush",         "Effect", 24.0f, -3.0f, 0, 100.0f, true },
    };
    return presets;
}

juce::StringArray getFactoryCategories()
{
    juce::StringArray categories;
    // addIfNotAlreadyThere keeps the order of first appearance: Basic, Drums, Low, Voice, Mix,
    // Effect.
    for (const auto& preset : getFactoryPresets())
        categories.addIfNotAlreadyThere (preset.category);
    return categories;
}

void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const FactoryPreset& preset)
{
    using namespace kaveta;

    // Shape is passed as its index in float form, and auto gain as 1 or 0.
    const std::pair<const char*, float> values[] {
        { ParamIDs::drive, preset.drive },
        { ParamIDs::ceiling, preset.ceiling },
        { ParamIDs::shape, (float) preset.shape },
        { ParamIDs::mix, preset.mix },
        { ParamIDs::autoGain, preset.autoGain ? 1.0f : 0.0f },
    };

    for (const auto& [id, value] : values)
    {
        // An id with no parameter is skipped.
        if (auto* parameter = parameters.getParameter (id))
        {
            const auto& range = parameter->getNormalisableRange();
            // snapToLegalValue clamps the value into the range, and onto its grid, before
            // normalising, so an out-of-range table value lands on the nearest legal one.
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
        }
    }
}
