#include "dsp/EngineKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace kaveta::kernels
{
void windowPeaks (const float* peaks, float* window, int n) noexcept
{
    constexpr int history = ClipEngine::lookaheadLength;
    int k = 0;

#if defined(__SSE2__) || defined(_M_X64)
    // Four samples at a time with the window in a register: one pass instead
    // of one per window position.
    for (; k + 4 <= n; k += 4)
    {
        // Operands in std::max's order, so a NaN is treated as it would be there.
        __m128 largest = _mm_loadu_ps (peaks + history + k);
        for (int j = 0; j < history; ++j)
            largest = _mm_max_ps (_mm_loadu_ps (peaks + j + k), largest);
        _mm_storeu_ps (window + k, largest);
    }
#endif

    for (; k < n; ++k)
    {
        float largest = peaks[history + k];
        for (int j = 0; j < history; ++j)
            largest = std::max (largest, peaks[j + k]);
        window[k] = largest;
    }
}

void autoGainTargets (const double* dryMeans, const double* wetMeans, float* targets, int n, float floor) noexcept
{
    const float floorSquared = floor * floor;
    int k = 0;

#if defined(__SSE2__) || defined(_M_X64)
    // Four samples at a time: the same division, conversion, root and choices.
    const __m128d tiny = _mm_set1_pd (1.0e-12);
    const __m128 one = _mm_set1_ps (1.0f), low = _mm_set1_ps (floorSquared), floors = _mm_set1_ps (floor);

    for (; k + 4 <= n; k += 4)
    {
        const __m128d dry01 = _mm_loadu_pd (dryMeans + k), dry23 = _mm_loadu_pd (dryMeans + k + 2);
        const __m128d wet01 = _mm_loadu_pd (wetMeans + k), wet23 = _mm_loadu_pd (wetMeans + k + 2);
        const __m128d measured01 = _mm_and_pd (_mm_cmpgt_pd (dry01, tiny), _mm_cmpgt_pd (wet01, tiny));
        const __m128d measured23 = _mm_and_pd (_mm_cmpgt_pd (dry23, tiny), _mm_cmpgt_pd (wet23, tiny));
        const __m128 measured = _mm_shuffle_ps (_mm_castpd_ps (measured01), _mm_castpd_ps (measured23), _MM_SHUFFLE (2, 0, 2, 0));

        __m128 ratio = _mm_movelh_ps (_mm_cvtpd_ps (_mm_div_pd (dry01, wet01)), _mm_cvtpd_ps (_mm_div_pd (dry23, wet23)));
        ratio = _mm_or_ps (_mm_and_ps (measured, ratio), _mm_andnot_ps (measured, one));

        const __m128 belowFloor = _mm_cmplt_ps (ratio, low);
        const __m128 atLeastOne = _mm_cmpge_ps (ratio, one);
        const __m128 root = _mm_sqrt_ps (ratio);
        const __m128 upper = _mm_or_ps (_mm_and_ps (atLeastOne, one), _mm_andnot_ps (atLeastOne, root));
        _mm_storeu_ps (targets + k, _mm_or_ps (_mm_and_ps (belowFloor, floors), _mm_andnot_ps (belowFloor, upper)));
    }
#endif

    for (; k < n; ++k)
    {
        const bool measured = dryMeans[k] > 1.0e-12 && wetMeans[k] > 1.0e-12;
        const float ratio = measured ? (float) (dryMeans[k] / wetMeans[k]) : 1.0f;
        targets[k] = ratio < floorSquared ? floor : (ratio >= 1.0f ? 1.0f : std::sqrt (ratio));
    }
}

template <bool firstChannel, bool clipHere>
void clipAndMixChannel (float* __restrict x, const float* __restrict dry, const float* __restrict ceilings,
                        const float* __restrict mixes, float* __restrict inCandidates, float* __restrict outCandidates,
                        float* __restrict dryPowers, float* __restrict wetPowers, int n) noexcept
{
    // Every array is a different buffer: saying so lets the loop vectorise
    // without run-time overlap checks.
    for (int k = 0; k < n; ++k)
    {
        const float clipped = clipHere ? std::min (std::max (x[k], -ceilings[k]), ceilings[k]) : x[k];
        const float d = dry[k];

        if (firstChannel)
        {
            inCandidates[k] = d;
            outCandidates[k] = clipped;
        }
        else
        {
            inCandidates[k] = std::abs (d) > std::abs (inCandidates[k]) ? d : inCandidates[k];
            outCandidates[k] = std::abs (clipped) > std::abs (outCandidates[k]) ? clipped : outCandidates[k];
        }

        const float mixed = d + (clipped - d) * mixes[k];
        x[k] = mixed;

        if (firstChannel)
        {
            dryPowers[k] = d * d;
            wetPowers[k] = mixed * mixed;
        }
        else
        {
            dryPowers[k] += d * d;
            wetPowers[k] += mixed * mixed;
        }
    }
}


template void clipAndMixChannel<true, true> (float*, const float*, const float*, const float*, float*, float*, float*, float*, int) noexcept;
template void clipAndMixChannel<true, false> (float*, const float*, const float*, const float*, float*, float*, float*, float*, int) noexcept;
template void clipAndMixChannel<false, true> (float*, const float*, const float*, const float*, float*, float*, float*, float*, int) noexcept;
template void clipAndMixChannel<false, false> (float*, const float*, const float*, const float*, float*, float*, float*, float*, int) noexcept;
} // namespace kaveta::kernels
