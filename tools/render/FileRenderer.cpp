/*
 * Renders or measures one audio file. renderFile checks the job, the input, the output path and
 * the format, and sets the processor's buses to the file's channel count. It can search the drive
 * for a loudness target on an in-memory copy, then streams the input through the processor into a
 * hidden temporary file beside the output, which is moved into place only after a successful
 * close. On the way in, samples that are not finite are set to zero and counted. Both functions
 * finish the report with frame counts, input warnings, optional levels and the speed as a multiple
 * of real time. measureFile reads the input once and only gathers statistics.
 */
#include "FileRenderer.h"

#include "InterruptCleanup.h"
#include "LoudnessSearch.h"
#include "OutputPath.h"
#include "ProcessorPass.h"
#include "SignalStatistics.h"
#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

namespace render
{
namespace
{
// Reading a whole file, or measuring one, in chunks of this many frames.
constexpr int chunkFrames = 16384;

// One channel asks for mono and any other count asks for stereo, on both the input and the output
// bus. The result is whether the processor accepts that layout.
bool useChannels (KavetaClipAudioProcessor& processor, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

Levels levelsOf (const SignalStatistics& stats)
{
    return { stats.samplePeakDb(), stats.truePeakDb(), stats.loudnessLufs(), stats.rmsDb() };
}

// A config flag picks the statistics mode that uses libebur128 for true peak.
SignalStatistics::Mode statisticsMode (const RenderConfig& config)
{
    return config.libebur128TruePeak ? SignalStatistics::everythingLibebur128 : SignalStatistics::everything;
}

// For example, 48000 frames at 44100 Hz gives "1.09 s".
juce::String seconds (std::int64_t frames, int rate) { return juce::String ((double) frames / rate, 2) + " s"; }

/** The input as read, with NaN and infinity replaced by silence and counted:
    the processor would otherwise turn them into a silent or broken output. */
class CleanInput
{
public:
    // The channel count is cached because read works in frames, while the scan covers frames ×
    // channels samples.
    CleanInput (SoundFileReader& r) : reader (r), channels (r.getNumChannels()) {}

    /** As SoundFileReader::read. */
    sf_count_t read (float* interleaved, sf_count_t frames) noexcept
    {
        const auto got = reader.read (interleaved, frames);
        // Zero (end of file) and negative counts (read errors) are passed on untouched. A chunk
        // with only finite samples skips the second loop.
        if (got <= 0 || allFinite (interleaved, got * channels))
            return got;

        for (sf_count_t i = 0; i < got * channels; ++i)
        {
            if (! std::isfinite (interleaved[i]))
            {
                interleaved[i] = 0.0f;
                ++nonFinite;
            }
        }
        return got;
    }

    // This is a running total across every read of this input, and it is read after the last read.
    std::int64_t nonFinite = 0;

private:
    /** One pass without branches, which the compiler vectorises: a float is
        NaN or infinite when its exponent bits are all ones. */
    static bool allFinite (const float* samples, sf_count_t count) noexcept
    {
        std::uint32_t any = 0;
        for (sf_count_t i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            // All-ones exponent bits mean infinity or NaN: +inf is 0x7f800000 and matches, while
            // 1.0f is 0x3f800000 and does not. OR-ing every result in, rather than stopping at the
            // first match, keeps the loop free of branches.
            any |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        }
        return any == 0;
    }

    SoundFileReader& reader;
    const int channels;
};

/** The one-line warnings about the input: samples that were not numbers, a
    file shorter than its header says. */
void warnAboutInput (FileReport& report, const SoundFileReader& reader, std::int64_t nonFinite)
{
    const auto name = report.input.getFullPathName();
    report.nonFiniteSamples = nonFinite;
    if (nonFinite > 0)
        report.warnings.add (name + ": " + juce::String (nonFinite) + " sample" + (nonFinite == 1 ? " was" : "s were")
                             + " NaN or infinite; rendered as silence");

    // Compressed decoders may end a frame early or late; everything else must match.
    const auto promised = (std::int64_t) std::max<sf_count_t> (reader.getHeaderFrames(), reader.getAnnouncedFrames());
    const std::int64_t slack = reader.isLossy() ? 4096 : 0;
    // For example, if the file promises 100000 frames and 97000 are read, a lossless file gets the
    // warning and keeps 100000, so shortRead() is true. A lossy file has 101096 frames of
    // allowance, so it gets no warning and announcedFrames drops to 97000.
    report.announcedFrames = std::max (promised, report.frames);
    if (promised > report.frames + slack)
        report.warnings.add (name + ": the file ends early: its header promises " + seconds (promised, report.sampleRate)
                             + " (" + juce::String (promised) + " frames) but it holds " + seconds (report.frames, report.sampleRate)
                             + " (" + juce::String (report.frames) + " frames); rendered what is there");
    else
        report.announcedFrames = report.frames;
}

juce::String formatName (const OutputFormat& format, bool dither)
{
    const auto container = format.container == OutputFormat::Container::flac ? " FLAC" : " WAV";
    switch (format.sample)
    {
        // Dither is named only for 16-bit output, the only case where the config's dither flag is
        // described.
        case OutputFormat::Sample::int16: return juce::String ("16-bit") + container + (dither ? ", TPDF dither" : ", no dither");
        case OutputFormat::Sample::int24: return juce::String ("24-bit") + container;
        case OutputFormat::Sample::float32: return juce::String ("32-bit float") + container;
    }
    // A sample format outside the three cases gets an empty name.
    return {};
}

/** Every parameter as the processor holds it: numbers in their units, choices
    by name, switches as true or false; and as one line of the texts the
    plug-in shows ("drive 6.0 dB, shape Soft, auto_gain on, ..."). */
void describeSettings (KavetaClipAudioProcessor& processor, FileReport& report)
{
    auto object = std::make_unique<juce::DynamicObject>();
    juce::StringArray texts;
    for (const auto& id : kaveta::allParameterIDs())
    {
        auto* parameter = processor.apvts.getParameter (id);
        // An ID the processor does not have is left out of both the object and the text.
        if (parameter == nullptr)
            continue;

        // This converts the normalised value back into the parameter's own units, such as dB.
        const auto value = parameter->convertFrom0to1 (parameter->getValue());
        // A switch counts as on above 0.5. Every other parameter uses the processor's own display
        // text.
        texts.add (id + " " + (parameter->isBoolean() ? juce::String (value > 0.5f ? "on" : "off") : parameter->getCurrentValueAsText()));
        if (parameter->isBoolean())
            object->setProperty (id, value > 0.5f);
        else if (parameter->isDiscrete() && ! parameter->getAllValueStrings().isEmpty())
            object->setProperty (id, parameter->getCurrentValueAsText());
        else
            object->setProperty (id, std::round ((double) value * 100.0) / 100.0);
    }
    // Releasing the pointer hands the object to the reference-counted juce::var.
    report.settings = object.release();
    report.settingsText = texts.joinIntoString (", ");
}

/** The whole input in memory, for renders that run it more than once. */
struct Loaded
{
    std::vector<float> frames;
    bool failed = false;
};

// Reads until read returns 0. A negative count sets failed and stops, keeping what was read so
// far. Progress is counted here, because the later pass over memory gets no progress counter.
Loaded loadAll (CleanInput& input, int channels, std::atomic<std::int64_t>& progress)
{
    Loaded loaded;
    std::vector<float> chunk ((size_t) (chunkFrames * channels));
    for (sf_count_t got; (got = input.read (chunk.data(), chunkFrames)) != 0;)
    {
        if (got < 0)
        {
            loaded.failed = true;
            break;
        }
        // Only got × channels samples are copied, because the last chunk is usually shorter than
        // chunkFrames.
        loaded.frames.insert (loaded.frames.end(), chunk.begin(), chunk.begin() + got * channels);
        progress.fetch_add (got, std::memory_order_relaxed);
    }
    return loaded;
}
} // namespace

// The version macro is joined to the literal when the code is compiled.
juce::String rendererVersion() { return "kaveta-clip-render " KAVETA_RENDER_VERSION; }

FileReport renderFile (KavetaClipAudioProcessor& processor, const FileJob& job, const RenderConfig& config,
                       std::atomic<std::int64_t>& progress)
{
    const auto began = std::chrono::steady_clock::now();

    FileReport report;
    report.input = job.input;
    report.output = job.output;
    // This is set before any check, so a job that fails is still reported as a render and not as a
    // measurement.
    report.rendered = true;

    // Each early exit sets the error and returns the report in a single line.
    const auto fail = [&report] (juce::String message) -> FileReport&
    {
        report.error = std::move (message);
        return report;
    };

    if (job.error.isNotEmpty())
        return fail (job.error);

    SoundFileReader reader;
    if (auto opened = reader.open (job.input); opened.failed())
        return fail (opened.getErrorMessage());

    if (auto problem = checkOutputPath (job.input, job.output, config.overwrite); problem.isNotEmpty())
        return fail (problem);

    OutputFormat format;
    format.sample = config.sample;
    if (auto container = containerForFile (job.output, format.container); container.failed())
        return fail (container.getErrorMessage());
    if (auto supported = checkFormat (format); supported.failed())
        return fail (supported.getErrorMessage());

    const int channels = reader.getNumChannels();
    const int rate = reader.getSampleRate();
    // A block size of zero or less is raised to 1.
    const int block = std::max (1, config.blockSize);
    report.channels = channels;
    report.sampleRate = rate;
    report.outputFormat = formatName (format, config.dither);

    // The layout has to be set before any pass, including the loudness search, runs audio through
    // the processor.
    if (! useChannels (processor, channels))
        return fail (job.input.getFullPathName() + ": the processor refused " + juce::String (channels) + " channels");

    CleanInput input (reader);
    // By default the pass streams straight from the file through CleanInput.
    Source source = [&input] (float* dest, sf_count_t frames) { return input.read (dest, frames); };
    std::atomic<std::int64_t>* readProgress = &progress;

    // --target-lufs: the drive is searched for with auto gain off, which would
    // otherwise pull the loudness back down; the processor gets both back
    // for the next file.
    Loaded loaded;
    // Its destructor runs on every return after emplace, including the failures below, so the next
    // file starts from the same drive and auto gain.
    struct Restore
    {
        KavetaClipAudioProcessor& processor;
        float drive, autoGain;
        ~Restore()
        {
            setParameter (processor, kaveta::ParamIDs::drive, drive);
            setParameter (processor, kaveta::ParamIDs::autoGain, autoGain);
        }
    };
    std::optional<Restore> restore;

    if (config.targetLufs)
    {
        // The values are saved before auto gain is changed, so the values restored are the ones
        // the job was set up with.
        restore.emplace (Restore { processor, parameterValue (processor, kaveta::ParamIDs::drive),
                                   parameterValue (processor, kaveta::ParamIDs::autoGain) });
        loaded = loadAll (input, channels, progress);
        if (loaded.failed)
            return fail (job.input.getFullPathName() + ": read error: " + reader.getLastError());

        setParameter (processor, kaveta::ParamIDs::autoGain, 0.0f);
        auto search = searchDrive (processor, loaded.frames, channels, rate, block, *config.targetLufs);
        if (search.error.isNotEmpty())
            return fail (job.input.getFullPathName() + ": " + search.error);

        report.target = search.found;
        // The file has already been read to its end, so the final render reads the in-memory copy.
        source = memorySource (loaded.frames, channels);
        // loadAll has already counted these frames, so the final pass must not count them a second
        // time.
        readProgress = nullptr;
    }

    // This comes after the search, so the report shows the drive that was found.
    describeSettings (processor, report);

    // Declared before the writer, so the file is closed before it is deleted.
    juce::TemporaryFile temporary (job.output, juce::TemporaryFile::useHiddenFile);
    // The temporary file is registered for deletion on an interrupt. Because this is declared
    // after the TemporaryFile, its destructor releases the slot before the file goes away. A slot
    // of -1 from a full table is ignored by release.
    const struct Registration
    {
        const int slot;
        ~Registration() { InterruptCleanup::release (slot); }
    } registration { InterruptCleanup::add (temporary.getFile()) };
    SoundFileWriter writer;
    if (auto created = writer.create (temporary.getFile(), format, rate, channels, config.dither); created.failed())
        return fail (job.output.getFullPathName() + ": cannot write: " + created.getErrorMessage());
    // The input's tags are carried over, and a software tag naming this renderer is added.
    auto tags = reader.getTags();
    tags.emplace_back (SF_STR_SOFTWARE, rendererVersion()); // ours, not the input's encoder
    writer.setTags (tags);

    std::optional<SignalStatistics> inputStats, outputStats;
    // Statistics are gathered only when config.measure is set; otherwise both optionals stay empty
    // and the pass gets no input meter.
    if (config.measure)
    {
        inputStats.emplace (channels, rate, statisticsMode (config));
        outputStats.emplace (channels, rate, statisticsMode (config));
    }

    // Each processed block is measured and written. The writer's result is returned so that
    // runProcessor can report writeFailed.
    const auto pass = runProcessor (processor, channels, rate, block, source, [&] (const float* out, int n)
    {
        if (outputStats)
            outputStats->add (out, n);
        return writer.write (out, n);
    }, inputStats ? &*inputStats : nullptr, readProgress);

    // The latency is read after the pass, once the processor has been run with this file's layout
    // and rate.
    report.latencySamples = processor.getLatencySamples();

    if (pass.readFailed)
        return fail (job.input.getFullPathName() + ": read error: " + reader.getLastError());
    if (pass.writeFailed)
        return fail (job.output.getFullPathName() + ": cannot write: " + writer.getLastError());

    // Closing can fail separately from writing, and only a closed file may be moved into place.
    if (! writer.close())
        return fail (job.output.getFullPathName() + ": cannot write: " + writer.getLastError());

    // If the move fails, the TemporaryFile destructor deletes the temporary file, so no output is
    // left. After a successful move the temporary name no longer exists.
    if (auto problem = moveIntoPlace (temporary.getFile(), job.output, config.overwrite); problem.isNotEmpty())
        return fail (problem);

    report.frames = pass.framesRead;
    report.clippedShare = pass.clippedShare;
    report.autoGainDb = toDecibels (processor.getEngine().getAutoGainValue());
    // This has to run after report.frames is set, because it compares the frames read with what
    // the header promised.
    warnAboutInput (report, reader, input.nonFinite);

    if (inputStats && outputStats)
    {
        report.measured = true;
        report.in = levelsOf (*inputStats);
        report.out = levelsOf (*outputStats);
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    // For example, 10 s of audio rendered in 0.5 s gives 20. The 1e-9 floor keeps a zero elapsed
    // time from dividing by zero.
    report.realTimeMultiple = ((double) report.frames / rate) / std::max (elapsed.count(), 1.0e-9);
    return report;
}

// No output path is checked and rendered stays false. Only the input statistics are filled in.
FileReport measureFile (const FileJob& job, const RenderConfig& config, std::atomic<std::int64_t>& progress)
{
    const auto began = std::chrono::steady_clock::now();

    FileReport report;
    report.input = job.input;

    SoundFileReader reader;
    if (auto opened = reader.open (job.input); opened.failed())
    {
        report.error = opened.getErrorMessage();
        return report;
    }

    const int channels = reader.getNumChannels();
    report.channels = channels;
    report.sampleRate = reader.getSampleRate();

    CleanInput input (reader);
    SignalStatistics stats (channels, report.sampleRate, statisticsMode (config));
    std::vector<float> chunk ((size_t) (chunkFrames * channels));

    for (sf_count_t got; (got = input.read (chunk.data(), chunkFrames)) != 0;)
    {
        if (got < 0)
        {
            report.error = job.input.getFullPathName() + ": read error: " + reader.getLastError();
            return report;
        }
        stats.add (chunk.data(), got);
        // Frames are counted here directly, because there is no processor pass to count them.
        report.frames += got;
        progress.fetch_add (got, std::memory_order_relaxed);
    }

    warnAboutInput (report, reader, input.nonFinite);
    report.measured = true;
    report.in = levelsOf (stats);

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    report.realTimeMultiple = ((double) report.frames / report.sampleRate) / std::max (elapsed.count(), 1.0e-9);
    return report;
}
} // namespace render
