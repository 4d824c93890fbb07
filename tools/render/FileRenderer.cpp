#include "FileRenderer.h"

#include "InterruptCleanup.h"
#include "SignalStatistics.h"
#include "plugin/PluginProcessor.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;

    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
} // namespace

juce::String checkOutputPath (const juce::File& input, const juce::File& output)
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

    return {};
}

FileReport renderFile (KavetaClipAudioProcessor& processor, const FileJob& job, const RenderConfig& config,
                       std::atomic<std::int64_t>& progress)
{
    const auto began = std::chrono::steady_clock::now();

    FileReport report;
    report.input = job.input;
    report.output = job.output;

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

    if (auto problem = checkOutputPath (job.input, job.output); problem.isNotEmpty())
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

    // Declared before the writer, so the file is closed before it is deleted.
    juce::TemporaryFile temporary (job.output, juce::TemporaryFile::useHiddenFile);
    const struct Registration
    {
        const int slot;
        ~Registration() { InterruptCleanup::release (slot); }
    } registration { InterruptCleanup::add (temporary.getFile()) };
    SoundFileWriter writer;
    if (auto created = writer.create (temporary.getFile(), format, rate, channels); created.failed())
        return fail (job.output.getFullPathName() + ": cannot write: " + created.getErrorMessage());

    if (! useChannels (processor, channels))
        return fail (job.input.getFullPathName() + ": the processor refused " + juce::String (channels) + " channels");

    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    const int latency = processor.getLatencySamples();
    report.latencySamples = latency;

    std::optional<SignalStatistics> inputStats, outputStats;
    if (config.measure)
    {
        inputStats.emplace (channels, rate);
        outputStats.emplace (channels, rate);
    }

    // Files are read and written in chunks of many blocks: one system call per
    // chunk instead of per block, which otherwise costs as much as the clipping.
    const int chunk = std::max (block, (16384 / block) * block);
    std::vector<float> inFrames ((size_t) (chunk * channels)), outFrames ((size_t) (chunk * channels));
    juce::AudioBuffer<float> work (channels, chunk);
    juce::MidiBuffer midi;

    std::future<void> inputMeasurement;
    std::int64_t framesRead = 0, framesWritten = 0;
    int latencyToDrop = latency, tailToFlush = latency;

    for (;;)
    {
        auto got = reader.read (inFrames.data(), chunk);
        if (got < 0)
            return fail (job.input.getFullPathName() + ": read error: " + reader.getLastError());

        if (got > 0)
        {
            framesRead += got;
            progress.fetch_add (got, std::memory_order_relaxed);
            // Measuring true peak costs several times the clipping: the input
            // is measured on another core while this chunk is processed.
            if (inputStats)
                inputMeasurement = std::async (std::launch::async, [&inputStats, &inFrames, got]
                                               { inputStats->add (inFrames.data(), got); });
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
        const int keep = (int) std::min<std::int64_t> (n - skip, framesRead - framesWritten);
        if (keep <= 0)
            continue;

        interleave (work, skip, outFrames.data(), channels, keep);
        if (outputStats)
            outputStats->add (outFrames.data(), keep);

        if (! writer.write (outFrames.data(), keep))
            return fail (job.output.getFullPathName() + ": cannot write: " + writer.getLastError());

        framesWritten += keep;
    }

    if (! writer.close())
        return fail (job.output.getFullPathName() + ": cannot write: " + writer.getLastError());

    if (! temporary.getFile().replaceFileIn (job.output))
        return fail (job.output.getFullPathName() + ": cannot replace: " + juce::String (std::strerror (errno)));

    report.frames = framesWritten;

    const auto clips = processor.getEngine().getClipCount();
    report.clippedShare = clips.total > 0 ? (double) clips.clipped / (double) clips.total : 0.0;
    report.autoGainDb = toDecibels (processor.getEngine().getAutoGainValue());

    if (inputStats && outputStats)
    {
        report.measured = true;
        report.in = levelsOf (*inputStats);
        report.out = levelsOf (*outputStats);
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    report.realTimeMultiple = ((double) framesRead / rate) / std::max (elapsed.count(), 1.0e-9);
    return report;
}
} // namespace render
