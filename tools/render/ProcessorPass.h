#pragma once

#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class KavetaClipAudioProcessor;

namespace render
{
class SignalStatistics;

/** Fills up to `frames` interleaved frames; returns how many, 0 at the end, -1 on an error. */
using Source = std::function<sf_count_t (float*, sf_count_t)>;

/** Takes `frames` interleaved output frames; false when they could not be kept. */
using Sink = std::function<bool (const float*, int)>;

struct Pass
{
    std::int64_t framesRead = 0;
    bool readFailed = false, writeFailed = false;
    double clippedShare = 0.0; // of the input's own samples
};

/** Prepares the processor and runs everything `source` gives through it into
    `sink`: the input plus `latency` zeros, the first `latency` output frames
    dropped, so the output is as long as the input and aligned with it. The
    input is measured into `inputStats` (when given; on another core when
    there is one) and its frames counted into `progress` (when given). */
Pass runProcessor (KavetaClipAudioProcessor& processor, int channels, int rate, int block, const Source& source,
                   const Sink& sink, SignalStatistics* inputStats, std::atomic<std::int64_t>* progress);

/** The frames of a file held in memory, from the start. */
Source memorySource (const std::vector<float>& frames, int channels);
} // namespace render
