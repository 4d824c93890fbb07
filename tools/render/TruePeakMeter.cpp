#include "TruePeakMeter.h"

#include <algorithm>
#include <cmath>

namespace render
{
namespace
{
constexpr int blockFrames = 2048;
constexpr int filterTaps = 49;
constexpr double pi = 3.14159265358979323846;
} // namespace

TruePeakMeter::TruePeakMeter (int channelCount, int sampleRate)
    : channels (channelCount),
      factor (sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1),
      tapsPerPhase (factor > 1 ? (filterTaps - 1) / factor : 0),
      history (std::max (0, tapsPerPhase - 1)),
      samples ((size_t) channelCount, std::vector<float> ((size_t) (history + blockFrames), 0.0f))
{
    // A sinc cut off at the input's Nyquist frequency, centred on the middle
    // tap and Hann-windowed. Tap j of the upsampled filter serves phase
    // j % factor at input delay j / factor; phase 0 is 1 at the centre and 0
    // elsewhere, the samples themselves.
    for (int p = 1; p < factor; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < tapsPerPhase; ++k)
        {
            const int j = p + k * factor;
            const double m = j - (filterTaps - 1) / 2.0;
            const double sinc = std::sin (m * pi / factor) / (m * pi / factor);
            const double window = 0.5 * (1.0 - std::cos (2.0 * pi * j / (filterTaps - 1)));
            (factor == 4 ? fourTimes[p - 1][k] : twice[p - 1][k]) = (float) (sinc * window);
            sum += std::abs ((float) (sinc * window));
        }
        tapMagnitudeSum = std::max (tapMagnitudeSum, sum);
    }
}

void TruePeakMeter::add (const float* interleaved, std::int64_t frames)
{
    for (std::int64_t start = 0; start < frames; start += blockFrames)
    {
        const int n = (int) std::min<std::int64_t> (blockFrames, frames - start);
        for (int c = 0; c < channels; ++c)
            addChannel (c, interleaved + start * channels, n);
    }
}

namespace
{
// Four floats in one SSE register, through the compiler's vector extension.
typedef float Vec4 __attribute__ ((vector_size (16)));

inline Vec4 load (const float* p) noexcept
{
    Vec4 v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

inline Vec4 magnitude (Vec4 v) noexcept { return v < 0.0f ? -v : v; }
inline Vec4 larger (Vec4 a, Vec4 b) noexcept { return a > b ? a : b; }
inline float largestOf (Vec4 v) noexcept { return std::max (std::max (v[0], v[1]), std::max (v[2], v[3])); }

/** The largest magnitude of the interpolated points (all phases) for outputs
    i of `frames`, four at a time: each input vector is loaded once per tap
    and feeds every phase, and the sums stay in registers. */
template <int Phases, int Taps>
float peakBetweenSamples (const float* block, int frames, const float (&taps)[Phases][Taps]) noexcept
{
    Vec4 peak {};
    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        Vec4 sums[Phases] {};
        for (int k = 0; k < Taps; ++k)
        {
            const Vec4 x = load (block + i - k);
            for (int p = 0; p < Phases; ++p)
                sums[p] += taps[p][k] * x;
        }
        for (int p = 0; p < Phases; ++p)
            peak = larger (peak, magnitude (sums[p]));
    }

    float rest = largestOf (peak);
    for (; i < frames; ++i)
    {
        for (int p = 0; p < Phases; ++p)
        {
            float sum = 0.0f;
            for (int k = 0; k < Taps; ++k)
                sum += taps[p][k] * block[i - k];
            rest = std::max (rest, std::abs (sum));
        }
    }
    return rest;
}
} // namespace

void TruePeakMeter::addChannel (int channel, const float* interleaved, int frames)
{
    auto& x = samples[(size_t) channel];
    float* block = x.data() + history; // block[-history .. -1] are the samples before it

    Vec4 samplePeak {};
    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const Vec4 v { interleaved[i * channels + channel], interleaved[(i + 1) * channels + channel],
                       interleaved[(i + 2) * channels + channel], interleaved[(i + 3) * channels + channel] };
        __builtin_memcpy (block + i, &v, sizeof (v));
        samplePeak = larger (samplePeak, magnitude (v));
    }
    float peak = largestOf (samplePeak);
    for (; i < frames; ++i)
    {
        block[i] = interleaved[i * channels + channel];
        peak = std::max (peak, std::abs (block[i]));
    }

    // Output i of a phase is the point between samples about half the taps
    // before sample i; what the block's last samples lead to is found with
    // the next block. Stretches too quiet to beat the peak found so far, even
    // with every tap adding up, are skipped.
    constexpr int stretch = 256;
    for (int start = 0; start < frames; start += stretch)
    {
        const int n = std::min (stretch, frames - start);
        float local = 0.0f;
        for (int j = start - history; j < start + n; ++j)
            local = std::max (local, std::abs (block[j]));

        if (local * tapMagnitudeSum <= std::max (highest, peak))
            continue;

        peak = std::max (peak, factor == 4 ? peakBetweenSamples (block + start, n, fourTimes)
                                           : peakBetweenSamples (block + start, n, twice));
    }

    highest = std::max (highest, peak);
    if (history > 0)
        std::copy (block + frames - history, block + frames, x.data());
}
} // namespace render
