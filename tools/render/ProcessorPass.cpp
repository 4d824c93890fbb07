#include "ProcessorPass.h"

#include "SignalStatistics.h"
#include "plugin/PluginProcessor.h"

#include <future>
#include <sched.h>

namespace render
{
namespace
{
// Files are read and written in chunks of many blocks: one system call per
// chunk instead of per block, which otherwise costs as much as the clipping.
constexpr int chunkFrames = 16384;

// Stereo, the usual case, in one pass over the frames, which the compiler
// turns into vector loads and shuffles; other layouts a channel at a time.
void deinterleave (const float* source, juce::AudioBuffer<float>& dest, int channels, int frames) noexcept
{
    if (channels == 2)
    {
        float* __restrict left = dest.getWritePointer (0);
        float* __restrict right = dest.getWritePointer (1);
        for (int i = 0; i < frames; ++i)
        {
            left[i] = source[2 * i];
            right[i] = source[2 * i + 1];
        }
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        float* out = dest.getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            out[i] = source[i * channels + c];
    }
}

void interleave (const juce::AudioBuffer<float>& source, int startFrame, float* dest, int channels, int frames) noexcept
{
    if (channels == 2)
    {
        const float* __restrict left = source.getReadPointer (0, startFrame);
        const float* __restrict right = source.getReadPointer (1, startFrame);
        for (int i = 0; i < frames; ++i)
        {
            dest[2 * i] = left[i];
            dest[2 * i + 1] = right[i];
        }
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        const float* in = source.getReadPointer (c, startFrame);
        for (int i = 0; i < frames; ++i)
            dest[i * channels + c] = in[i];
    }
}

/** The cores this process may run on (taskset and cgroups included). */
int availableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    return ::sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : 1;
}
} // namespace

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
} // namespace render
