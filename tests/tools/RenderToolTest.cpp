// kaveta-clip-render run as a child process on files generated here, checked
// against the processor run in-process and against signals whose levels are
// known.
#include <gtest/gtest.h>

#include "AudioFiles.h"
#include "ToolRunner.h"
#include "plugin/PluginProcessor.h"

#include <csignal>
#include <pty.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using testaudio::Audio;
using testtool::runTool;
using testtool::TemporaryFolder;

namespace
{
// libsndfile format codes combine a container with a sample encoding.
constexpr int float32Wav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int pcm24Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_24;

juce::String path (const juce::File& f) { return f.getFullPathName(); }

/** The processor driven directly, as the tool should drive it: settings
    first, then prepare, then the input plus `latency` zeros, the first
    `latency` output samples dropped. */
Audio renderInProcess (KavetaClipAudioProcessor& processor, const Audio& input, int blockSize)
{
    // Latency is read after prepareToPlay, so it reflects the rate and block size just given, as
    // the doc comment's order requires.
    processor.prepareToPlay (input.sampleRate, blockSize);
    const int latency = processor.getLatencySamples();
    const auto frames = input.frames();

    // The buffer is longer than the input by the latency, and that zero tail flushes out the
    // delayed end of the input.
    juce::AudioBuffer<float> buffer (input.channels, (int) frames + latency);
    buffer.clear();
    for (int c = 0; c < input.channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            buffer.setSample (c, (int) i, input.at (i, c));

    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // Each block aliases the big buffer at an offset, so processBlock writes its result in
        // place. The last block is shorter: for 72000 frames with no latency, that is 140 blocks
        // of 512 and one of 320.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), input.channels, start,
                                        std::min (blockSize, buffer.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    Audio output { input.sampleRate, input.channels, {} };
    // Samples are interleaved frame by frame from index i + latency, so the output has exactly the
    // input's length and alignment.
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < input.channels; ++c)
            output.samples.push_back (buffer.getSample (c, (int) i + latency));
    return output;
}

TEST (RenderTool, OutputHasTheInputsLengthRateAndChannelsInEveryFormat)
{
    struct Case { const char* name; int format; int rate; int channels; };
    // Inputs cover several containers and codecs, mono and stereo, and rates from 8 kHz to 192
    // kHz. Each one is rendered to both output containers.
    const Case cases[] {
        { "in.wav", pcm24Wav, 48000, 2 },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2 },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 2 },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2 },
        { "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2 },
        { "mono.wav", pcm24Wav, 44100, 1 },
        { "low.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1 },
        { "high.wav", float32Wav, 192000, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        const auto in = folder / c.name;
        ASSERT_TRUE (testaudio::write (in, testaudio::chord (c.rate, c.channels, 1.3, 0.9f), c.format));

        for (const char* outName : { "out.wav", "out.flac" })
        {
            const auto out = folder / outName;
            const auto run = runTool ({ path (in), path (out) }, true);
            ASSERT_EQ (run.exitCode, 0) << run.output;

            // Compressed formats decode to whatever length their decoder
            // gives: the output matches what was read, not what was written.
            const auto source = testaudio::read (in);
            const auto rendered = testaudio::read (out);
            EXPECT_EQ (rendered.frames(), source.frames()) << outName;
            EXPECT_EQ (rendered.sampleRate, c.rate) << outName;
            EXPECT_EQ (rendered.channels, c.channels) << outName;
            // A peak above 0.1 shows the render produced sound and not just the right number of
            // silent frames.
            EXPECT_GT (testaudio::peak (rendered), 0.1f) << outName;
        }
    }
}

TEST (RenderTool, WritesTheContainerOfOutsExtensionInTheSampleFormatAskedFor)
{
    struct Case { const char* output; const char* bits; int format; };
    // A nullptr bits value means the option is left off, and the default is 24-bit. OUT.FLAC
    // checks that the extension is recognised regardless of case.
    const Case cases[] {
        { "out.wav", nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "out.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "out.wav", "32f", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "out.flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "OUT.FLAC", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
    };

    TemporaryFolder folder;
    const auto in = folder / "in.wav";
    ASSERT_TRUE (testaudio::write (in, testaudio::chord (44100, 2, 0.3, 0.5f), float32Wav));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.output) + " " + (c.bits != nullptr ? c.bits : "default"));
        // --overwrite is needed because several cases write the same output name again.
        juce::StringArray arguments { path (in), path (folder / c.output), "--overwrite" };
        if (c.bits != nullptr)
            arguments.addArray ({ "--bits", c.bits });

        const auto run = runTool (arguments, true);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (testaudio::read (folder / c.output).format, c.format);
    }
}

TEST (RenderTool, AnImpulseComesOutAtItsOwnSampleWithMixZero)
{
    struct Case { const char* oversample; int rate; int channels; };
    const Case cases[] { { "1x", 48000, 2 }, { "2x", 48000, 2 }, { "2x", 44100, 1 }, { "2x", 96000, 2 }, { "1x", 96000, 1 } };
    constexpr std::int64_t impulseAt = 300; // inside the first 20 ms, where a ramp would show

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.oversample) + " " + juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " ch");
        TemporaryFolder folder;
        const auto in = folder / "impulse.wav", out = folder / "out.wav";
        // The two channels carry different values, so swapped or mixed channels would show.
        const auto impulse = testaudio::generate (c.rate, c.channels, 0.5, [] (std::int64_t i, int ch)
                                                  { return i == impulseAt ? (ch == 0 ? 0.8f : -0.6f) : 0.0f; });
        ASSERT_TRUE (testaudio::write (in, impulse, float32Wav));

        // At 2x, mix 0 % is the input through the oversampling filters; the
        // Bypass switch gives the input itself, delayed by the same latency.
        const bool twoTimes = juce::String (c.oversample) == "2x";
        // --auto_gain off keeps the dry path unscaled. 32-bit float output avoids quantisation,
        // which would exceed the 1e-6 tolerance.
        const auto run = runTool ({ path (in), path (out), "--oversample", c.oversample, "--mix", "0",
                                    "--bypass", twoTimes ? "on" : "off", "--auto_gain", "off", "--bits", "32f" }, true);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto rendered = testaudio::read (out);
        ASSERT_EQ (rendered.frames(), impulse.frames());
        // Every frame must match, so the output must be both latency-compensated and unchanged at
        // mix 0.
        for (std::int64_t i = 0; i < rendered.frames(); ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_NEAR (rendered.at (i, ch), impulse.at (i, ch), 1.0e-6f) << "frame " << i << " channel " << ch;
    }
}

TEST (RenderTool, PeaksStayAtOrBelowTheCeiling)
{
    const float ceilingDb = -6.0f;
    // -6 dB is a gain of about 0.501. The 1.000001 factor below allows only float rounding above
    // it.
    const float ceiling = juce::Decibels::decibelsToGain (ceilingDb);

    for (const char* shape : { "Hard", "Soft", "Round" })
    {
        for (const char* oversample : { "1x", "2x" })
        {
            SCOPED_TRACE (juce::String (shape) + " " + oversample);
            TemporaryFolder folder;
            const auto in = folder / "loud.wav", out = folder / "out.wav";
            // A 0.95 chord driven by 12 dB lies well over the ceiling, for every shape and
            // oversampling factor.
            ASSERT_TRUE (testaudio::write (in, testaudio::chord (48000, 2, 2.0, 0.95f), float32Wav));

            const auto run = runTool ({ path (in), path (out), "--drive", "12", "--ceiling", juce::String (ceilingDb),
                                        "--shape", shape, "--oversample", oversample, "--mix", "100",
                                        "--out_gain", "0", "--auto_gain", "off", "--bits", "32f" }, true);
            ASSERT_EQ (run.exitCode, 0) << run.output;

            const float outputPeak = testaudio::peak (testaudio::read (out));
            EXPECT_LE (outputPeak, ceiling * 1.000001f);
            EXPECT_GT (outputPeak, ceiling * 0.9f); // driven 12 dB into it: it really clips
        }
    }
}

TEST (RenderTool, PresetRendersTheSameSamplesAsTheProcessorInProcess)
{
    // Each preset name or number is paired with the program index the test expects it to select.
    // For example, "Loud" selects program 10.
    const std::pair<const char*, int> presets[] { { "Loud", 10 }, { "Drum Parallel", 6 }, { "3", 3 } };

    for (const auto& [preset, program] : presets)
    {
        SCOPED_TRACE (preset);
        TemporaryFolder folder;
        const auto in = folder / "music.wav", out = folder / "out.wav";
        const auto input = testaudio::chord (48000, 2, 1.5, 0.9f);
        ASSERT_TRUE (testaudio::write (in, input, float32Wav));

        const auto run = runTool ({ path (in), path (out), "--preset", preset, "--bits", "32f" }, true);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        KavetaClipAudioProcessor processor;
        processor.setCurrentProgram (program);
        // The tool's samples are expected to match this in-process render in 512-sample blocks to
        // within 1e-6.
        const auto expected = renderInProcess (processor, input, 512);
        const auto rendered = testaudio::read (out);

        ASSERT_EQ (rendered.samples.size(), expected.samples.size());
        for (size_t i = 0; i < expected.samples.size(); ++i)
            ASSERT_NEAR (rendered.samples[i], expected.samples[i], 1.0e-6f) << "sample " << i;
    }
}

TEST (RenderTool, ReportMeasuresReferenceSignals)
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    const float minus23 = juce::Decibels::decibelsToGain (-23.0f);

    struct Case
    {
        const char* name;
        Audio signal;
        const char* field;
        double expected, tolerance;
    };
    // The 1 kHz sine has a peak of -23 dBFS on both channels and is expected to read -23 LUFS.
    const auto sine1k = testaudio::generate (48000, 2, 20.0, [&] (std::int64_t i, int)
                                             { return (float) (minus23 * std::sin (twoPi * 1000.0 * i / 48000.0)); });
    // At a quarter of the rate every sample lies 45 degrees off a peak.
    const auto sine12k = testaudio::generate (48000, 2, 5.0, [&] (std::int64_t i, int)
                                              { return (float) std::sin (twoPi * 12000.0 * i / 48000.0 + twoPi / 8.0); });
    // The 12 kHz sine's samples all sit at plus or minus sin 45°, about 0.707, which is -3.0 dBFS.
    // Its peak between samples is still 0 dBTP, so the same signal separates the sample-peak
    // reading from the true-peak reading.
    const Case cases[] {
        { "1 kHz at -23 dBFS: loudness", sine1k, "loudness_lufs", -23.0, 0.1 },
        { "12 kHz at 45 degrees: sample peak", sine12k, "sample_peak_dbfs", -3.0, 0.05 },
        { "12 kHz at 45 degrees: true peak", sine12k, "true_peak_dbtp", 0.0, 0.3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        const auto in = folder / "reference.wav", out = folder / "out.wav";
        ASSERT_TRUE (testaudio::write (in, c.signal, float32Wav));

        // Bypassed, the output is the input again and must read the same.
        const auto run = runTool ({ path (in), path (out), "--bypass", "on", "--bits", "32f", "--report", "--json" }, false);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // With --json, the output is a JSON array with one entry per rendered file. Each entry
        // holds input_levels, output_levels and sample_rate.
        const auto json = juce::JSON::parse (run.output);
        ASSERT_TRUE (json.isArray()) << run.output;
        ASSERT_EQ (json.size(), 1);
        EXPECT_NEAR ((double) json[0]["input_levels"][c.field], c.expected, c.tolerance);
        EXPECT_NEAR ((double) json[0]["output_levels"][c.field], c.expected, c.tolerance);
        EXPECT_EQ ((int) json[0]["sample_rate"], 48000);
    }
}

/** The folder before and after a refused run: nothing added, OUT as it was. */
struct Untouched
{
    // Members are initialised in declaration order, so folder and existing are set before before
    // and content are computed from them. The snapshot is taken at construction, before the run.
    const TemporaryFolder& folder;
    juce::File existing;
    juce::StringArray before = folder.listing();
    juce::MemoryBlock content = contentOf (existing);

    static juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // Checks that no entry was added or removed and that the existing file's bytes are as they
    // were.
    void check() const
    {
        EXPECT_EQ (folder.listing(), before) << "files were added or removed";
        EXPECT_TRUE (contentOf (existing) == content) << "an existing file changed";
    }
};

TEST (RenderTool, RefusesBadInputWithOneLineAndNoFileLeft)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments; // IN and OUT are file names in the test's folder
        int exitCode;
        const char* message;
    };
    // Exit code 2 marks a problem with the options. Exit code 1 marks a problem with the files
    // themselves.
    const Case cases[] {
        { "missing input", { "missing.wav", "out.wav" }, 1, "missing.wav: no such file" },
        { "folder as input", { "sub", "out.wav" }, 1, "is a folder" },
        { "text as input", { "notes.wav", "out.wav" }, 1, "not a supported audio file" },
        { "six channels", { "surround.wav", "out.wav" }, 1, "mono or stereo only" },
        { "unknown preset", { "in.wav", "out.wav", "--preset", "Brickwall" }, 2, "unknown factory preset; choose Init, Gentle" },
        { "preset number too high", { "in.wav", "out.wav", "--preset", "12" }, 2, "choose 0 to 11" },
        { "unknown user preset", { "in.wav", "out.wav", "--user-preset", "Mine" }, 2, "--user-preset Mine: no user presets" },
        { "unknown option", { "in.wav", "out.wav", "--warmth", "3" }, 2, "unknown option --warmth; options are:" },
        { "drive out of range", { "in.wav", "out.wav", "--drive", "30" }, 2, "--drive 30: out of range; give a value from 0.0 dB to 24.0 dB" },
        { "ceiling not a number", { "in.wav", "out.wav", "--ceiling", "loud" }, 2, "--ceiling loud: not a number" },
        { "unknown shape", { "in.wav", "out.wav", "--shape", "Square" }, 2, "--shape Square: choose Hard, Soft or Round" },
        { "bad bits", { "in.wav", "out.wav", "--bits", "20" }, 2, "--bits 20: choose 16, 24 or 32f" },
        { "state not a state", { "in.wav", "out.wav", "--state", "notes.wav" }, 2, "not a saved KAVETA CLIP state" },
        { "unknown output type", { "in.wav", "out.mp3" }, 2, "name the output .wav or .flac" },
        { "float FLAC", { "in.wav", "out.flac", "--bits", "32f" }, 2, "FLAC stores 16 or 24 bits" },
        { "OUT is IN", { "in.wav", "in.wav" }, 1, "is the input file" },
        { "OUT is IN by another path", { "in.wav", "sub/../in.wav" }, 1, "is the input file" },
        { "OUT is IN through a link", { "in.wav", "link.wav" }, 1, "is the input file" },
        { "output folder missing", { "in.wav", "nowhere/out.wav" }, 1, "output folder does not exist" },
        { "output folder is a file", { "in.wav", "notes.wav/out.wav" }, 1, "is not a folder" },
        { "batch folder a file", { "in.wav", "--out-dir", "notes.wav" }, 2, "notes.wav: is a file, not a folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        // The fixture holds a valid input, a six-channel file, a text file named .wav, an out.wav
        // holding text that must survive, a sub folder, and link.wav pointing to in.wav.
        ASSERT_TRUE (testaudio::write (folder / "in.wav", testaudio::chord (48000, 2, 0.5, 0.5f), pcm24Wav));
        ASSERT_TRUE (testaudio::write (folder / "surround.wav", testaudio::chord (48000, 6, 0.2, 0.5f), pcm24Wav));
        ASSERT_TRUE ((folder / "notes.wav").replaceWithText ("not audio"));
        ASSERT_TRUE ((folder / "out.wav").replaceWithText ("an earlier render"));
        ASSERT_TRUE ((folder / "sub").createDirectory());
        ASSERT_TRUE ((folder / "in.wav").createSymbolicLink (folder / "link.wav", true));

        Untouched untouched { folder, folder / c.arguments[1] };

        // File names as typed, not normalised, so "sub/../in.wav" reaches the tool as it is.
        juce::StringArray arguments;
        for (const auto& a : c.arguments)
        {
            // A name is taken as a file name if it has an audio suffix or is "sub" or "nowhere".
            // So "notes.wav/out.wav" and "sub/../in.wav" get the folder prefixed, while option
            // values like "Brickwall" pass through unchanged.
            const bool isFileName = a.endsWith (".wav") || a.endsWith (".mp3") || a.endsWith (".flac") || a == "sub" || a == "nowhere";
            arguments.add (isFileName ? path (folder.get()) + "/" + a : a);
        }

        const auto run = runTool (arguments, true);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_TRUE (run.output.startsWith ("kaveta-clip-render: ")) << run.output;
        // The refusal must be a single line, starting with the tool's name.
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 1) << run.output;
        untouched.check();
    }
}

/** A small tmpfs of our own, for a full and a read-only output folder. It
    needs the right to mount (root, as in CI); elsewhere the test is skipped. */
class MountedFolder
{
public:
    // The mount is attempted in the constructor. Without the right to mount, mounted stays false
    // and the caller skips.
    MountedFolder (const juce::File& where, const char* options) : folder (where)
    {
        folder.createDirectory();
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options) == 0;
    }

    bool remountReadOnly()
    {
        // The folder is remounted read-only in place, after the caller has already written its
        // file there.
        return ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // The unmount happens only if the mount succeeded. MNT_DETACH lets it detach even while
    // something still holds the folder.
    ~MountedFolder()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool mounted = false;

private:
    juce::File folder;
};

TEST (RenderTool, RefusesAFullDiskAndAReadOnlyFolderLeavingNoFile)
{
    TemporaryFolder folder;
    const auto in = folder / "in.wav";
    ASSERT_TRUE (testaudio::write (in, testaudio::chord (48000, 2, 2.0, 0.5f), pcm24Wav));

    struct Case { const char* name; bool readOnly; const char* message; };
    for (const auto& c : { Case { "full disk", false, "No space left on device" },
                           Case { "read-only folder", true, "cannot write to the output folder (Read-only file system)" } })
    {
        SCOPED_TRACE (c.name);
        const auto mountPoint = folder / (c.readOnly ? "ro" : "full");
        // At 48 kHz stereo 24-bit, 2 seconds is 576000 bytes of samples, far more than the 64k
        // tmpfs holds, so the write runs out of space.
        MountedFolder mount (mountPoint, "size=64k");
        // GTEST_SKIP returns from the whole test, so if the first case cannot mount, the second is
        // skipped as well.
        if (! mount.mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";

        const auto out = mountPoint.getChildFile ("out.wav");
        ASSERT_TRUE (out.replaceWithText ("an earlier render"));
        if (c.readOnly)
        {
            ASSERT_TRUE (mount.remountReadOnly());
        }

        const auto run = runTool ({ path (in), path (out), "--overwrite" }, true);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 1) << run.output;
        // Exactly one entry left means the partial output was removed and only the earlier out.wav
        // remains.
        EXPECT_EQ (mountPoint.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
        EXPECT_EQ (out.loadFileAsString(), "an earlier render");
    }
}

TEST (RenderTool, InterruptedRenderLeavesNoFile)
{
    TemporaryFolder folder;
    const auto in = folder / "long.wav", out = folder / "out.wav";
    // 180 seconds of 16-bit stereo is about 34.6 MB, long enough to interrupt mid-write.
    ASSERT_TRUE (testaudio::write (in, testaudio::chord (48000, 2, 180.0, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE (out.replaceWithText ("an earlier render"));

    // The strings are built before fork, so the child only calls execl. If exec fails, _exit(127)
    // keeps the child from running the test's exit handlers.
    const std::string tool = KAVETA_RENDER_TOOL, inPath = path (in).toStdString(), outPath = path (out).toStdString();
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::execl (tool.c_str(), tool.c_str(), inPath.c_str(), outPath.c_str(), "--overwrite", (char*) nullptr);
        ::_exit (127);
    }

    // Interrupt as soon as the temporary file is there, as Ctrl-C would.
    bool seen = false;
    // More than two entries means a third file, beside long.wav and out.wav, has appeared. 120000
    // polls of 500 µs is about 60 seconds.
    for (int i = 0; i < 120000 && ! seen; ++i) // a minute at most
    {
        seen = folder.listing().size() > 2;
        if (! seen)
            ::usleep (500);
    }
    ::kill (child, SIGINT);

    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (seen) << "the render never started writing";
    // The tool must catch SIGINT and exit by itself with 128 + SIGINT (130). Being killed by the
    // signal would fail WIFEXITED.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 128 + SIGINT);
    EXPECT_EQ (folder.listing(), juce::StringArray ({ "long.wav", "out.wav" }));
    EXPECT_EQ (out.loadFileAsString(), "an earlier render");
}

/** Runs the tool with a pseudo-terminal as its stdout and stderr and returns
    all it printed there. */
juce::String runOnATerminal (const juce::StringArray& arguments)
{
    // storage owns the strings, so the char pointers in argv stay valid. argv ends with nullptr,
    // as execv requires.
    std::vector<std::string> storage { KAVETA_RENDER_TOOL };
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int terminal = -1;
    // forkpty gives the child a new pseudo-terminal for its stdin, stdout and stderr, and returns
    // the master end in terminal.
    const pid_t child = ::forkpty (&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return {};
    if (child == 0)
    {
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    juce::MemoryOutputStream printed;
    char buffer[4096];
    // Reading continues until read returns 0 or -1. On Linux, the master reads fail once the child
    // has exited and the slave is closed.
    for (ssize_t got; (got = ::read (terminal, buffer, sizeof (buffer))) > 0;)
        printed.write (buffer, (size_t) got);

    ::close (terminal);
    int status = 0;
    ::waitpid (child, &status, 0);
    return printed.toString();
}

TEST (RenderTool, ShowsProgressOnATerminalOnly)
{
    TemporaryFolder folder;
    const auto in = folder / "long.wav";
    // Two outputs with different names mean neither run needs --overwrite.
    ASSERT_TRUE (testaudio::write (in, testaudio::chord (48000, 2, 120.0, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    // The report with libebur128's true peak makes the render outlast the
    // half second before the bar appears.
    const auto onTerminal = runOnATerminal ({ path (in), path (folder / "a.wav"), "--report", "--true-peak-meter", "libebur128" });
    // The terminal output must show the bar ("[#") and a percentage followed by the input's file
    // name.
    EXPECT_TRUE (onTerminal.contains ("[#")) << onTerminal.substring (0, 200);
    EXPECT_TRUE (onTerminal.contains ("%  long.wav")) << onTerminal.substring (0, 200);

    const auto piped = runTool ({ path (in), path (folder / "b.wav"), "--report", "--true-peak-meter", "libebur128" }, true);
    EXPECT_EQ (piped.exitCode, 0);
    // Piped, the tool must print nothing at all while still succeeding.
    EXPECT_EQ (piped.output, juce::String());
}

TEST (RenderTool, BatchRendersTheOtherFilesWhenOneFails)
{
    TemporaryFolder folder;
    const auto outDir = folder / "rendered";
    ASSERT_TRUE (outDir.createDirectory());

    const auto first = folder / "first.wav", broken = folder / "broken.wav", third = folder / "third.flac";
    ASSERT_TRUE (testaudio::write (first, testaudio::chord (44100, 1, 1.0, 0.8f), pcm24Wav));
    ASSERT_TRUE (broken.replaceWithText ("RIFF but no audio"));
    ASSERT_TRUE (testaudio::write (third, testaudio::chord (96000, 2, 0.7, 0.8f), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));

    // With two jobs, the broken file must not stop the other two. It must be reported, and it must
    // make the exit code 1.
    const auto run = runTool ({ path (first), path (broken), path (third), "--out-dir", path (outDir), "--jobs", "2" }, true);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("broken.wav: not a supported audio file")) << run.output;
    EXPECT_TRUE (run.output.contains ("1 of 3 files failed")) << run.output;

    auto made = outDir.findChildFiles (juce::File::findFilesAndDirectories, false);
    juce::StringArray names;
    for (const auto& f : made)
        names.add (f.getFileName());
    // The listing order is not relied on, so the names are sorted before comparison.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "first.wav", "third.flac" }));

    // Each output keeps its input's length. third.flac keeps the FLAC container because batch mode
    // without --format keeps .flac.
    EXPECT_EQ (testaudio::read (outDir.getChildFile ("first.wav")).frames(), testaudio::read (first).frames());
    EXPECT_EQ (testaudio::read (outDir.getChildFile ("third.flac")).frames(), testaudio::read (third).frames());
}
} // namespace
