#include "FileRenderer.h"

#include "InterruptCleanup.h"
#include "SignalStatistics.h"
#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <future>
#include <optional>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
// Files are read and written in chunks of many blocks: one system call per
// chunk instead of per block, which otherwise costs as much as the clipping.
constexpr int chunkFrames = 16384;

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;

    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool existsAtAll (const juce::File& file)
{
    struct stat s {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &s) == 0;
}

bool useChannels (KavetaClipAudioProcessor& processor, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

void deinterleave (const float* source, juce::AudioBuffer<float>& dest, int channels, int frames) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* out = dest.getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            out[i] = source[i * channels + c];
    }
}

void interleave (const juce::AudioBuffer<float>& source, int startFrame, float* dest, int channels, int frames) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        const float* in = source.getReadPointer (c, startFrame);
        for (int i = 0; i < frames; ++i)
            dest[i * channels + c] = in[i];
    }
}

Levels levelsOf (const SignalStatistics& stats)
{
    return { stats.samplePeakDb(), stats.truePeakDb(), stats.loudnessLufs(), stats.rmsDb() };
}

SignalStatistics::Mode statisticsMode (const RenderConfig& config)
{
    return config.libebur128TruePeak ? SignalStatistics::everythingLibebur128 : SignalStatistics::everything;
}

juce::String seconds (std::int64_t frames, int rate) { return juce::String ((double) frames / rate, 2) + " s"; }

/** The input as read, with NaN and infinity replaced by silence and counted:
    the processor would otherwise turn them into a silent or broken output. */
class CleanInput
{
public:
    CleanInput (SoundFileReader& r) : reader (r), channels (r.getNumChannels()) {}

    /** As SoundFileReader::read. */
    sf_count_t read (float* interleaved, sf_count_t frames) noexcept
    {
        const auto got = reader.read (interleaved, frames);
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

    std::int64_t nonFinite = 0;

private:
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
    report.announcedFrames = std::max (promised, report.frames);
    if (promised > report.frames + slack)
        report.warnings.add (name + ": the file ends early: its header promises " + seconds (promised, report.sampleRate)
                             + " (" + juce::String (promised) + " frames) but it holds " + seconds (report.frames, report.sampleRate)
                             + " (" + juce::String (report.frames) + " frames); rendered what is there");
    else
        report.announcedFrames = report.frames;
}

/** The cores this process may run on (taskset and cgroups included). */
int availableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    return ::sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : 1;
}

using Source = std::function<sf_count_t (float*, sf_count_t)>;
using Sink = std::function<bool (const float*, int)>;

struct Pass
{
    std::int64_t framesRead = 0;
    bool readFailed = false, writeFailed = false;
    double clippedShare = 0.0;
};

/** Prepares the processor and runs everything `source` gives through it into
    `sink`: the input plus `latency` zeros, the first `latency` output frames
    dropped, so the output is as long as the input and aligned with it. */
Pass runProcessor (KavetaClipAudioProcessor& processor, int channels, int rate, int block, const Source& source,
                   const Sink& sink, SignalStatistics* inputStats, std::atomic<std::int64_t>* progress)
{
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    const int latency = processor.getLatencySamples();

    const int chunk = std::max (block, (chunkFrames / block) * block);
    std::vector<float> inFrames ((size_t) (chunk * channels)), outFrames ((size_t) (chunk * channels));
    juce::AudioBuffer<float> work (channels, chunk);
    juce::MidiBuffer midi;

    Pass pass;
    std::future<void> inputMeasurement;
    static const bool measureBeside = availableCores() > 1; // on one core a thread per chunk only costs
    std::int64_t framesWritten = 0, framesProcessed = 0;
    int latencyToDrop = latency, tailToFlush = latency;

    for (;;)
    {
        auto got = source (inFrames.data(), chunk);
        if (got < 0)
        {
            pass.readFailed = true;
            return pass;
        }

        if (got > 0)
        {
            pass.framesRead += got;
            if (progress != nullptr)
                progress->fetch_add (got, std::memory_order_relaxed);
            // Measuring the input costs about as much as the clipping: it
            // runs on another core while this chunk is processed.
            if (inputStats != nullptr && measureBeside)
                inputMeasurement = std::async (std::launch::async, [inputStats, &inFrames, got]
                                               { inputStats->add (inFrames.data(), got); });
            else if (inputStats != nullptr)
                inputStats->add (inFrames.data(), got);
        }
        else if (tailToFlush > 0)
        {
            // The input has ended: zeros push the last `latency` samples out.
            got = std::min (tailToFlush, chunk);
            tailToFlush -= (int) got;
            std::fill (inFrames.begin(), inFrames.begin() + got * channels, 0.0f);
        }
        else
        {
            break;
        }

        const int n = (int) got;
        framesProcessed += n;
        deinterleave (inFrames.data(), work, channels, n);

        for (int start = 0; start < n; start += block)
        {
            juce::AudioBuffer<float> slice (work.getArrayOfWritePointers(), channels, start, std::min (block, n - start));
            processor.processBlock (slice, midi);
        }

        if (inputMeasurement.valid())
            inputMeasurement.get(); // the next read overwrites inFrames

        // The first `latency` samples come before the input's first sample.
        const int skip = std::min (latencyToDrop, n);
        latencyToDrop -= skip;
        const int keep = (int) std::min<std::int64_t> (n - skip, pass.framesRead - framesWritten);
        if (keep <= 0)
            continue;

        interleave (work, skip, outFrames.data(), channels, keep);
        if (! sink (outFrames.data(), keep))
        {
            pass.writeFailed = true;
            return pass;
        }

        framesWritten += keep;
    }

    // The clip is counted over everything processed, the flushed tail too:
    // the share is of the input's own length.
    const auto clips = processor.getEngine().getClipCount();
    if (clips.total > 0 && pass.framesRead > 0 && framesProcessed > 0)
    {
        const double inputShare = (double) clips.total * (double) pass.framesRead / (double) framesProcessed;
        pass.clippedShare = std::min (1.0, (double) clips.clipped / inputShare);
    }

    return pass;
}

/** Moves the finished temporary file to OUT. Without `overwrite` an OUT that
    has appeared meanwhile is kept (the move refuses atomically); with it, OUT
    is replaced and the new file gets the old one's permissions and owner. */
juce::String moveIntoPlace (const juce::File& temporary, const juce::File& output, bool overwrite)
{
    const auto from = temporary.getFullPathName(), to = output.getFullPathName();

    if (overwrite)
    {
        struct stat old {};
        if (::stat (to.toRawUTF8(), &old) == 0)
        {
            ::chmod (from.toRawUTF8(), old.st_mode & 07777);
            [[maybe_unused]] const int ignored = ::chown (from.toRawUTF8(), old.st_uid, old.st_gid); // may not be ours to give
        }

        if (::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
            return to + ": cannot replace: " + juce::String (std::strerror (errno));
        return {};
    }

    if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return {};

    // File systems without the no-replace rename: a hard link refuses an existing name too.
    if (errno == EINVAL || errno == ENOSYS)
        if (::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
            return ::unlink (from.toRawUTF8()), juce::String();

    if (errno == EEXIST)
        return to + ": appeared during the render; not replaced (add --overwrite to replace it)";

    return to + ": cannot write: " + juce::String (std::strerror (errno));
}

juce::String formatName (const OutputFormat& format, bool dither)
{
    const auto container = format.container == OutputFormat::Container::flac ? " FLAC" : " WAV";
    switch (format.sample)
    {
        case OutputFormat::Sample::int16: return juce::String ("16-bit") + container + (dither ? ", TPDF dither" : ", no dither");
        case OutputFormat::Sample::int24: return juce::String ("24-bit") + container;
        case OutputFormat::Sample::float32: return juce::String ("32-bit float") + container;
    }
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
        if (parameter == nullptr)
            continue;

        const auto value = parameter->convertFrom0to1 (parameter->getValue());
        texts.add (id + " " + (parameter->isBoolean() ? juce::String (value > 0.5f ? "on" : "off") : parameter->getCurrentValueAsText()));
        if (parameter->isBoolean())
            object->setProperty (id, value > 0.5f);
        else if (parameter->isDiscrete() && ! parameter->getAllValueStrings().isEmpty())
            object->setProperty (id, parameter->getCurrentValueAsText());
        else
            object->setProperty (id, std::round ((double) value * 100.0) / 100.0);
    }
    report.settings = object.release();
    report.settingsText = texts.joinIntoString (", ");
}

/** Sets one parameter as a host would from its audio thread. */
void setParameter (KavetaClipAudioProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float parameterValue (KavetaClipAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.apvts.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

/** The whole input in memory, for renders that run it more than once. */
struct Loaded
{
    std::vector<float> frames;
    bool failed = false;
};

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
        loaded.frames.insert (loaded.frames.end(), chunk.begin(), chunk.begin() + got * channels);
        progress.fetch_add (got, std::memory_order_relaxed);
    }
    return loaded;
}

Source memorySource (const std::vector<float>& frames, int channels)
{
    return [&frames, channels, position = (size_t) 0] (float* dest, sf_count_t wanted) mutable -> sf_count_t
    {
        const auto n = std::min ((size_t) wanted * (size_t) channels, frames.size() - position);
        std::copy_n (frames.begin() + (std::ptrdiff_t) position, n, dest);
        position += n;
        return (sf_count_t) (n / (size_t) channels);
    };
}

/** The drive, in the parameter's own steps, at which the render of `frames`
    has the target's integrated loudness, or an error line. */
struct Search
{
    std::optional<LoudnessTarget> found;
    juce::String error;
};

constexpr double targetTolerance = 0.1;

Search searchDrive (KavetaClipAudioProcessor& processor, const std::vector<float>& frames, int channels, int rate,
                    int block, double target)
{
    auto* drive = processor.apvts.getParameter (kaveta::ParamIDs::drive);
    const auto& range = drive->getNormalisableRange();
    const int steps = juce::roundToInt ((range.end - range.start) / std::max (range.interval, 0.01f));
    const auto driveAt = [&] (int step) { return (double) range.start + (range.end - range.start) * step / steps; };

    Search search;
    LoudnessTarget result;
    result.targetLufs = target;

    std::map<int, double> measured;
    const auto loudnessAt = [&] (int step)
    {
        if (auto known = measured.find (step); known != measured.end())
            return known->second;

        setParameter (processor, kaveta::ParamIDs::drive, (float) driveAt (step));
        SignalStatistics meter (channels, rate, SignalStatistics::loudnessOnly);
        runProcessor (processor, channels, rate, block, memorySource (frames, channels),
                      [&meter] (const float* out, int n) { meter.add (out, n); return true; }, nullptr, nullptr);
        ++result.renders;
        return measured[step] = meter.loudnessLufs();
    };

    const double quietest = loudnessAt (0), loudest = loudnessAt (steps);
    if (! (quietest <= target + targetTolerance && loudest >= target - targetTolerance))
    {
        const auto lufs = [] (double v) { return std::isfinite (v) ? juce::String (v, 2) + " LUFS" : juce::String ("silent (below the gate)"); };
        search.error = "--target-lufs " + juce::String (target, 1) + " is out of reach: " + lufs (quietest) + " at drive "
                     + juce::String (driveAt (0), 1) + " dB, " + lufs (loudest) + " at drive " + juce::String (driveAt (steps), 1)
                     + " dB";
        return search;
    }

    // Loudness rises with drive: halve the interval that holds the target.
    int low = 0, high = steps;
    while (high - low > 1)
    {
        const int middle = (low + high) / 2;
        (loudnessAt (middle) < target ? low : high) = middle;
    }

    const int best = std::abs (measured[low] - target) <= std::abs (measured[high] - target) ? low : high;
    result.driveDb = driveAt (best);
    result.reachedLufs = measured[best];

    if (std::abs (result.reachedLufs - target) > targetTolerance)
    {
        search.error = "--target-lufs " + juce::String (target, 1) + ": the closest the drive's " + juce::String (range.interval, 1)
                     + " dB steps reach is " + juce::String (result.reachedLufs, 2) + " LUFS (drive " + juce::String (result.driveDb, 1) + " dB)";
        return search;
    }

    setParameter (processor, kaveta::ParamIDs::drive, (float) result.driveDb);
    search.found = result;
    return search;
}
} // namespace

juce::String rendererVersion() { return "kaveta-clip-render " KAVETA_RENDER_VERSION; }

juce::String checkOutputPath (const juce::File& input, const juce::File& output, bool overwrite)
{
    const auto path = output.getFullPathName();
    const auto folder = output.getParentDirectory();

    if (output == input || isSameFile (input, output))
        return path + ": is the input file; the output must be another file";

    if (output.isDirectory())
        return path + ": is a folder; give a file name ending in .wav or .flac";

    if (folder.existsAsFile())
        return folder.getFullPathName() + ": is not a folder, so it cannot hold the output";

    if (! folder.isDirectory())
        return folder.getFullPathName() + ": output folder does not exist";

    if (::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
        return folder.getFullPathName() + ": cannot write to the output folder (" + juce::String (std::strerror (errno)) + ")";

    if (existsAtAll (output))
    {
        if (! overwrite)
            return path + ": already exists; not replaced (add --overwrite or -y to replace it)";

        if (::access (path.toRawUTF8(), W_OK) != 0)
            return path + ": is read-only; not replaced";
    }

    return {};
}

FileReport renderFile (KavetaClipAudioProcessor& processor, const FileJob& job, const RenderConfig& config,
                       std::atomic<std::int64_t>& progress)
{
    const auto began = std::chrono::steady_clock::now();

    FileReport report;
    report.input = job.input;
    report.output = job.output;
    report.rendered = true;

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
    const int block = std::max (1, config.blockSize);
    report.channels = channels;
    report.sampleRate = rate;
    report.outputFormat = formatName (format, config.dither);

    if (! useChannels (processor, channels))
        return fail (job.input.getFullPathName() + ": the processor refused " + juce::String (channels) + " channels");

    CleanInput input (reader);
    Source source = [&input] (float* dest, sf_count_t frames) { return input.read (dest, frames); };
    std::atomic<std::int64_t>* readProgress = &progress;

    // --target-lufs: the drive is searched for with auto gain off, which would
    // otherwise pull the loudness back down; the processor gets both back
    // for the next file.
    Loaded loaded;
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
        source = memorySource (loaded.frames, channels);
        readProgress = nullptr;
    }

    describeSettings (processor, report);

    // Declared before the writer, so the file is closed before it is deleted.
    juce::TemporaryFile temporary (job.output, juce::TemporaryFile::useHiddenFile);
    const struct Registration
    {
        const int slot;
        ~Registration() { InterruptCleanup::release (slot); }
    } registration { InterruptCleanup::add (temporary.getFile()) };
    SoundFileWriter writer;
    if (auto created = writer.create (temporary.getFile(), format, rate, channels, config.dither); created.failed())
        return fail (job.output.getFullPathName() + ": cannot write: " + created.getErrorMessage());
    auto tags = reader.getTags();
    tags.emplace_back (SF_STR_SOFTWARE, rendererVersion()); // ours, not the input's encoder
    writer.setTags (tags);

    std::optional<SignalStatistics> inputStats, outputStats;
    if (config.measure)
    {
        inputStats.emplace (channels, rate, statisticsMode (config));
        outputStats.emplace (channels, rate, statisticsMode (config));
    }

    const auto pass = runProcessor (processor, channels, rate, block, source, [&] (const float* out, int n)
    {
        if (outputStats)
            outputStats->add (out, n);
        return writer.write (out, n);
    }, inputStats ? &*inputStats : nullptr, readProgress);

    report.latencySamples = processor.getLatencySamples();

    if (pass.readFailed)
        return fail (job.input.getFullPathName() + ": read error: " + reader.getLastError());
    if (pass.writeFailed)
        return fail (job.output.getFullPathName() + ": cannot write: " + writer.getLastError());

    if (! writer.close())
        return fail (job.output.getFullPathName() + ": cannot write: " + writer.getLastError());

    if (auto problem = moveIntoPlace (temporary.getFile(), job.output, config.overwrite); problem.isNotEmpty())
        return fail (problem);

    report.frames = pass.framesRead;
    report.clippedShare = pass.clippedShare;
    report.autoGainDb = toDecibels (processor.getEngine().getAutoGainValue());
    warnAboutInput (report, reader, input.nonFinite);

    if (inputStats && outputStats)
    {
        report.measured = true;
        report.in = levelsOf (*inputStats);
        report.out = levelsOf (*outputStats);
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    report.realTimeMultiple = ((double) report.frames / rate) / std::max (elapsed.count(), 1.0e-9);
    return report;
}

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
