/*
 * Implements the engine's per-slice loops. windowPeaks turns per-sample peaks into a running
 * maximum over each sample and the lookaheadLength samples before it. autoGainTargets turns dry
 * and wet means into gain factors. The clip-and-mix kernels clip, blend dry with wet, and gather
 * display candidates and power sums. The channel kernel overwrites its outputs when firstChannel
 * is set and adds to them otherwise, so a block calls it for its first channel before any other.
 */
#include "dsp/EngineKernels.h"
#include "dsp/AutoGainSteps.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace kaveta::kernels
{
void windowPeaks (const float* peaks, float* window, int n) noexcept
{
    // Window k spans peaks[k] to peaks[k + history], which is history + 1 values; with history 16,
    // window[0] is the largest of peaks[0] to peaks[16].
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

    // Covers the samples left after the groups of four, or every sample without SSE2.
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
    int k = 0;

#if KAVETA_AUTO_GAIN_SSE2
    // Each step loads two pairs of doubles per mean array, since an SSE2 register holds two
    // doubles, and stores four float targets.
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps (targets + k, autogainsteps::targetsFour (_mm_loadu_pd (dryMeans + k), _mm_loadu_pd (dryMeans + k + 2),
                                                                _mm_loadu_pd (wetMeans + k), _mm_loadu_pd (wetMeans + k + 2), floor));
#endif

    for (; k < n; ++k)
        targets[k] = autogainsteps::targetSample (dryMeans[k], wetMeans[k], floor);
}

template <bool firstChannel, bool clipHere>
void clipAndMixChannel (float* __restrict x, const float* dry, const float* shownDry, const float* __restrict ceilings,
                        const float* __restrict mixes, float* __restrict inCandidates, float* __restrict outCandidates,
                        float* __restrict dryPowers, float* __restrict wetPowers, int n) noexcept
{
    // Every written array is a different buffer: saying so lets the loop
    // vectorise without run-time overlap checks. The two dry inputs are only
    // read and may be one.
    for (int k = 0; k < n; ++k)
    {
        // With clipHere false the sample passes unchanged. Otherwise, with a ceiling of 0.9, 1.2
        // becomes 0.9 and -1.5 becomes -0.9.
        const float clipped = clipHere ? std::min (std::max (x[k], -ceilings[k]), ceilings[k]) : x[k];
        const float d = dry[k];
        const float shown = shownDry[k];

        if (firstChannel)
        {
            inCandidates[k] = shown;
            outCandidates[k] = clipped;
        }
        else
        {
            // A later channel replaces a candidate only when it is strictly larger in magnitude,
            // so a tie keeps the earlier channel's signed value: left -0.7 then right 0.7 leaves
            // -0.7.
            inCandidates[k] = std::abs (shown) > std::abs (inCandidates[k]) ? shown : inCandidates[k];
            outCandidates[k] = std::abs (clipped) > std::abs (outCandidates[k]) ? clipped : outCandidates[k];
        }

        // Blends by the wet share. With d = 0.8, clipped = 0.5 and mix 0.25 the result is 0.8 -
        // 0.3 * 0.25 = 0.725; mix 0 gives the dry sample and mix 1 the clipped one.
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

void clipAndMixStereo (float* __restrict left, float* __restrict right, const float* dryLeft, const float* dryRight,
                       const float* shownLeft, const float* shownRight, const float* __restrict ceilings,
                       const float* __restrict mixes, float* __restrict inCandidates, float* __restrict outCandidates,
                       float* __restrict dryPowers, float* __restrict wetPowers, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float clippedLeft = std::min (std::max (left[k], -ceilings[k]), ceilings[k]);
        const float clippedRight = std::min (std::max (right[k], -ceilings[k]), ceilings[k]);
        const float dl = dryLeft[k], dr = dryRight[k];
        const float sl = shownLeft[k], sr = shownRight[k];

        // The right channel wins only where it is strictly larger, as the
        // second pass over a channel does.
        inCandidates[k] = std::abs (sr) > std::abs (sl) ? sr : sl;
        outCandidates[k] = std::abs (clippedRight) > std::abs (clippedLeft) ? clippedRight : clippedLeft;

        const float mixedLeft = dl + (clippedLeft - dl) * mixes[k];
        const float mixedRight = dr + (clippedRight - dr) * mixes[k];
        left[k] = mixedLeft;
        right[k] = mixedRight;

        // The left squares are written first and the right ones then added, which gives the same
        // rounding as the two separate channel passes.
        const float dryLeftPower = dl * dl, wetLeftPower = mixedLeft * mixedLeft;
        dryPowers[k] = dryLeftPower + dr * dr;
        wetPowers[k] = wetLeftPower + mixedRight * mixedRight;
    }
}

// The template is defined only in this file, so callers elsewhere link against these four
// instantiations; any other flag combination needs its own line.
template void clipAndMixChannel<true, true> (float*, const float*, const float*, const float*, const float*, float*, float*, float*, float*, int) noexcept;
template void clipAndMixChannel<true, false> (float*, const float*, const float*, const float*, const float*, float*, float*, float*, float*, int) noexcept;
template void clipAndMixChannel<false, true> (float*, const float*, const float*, const float*, const float*, float*, float*, float*, float*, int) noexcept;
template void clipAndMixChannel<false, false> (float*, const float*, const float*, const float*, const float*, float*, float*, float*, float*, int) noexcept;
} // namespace kaveta::kernels
