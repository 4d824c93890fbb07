#pragma once

#include "dsp/ClipEngine.h"

/** The per-block loops of the engine's later stages, each one pass over a
    slice, written so they vectorise. */
namespace kaveta::kernels
{
/** For each of n samples, the largest of its peak and the 16 before it
    (peaks holds those 16, then the n samples' own). */
void windowPeaks (const float* peaks, float* window, int n) noexcept;

/** The factor each sample's means ask for: sqrt (dry / wet), limited to
    floor ... 1, and 1 until both means hold something. */
void autoGainTargets (const double* dryMeans, const double* wetMeans, float* targets, int n, float floor) noexcept;

/** The final clip at the ceiling (unless done already), the dry/wet mix, and
    what the later stages need from the channel: its share of the dry and
    mixed power, and the samples of largest magnitude so far. `dry` is the
    dry share as it is heard (mixed and measured); `shownDry` the input the
    display and the input peak show (the same pointer when they are one). */
template <bool firstChannel, bool clipHere>
void clipAndMixChannel (float* __restrict x, const float* dry, const float* shownDry, const float* __restrict ceilings,
                        const float* __restrict mixes, float* __restrict inCandidates, float* __restrict outCandidates,
                        float* __restrict dryPowers, float* __restrict wetPowers, int n) noexcept;

/** clipAndMixChannel (clipping here) for the two channels of a stereo slice
    in one pass: the same operations in the same order, so the same samples,
    candidates and powers as the first channel's pass followed by the
    second's. */
void clipAndMixStereo (float* __restrict left, float* __restrict right, const float* dryLeft, const float* dryRight,
                       const float* shownLeft, const float* shownRight, const float* __restrict ceilings,
                       const float* __restrict mixes, float* __restrict inCandidates, float* __restrict outCandidates,
                       float* __restrict dryPowers, float* __restrict wetPowers, int n) noexcept;
} // namespace kaveta::kernels
