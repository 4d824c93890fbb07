/*
 * Resolves preset names or numbers, user preset names, state files and parameter values into
 * setting steps, checking each against the processor and returning either a step or a one-line
 * error that lists the valid choices. Checking happens once, up front; applySettings later replays
 * the steps on a processor in order, so a later step acts on what an earlier one set.
 */
#include "RenderSettings.h"

#include "params/UntrustedXml.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace render
{
namespace
{
// An error result with a placeholder step; callers check the error first.
StepOrError refused (juce::String message) { return { FactoryPresetStep {}, std::move (message) }; }

juce::String choiceList (const juce::StringArray& choices)
{
    // {A, B, C} gives "A, B or C"; one choice is returned alone, none as an empty string.
    if (choices.size() < 2)
        return choices.joinIntoString ({});

    juce::StringArray head (choices);
    head.removeRange (choices.size() - 1, 1);
    return head.joinIntoString (", ") + " or " + choices[choices.size() - 1];
}

/** The unit the plug-in shows after a value ("dB", "%"), empty for none. */
juce::String unitOf (const juce::RangedAudioParameter& parameter)
{
    // Everything after the first space of the default's text: "-0.3 dB" gives "dB"; text without a
    // space gives no unit.
    return parameter.getText (parameter.getDefaultValue(), 64).fromFirstOccurrenceOf (" ", false, false).trim();
}

} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim().toStdString();
    // Characters limited to digits, signs, point and exponent, with at least one digit, which
    // rules out "inf", "nan" and hexadecimal.
    if (t.empty() || ! juce::String (t).containsOnly ("0123456789+-.eE") || ! juce::String (t).containsAnyOf ("0123456789"))
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (t.c_str(), &end);
    // strtod must use the whole text: "1.2.3" stops after "1.2" and is refused, and "1e999"
    // overflows to infinity and is refused.
    if (end != t.c_str() + t.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String factoryPresetNameList()
{
    juce::StringArray names;
    for (const auto& preset : getFactoryPresets())
        names.add (preset.name);
    return choiceList (names);
}

StepOrError factoryPresetStep (const juce::String& nameOrIndex)
{
    const auto& presets = getFactoryPresets();
    const auto text = nameOrIndex.trim();

    // All digits means a number, never a name: "3" picks the fourth preset, and an out-of-range
    // number is refused without trying names.
    if (text.containsOnly ("0123456789") && text.isNotEmpty())
    {
        const int index = text.getIntValue();
        if (juce::isPositiveAndBelow (index, (int) presets.size()))
            return { FactoryPresetStep { index }, {} };

        return refused ("--preset " + nameOrIndex + ": no factory preset with that number; choose 0 to "
                        + juce::String ((int) presets.size() - 1) + " or a name: " + factoryPresetNameList());
    }

    // Exact names first, then ignoring case, so "loud" finds "Loud".
    for (bool ignoreCase : { false, true })
        for (size_t i = 0; i < presets.size(); ++i)
            if (ignoreCase ? presets[i].name.equalsIgnoreCase (text) : presets[i].name == text)
                return { FactoryPresetStep { (int) i }, {} };

    return refused ("--preset " + nameOrIndex + ": unknown factory preset; choose " + factoryPresetNameList()
                    + " (or their numbers 0 to " + juce::String ((int) presets.size() - 1) + ")");
}

StepOrError userPresetStep (const KavetaClipAudioProcessor& processor, const juce::String& name)
{
    const auto names = processor.userPresets.getPresetNames();
    const auto file = processor.userPresets.getUserPresetFile().getFullPathName();

    // User preset names must match exactly, case included.
    if (names.contains (name))
        return { UserPresetStep { name }, {} };

    // An empty list gets its own message instead of an empty choice list.
    if (names.isEmpty())
        return refused ("--user-preset " + name + ": no user presets in " + file);

    return refused ("--user-preset " + name + ": no such user preset in " + file + "; choose " + choiceList (names));
}

StepOrError stateStep (const KavetaClipAudioProcessor& processor, const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        return refused ("--state " + path + ": no such file");

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return refused ("--state " + path + ": cannot be read");

    // A block as the plug-in hands it to a host, or the XML inside one; read
    // with the plug-in's own reader for untrusted XML.
    auto xml = kaveta::parseUntrustedStateBlock (bytes.getData(), (int) std::min<size_t> (bytes.getSize(), (size_t) std::numeric_limits<int>::max()));
    // The size is capped at the largest int because the block reader takes an int length; when it
    // finds no block, the bytes are tried as plain XML.
    if (xml == nullptr)
    {
        xml = kaveta::parseUntrustedXml (bytes.getData(), bytes.getSize());
        if (xml != nullptr)
        {
            // Plain XML is re-wrapped as a binary block, so the step always holds the form
            // setStateInformation is given in applySettings.
            bytes.reset();
            juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
        }
    }

    const auto paramsType = processor.apvts.state.getType().toString();

    // The root tag, in any case, must be the state tag or the parameter tree's own type.
    if (xml == nullptr || ! (xml->getTagName().equalsIgnoreCase ("KavetaState") || xml->getTagName().equalsIgnoreCase (paramsType)))
        return refused ("--state " + path + ": not a saved KAVETA CLIP state (expected a KavetaState or PARAMS document)");

    return { StateStep { std::move (bytes) }, {} };
}

StepOrError parameterStep (const KavetaClipAudioProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        return refused ("--" + id + ": no such parameter");

    const auto option = "--" + id + " " + text;
    const auto given = text.trim();

    // "On" and "off" in any case become 1 or 0.
    if (parameter->isBoolean())
    {
        if (given.equalsIgnoreCase ("on") || given.equalsIgnoreCase ("off"))
            return { ParameterStep { id, given.equalsIgnoreCase ("on") ? 1.0f : 0.0f }, {} };

        return refused (option + ": choose on or off");
    }

    // The index of the matching choice, in any case, is stored: "b" of {A, B} gives 1.
    if (const auto choices = parameter->getAllValueStrings(); parameter->isDiscrete() && ! choices.isEmpty())
    {
        for (int i = 0; i < choices.size(); ++i)
            if (choices[i].equalsIgnoreCase (given))
                return { ParameterStep { id, (float) i }, {} };

        return refused (option + ": choose " + choiceList (choices));
    }

    const auto& range = parameter->getNormalisableRange();
    const auto unit = unitOf (*parameter);
    const auto lowest = parameter->getText (0.0f, 64), highest = parameter->getText (1.0f, 64);

    auto number = given;
    // A trailing unit may be given: "-3 dB" becomes "-3" before parsing.
    if (unit.isNotEmpty() && number.endsWithIgnoreCase (unit))
        number = number.dropLastCharacters (unit.length()).trimEnd();

    const auto parsed = parseNumber (number);
    if (! parsed)
        return refused (option + ": not a number; give a value from " + lowest + " to " + highest);

    const double value = *parsed;
    // Half a step of slack, so a value that shows as the end of the range is accepted.
    const double slack = range.interval > 0.0f ? 0.5 * range.interval : 1.0e-6;
    // With an interval of 0.1 and a range ending at 0, 0.04 is accepted and stored as 0 after
    // clamping and snapping; 0.06 is refused.
    if (value < range.start - slack || value > range.end + slack)
        return refused (option + ": out of range; give a value from " + lowest + " to " + highest);

    // Stored in the parameter's own units; applySettings converts to the 0 to 1 range.
    return { ParameterStep { id, range.snapToLegalValue (juce::jlimit (range.start, range.end, (float) value)) }, {} };
}

void applySettings (KavetaClipAudioProcessor& processor, const std::vector<SettingStep>& steps)
{
    // Steps are applied in the order given; each acts on whatever state the previous ones left.
    for (const auto& step : steps)
    {
        if (const auto* preset = std::get_if<FactoryPresetStep> (&step))
        {
            processor.setCurrentProgram (preset->program);
        }
        else if (const auto* user = std::get_if<UserPresetStep> (&step))
        {
            processor.loadUserPreset (user->name);
        }
        else if (const auto* state = std::get_if<StateStep> (&step))
        {
            processor.setStateInformation (state->state.getData(), (int) state->state.getSize());
        }
        else if (const auto* value = std::get_if<ParameterStep> (&step))
        {
            // An ID the processor does not know is skipped.
            if (auto* parameter = processor.apvts.getParameter (value->id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value->value));
        }
    }
}
} // namespace render
