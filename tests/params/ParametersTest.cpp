/*
 * Checks the processor's eight parameters: their order, ids, names and default texts, and how the
 * snapped bool and choice parameters round a normalised value to a state. It also checks which
 * texts give which values, non-finite ones included, how values print, and how the settings
 * snapshot converts them. The fixture builds a fresh processor for each test, so every test starts
 * from the defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "params/SnappedParameters.h"

namespace
{
struct ProcessorParameters : ::testing::Test
{
    KavetaClipAudioProcessor processor;

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
};

TEST_F (ProcessorParameters, EightParametersInLayoutOrderWithTheirNamesAndDefaultTexts)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 8);

    // Id, name and default text of each parameter, in the order getParameters() must return them.
    const std::tuple<const char*, const char*, const char*> expected[] {
        { "drive", "Drive", "6.0 dB" },     { "ceiling", "Ceiling", "-0.3 dB" }, { "shape", "Shape", "Soft" },
        { "mix", "Mix", "100 %" },          { "out_gain", "Output", "0.0 dB" },  { "auto_gain", "Auto Gain", "On" },
        { "bypass", "Bypass", "Off" },      { "oversample", "Oversampling", "2x" },
    };

    for (int i = 0; i < 8; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), std::get<0> (expected[i]));
        EXPECT_EQ (p->getName (100), std::get<1> (expected[i]));
        EXPECT_EQ (p->getCurrentValueAsText(), std::get<2> (expected[i]));
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getVersionHint(), 1);
    }
}

TEST_F (ProcessorParameters, SnappedBoolNeverStoresAValueBetweenTheStates)
{
    auto& bypass = parameter ("bypass");
    // Sent normalised value and the value stored: 0.5 and above becomes on, so 0.49 stores 0 and
    // 0.5 stores 1. Both the parameter and the raw value in the tree hold only 0 or 1.
    const std::pair<float, float> cases[] { { 0.49f, 0.0f }, { 0.5f, 1.0f }, { 0.99f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 1.0f } };

    for (const auto& [sent, stored] : cases)
    {
        bypass.setValueNotifyingHost (sent);
        EXPECT_EQ (bypass.getValue(), stored) << sent;
        EXPECT_EQ (processor.apvts.getRawParameterValue ("bypass")->load(), stored) << sent;
    }
    EXPECT_TRUE (bypass.isBoolean());
    EXPECT_EQ (bypass.getNumSteps(), 2);
}

TEST_F (ProcessorParameters, SnappedChoiceSelectsTheNearestIndex)
{
    struct Case { const char* id; float sent; int index; float value; };
    // Shape has three choices at 0, 0.5 and 1, so 0.3 goes to index 1 (0.3 × 2 = 0.6) and 0.8 goes
    // to index 2. Oversample has two choices, so 0.5 rounds up to index 1. The values 1.7 and -2
    // clamp to the last or first index. The raw value is the index itself.
    const Case cases[] {
        { "shape", 0.3f, 1, 0.5f }, { "shape", 0.8f, 2, 1.0f }, { "shape", 0.0f, 0, 0.0f }, { "shape", 1.7f, 2, 1.0f },
        { "oversample", 0.3f, 0, 0.0f }, { "oversample", 0.5f, 1, 1.0f }, { "oversample", -2.0f, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        p.setValueNotifyingHost (c.sent);
        EXPECT_EQ (p.getValue(), c.value) << c.id << " " << c.sent;
        EXPECT_EQ ((int) processor.apvts.getRawParameterValue (c.id)->load(), c.index) << c.id << " " << c.sent;
        EXPECT_FALSE (p.isBoolean());
        EXPECT_TRUE (p.isDiscrete());
    }
    EXPECT_EQ (parameter ("shape").getNumSteps(), 3);
    EXPECT_EQ (parameter ("oversample").getAllValueStrings(), juce::StringArray ({ "1x", "2x" }));
}

TEST_F (ProcessorParameters, TextsToValues)
{
    struct Case { const char* id; const char* text; float value; };
    // Choice names match only with the same case: 'Soft' is index 1 of three, while 'soft',
    // 'Medium' and '4x' give 0. For the bools, 'TRUE', 'Yes' and nonzero whole numbers such as '7'
    // mean on, while 'off', '0', '0.9' and an empty text mean off.
    const Case cases[] {
        { "shape", "Soft", 0.5f }, { "shape", "Round", 1.0f }, { "shape", "soft", 0.0f }, { "shape", "Medium", 0.0f },
        { "oversample", "2x", 1.0f }, { "oversample", "4x", 0.0f },
        { "bypass", "TRUE", 1.0f }, { "bypass", "Yes", 1.0f }, { "bypass", "1", 1.0f }, { "bypass", "7", 1.0f },
        { "bypass", "off", 0.0f }, { "bypass", "0", 0.0f }, { "bypass", "0.9", 0.0f }, { "bypass", "", 0.0f },
        { "auto_gain", "on", 1.0f }, { "auto_gain", "false", 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.id).getValueForText (c.text), c.value) << c.id << " '" << c.text << "'";

    // Float parameters take the leading number of the text.
    auto& drive = parameter ("drive");
    // The ' dB' after the number is ignored, so plain 12.5 comes back after the round trip through
    // the normalised range.
    EXPECT_NEAR (drive.convertFrom0to1 (drive.getValueForText ("12.5 dB")), 12.5f, 1.0e-4f);
}

// Texts that read as no finite number: a NaN must never become a value, and
// an infinity stops at the end of the range.
TEST_F (ProcessorParameters, TextsThatAreNoFiniteNumberGiveAValueInRange)
{
    // Where each text must put drive: the NaN texts, '-inf' and 'nonsense' fall to 0 dB at the
    // bottom of the range. 'inf' and '1e999', which overflows a float, stop at the top, 24 dB.
    struct Case { const char* text; float plainForDrive; };
    const Case cases[] {
        { "nan", 0.0f }, { "NaN", 0.0f }, { "+NaNa", 0.0f }, { "-nan dB", 0.0f },
        { "inf", 24.0f }, { "-inf", 0.0f }, { "1e999", 24.0f }, { "nonsense", 0.0f },
    };

    for (const auto& c : cases)
    {
        for (const auto& id : kaveta::allParameterIDs())
        {
            const float value = processor.apvts.getParameter (id)->getValueForText (c.text);
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << id << " '" << c.text << "' gave " << value;
        }

        auto& drive = parameter ("drive");
        EXPECT_FLOAT_EQ (drive.convertFrom0to1 (drive.getValueForText (c.text)), c.plainForDrive) << c.text;
    }
}

TEST_F (ProcessorParameters, ValuesToTexts)
{
    struct Case { const char* id; float value; const char* text; };
    // Decibels print with one decimal, so -12.26 gives -12.3, and mix rounds to a whole percent,
    // so 37.4 gives 37. The length of 2 passed to getText shortens none of these texts.
    const Case cases[] {
        { "drive", 6.0f, "6.0 dB" }, { "drive", 24.0f, "24.0 dB" }, { "ceiling", -0.3f, "-0.3 dB" }, { "ceiling", -24.0f, "-24.0 dB" },
        { "mix", 100.0f, "100 %" }, { "mix", 37.4f, "37 %" }, { "out_gain", -12.26f, "-12.3 dB" },
        { "shape", 0.0f, "Hard" }, { "shape", 2.0f, "Round" }, { "oversample", 0.0f, "1x" },
        { "auto_gain", 0.0f, "Off" }, { "bypass", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 2), c.text) << c.id << " " << c.value;
    }
}

TEST_F (ProcessorParameters, SnapshotConvertsRawValues)
{
    auto set = [this] (const char* id, float raw) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (raw)); };

    set ("drive", 12.5f);
    set ("ceiling", -6.0f);
    set ("shape", 2.0f);
    set ("mix", 100.0f);
    set ("out_gain", -3.0f);
    set ("auto_gain", 0.0f);
    set ("oversample", 0.0f);

    // The snapshot holds plain values: mix as a fraction (100 % is 1.0, 37.4 % is 0.374), the
    // choices as their indices and auto gain as a bool.
    const auto s = processor.snapshotSettings();
    EXPECT_FLOAT_EQ (s.driveDb, 12.5f);
    EXPECT_FLOAT_EQ (s.ceilingDb, -6.0f);
    EXPECT_EQ (s.shape, 2);
    EXPECT_EQ (s.mix, 1.0f);
    EXPECT_FLOAT_EQ (s.outGainDb, -3.0f);
    EXPECT_FALSE (s.autoGain);
    EXPECT_EQ (s.oversampling, 0);
    EXPECT_EQ (s.safetyKnee, 0.0f);

    set ("mix", 37.4f);
    EXPECT_NEAR (processor.snapshotSettings().mix, 0.374f, 1.0e-6f);
}

// Both parameters are built outside a processor. The bool reads only 'yes' as on, so 'on' gives 0.
// The choice of five prints '#' and its index, so 0.5 (index 2) prints '#2'. It still finds 'e' by
// name at index 4, normalised 1.0, and its default index 3 is 3 / 4 = 0.75.
TEST (SnappedParameters, TextFunctionsFromAttributesAreUsed)
{
    kaveta::SnappedBool flag (juce::ParameterID { "flag", 1 }, "Flag", false,
                              juce::AudioParameterBoolAttributes()
                                  .withStringFromValueFunction ([] (bool v, int) { return v ? juce::String ("yes") : juce::String ("no"); })
                                  .withValueFromStringFunction ([] (const juce::String& t) { return t == "yes"; }));
    EXPECT_EQ (flag.getText (1.0f, 10), "yes");
    EXPECT_EQ (flag.getValueForText ("yes"), 1.0f);
    EXPECT_EQ (flag.getValueForText ("on"), 0.0f);

    kaveta::SnappedChoice pick (juce::ParameterID { "pick", 1 }, "Pick", { "a", "b", "c", "d", "e" }, 3,
                                juce::AudioParameterChoiceAttributes()
                                    .withStringFromValueFunction ([] (int i, int) { return "#" + juce::String (i); }));
    EXPECT_EQ (pick.getDefaultValue(), 0.75f);
    EXPECT_EQ (pick.getText (0.5f, 10), "#2");
    EXPECT_EQ (pick.getValueForText ("e"), 1.0f);
}
} // namespace
