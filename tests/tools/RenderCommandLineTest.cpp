// kaveta-clip-render's command line as a user types it: every option in its
// negative, decimal and "=" forms, file names in any script, and files that
// exist already.
#include <gtest/gtest.h>

#include "AudioFiles.h"
#include "ToolRunner.h"
#include "plugin/PluginProcessor.h"

#include <sys/stat.h>

using testtool::runToolIn;
using testtool::TemporaryFolder;
using testtool::utf8;

namespace
{
// libsndfile flags for a WAV file with 24-bit PCM samples; every input this file writes uses this
// format.
constexpr int pcm24Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_24;

// Reads the whole file into memory so a test can check that a refused run left its bytes exactly
// as they were.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Uses POSIX stat and masks with 07777, which keeps only the permission, setuid, setgid and sticky
// bits and drops the file-type bits, so the result compares directly with 0640 or 0440. The return
// value of stat is ignored; if it fails, the zero-initialised struct yields 0.
mode_t modeOf (const juce::File& file)
{
    struct stat s {};
    ::stat (file.getFullPathName().toRawUTF8(), &s);
    return s.st_mode & 07777;
}

// Each case adds its options after "in.wav out.wav --json". Exit 0 means a render whose JSON
// report must show the setting. Exit 2 means a refusal with one stderr line and no output file.
// The negative rows check that a value such as "-1" is read as the option's argument and not as
// another option.
TEST (RenderCommandLine, EveryOptionTakesNegativeDecimalAndEqualsForms)
{
    struct Case
    {
        juce::StringArray options;
        // 0 for a render; 2 for a command-line refusal. No case here expects 1.
        int exitCode;
        const char* setting;  // for a render: the parameter to check in the JSON report
        juce::var expected;   // its value there
        const char* message;  // for a refusal: part of the one line on stderr
    };
    // Rows whose option sets no plugin parameter (--block, --jobs, --bits) only check drive at
    // 6.0, the value this test expects when nothing changes it. "--preset=10" expects drive 12.0
    // from that preset.
    const Case cases[] {
        { { "--ceiling", "-1" }, 0, "ceiling", -1.0, nullptr },
        { { "--ceiling=-1" }, 0, "ceiling", -1.0, nullptr },
        { { "--ceiling", "-10" }, 0, "ceiling", -10.0, nullptr },
        { { "--ceiling", "-0.1" }, 0, "ceiling", -0.1, nullptr },
        { { "--ceiling", "-3.1" }, 0, "ceiling", -3.1, nullptr },
        { { "--ceiling", "-21" }, 0, "ceiling", -21.0, nullptr },
        { { "--ceiling=-0.5" }, 0, "ceiling", -0.5, nullptr },
        { { "--ceiling", "-25" }, 2, nullptr, {}, "--ceiling -25: out of range" },
        { { "--ceiling", "-0.5.1" }, 2, nullptr, {}, "--ceiling -0.5.1: not a number" },
        { { "--drive", "-1" }, 2, nullptr, {}, "--drive -1: out of range" },
        { { "--drive=-1" }, 2, nullptr, {}, "--drive -1: out of range" },
        { { "--drive", "1.5" }, 0, "drive", 1.5, nullptr },
        { { "--drive=12.5" }, 0, "drive", 12.5, nullptr },
        { { "--out_gain", "-12" }, 0, "out_gain", -12.0, nullptr },
        { { "--out_gain=-12.5" }, 0, "out_gain", -12.5, nullptr },
        { { "--out_gain", "-1.25" }, 0, "out_gain", -1.25, nullptr },
        { { "--mix", "50.5" }, 0, "mix", 50.5, nullptr },
        { { "--mix=-1" }, 2, nullptr, {}, "--mix -1: out of range" },
        { { "--shape=Hard" }, 0, "shape", "Hard", nullptr },
        { { "--oversample=1x" }, 0, "oversample", "1x", nullptr },
        { { "--auto_gain=off" }, 0, "auto_gain", false, nullptr },
        { { "--bypass", "off" }, 0, "bypass", false, nullptr },
        { { "--preset", "-1" }, 2, nullptr, {}, "--preset -1: unknown factory preset" },
        { { "--preset=10" }, 0, "drive", 12.0, nullptr },
        { { "--user-preset", "-1" }, 2, nullptr, {}, "--user-preset -1:" },
        { { "--state", "-1" }, 2, nullptr, {}, "-1: no such file" },
        { { "--block", "-1" }, 2, nullptr, {}, "--block -1: give a whole number" },
        { { "--block=256" }, 0, "drive", 6.0, nullptr },
        { { "--block", "1.5" }, 2, nullptr, {}, "--block 1.5: give a whole number" },
        { { "--jobs", "-1" }, 2, nullptr, {}, "--jobs -1: give a whole number" },
        { { "--jobs=1" }, 0, "drive", 6.0, nullptr },
        { { "--bits", "-16" }, 2, nullptr, {}, "--bits -16: choose 16, 24 or 32f" },
        { { "--bits=16", "--dither=none" }, 0, "drive", 6.0, nullptr },
        { { "--dither", "-1" }, 2, nullptr, {}, "--dither -1: choose tpdf or none" },
        { { "--target-lufs", "-71" }, 2, nullptr, {}, "--target-lufs -71: give a loudness in LUFS from -70 to 0" },
        { { "--target-lufs=-0.5.1" }, 2, nullptr, {}, "--target-lufs -0.5.1: give a loudness" },
        { { "--format=-1" }, 2, nullptr, {}, "--format -1: choose wav or flac" },
        { { "--help" }, 2, nullptr, {}, "--help is a command of its own" },
        { { "-h" }, 2, nullptr, {}, "-h is a command of its own" },
        { { "--version" }, 2, nullptr, {}, "--version is a command of its own" },
        { { "--list-presets" }, 2, nullptr, {}, "--list-presets is a command of its own" },
        { { "--measure", "--drive", "3" }, 2, nullptr, {}, "--drive has no use with --measure" },
    };

    // One input serves every case; only the output is removed between cases.
    TemporaryFolder folder;
    ASSERT_TRUE (testaudio::write (folder / "in.wav", testaudio::chord (48000, 2, 0.2, 0.5f), pcm24Wav));

    for (const auto& c : cases)
    {
        // Labels any failure with the options of the case. out.wav is deleted next, so the
        // existence checks below see only this run's output and no earlier render triggers the
        // "already exists" refusal.
        SCOPED_TRACE (c.options.joinIntoString (" "));
        (folder / "out.wav").deleteFile();
        juce::StringArray arguments { "in.wav", "out.wav", "--json" };
        arguments.addArray (c.options);

        // Runs inside the folder, so the relative names "in.wav" and "out.wav" resolve there.
        const auto run = runToolIn (folder.get(), arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        // Neither a render nor a refusal may fall back to printing the usage text.
        EXPECT_FALSE (run.out.contains ("Usage")) << "printed the help";

        if (c.exitCode == 0)
        {
            const auto json = juce::JSON::parse (run.out);
            ASSERT_TRUE (json.isArray()) << run.out;
            // The report is an array with one record per input. Its "settings" object is keyed by
            // parameter id, and the first record belongs to the only input.
            const auto value = json[0]["settings"][c.setting];
            // Numbers are compared within 1e-6 because decimals such as -0.1 or -3.1 are not exact
            // in binary. Strings such as "Hard" and booleans such as false are compared exactly.
            if (c.expected.isDouble())
                EXPECT_NEAR ((double) value, (double) c.expected, 1.0e-6);
            else
                EXPECT_EQ (value, c.expected);
            EXPECT_TRUE ((folder / "out.wav").existsAsFile());
        }
        else
        {
            // A refusal must contain the message and span exactly one line once trailing newlines
            // are trimmed. It must create no output file, not even an empty one.
            EXPECT_TRUE (run.err.contains (c.message)) << run.err;
            EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
            EXPECT_FALSE ((folder / "out.wav").exists());
        }
    }
}

// Given alone, --help, -h and --version exit 0 and print to stdout. The table above checks that
// the same words given with IN OUT are refused with exit 2.
TEST (RenderCommandLine, HelpVersionAndPresetListOnlyAlone)
{
    TemporaryFolder folder;

    for (const char* help : { "--help", "-h" })
    {
        const auto run = runToolIn (folder.get(), { help });
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_TRUE (run.out.startsWith ("Runs audio files through KAVETA CLIP")) << run.out;
        EXPECT_TRUE (run.out.contains ("--target-lufs L")) << run.out;
        EXPECT_FALSE (run.out.contains ("Prints the list of commands")) << run.out;
        // The help text must end with the line about exit code 2.
        EXPECT_TRUE (run.out.trimEnd().endsWith ("2 bad command line.")) << run.out;
    }

    const auto version = runToolIn (folder.get(), { "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_TRUE (version.out.startsWith ("kaveta-clip-render 1.0.0")) << version.out;

    // With no arguments at all, the tool exits 2 and asks for the input and output names on
    // stderr.
    const auto nothing = runToolIn (folder.get(), {});
    EXPECT_EQ (nothing.exitCode, 2);
    EXPECT_TRUE (nothing.err.contains ("give IN OUT")) << nothing.err;
}

/** Names in several scripts, with spaces, for every place a name goes. */
TEST (RenderCommandLine, FileNamesInAnyScriptWork)
{
    // The names mix Latin, Japanese, Cyrillic, Arabic and emoji characters with spaces, for the
    // input, output, --out-dir and --state.
    TemporaryFolder folder;
    const auto in = folder / utf8 ("café mix ☃.wav");
    const auto flacIn = folder / utf8 ("日本語 の 曲.flac");
    const auto out = folder / utf8 ("出力 ファイル.flac");
    const auto outDir = folder / utf8 ("выходная папка/مجلد جديد");
    const auto state = folder / utf8 ("состояние 🎛.state");
    ASSERT_TRUE (testaudio::write (in, testaudio::chord (48000, 2, 0.3, 0.5f), pcm24Wav));
    ASSERT_TRUE (testaudio::write (flacIn, testaudio::chord (44100, 1, 0.3, 0.5f), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));

    {
        // This processor exists only to produce a state file with drive at 17.
        // setValueNotifyingHost takes a normalised 0..1 value, so convertTo0to1 maps the plain 17
        // into that range. The block ends before the tool runs.
        KavetaClipAudioProcessor author;
        author.apvts.getParameter ("drive")->setValueNotifyingHost (author.apvts.getParameter ("drive")->convertTo0to1 (17.0f));
        juce::MemoryBlock block;
        author.getStateInformation (block);
        // Writes the raw bytes of getStateInformation. The run below loads them with --state and
        // must report drive 17.
        ASSERT_TRUE (state.replaceWithData (block.getData(), block.getSize()));
    }

    // Typed as relative names, as in a shell in that folder.
    const auto single = runToolIn (folder.get(), { in.getFileName(), out.getFileName(), "--state", state.getFileName(), "--json" });
    ASSERT_EQ (single.exitCode, 0) << single.err;
    EXPECT_TRUE (out.existsAsFile());
    EXPECT_GT (testaudio::read (out).frames(), 0);
    const auto json = juce::JSON::parse (single.out);
    // The names were typed as relative names, but the record holds full absolute paths.
    EXPECT_EQ (json[0]["input"].toString(), in.getFullPathName());
    EXPECT_EQ (json[0]["output"].toString(), out.getFullPathName());
    EXPECT_NEAR ((double) json[0]["settings"]["drive"], 17.0, 1.0e-6);
    EXPECT_TRUE (single.out.contains (utf8 ("出力 ファイル.flac"))) << "names in the JSON as themselves";

    // The nested --out-dir does not exist yet. Each output keeps its input's file name, so the
    // FLAC input becomes a .flac output.
    const auto batch = runToolIn (folder.get(), { in.getFileName(), flacIn.getFileName(), "--out-dir",
                                                  utf8 ("выходная папка/مجلد جديد"), "--report" });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_TRUE (outDir.getChildFile (utf8 ("café mix ☃.wav")).existsAsFile());
    EXPECT_TRUE (outDir.getChildFile (utf8 ("日本語 の 曲.flac")).existsAsFile());
    // The --report text pairs each input name with the full path of its output, written as "name
    // -> path".
    EXPECT_TRUE (batch.out.contains (utf8 ("café mix ☃.wav -> ") + outDir.getChildFile (utf8 ("café mix ☃.wav")).getFullPathName()))
        << batch.out;
    EXPECT_TRUE (batch.out.contains (utf8 ("日本語 の 曲.flac -> "))) << batch.out;
}

TEST (RenderCommandLine, AnExistingFileIsReplacedOnlyWhenAskedKeepingItsPermissions)
{
    TemporaryFolder folder;
    const auto first = folder / "first.wav", second = folder / "second.wav";
    ASSERT_TRUE (testaudio::write (first, testaudio::chord (48000, 2, 0.3, 0.5f), pcm24Wav));
    ASSERT_TRUE (testaudio::write (second, testaudio::chord (44100, 1, 0.2, 0.3f), pcm24Wav));
    // A snapshot of the bytes, used to prove that the refused run did not touch the file.
    const auto secondBefore = contentOf (second);

    // "two/*.wav" with exactly two files: the second is no output to replace.
    const auto glob = runToolIn (folder.get(), { "first.wav", "second.wav" });
    // With two names and no --out-dir, the second is taken as OUT. Because it exists, the run
    // fails with exit 1, a run-time failure, not the exit 2 of a bad command line.
    EXPECT_EQ (glob.exitCode, 1);
    EXPECT_TRUE (glob.err.contains ("second.wav: already exists; not replaced (add --overwrite or -y")) << glob.err;
    EXPECT_TRUE (contentOf (second) == secondBefore);
    // The folder still holds only the two inputs, so the refusal leaves no other file behind.
    EXPECT_EQ (folder.listing(), juce::StringArray ({ "first.wav", "second.wav" }));

    // Both spellings of the overwrite flag must behave the same.
    for (const char* flag : { "--overwrite", "-y" })
    {
        SCOPED_TRACE (flag);
        const auto out = folder / "out.wav";
        // Each pass recreates out.wav as text with mode 0640. The render must then replace its
        // content, matching first.wav's frame count, while keeping 0640 and not the mode a new
        // file would get.
        ASSERT_TRUE (out.replaceWithText ("an earlier render"));
        ASSERT_EQ (::chmod (out.getFullPathName().toRawUTF8(), 0640), 0);

        const auto run = runToolIn (folder.get(), { "first.wav", "out.wav", flag });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (testaudio::read (out).frames(), testaudio::read (first).frames());
        EXPECT_EQ (modeOf (out), (mode_t) 0640);
    }

    // A read-only file stays, even with --overwrite.
    const auto locked = folder / "locked.wav";
    ASSERT_TRUE (locked.replaceWithText ("keep me"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0440), 0);
    if (::access (locked.getFullPathName().toRawUTF8(), W_OK) != 0) // root may write anyway
    {
        // With -y, a read-only target is still refused with exit 1, and both its text and its 0440
        // mode survive.
        const auto run = runToolIn (folder.get(), { "first.wav", "locked.wav", "-y" });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.err.contains ("locked.wav: is read-only; not replaced")) << run.err;
        EXPECT_EQ (locked.loadFileAsString(), "keep me");
        EXPECT_EQ (modeOf (locked), (mode_t) 0440);
    }

    // In a batch, the file that exists fails and the others are rendered.
    const auto outDir = folder / "rendered";
    ASSERT_TRUE (outDir.createDirectory());
    ASSERT_TRUE (outDir.getChildFile ("second.wav").replaceWithText ("an earlier render"));
    // In a batch, the one refused output makes the whole run exit 1. first.wav is still rendered,
    // and the existing second.wav keeps its text.
    const auto batch = runToolIn (folder.get(), { "first.wav", "second.wav", "--out-dir", "rendered" });
    EXPECT_EQ (batch.exitCode, 1);
    EXPECT_TRUE (batch.err.contains ("second.wav: already exists")) << batch.err;
    EXPECT_TRUE (outDir.getChildFile ("first.wav").existsAsFile());
    EXPECT_EQ (outDir.getChildFile ("second.wav").loadFileAsString(), "an earlier render");

    // The same batch with -y replaces the earlier file with a render of the same length as its
    // input.
    const auto again = runToolIn (folder.get(), { "first.wav", "second.wav", "--out-dir", "rendered", "-y" });
    EXPECT_EQ (again.exitCode, 0) << again.err;
    EXPECT_EQ (testaudio::read (outDir.getChildFile ("second.wav")).frames(), testaudio::read (second).frames());
}

// --out-dir "a/b/c" creates all three levels. A path that runs through an existing regular file
// cannot be created, and that counts as a bad command line, exit 2.
TEST (RenderCommandLine, OutDirIsCreatedWithItsParents)
{
    TemporaryFolder folder;
    ASSERT_TRUE (testaudio::write (folder / "in.wav", testaudio::chord (48000, 2, 0.2, 0.5f), pcm24Wav));

    const auto run = runToolIn (folder.get(), { "in.wav", "--out-dir", "a/b/c" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE ((folder / "a/b/c/in.wav").existsAsFile());

    ASSERT_TRUE ((folder / "file").replaceWithText ("x"));
    const auto refused = runToolIn (folder.get(), { "in.wav", "--out-dir", "file/sub" });
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_TRUE (refused.err.contains ("cannot create the folder")) << refused.err;
}
} // namespace

namespace
{
TEST (RenderCommandLine, ReportAndJsonCarryTheVersionAndEverySetting)
{
    TemporaryFolder folder;
    ASSERT_TRUE (testaudio::write (folder / "in.wav", testaudio::chord (48000, 2, 0.5, 0.5f), pcm24Wav));

    // The preset sets drive 12 and shape Hard, and the --mix given after it overrides the preset's
    // mix. --bits 16 without --dither is reported as TPDF dither.
    const auto json = runToolIn (folder.get(), { "in.wav", "a.wav", "--preset", "Loud", "--mix", "80", "--bits", "16", "--json" });
    ASSERT_EQ (json.exitCode, 0) << json.err;
    const auto record = juce::JSON::parse (json.out)[0];
    EXPECT_EQ (record["renderer"].toString(), "kaveta-clip-render 1.0.0");
    EXPECT_EQ (record["output_format"].toString(), "16-bit WAV, TPDF dither");
    const auto settings = record["settings"];
    EXPECT_NEAR ((double) settings["drive"], 12.0, 1.0e-6); // from the preset
    EXPECT_NEAR ((double) settings["mix"], 80.0, 1.0e-6);   // given after it
    EXPECT_EQ (settings["shape"].toString(), "Hard");
    // All eight parameter ids appear in the report, whether or not an option set them.
    for (const char* id : { "drive", "ceiling", "shape", "mix", "out_gain", "auto_gain", "bypass", "oversample" })
        EXPECT_TRUE (settings.hasProperty (id)) << id;

    // The text report indents its labels by two spaces and pads them to one column. Without
    // --bits, this 24-bit input is reported as rendered to 24-bit WAV.
    const auto text = runToolIn (folder.get(), { "in.wav", "b.wav", "--preset", "Loud", "--mix", "80", "--report" });
    ASSERT_EQ (text.exitCode, 0) << text.err;
    EXPECT_TRUE (text.out.contains ("  renderer     kaveta-clip-render 1.0.0\n")) << text.out;
    EXPECT_TRUE (text.out.contains ("  settings     drive 12.0 dB, ceiling ")) << text.out;
    EXPECT_TRUE (text.out.contains ("mix 80 %, out_gain 0.0 dB, auto_gain on")) << text.out;
    EXPECT_TRUE (text.out.contains ("  format       24-bit WAV\n")) << text.out;
}
} // namespace
