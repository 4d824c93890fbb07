/*
 * Accumulates levels over blocks of interleaved float frames. A libebur128 state measures
 * integrated loudness, and also true peak in everythingLibebur128 mode. In everything mode a
 * TruePeakMeter also keeps the sample peak and the sum of squares; otherwise add() keeps them
 * itself. Each getter reads whichever source the mode chose and converts through toDecibels, so a
 * zero level reads -infinity.
 */
#include "SignalStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render
{
double toDecibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

// Only everythingLibebur128 asks libebur128 for true peak. The meter can be null if ebur128_init
// fails, so every use below checks it.
SignalStatistics::SignalStatistics (int channelCount, int sampleRate, Mode m)
    : meter (ebur128_init ((unsigned) channelCount, (unsigned long) sampleRate,
                           m == everythingLibebur128 ? EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK : EBUR128_MODE_I)),
      channels (channelCount),
      mode (m)
{
    if (mode == everything)
        truePeak.emplace (channelCount, sampleRate);
}

void SignalStatistics::add (const float* interleaved, std::int64_t frames)
{
    if (frames <= 0)
        return;

    if (meter != nullptr)
        ebur128_add_frames_float (meter.get(), interleaved, (size_t) frames);

    // The true-peak meter passes over every sample anyway and keeps the
    // sample peak and the squares on the way.
    if (truePeak)
    {
        truePeak->add (interleaved, frames);
        // Counted per channel sample, not per frame, so rmsDb divides by every sample of every
        // channel.
        samples += frames * channels;
        return;
    }

    // Four lanes at a time (the compiler's vector extension): a plain loop
    // would add the squares one after another.
    typedef float Float4 __attribute__ ((vector_size (16)));
    typedef double Double4 __attribute__ ((vector_size (32)));
    // Example: 3 frames of stereo are 6 samples; the lane loop takes 4 of them and the scalar loop
    // below the remaining 2.
    const auto count = frames * channels;
    Float4 peaks {};
    Double4 sums {};
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Float4 v;
        __builtin_memcpy (&v, interleaved + i, sizeof (v));
        // Per-lane absolute value and running maximum; the four lanes are merged only after the
        // loop.
        const Float4 magnitude = v < 0.0f ? -v : v;
        peaks = magnitude > peaks ? magnitude : peaks;
        // Squares are summed in double, so long files do not lose small samples to float rounding.
        const Double4 d = __builtin_convertvector (v, Double4);
        sums += d * d;
    }

    float blockPeak = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));
    double blockSum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; i < count; ++i)
    {
        const float v = interleaved[i];
        blockPeak = std::max (blockPeak, std::abs (v));
        blockSum += (double) v * (double) v;
    }

    peak = std::max (peak, blockPeak);
    sumOfSquares += blockSum;
    samples += count;
}

double SignalStatistics::samplePeakDb() const { return toDecibels (truePeak ? truePeak->getSamplePeak() : (double) peak); }

double SignalStatistics::rmsDb() const
{
    const double sum = truePeak ? truePeak->getSumOfSquares() : sumOfSquares;
    // With no samples added, the sum is never divided, and the result is -infinity.
    return samples > 0 ? toDecibels (std::sqrt (sum / (double) samples)) : toDecibels (0.0);
}

double SignalStatistics::truePeakDb() const
{
    if (truePeak)
        return toDecibels (truePeak->getPeak());

    double highest = 0.0;

    // A channel whose query fails, as in a mode set up without true peak, leaves highest at 0,
    // which reads -infinity.
    for (int c = 0; meter != nullptr && c < channels; ++c)
    {
        double channelPeak = 0.0;
        if (ebur128_true_peak (meter.get(), (unsigned) c, &channelPeak) == EBUR128_SUCCESS)
            highest = std::max (highest, channelPeak);
    }

    return toDecibels (highest);
}

double SignalStatistics::loudnessLufs() const
{
    double loudness = -std::numeric_limits<double>::infinity();

    // A null meter skips the query and returns the initial -infinity; a failed query also gives
    // -infinity.
    if (meter != nullptr && ebur128_loudness_global (meter.get(), &loudness) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();

    return loudness;
}
} // namespace render
