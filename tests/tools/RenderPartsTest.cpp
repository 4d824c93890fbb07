// The renderer's parts in-process: the command line into settings, settings
// into the processor, batch output names.
#include <gtest/gtest.h>

#include "RenderOptions.h"
#include "plugin/PluginProcessor.h"
#include "ToolRunner.h"

using namespace render;

namespace
{
// Tokenises the way a shell would: fromTokens with quote preservation keeps a quoted span as one
// token, quotes included, and unquoted() then strips them. For example, `--preset "drum parallel"`
// becomes the two arguments --preset and drum parallel. Empty tokens are dropped so the parser
// never receives an empty argument. The probe is handed through so the parser can look up
// parameter ranges and preset names.
ParsedOptions parse (const juce::String& commandLine, const KavetaClipAudioProcessor& probe)
{
    // Split as a shell would, quotes removed.
    auto arguments = juce::StringArray::fromTokens (commandLine, true);
    for (auto& a : arguments)
        a = a.unquoted();
    arguments.removeEmptyStrings();
    return parseRenderOptions (arguments, probe);
}

// Reads the raw atomic value, which is in the parameter's own units (dB, %, or choice index)
// rather than 0..1, so expected values such as 6 dB or 50 % compare directly.
float valueOf (KavetaClipAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Settings are applied in the order they were typed, and a later one overwrites an earlier one.
// With --preset Loud --drive 3, drive stays at 3. With --drive 3 --preset Loud, the preset's drive
// of 12 wins. An empty option list leaves the defaults: drive 6, shape 1, oversample 1.
TEST (RenderOptions, SettingsApplyInCommandLineOrder)
{
    struct Case
    {
        const char* commandLine;
        std::vector<std::pair<const char*, float>> expected;
    };
    // Values may carry their unit ("6.5 dB", "75 %") or follow an equals sign. Choices are given
    // by name (round is index 2, 1x is index 0) and switches by on/off. Factory presets can be
    // named by number or by name in any case ("drum parallel"). 24.04 is accepted and lands on 24.
    const Case cases[] {
        { "in.wav out.wav", { { "drive", 6.0f }, { "shape", 1.0f }, { "oversample", 1.0f } } },
        { "in.wav out.wav --preset Loud --drive 3", { { "drive", 3.0f }, { "shape", 0.0f }, { "mix", 100.0f } } },
        { "in.wav out.wav --drive 3 --preset Loud", { { "drive", 12.0f }, { "shape", 0.0f } } },
        { "in.wav out.wav --preset 11", { { "drive", 24.0f }, { "ceiling", -3.0f } } },
        { "in.wav out.wav --preset \"drum parallel\"", { { "mix", 40.0f } } },
        { "in.wav out.wav --preset \"Ceiling Only\" --out_gain -2.5", { { "auto_gain", 0.0f }, { "out_gain", -2.5f } } },
        { "in.wav out.wav --ceiling -0.3 --mix 50", { { "ceiling", -0.3f }, { "mix", 50.0f } } },
        { "in.wav out.wav --ceiling=-1.5 --mix=25", { { "ceiling", -1.5f }, { "mix", 25.0f } } },
        { "in.wav out.wav --drive \"6.5 dB\" --mix \"75 %\"", { { "drive", 6.5f }, { "mix", 75.0f } } },
        { "in.wav out.wav --shape round --oversample 1x", { { "shape", 2.0f }, { "oversample", 0.0f } } },
        { "in.wav out.wav --auto_gain off --bypass on", { { "auto_gain", 0.0f }, { "bypass", 1.0f } } },
        { "in.wav out.wav --drive 24.04", { { "drive", 24.0f } } },
    };

    // The probe only serves the parser. Each case gets a fresh processor, so values left by one
    // case cannot satisfy the next.
    KavetaClipAudioProcessor probe;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        const auto parsed = parse (c.commandLine, probe);
        // An ASSERT inside the loop returns from the whole test, so a parse error here also skips
        // the remaining cases.
        ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;

        KavetaClipAudioProcessor processor;
        applySettings (processor, parsed.options.settings);
        // The tolerance covers the round trip of each value through the normalised float that the
        // parameter stores.
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (valueOf (processor, id), value, 1.0e-4f) << id;
    }
}

// Each case checks only for a substring of the error, so surrounding text such as the list of
// choices may change freely. Three positional files without --out-dir are refused, --format is
// refused outside batch mode, and in single-file mode the output extension chooses the format.
TEST (RenderOptions, RefusesWhatItCannotUseWithTheChoices)
{
    const std::pair<const char*, const char*> cases[] {
        { "in.wav out.wav --drive -1", "--drive -1: out of range; give a value from 0.0 dB to 24.0 dB" },
        { "in.wav out.wav --out_gain 25", "--out_gain 25: out of range; give a value from -24.0 dB to 24.0 dB" },
        { "in.wav out.wav --mix 101", "--mix 101: out of range; give a value from 0 % to 100 %" },
        { "in.wav out.wav --drive 6dBx", "--drive 6dBx: not a number" },
        { "in.wav out.wav --drive", "--drive needs a value" },
        { "in.wav out.wav --oversample 4x", "--oversample 4x: choose 1x or 2x" },
        { "in.wav out.wav --bypass yes", "--bypass yes: choose on or off" },
        { "in.wav out.wav --preset -1", "unknown factory preset" },
        { "in.wav out.wav --jobs 0", "--jobs 0: give a whole number" },
        { "in.wav out.wav --block 1.5", "--block 1.5: give a whole number of samples" },
        { "in.wav out.wav --report=yes", "--report takes no value" },
        { "in.wav out.wav -x", "unknown option -x" },
        { "in.wav", "give IN OUT, or IN... --out-dir DIR (1 file name given" },
        { "a.wav b.wav c.wav", "give IN OUT" },
        { "in.wav out.wav --format flac", "--format applies to --out-dir" },
        { "--out-dir .", "no input files" },
        { "in.wav out.aiff", "cannot write \".aiff\" files; name the output .wav or .flac" },
        { "in.wav out", "no file extension to choose the format by" },
        { "in.wav --out-dir . --format mp3", "--format mp3: choose wav or flac" },
    };

    KavetaClipAudioProcessor probe;
    for (const auto& [commandLine, message] : cases)
        EXPECT_TRUE (parse (commandLine, probe).error.contains (message)) << commandLine << " gave: " << parse (commandLine, probe).error;
}

// The list of known options is taken from the unknown-option error, after "options are: ", split
// on spaces. Requiring at least 25 makes a change in the error's wording fail here instead of
// passing with an empty list. Each option must appear in the help followed by a space or a comma,
// so it cannot count as found merely because it is the prefix of a longer option.
TEST (RenderOptions, HelpNamesEveryOptionTheParserKnows)
{
    KavetaClipAudioProcessor probe;
    const auto error = parse ("in.wav out.wav --bogus", probe).error;
    const auto known = juce::StringArray::fromTokens (error.fromFirstOccurrenceOf ("options are: ", false, false), " ", "");
    EXPECT_GE (known.size(), 25) << error;

    const auto help = optionsHelp (probe);
    for (const auto& option : known)
        EXPECT_TRUE (help.contains (option + " ") || help.contains (option + ",")) << option << " is missing from --help";
}

TEST (RenderOptions, UserPresetAndStateAreTakenFromTheirFiles)
{
    testtool::TemporaryFolder folder;
    const auto presetFile = folder / "UserPresets.xml";
    const auto stateFile = folder / "session.state";

    {
        // The author lives in its own scope, so it is gone before the probe and the processor open
        // the same preset file. setValueNotifyingHost takes a normalised value, hence
        // convertTo0to1 for 17 dB and -9 dB.
        KavetaClipAudioProcessor author (presetFile);
        author.apvts.getParameter ("drive")->setValueNotifyingHost (author.apvts.getParameter ("drive")->convertTo0to1 (17.0f));
        ASSERT_TRUE (author.userPresets.saveCurrentAs ("Seventeen"));

        // A normalised 1.0 selects the last shape choice, which reads back as index 2.
        author.apvts.getParameter ("shape")->setValueNotifyingHost (1.0f);
        author.apvts.getParameter ("ceiling")->setValueNotifyingHost (author.apvts.getParameter ("ceiling")->convertTo0to1 (-9.0f));
        juce::MemoryBlock state;
        author.getStateInformation (state);
        ASSERT_TRUE (stateFile.replaceWithData (state.getData(), state.getSize()));
    }

    KavetaClipAudioProcessor probe (presetFile);
    const auto parsed = parse ("in.wav out.wav --user-preset Seventeen --ceiling -1 --state " + stateFile.getFullPathName(), probe);
    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
    // The three settings are, in order, the user preset, --ceiling -1, and the state file.
    ASSERT_EQ (parsed.options.settings.size(), 3u);

    KavetaClipAudioProcessor processor (presetFile);
    // Applying only the first setting shows the user preset by itself brings drive 17.
    applySettings (processor, { parsed.options.settings[0] });
    EXPECT_NEAR (valueOf (processor, "drive"), 17.0f, 1.0e-4f);

    // Applying all three puts the state last, so its ceiling of -9 replaces the -1 typed before
    // it.
    applySettings (processor, parsed.options.settings);
    EXPECT_NEAR (valueOf (processor, "ceiling"), -9.0f, 1.0e-4f); // the state came last
    EXPECT_NEAR (valueOf (processor, "shape"), 2.0f, 1.0e-4f);

    // User preset names are matched with case, and the error suggests the stored spelling.
    EXPECT_TRUE (parse ("in.wav out.wav --user-preset seventeen", probe).error.contains ("choose Seventeen"));
}

TEST (RenderOptions, BatchOutputsAreNamedAfterTheirInputs)
{
    struct Case
    {
        const char* options;
        juce::StringArray outputs;
        int refusedIndex; // -1 when every file gets rendered
    };
    // Outputs take the input's base name. Without --format, a .wav or .flac input keeps its
    // container and anything else, like c.mp3, becomes .wav. With --bits 32f, b.flac becomes
    // b.wav, because FLAC cannot hold float samples.
    const Case cases[] {
        { "", { "a.wav", "b.flac", "c.wav" }, -1 },
        { "--format wav", { "a.wav", "b.wav", "c.wav" }, -1 },
        { "--format flac", { "a.flac", "b.flac", "c.flac" }, -1 },
        { "--bits 32f", { "a.wav", "b.wav", "c.wav" }, -1 },
    };

    testtool::TemporaryFolder folder;
    KavetaClipAudioProcessor probe;
    const auto out = folder.get().getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options);
        // The output folder is quoted so that a temporary path with spaces stays one argument
        // through parse.
        const auto parsed = parse ("x/a.wav x/b.flac y/c.mp3 --out-dir \"" + out + "\" " + c.options, probe);
        ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;

        const auto jobs = planJobs (parsed.options);
        ASSERT_EQ (jobs.size(), 3u);
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            EXPECT_EQ (jobs[i].output, folder / c.outputs[(int) i]);
            EXPECT_TRUE (jobs[i].error.isEmpty());
        }
    }

    // x/a.wav and y/a.mp3 both map to a.wav. The first keeps it, and the second stays in the job
    // list carrying an error instead of being dropped.
    const auto clash = planJobs (parse ("x/a.wav y/a.mp3 --out-dir \"" + out + "\"", probe).options);
    ASSERT_EQ (clash.size(), 2u);
    EXPECT_TRUE (clash[0].error.isEmpty());
    EXPECT_TRUE (clash[1].error.contains ("another input already renders to this file"));
}
} // namespace
