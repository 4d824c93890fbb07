#pragma once

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #define KAVETA_AUDIBLE_SSE2 1
 #include <emmintrin.h>
#endif

namespace kaveta
{
/** What the engine lets in. A NaN or infinite input sample counts as silence,
    and so does a finite one beyond about +240 dBFS, which no real signal
    reaches: below that bound every filter state, running power and gain of
    the engine stays finite. Every other sample passes with its bits intact. */
namespace audible
{
constexpr float loudestSample = 1.0e12f;

inline float sample (float x) noexcept
{
    return std::abs (x) <= loudestSample ? x : 0.0f; // false for a NaN
}

#if KAVETA_AUDIBLE_SSE2
inline __m128 samples (__m128 x) noexcept
{
    const __m128 magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    return _mm_and_ps (x, _mm_cmple_ps (magnitude, _mm_set1_ps (loudestSample)));
}
#endif

/** Makes the n samples audible in place and copies them to `copy`. */
inline void keepAndCopy (float* samples, float* copy, int n) noexcept
{
    int i = 0;

#if KAVETA_AUDIBLE_SSE2
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = audible::samples (_mm_loadu_ps (samples + i));
        _mm_storeu_ps (samples + i, x);
        _mm_storeu_ps (copy + i, x);
    }
#endif

    for (; i < n; ++i)
        copy[i] = samples[i] = sample (samples[i]);
}

/** Makes the n samples audible in place. */
inline void keep (float* samples, int n) noexcept
{
    int i = 0;

#if KAVETA_AUDIBLE_SSE2
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (samples + i, audible::samples (_mm_loadu_ps (samples + i)));
#endif

    for (; i < n; ++i)
        samples[i] = sample (samples[i]);
}
} // namespace audible
} // namespace kaveta
