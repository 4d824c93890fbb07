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

    if (truePeak)
        truePeak->add (interleaved, frames);

    const auto count = frames * channels;
    float blockPeak = 0.0f;
    double blockSum = 0.0;

    for (std::int64_t i = 0; i < count; ++i)
    {
        const float v = interleaved[i];
        blockPeak = std::max (blockPeak, std::abs (v));
        blockSum += (double) v * (double) v;
    }

    peak = std::max (peak, blockPeak);
    sumOfSquares += blockSum;
    samples += count;
}

double SignalStatistics::samplePeakDb() const { return toDecibels (peak); }

double SignalStatistics::rmsDb() const
{
    return samples > 0 ? toDecibels (std::sqrt (sumOfSquares / (double) samples)) : toDecibels (0.0);
}

double SignalStatistics::truePeakDb() const
{
    if (truePeak)
        return toDecibels (truePeak->getPeak());

    double highest = 0.0;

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

    if (meter != nullptr && ebur128_loudness_global (meter.get(), &loudness) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();

    return loudness;
}
} // namespace render
