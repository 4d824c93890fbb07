#pragma once

#include "dsp/KneeClip.h"

#if defined(__SSE2__) || defined(_M_X64)
 #define KAVETA_LANE_CLIP 1
 #include <emmintrin.h>
#endif

namespace kaveta
{
#if KAVETA_LANE_CLIP
// kaveta::clipRun on four lanes, each with the same drive, ceiling and knee:
// the same operations in the same order, so the same samples. Built once per
// sample, or once per block while the settings hold.
struct LaneClip
{
    LaneClip (float driveValue, float ceilingValue, float kneeValue) noexcept
        : hard (kneeValue <= 1.0e-6f),
          ceiling (_mm_set1_ps (ceilingValue)),
          scale (_mm_set1_ps (driveValue / ceilingValue)),
          threshold (_mm_set1_ps (hard ? 1.0f : 1.0f - kneeValue)),
          upper (_mm_set1_ps (1.0f + kneeValue)),
          perFourK (_mm_set1_ps (hard ? 0.0f : 1.0f / (4.0f * kneeValue)))
    {
    }

    // Sets a bit per lane that reached the knee.
    __m128 operator() (__m128 samples, int& hitLanes) const noexcept
    {
        const __m128 signBit = _mm_set1_ps (-0.0f), one = _mm_set1_ps (1.0f);
        const __m128 x = _mm_mul_ps (samples, scale);
        const __m128 a = _mm_andnot_ps (signBit, x);

        if (hard)
        {
            hitLanes = _mm_movemask_ps (_mm_cmpgt_ps (a, one));
            return _mm_mul_ps (ceiling, _mm_min_ps (one, _mm_max_ps (_mm_set1_ps (-1.0f), x)));
        }

        const __m128 t = _mm_sub_ps (a, threshold);
        const __m128 curved = _mm_sub_ps (a, _mm_mul_ps (_mm_mul_ps (t, t), perFourK));

        const __m128 below = _mm_cmple_ps (a, threshold);
        const __m128 above = _mm_cmpge_ps (a, upper);
        const __m128 knee = _mm_or_ps (_mm_and_ps (above, one), _mm_andnot_ps (above, curved));
        const __m128 y = _mm_or_ps (_mm_and_ps (below, a), _mm_andnot_ps (below, knee));

        hitLanes = _mm_movemask_ps (_mm_cmpgt_ps (a, threshold));
        return _mm_mul_ps (ceiling, _mm_or_ps (_mm_andnot_ps (signBit, y), _mm_and_ps (signBit, x)));
    }

    bool hard;
    __m128 ceiling, scale, threshold, upper, perFourK;
};

/** How many of four lanes a movemask result has set. */
inline int lanesSet (int mask) noexcept
{
    static constexpr int counts[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };
    return counts[mask & 15];
}

/** clipRun over each of `channels` runs of `count` samples with the same
    settings, four samples at a time: the same samples and the same count. The
    settings are worked out once for all channels. */
inline int clipSteadyRuns (float* const* data, int channels, int count, float drive, float ceiling, float knee) noexcept
{
    const LaneClip clip (drive, ceiling, knee);
    const int whole = count & ~3;
    int hits = 0;

    for (int c = 0; c < channels; ++c)
    {
        float* const samples = data[c];
        for (int i = 0; i < whole; i += 4)
        {
            int hitLanes = 0;
            _mm_storeu_ps (samples + i, clip (_mm_loadu_ps (samples + i), hitLanes));
            hits += lanesSet (hitLanes);
        }

        if (whole < count)
            hits += clipRun (samples + whole, count - whole, drive, ceiling, knee);
    }

    return hits;
}
#else
inline int clipSteadyRuns (float* const* data, int channels, int count, float drive, float ceiling, float knee) noexcept
{
    int hits = 0;
    for (int c = 0; c < channels; ++c)
        hits += clipRun (data[c], count, drive, ceiling, knee);
    return hits;
}
#endif
} // namespace kaveta
