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
        for (int k = 0; k < tapsPerPhase; ++k)
        {
            const int j = p + k * factor;
            const double m = j - (filterTaps - 1) / 2.0;
            const double sinc = std::sin (m * pi / factor) / (m * pi / factor);
            const double window = 0.5 * (1.0 - std::cos (2.0 * pi * j / (filterTaps - 1)));
            (factor == 4 ? fourTimes[p - 1][k] : twice[p - 1][k]) = (float) (sinc * window);
        }
    }
}

void TruePeakMeter::add (const float* interleaved, std::int64_t frames)
{
    for (std::int64_t start = 0; start < frames; start += blockFrames)
    {
        const int n = (int) std::min<std::int64_t> (blockFrames, frames - start);
        copyIn (interleaved + start * channels, n);
        for (int c = 0; c < channels; ++c)
            interpolate (c, n);
    }
}

namespace
{
// Lanes of floats in one register, through the compiler's vector extension.
template <int Width>
struct Lanes
{
    typedef float Type __attribute__ ((vector_size (Width * sizeof (float))));
};
using Vec4 = Lanes<4>::Type;

/** The largest magnitude of the interpolated points (all phases) for outputs
    i of `frames`, `Width` at a time: each input vector is loaded once per tap
    and feeds every phase, and the sums stay in registers. Inlined into each
    caller, so it is compiled for that caller's instruction set; for the same
    reason it calls nothing that takes or returns a vector. */
template <int Width, int Phases, int Taps>
__attribute__ ((always_inline)) inline float peakBetweenSamples (const float* block, int frames,
                                                                  const float (&taps)[Phases][Taps]) noexcept
{
    using Vec = typename Lanes<Width>::Type;
    Vec peak {};
    int i = 0;
    for (; i + Width <= frames; i += Width)
    {
        Vec sums[Phases] {};
        for (int k = 0; k < Taps; ++k)
        {
            Vec x;
            __builtin_memcpy (&x, block + i - k, sizeof (x));
            for (int p = 0; p < Phases; ++p)
                sums[p] += taps[p][k] * x;
        }
        for (int p = 0; p < Phases; ++p)
        {
            const Vec m = sums[p] < 0.0f ? -sums[p] : sums[p];
            peak = m > peak ? m : peak;
        }
    }

    float rest = peak[0];
    for (int lane = 1; lane < Width; ++lane)
        rest = std::max (rest, peak[lane]);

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

// Eight lanes where the processor has AVX2 (most x86-64 since 2013): about
// half the time of four.
__attribute__ ((target ("avx2,fma"))) float peakWide (const float* block, int frames, const float (&taps)[3][12]) noexcept
{
    return peakBetweenSamples<8> (block, frames, taps);
}

__attribute__ ((target ("avx2,fma"))) float peakWide (const float* block, int frames, const float (&taps)[1][24]) noexcept
{
    return peakBetweenSamples<8> (block, frames, taps);
}

template <int Phases, int Taps>
float peakOf (const float* block, int frames, const float (&taps)[Phases][Taps]) noexcept
{
    static const bool wide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return wide ? peakWide (block, frames, taps) : peakBetweenSamples<4> (block, frames, taps);
}
} // namespace

namespace
{
typedef double Double4 __attribute__ ((vector_size (32)));

struct SampleLevels
{
    float peak;
    double squares;
};

/** Splits a stereo block into its two channels, keeping the largest
    magnitude and the sum of squares on the way: one pass, four frames at a
    time. Inlined into each caller, as peakBetweenSamples is. */
__attribute__ ((always_inline)) inline SampleLevels splitStereo (const float* interleaved, int frames, float* left,
                                                                 float* right) noexcept
{
    Vec4 peaks {};
    Double4 squares {};
    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        Vec4 a, b;
        __builtin_memcpy (&a, interleaved + 2 * i, sizeof (a));
        __builtin_memcpy (&b, interleaved + 2 * i + 4, sizeof (b));
        const Vec4 l = __builtin_shufflevector (a, b, 0, 2, 4, 6);
        const Vec4 r = __builtin_shufflevector (a, b, 1, 3, 5, 7);
        __builtin_memcpy (left + i, &l, sizeof (l));
        __builtin_memcpy (right + i, &r, sizeof (r));
        const Vec4 ma = a < 0.0f ? -a : a, mb = b < 0.0f ? -b : b;
        peaks = ma > peaks ? ma : peaks;
        peaks = mb > peaks ? mb : peaks;
        const Double4 da = __builtin_convertvector (a, Double4), db = __builtin_convertvector (b, Double4);
        squares += da * da + db * db;
    }

    SampleLevels levels { std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3])),
                          (squares[0] + squares[1]) + (squares[2] + squares[3]) };
    for (; i < frames; ++i)
    {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
        for (const float v : { left[i], right[i] })
        {
            levels.peak = std::max (levels.peak, std::abs (v));
            levels.squares += (double) v * (double) v;
        }
    }
    return levels;
}

__attribute__ ((target ("avx2,fma"))) SampleLevels splitStereoWide (const float* interleaved, int frames, float* left,
                                                                    float* right) noexcept
{
    return splitStereo (interleaved, frames, left, right);
}

/** One channel of any layout, gathered four frames at a time. */
SampleLevels copyChannel (const float* interleaved, int channels, int channel, int frames, float* dest) noexcept
{
    Vec4 peaks {};
    Double4 squares {};
    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const Vec4 v { interleaved[i * channels + channel], interleaved[(i + 1) * channels + channel],
                       interleaved[(i + 2) * channels + channel], interleaved[(i + 3) * channels + channel] };
        __builtin_memcpy (dest + i, &v, sizeof (v));
        const Vec4 m = v < 0.0f ? -v : v;
        peaks = m > peaks ? m : peaks;
        const Double4 d = __builtin_convertvector (v, Double4);
        squares += d * d;
    }

    SampleLevels levels { std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3])),
                          (squares[0] + squares[1]) + (squares[2] + squares[3]) };
    for (; i < frames; ++i)
    {
        dest[i] = interleaved[i * channels + channel];
        levels.peak = std::max (levels.peak, std::abs (dest[i]));
        levels.squares += (double) dest[i] * (double) dest[i];
    }
    return levels;
}
} // namespace

void TruePeakMeter::copyIn (const float* interleaved, int frames)
{
    // block[-history .. -1] of each channel are the samples before this block.
    const auto blockOf = [this] (int channel) { return samples[(size_t) channel].data() + history; };

    if (channels == 2)
    {
        static const bool wide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        const auto levels = wide ? splitStereoWide (interleaved, frames, blockOf (0), blockOf (1))
                                 : splitStereo (interleaved, frames, blockOf (0), blockOf (1));
        samplePeak = std::max (samplePeak, levels.peak);
        sumOfSquares += levels.squares;
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        const auto levels = copyChannel (interleaved, channels, c, frames, blockOf (c));
        samplePeak = std::max (samplePeak, levels.peak);
        sumOfSquares += levels.squares;
    }
}

void TruePeakMeter::interpolate (int channel, int frames)
{
    auto& x = samples[(size_t) channel];
    const float* block = x.data() + history;

    // Output i of a phase is the point between samples about half the taps
    // before sample i; what the block's last samples lead to is found with
    // the next block. The phase on the samples is their own peak.
    float peak = samplePeak;
    if (factor == 4)
        peak = std::max (peak, peakOf (block, frames, fourTimes));
    else if (factor == 2)
        peak = std::max (peak, peakOf (block, frames, twice));

    highest = std::max (highest, peak);
    if (history > 0)
        std::copy (block + frames - history, block + frames, x.data());
}
} // namespace render
