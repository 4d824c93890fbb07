#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/AudibleSamples.h"

#if defined(__SSE2__) || defined(_M_X64)
 #define KAVETA_PEAK_SSE2 1
 #include <emmintrin.h>
#endif

namespace kaveta
{
/** Passes that also take the largest magnitude of what they write, so a meter
    reading costs no second pass over the block. The peak of finite samples is
    the same as max (-min, max); a NaN sample may or may not show in it. */
namespace peakops
{
#if KAVETA_PEAK_SSE2
inline float horizontalMax (__m128 v) noexcept
{
    v = _mm_max_ps (v, _mm_movehl_ps (v, v));
    v = _mm_max_ss (v, _mm_shuffle_ps (v, v, 1));
    return _mm_cvtss_f32 (v);
}

inline float horizontalMin (__m128 v) noexcept
{
    v = _mm_min_ps (v, _mm_movehl_ps (v, v));
    v = _mm_min_ss (v, _mm_shuffle_ps (v, v, 1));
    return _mm_cvtss_f32 (v);
}

/** The running peak magnitude of pairs of four-sample vectors, in two
    registers so that consecutive maxima do not wait for each other. */
struct VectorPeak
{
    void add (__m128 a, __m128 b) noexcept
    {
        peaks0 = _mm_max_ps (peaks0, _mm_and_ps (a, magnitude));
        peaks1 = _mm_max_ps (peaks1, _mm_and_ps (b, magnitude));
    }

    float get() const noexcept { return horizontalMax (_mm_max_ps (peaks0, peaks1)); }

    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks0 = _mm_setzero_ps(), peaks1 = _mm_setzero_ps();
};
#endif

/** Copies n samples as the engine hears them (a NaN, an infinity or an
    absurdly large sample becomes silence, see audible::sample) and returns
    the peak magnitude of the copy. */
inline float copyWithPeak (float* destination, const float* source, int n) noexcept
{
    float peak = 0.0f;
    int i = 0;

#if KAVETA_PEAK_SSE2
    VectorPeak peaks;
    for (; i + 8 <= n; i += 8)
    {
        const __m128 a = audible::samples (_mm_loadu_ps (source + i));
        const __m128 b = audible::samples (_mm_loadu_ps (source + i + 4));
        _mm_storeu_ps (destination + i, a);
        _mm_storeu_ps (destination + i + 4, b);
        peaks.add (a, b);
    }
    peak = peaks.get();
#endif

    for (; i < n; ++i)
    {
        destination[i] = audible::sample (source[i]);
        peak = std::max (peak, std::abs (destination[i]));
    }
    return peak;
}

/** samples[i] *= gains[i]; returns the peak magnitude of the products. */
inline float multiplyWithPeak (float* samples, const float* gains, int n) noexcept
{
    float peak = 0.0f;
    int i = 0;

#if KAVETA_PEAK_SSE2
    VectorPeak peaks;
    for (; i + 8 <= n; i += 8)
    {
        const __m128 a = _mm_mul_ps (_mm_loadu_ps (samples + i), _mm_loadu_ps (gains + i));
        const __m128 b = _mm_mul_ps (_mm_loadu_ps (samples + i + 4), _mm_loadu_ps (gains + i + 4));
        _mm_storeu_ps (samples + i, a);
        _mm_storeu_ps (samples + i + 4, b);
        peaks.add (a, b);
    }
    peak = peaks.get();
#endif

    for (; i < n; ++i)
    {
        samples[i] *= gains[i];
        peak = std::max (peak, std::abs (samples[i]));
    }
    return peak;
}

/** The peak magnitude of n samples. */
inline float peak (const float* samples, int n) noexcept
{
    float result = 0.0f;
    int i = 0;

#if KAVETA_PEAK_SSE2
    VectorPeak peaks;
    for (; i + 8 <= n; i += 8)
        peaks.add (_mm_loadu_ps (samples + i), _mm_loadu_ps (samples + i + 4));
    result = peaks.get();
#endif

    for (; i < n; ++i)
        result = std::max (result, std::abs (samples[i]));
    return result;
}

/** The smallest and largest of n > 0 values, in one pass. */
struct Extremes
{
    float lowest, highest;
};

inline Extremes extremes (const float* values, int n) noexcept
{
    Extremes result { values[0], values[0] };
    int i = 0;

#if KAVETA_PEAK_SSE2
    if (n >= 8)
    {
        __m128 low0 = _mm_loadu_ps (values), high0 = low0;
        __m128 low1 = _mm_loadu_ps (values + 4), high1 = low1;

        for (i = 8; i + 8 <= n; i += 8)
        {
            const __m128 a = _mm_loadu_ps (values + i), b = _mm_loadu_ps (values + i + 4);
            low0 = _mm_min_ps (low0, a);
            high0 = _mm_max_ps (high0, a);
            low1 = _mm_min_ps (low1, b);
            high1 = _mm_max_ps (high1, b);
        }

        result.lowest = horizontalMin (_mm_min_ps (low0, low1));
        result.highest = horizontalMax (_mm_max_ps (high0, high1));
    }
#endif

    for (; i < n; ++i)
    {
        result.lowest = std::min (result.lowest, values[i]);
        result.highest = std::max (result.highest, values[i]);
    }
    return result;
}

/** True when every one of n values is at most limit (false for a NaN). */
inline bool allAtMost (const float* values, int n, float limit) noexcept
{
    int i = 0;

#if KAVETA_PEAK_SSE2
    const __m128 bound = _mm_set1_ps (limit);
    __m128 over = _mm_setzero_ps();

    for (; i + 4 <= n; i += 4)
        over = _mm_or_ps (over, _mm_cmpnle_ps (_mm_loadu_ps (values + i), bound));

    if (_mm_movemask_ps (over) != 0)
        return false;
#endif

    for (; i < n; ++i)
        if (! (values[i] <= limit))
            return false;
    return true;
}
} // namespace peakops
} // namespace kaveta
