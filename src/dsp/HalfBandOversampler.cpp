/*
 * Oversamples by two with JUCE's polyphase allpass half-band design, then brings the signal back
 * down. Each channel has a direct and a delayed cascade of first-order allpass sections. Going up,
 * a base sample runs through both cascades, giving the even and the odd output. Going down, even
 * samples take the direct path and odd ones the delayed path, and each output averages the direct
 * result with the previous base sample's delayed result. Channels run in pairs through four-lane
 * SSE kernels that share the scalar loops' state layout. processUp fills upBuffer and processDown
 * reads it, so a block calls them in that order.
 */
#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <tuple>

#include "dsp/KneeClip.h"
#include "dsp/LaneClip.h"

#if defined(__SSE2__) || defined(_M_X64)
 // When this is 0, only the scalar loops are compiled and every kernel pointer stays null.
 #define KAVETA_HALFBAND_SSE2 1
 #include <emmintrin.h>
#else
 #define KAVETA_HALFBAND_SSE2 0
#endif

namespace kaveta
{
namespace
{
// One first-order allpass section exactly as JUCE writes it; the multiply and
// the add stay separate roundings (no FMA on generic x86-64, and the vector
// kernels use separate intrinsics).
inline float allpass (float input, float alpha, float& v) noexcept
{
    // With alpha 0.5, v 0 and input 1, the output is 0.5 and v becomes 1 - 0.25 = 0.75.
    const float output = alpha * input + v;
    v = input - alpha * output;
    return output;
}

// Tiny states are flushed after every block, as JUCE's stage does (a no-op
// where JUCE's snapping is a no-op: off, or not on Intel).
void snapToZero (std::vector<float>& states) noexcept
{
   #if JUCE_DSP_ENABLE_SNAP_TO_ZERO
    for (auto& v : states)
        juce::dsp::util::snapToZero (v);
   #else
    juce::ignoreUnused (states);
   #endif
}

#if KAVETA_HALFBAND_SSE2
// The vector kernels cover cascades up to this many sections per path; the
// maximum-quality design needs 4 up and 3 down.
constexpr int maxVectorSections = 6;

using UpFn = void (*) (const float*, const float*, float*, float*, int, const float*, float*) noexcept;
using DownFn = void (*) (const float*, const float*, float*, float*, int, const float*, float*, float*) noexcept;

// Lanes {ch0 direct, ch0 delayed, ch1 direct, ch1 delayed} through all
// sections. When the delayed path is one section shorter, its lanes skip the
// last one: whatever that section computes for them is discarded.
template <int sections, bool delayedShorter>
inline __m128 cascade (__m128 x, const __m128 (&alpha)[sections], __m128 (&v)[sections]) noexcept
{
    for (int s = 0; s < sections; ++s)
    {
        // The same two steps as allpass, applied to all four lanes.
        const __m128 y = _mm_add_ps (_mm_mul_ps (alpha[s], x), v[s]);
        v[s] = _mm_sub_ps (x, _mm_mul_ps (alpha[s], y));

        if (delayedShorter && s == sections - 1)
        {
            // _mm_set_epi32 lists lanes highest first, so this mask is set in lanes 0 and 2, the
            // direct lanes. Those lanes take the last section's output, and the delayed lanes 1
            // and 3 keep their input.
            const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));
            x = _mm_or_ps (_mm_and_ps (directLanes, y), _mm_andnot_ps (directLanes, x));
        }
        else
        {
            x = y;
        }
    }

    return x;
}

template <int sections>
inline void loadCascade (const float* coefficients, const float* state, __m128 (&alpha)[sections], __m128 (&v)[sections]) noexcept
{
    for (int s = 0; s < sections; ++s)
    {
        // Section s occupies the four floats at 4 * s, one per lane, for coefficients and state
        // alike.
        alpha[s] = _mm_loadu_ps (coefficients + 4 * s);
        v[s] = _mm_loadu_ps (state + 4 * s);
    }
}

template <int sections>
inline void storeState (float* state, const __m128 (&v)[sections]) noexcept
{
    for (int s = 0; s < sections; ++s)
        _mm_storeu_ps (state + 4 * s, v[s]);
}

// Each base-rate sample feeds both paths; the lanes then hold the even and odd
// output samples of each channel side by side, as they go into the buffer.
template <int sections, bool delayedShorter>
void upPair (const float* in0, const float* in1, float* out0, float* out1, int numSamples,
             const float* coefficients, float* state) noexcept
{
    __m128 alpha[sections], v[sections];
    loadCascade<sections> (coefficients, state, alpha, v);

    for (int i = 0; i < numSamples; ++i)
    {
        // both is {in0[i], in1[i], 0, 0}; unpacking it with itself gives {in0[i], in0[i], in1[i],
        // in1[i]}, so each channel's sample enters both its direct and its delayed lane.
        const __m128 both = _mm_unpacklo_ps (_mm_load_ss (in0 + i), _mm_load_ss (in1 + i));
        const __m128 y = cascade<sections, delayedShorter> (_mm_unpacklo_ps (both, both), alpha, v);
        // Lanes 0 and 1 go to out0[2i] and out0[2i + 1], and lanes 2 and 3 to the same places in
        // out1, so each even sample comes from the direct path and each odd one from the delayed
        // path.
        _mm_storel_pi (reinterpret_cast<__m64*> (out0 + 2 * i), y);
        _mm_storeh_pi (reinterpret_cast<__m64*> (out1 + 2 * i), y);
    }

    storeState<sections> (state, v);
}

// The even sample of each pair goes through the direct path, the odd one
// through the delayed path; the output adds the direct path's result to the
// delayed path's result from one base sample earlier.
template <int sections, bool delayedShorter>
void downPair (const float* up0, const float* up1, float* out0, float* out1, int numSamples,
               const float* coefficients, float* state, float* delay) noexcept
{
    __m128 alpha[sections], v[sections];
    loadCascade<sections> (coefficients, state, alpha, v);
    __m128 previous = _mm_loadu_ps (delay);
    const __m128 half = _mm_set1_ps (0.5f);

    for (int i = 0; i < numSamples; ++i)
    {
        // Fills the lanes as {up0[2i], up0[2i + 1], up1[2i], up1[2i + 1]}, putting even samples in
        // the direct lanes and odd samples in the delayed lanes.
        __m128 x = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (up0 + 2 * i));
        x = _mm_loadh_pi (x, reinterpret_cast<const __m64*> (up1 + 2 * i));
        const __m128 y = cascade<sections, delayedShorter> (x, alpha, v);

        // Spreads the previous delayed lanes 1 and 3 over lanes 0 and 2. Lane 0 thus adds channel
        // 0's delayed result from the last base sample to its direct result now, and lane 2 does
        // the same for channel 1.
        const __m128 delayed = _mm_shuffle_ps (previous, previous, _MM_SHUFFLE (3, 3, 1, 1));
        const __m128 out = _mm_mul_ps (_mm_add_ps (delayed, y), half);
        // Lane 0 holds channel 0's output; movehl brings lane 2, channel 1's output, down to lane
        // 0 for its store.
        _mm_store_ss (out0 + i, out);
        _mm_store_ss (out1 + i, _mm_movehl_ps (out, out));
        previous = y;
    }

    storeState<sections> (state, v);
    // The next block's first output adds the delayed lanes of this last y, so they persist across
    // calls.
    _mm_storeu_ps (delay, previous);
}

template <int sections = maxVectorSections>
UpFn upKernelFor (int wanted, bool delayedShorter) noexcept
{
    // Tries each section count from 6 down to 1 at compile time. Any other count yields null,
    // which keeps the scalar loops in use.
    if (wanted == sections)
        return delayedShorter ? &upPair<sections, true> : &upPair<sections, false>;

    if constexpr (sections > 1)
        return upKernelFor<sections - 1> (wanted, delayedShorter);
    else
        return nullptr;
}

template <int sections = maxVectorSections>
DownFn downKernelFor (int wanted, bool delayedShorter) noexcept
{
    if (wanted == sections)
        return delayedShorter ? &downPair<sections, true> : &downPair<sections, false>;

    if constexpr (sections > 1)
        return downKernelFor<sections - 1> (wanted, delayedShorter);
    else
        return nullptr;
}

// upPair, LaneClip and downPair without the buffer between them: the two
// oversampled samples of each channel never leave their register. The three
// stages are skewed by one base sample each (up for sample i, clip for i - 1,
// down for i - 2 in one iteration) so their chains of dependent operations run
// side by side instead of one after another. Only the lanes in countedLanes
// count towards the hits.
using halfband::UnclippedPair;

template <int upSections, bool upShorter, int downSections, bool downShorter, bool steady, bool unclippedToo>
int clippedPair (const float* in0, const float* in1, float* out0, float* out1, int numSamples,
                 const HalfBandOversampler::ClipRamps& ramps, int countedLanes,
                 const float* upCoefficients, float* upState,
                 const float* downCoefficients, float* downState, float* delay, const UnclippedPair& unclipped) noexcept
{
    // Returns before any state is loaded or stored, so an empty block leaves the filters
    // untouched.
    if (numSamples <= 0)
        return 0;

    __m128 upAlpha[upSections], upV[upSections];
    __m128 downAlpha[downSections], downV[downSections];
    loadCascade<upSections> (upCoefficients, upState, upAlpha, upV);
    loadCascade<downSections> (downCoefficients, downState, downAlpha, downV);
    __m128 previous = _mm_loadu_ps (delay);
    const __m128 half = _mm_set1_ps (0.5f);
    int hits = 0;

    // The unclipped path: a second down filter, a chain of its own that runs
    // beside the others. Its state stays untouched when it is not asked for.
    __m128 unclippedV[downSections];
    __m128 unclippedPrevious = _mm_setzero_ps();
    if constexpr (unclippedToo)
    {
        for (int s = 0; s < downSections; ++s)
            unclippedV[s] = _mm_loadu_ps (unclipped.state + 4 * s);
        unclippedPrevious = _mm_loadu_ps (unclipped.delay);
    }

    const auto up = [&] (int i) noexcept
    {
        const __m128 both = _mm_unpacklo_ps (_mm_load_ss (in0 + i), _mm_load_ss (in1 + i));
        return cascade<upSections, upShorter> (_mm_unpacklo_ps (both, both), upAlpha, upV);
    };

    // Built once from the first ramp values. With steady set every sample uses it; otherwise each
    // base sample gets a LaneClip built from the ramps at i.
    const LaneClip steadyClip (ramps.drive[0], ramps.ceiling[0], ramps.knee[0]);

    const auto clip = [&] (__m128 x, int i) noexcept
    {
        int hitLanes = 0;
        const __m128 clipped = steady ? steadyClip (x, hitLanes)
                                      : LaneClip (ramps.drive[i], ramps.ceiling[i], ramps.knee[i]) (x, hitLanes);
        // Masking with countedLanes drops lanes that carry no real channel before lanesSet adds
        // the rest to hits.
        hits += lanesSet (hitLanes & countedLanes);
        return clipped;
    };

    const auto down = [&] (__m128 x, int i) noexcept
    {
        const __m128 y = cascade<downSections, downShorter> (x, downAlpha, downV);
        const __m128 delayed = _mm_shuffle_ps (previous, previous, _MM_SHUFFLE (3, 3, 1, 1));
        const __m128 out = _mm_mul_ps (_mm_add_ps (delayed, y), half);
        _mm_store_ss (out0 + i, out);
        _mm_store_ss (out1 + i, _mm_movehl_ps (out, out));
        previous = y;
    };

    const auto downUnclipped = [&] ([[maybe_unused]] __m128 x, [[maybe_unused]] int i) noexcept
    {
        if constexpr (unclippedToo)
        {
            // Runs the unclipped upsampled samples through the same down coefficients with
            // separate state and delay, giving the input downsampled without clipping beside the
            // clipped output.
            const __m128 y = cascade<downSections, downShorter> (x, downAlpha, unclippedV);
            const __m128 delayed = _mm_shuffle_ps (unclippedPrevious, unclippedPrevious, _MM_SHUFFLE (3, 3, 1, 1));
            const __m128 out = _mm_mul_ps (_mm_add_ps (delayed, y), half);
            _mm_store_ss (unclipped.out0 + i, out);
            _mm_store_ss (unclipped.out1 + i, _mm_movehl_ps (out, out));
            unclippedPrevious = y;
        }
    };

    // Writing out[i - 2] in place is safe: in[i - 2] was read two steps ago.
    __m128 upsampled = up (0);

    // A single sample has nothing to overlap, so its stages simply run in order.
    if (numSamples == 1)
    {
        downUnclipped (upsampled, 0);
        down (clip (upsampled, 0), 0);
    }
    else
    {
        __m128 clipped = clip (upsampled, 0);
        downUnclipped (upsampled, 0);
        upsampled = up (1);

        // Trace for numSamples = 3: before the loop, up(0), clip(0), up(1); the one pass does
        // up(2), clip(1), down(0); afterwards clip(2), down(1), down(2). Each sample meets every
        // stage once, in order.
        for (int i = 2; i < numSamples; ++i)
        {
            const __m128 nextUpsampled = up (i);
            const __m128 nextClipped = clip (upsampled, i - 1);
            downUnclipped (upsampled, i - 1);
            down (clipped, i - 2);
            upsampled = nextUpsampled;
            clipped = nextClipped;
        }

        const __m128 lastClipped = clip (upsampled, numSamples - 1);
        downUnclipped (upsampled, numSamples - 1);
        down (clipped, numSamples - 2);
        down (lastClipped, numSamples - 1);
    }

    // The states live in registers for the whole block and are written back only here.
    storeState<upSections> (upState, upV);
    storeState<downSections> (downState, downV);
    _mm_storeu_ps (delay, previous);

    if constexpr (unclippedToo)
    {
        storeState<downSections> (unclipped.state, unclippedV);
        _mm_storeu_ps (unclipped.delay, unclippedPrevious);
    }

    return hits;
}

// The fused kernel is built for the maximum-quality design only: 4 sections up
// and 3 down on the longer path.
constexpr int fusedUpSections = 4, fusedDownSections = 3;

using ClippedFn = int (*) (const float*, const float*, float*, float*, int, const HalfBandOversampler::ClipRamps&, int,
                           const float*, float*, const float*, float*, float*, const UnclippedPair&) noexcept;

template <bool steady, bool unclippedToo>
ClippedFn clippedKernelFor (int upSections, bool upShorter, int downSections, bool downShorter) noexcept
{
    // Only the 4-up, 3-down design has a fused kernel. Any other design yields null, and
    // processClipped falls back to processUp, clipRun and processDown.
    if (upSections != fusedUpSections || downSections != fusedDownSections)
        return nullptr;

    constexpr int u = fusedUpSections, d = fusedDownSections;
    if (upShorter)
        return downShorter ? &clippedPair<u, true, d, true, steady, unclippedToo>
                           : &clippedPair<u, true, d, false, steady, unclippedToo>;
    return downShorter ? &clippedPair<u, false, d, true, steady, unclippedToo>
                       : &clippedPair<u, false, d, false, steady, unclippedToo>;
}

// An odd last channel runs with silence as its partner; the partner lanes'
// state is put back afterwards, since they may belong to a channel that was
// simply not processed this time.
struct PartnerLanes
{
    // Saves lanes 2 and 3 of each section, the partner's lanes, and the destructor writes them
    // back after the kernel has run over silence. Only section state is covered, so callers save
    // the partner's delay lane themselves.
    PartnerLanes (float* stateToKeep, int sections) noexcept
        : state (stateToKeep), count (sections)
    {
        for (int s = 0; s < count; ++s)
        {
            saved[(size_t) (2 * s)] = state[4 * s + 2];
            saved[(size_t) (2 * s + 1)] = state[4 * s + 3];
        }
    }

    ~PartnerLanes()
    {
        for (int s = 0; s < count; ++s)
        {
            state[4 * s + 2] = saved[(size_t) (2 * s)];
            state[4 * s + 3] = saved[(size_t) (2 * s + 1)];
        }
    }

    float* state;
    int count;
    std::array<float, 2 * maxVectorSections> saved;
};
#endif
} // namespace

//==============================================================================
void HalfBandOversampler::Cascade::design (float transitionWidth, float stopbandDb)
{
    // Of each section only coefficients[0] is kept, the single alpha that allpass uses.
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);

    // JUCE's stage lists the direct path's sections, then the delayed path's
    // after its pure delay, and splits that list in the middle, the direct
    // path taking the larger half.
    std::vector<float> list;
    for (int i = 0; i < structure.directPath.size(); ++i)
        list.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // Starts at 1 to skip the delayed path's leading pure delay, which is not an allpass section.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        list.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const int total = (int) list.size();
    // The direct path takes the larger half: 7 sections give 4 direct and 3 delayed, so the
    // delayed path is shorter, while 8 give 4 and 4.
    delayedSections = total / 2;
    directSections = total - delayedSections;

    coefficients.assign ((size_t) directSections * 4, 0.0f);
    for (int s = 0; s < directSections; ++s)
    {
        const auto base = (size_t) (4 * s);
        // Within a section the direct alpha sits in lanes 0 and 2 and the delayed alpha in lanes 1
        // and 3. Where the delayed path has no section s, its lanes stay 0; the scalar loop stops
        // before them and the vector cascade masks them off.
        coefficients[base] = coefficients[base + 2] = list[(size_t) s];
        if (s < delayedSections)
            coefficients[base + 1] = coefficients[base + 3] = list[(size_t) (directSections + s)];
    }
}

//==============================================================================
HalfBandOversampler::HalfBandOversampler (int channels, int maxSamples, Kernel kernel)
{
    prepare (channels, maxSamples, kernel);
}

void HalfBandOversampler::prepare (int channels, int maxSamples, [[maybe_unused]] Kernel kernel)
{
    // Out-of-range arguments assert in debug builds and are clamped in the lines below.
    jassert (channels >= 1 && channels <= maxChannels && maxSamples >= 1);
    numChannels = juce::jlimit (1, maxChannels, channels);
    maxBaseSamples = juce::jmax (1, maxSamples);

    // The first (only) stage of JUCE's maximum-quality 2x IIR chain.
    up.design (0.10f * 0.5f, -90.0f);
    down.design (0.12f * 0.5f, -75.0f);

    // JUCE derives the latency from the phase of the equivalent high-order
    // filters; asking it keeps the value identical to the last bit.
    latency = juce::dsp::Oversampling<float> ((size_t) numChannels, 1,
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              true, false).getLatencyInSamples();

    // One state block per pair of channels; 3 channels give 2 pairs, and the second pair's upper
    // lanes belong to no channel.
    const auto pairs = (size_t) (numChannels + 1) / 2;
    up.state.assign (pairs * (size_t) up.directSections * 4, 0.0f);
    down.state.assign (pairs * (size_t) down.directSections * 4, 0.0f);
    downDelay.assign (pairs * 4, 0.0f);

    // upBuffer holds each channel's oversampled block, twice the base length. zeros feeds silence
    // to an odd channel's partner lanes, and scratch receives the partner's output.
    const auto upLength = (size_t) (2 * maxBaseSamples);
    upBuffer.assign ((size_t) numChannels * upLength, 0.0f);
    zeros.assign (upLength, 0.0f);
    scratch.assign (upLength, 0.0f);

    upPointers.fill (nullptr);
    for (int c = 0; c < numChannels; ++c)
        upPointers[(size_t) c] = upBuffer.data() + (size_t) c * upLength;

    // The unclipped down filter copies the down filter's layout but has its own state, so it never
    // disturbs the clipped path.
    unclippedState.assign (down.state.size(), 0.0f);
    unclippedDelay.assign (downDelay.size(), 0.0f);

    // Null kernels select the scalar loops. They stay null without SSE2, when a kernel other than
    // vector is asked for, or when no kernel covers the section count.
    upKernel = nullptr;
    downKernel = nullptr;
    clippedKernels.fill (nullptr);

   #if KAVETA_HALFBAND_SSE2
    if (kernel == Kernel::vector)
    {
        upKernel = upKernelFor (up.directSections, up.delayedSections < up.directSections);
        downKernel = downKernelFor (down.directSections, down.delayedSections < down.directSections);
        const bool upShorter = up.delayedSections < up.directSections;
        const bool downShorter = down.delayedSections < down.directSections;
        const int u = up.directSections, d = down.directSections;
        clippedKernels[clippedKernelIndex (false, false)] = clippedKernelFor<false, false> (u, upShorter, d, downShorter);
        clippedKernels[clippedKernelIndex (true, false)] = clippedKernelFor<true, false> (u, upShorter, d, downShorter);
        clippedKernels[clippedKernelIndex (false, true)] = clippedKernelFor<false, true> (u, upShorter, d, downShorter);
        clippedKernels[clippedKernelIndex (true, true)] = clippedKernelFor<true, true> (u, upShorter, d, downShorter);
    }
   #endif
}

void HalfBandOversampler::reset() noexcept
{
    // Clears every filter's state and delay. upBuffer is left alone because processUp rewrites the
    // samples that processDown then reads.
    for (auto* states : { &up.state, &down.state, &downDelay, &unclippedState, &unclippedDelay })
        std::fill (states->begin(), states->end(), 0.0f);
}

bool HalfBandOversampler::isUsingVectorKernel() const noexcept
{
    return upKernel != nullptr && downKernel != nullptr;
}

//==============================================================================
float* const* HalfBandOversampler::processUp (const float* const* input, int channels, int numSamples) noexcept
{
    jassert (channels >= 0 && channels <= numChannels);
    jassert (numSamples >= 0 && numSamples <= maxBaseSamples);
    channels = juce::jlimit (0, numChannels, channels);
    numSamples = juce::jlimit (0, maxBaseSamples, numSamples);

   #if KAVETA_HALFBAND_SSE2
    if (upKernel != nullptr)
    {
        const int sections = up.directSections;

        for (int c = 0; c < channels; c += 2)
        {
            // A pair's state begins at pair index (c / 2) times sections times 4 floats.
            float* state = up.state.data() + (size_t) (c / 2 * sections * 4);

            if (c + 1 < channels)
            {
                upKernel (input[c], input[c + 1], upPointers[(size_t) c], upPointers[(size_t) c + 1],
                          numSamples, up.coefficients.data(), state);
            }
            else
            {
                // An odd last channel runs with zeros as its partner and sends the partner's
                // output to scratch. keep restores the partner lanes' state when it goes out of
                // scope after the call.
                const PartnerLanes keep (state, sections);
                upKernel (input[c], zeros.data(), upPointers[(size_t) c], scratch.data(),
                          numSamples, up.coefficients.data(), state);
            }
        }
    }
    else
   #endif
    {
        processUpScalar (input, channels, numSamples);
    }

    snapToZero (up.state);
    return upPointers.data();
}

void HalfBandOversampler::processDown (float* const* output, int channels, int numSamples) noexcept
{
    jassert (channels >= 0 && channels <= numChannels);
    jassert (numSamples >= 0 && numSamples <= maxBaseSamples);
    channels = juce::jlimit (0, numChannels, channels);
    numSamples = juce::jlimit (0, maxBaseSamples, numSamples);
    // Filters whatever upPointers hold now: the last processUp output plus any changes the caller
    // made to it in between.
    filterDown (output, channels, numSamples, down.state, downDelay);
}

void HalfBandOversampler::filterDown (float* const* output, int channels, int numSamples,
                                      std::vector<float>& states, std::vector<float>& delays) noexcept
{
   #if KAVETA_HALFBAND_SSE2
    if (downKernel != nullptr)
    {
        const int sections = down.directSections;

        for (int c = 0; c < channels; c += 2)
        {
            float* state = states.data() + (size_t) (c / 2 * sections * 4);
            float* delay = delays.data() + (size_t) (c / 2 * 4);

            if (c + 1 < channels)
            {
                downKernel (upPointers[(size_t) c], upPointers[(size_t) c + 1], output[c], output[c + 1],
                            numSamples, down.coefficients.data(), state, delay);
            }
            else
            {
                const PartnerLanes keep (state, sections);
                // Lane 3 of the delay is the partner's delayed result. PartnerLanes covers only
                // section state, so this lane is saved and restored by hand.
                const float partnerDelay = delay[3];
                downKernel (upPointers[(size_t) c], zeros.data(), output[c], scratch.data(),
                            numSamples, down.coefficients.data(), state, delay);
                delay[3] = partnerDelay;
            }
        }
    }
    else
   #endif
    {
        processDownScalar (output, channels, numSamples, states, delays);
    }

    snapToZero (states);
}

int HalfBandOversampler::processClipped (float* const* io, int channels, int numSamples, const ClipRamps& ramps,
                                         float* const* unclipped) noexcept
{
    jassert (channels >= 0 && channels <= numChannels);
    jassert (numSamples >= 0 && numSamples <= maxBaseSamples);
    channels = juce::jlimit (0, numChannels, channels);
    numSamples = juce::jlimit (0, maxBaseSamples, numSamples);
    int hits = 0;

   #if KAVETA_HALFBAND_SSE2
    // Picks one of four fused kernels by whether the ramps are steady and whether an unclipped
    // output is wanted; null sends the block to the general path below.
    if (const auto kernel = clippedKernels[clippedKernelIndex (ramps.steady, unclipped != nullptr)])
    {
        const int upSections = up.directSections, downSections = down.directSections;

        for (int c = 0; c < channels; c += 2)
        {
            const auto pair = (size_t) (c / 2);
            float* upState = up.state.data() + pair * (size_t) upSections * 4;
            float* downState = down.state.data() + pair * (size_t) downSections * 4;
            float* delay = downDelay.data() + pair * 4;
            // The unclipped outputs default to scratch and are replaced below when unclipped is
            // given.
            halfband::UnclippedPair unclippedPair { scratch.data(), scratch.data(),
                                                    unclippedState.data() + pair * (size_t) downSections * 4,
                                                    unclippedDelay.data() + pair * 4 };

            if (c + 1 < channels)
            {
                if (unclipped != nullptr)
                    std::tie (unclippedPair.out0, unclippedPair.out1) = std::make_tuple (unclipped[c], unclipped[c + 1]);

                // io is both the input and the output here, and all four lanes (0xf) count towards
                // the hits.
                hits += kernel (io[c], io[c + 1], io[c], io[c + 1], numSamples, ramps, 0xf,
                                up.coefficients.data(), upState, down.coefficients.data(), downState, delay, unclippedPair);
            }
            else
            {
                if (unclipped != nullptr)
                    unclippedPair.out0 = unclipped[c];

                const PartnerLanes keepUp (upState, upSections), keepDown (downState, downSections);
                const PartnerLanes keepUnclipped (unclippedPair.state, downSections);
                const float partnerDelay = delay[3], unclippedPartnerDelay = unclippedPair.delay[3];
                // Only bits 0x3 of the hit mask count, so clipping the silent partner adds no
                // hits.
                hits += kernel (io[c], zeros.data(), io[c], scratch.data(), numSamples, ramps, 0x3,
                                up.coefficients.data(), upState, down.coefficients.data(), downState, delay, unclippedPair);
                delay[3] = partnerDelay;
                unclippedPair.delay[3] = unclippedPartnerDelay;
            }
        }

        snapToZero (up.state);
        snapToZero (down.state);
        if (unclipped != nullptr)
            snapToZero (unclippedState);
        return hits;
    }
   #endif

    float* const* upsampled = processUp (io, channels, numSamples);
    // Filters the unclipped output from upBuffer before clipRun changes it; run afterwards, it
    // would just repeat the clipped path.
    if (unclipped != nullptr)
        filterDown (unclipped, channels, numSamples, unclippedState, unclippedDelay);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            hits += clipRun (upsampled[c] + 2 * i, 2, ramps.drive[i], ramps.ceiling[i], ramps.knee[i]);
    processDown (io, channels, numSamples);
    return hits;
}

//==============================================================================
// JUCE's loops, one channel at a time, on the shared state layout.
void HalfBandOversampler::processUpScalar (const float* const* input, int channels, int numSamples) noexcept
{
    const float* coefficients = up.coefficients.data();

    for (int c = 0; c < channels; ++c)
    {
        // Even channels use lanes 0 and 1 of their pair and odd channels lanes 2 and 3. state[4 *
        // s] is then the channel's direct section s and state[4 * s + 1] its delayed one, the same
        // layout as the vector kernels.
        float* state = up.state.data() + (size_t) (c / 2 * up.directSections * 4 + (c & 1) * 2);
        const float* in = input[c];
        float* out = upPointers[(size_t) c];

        for (int i = 0; i < numSamples; ++i)
        {
            float x = in[i];
            for (int s = 0; s < up.directSections; ++s)
                x = allpass (x, coefficients[4 * s], state[4 * s]);
            out[2 * i] = x;

            x = in[i];
            for (int s = 0; s < up.delayedSections; ++s)
                x = allpass (x, coefficients[4 * s + 1], state[4 * s + 1]);
            out[2 * i + 1] = x;
        }
    }
}

void HalfBandOversampler::processDownScalar (float* const* output, int channels, int numSamples,
                                             std::vector<float>& states, std::vector<float>& delays) noexcept
{
    const float* coefficients = down.coefficients.data();

    for (int c = 0; c < channels; ++c)
    {
        float* state = states.data() + (size_t) (c / 2 * down.directSections * 4 + (c & 1) * 2);
        // This is lane 1 or 3 of the pair's delay, the slot the vector kernel keeps for that
        // channel's delayed result, so the scalar and vector paths share one layout.
        float& delaySlot = delays[(size_t) (c / 2 * 4 + (c & 1) * 2 + 1)];
        const float* in = upPointers[(size_t) c];
        float* out = output[c];
        float delay = delaySlot;

        for (int i = 0; i < numSamples; ++i)
        {
            float x = in[2 * i];
            for (int s = 0; s < down.directSections; ++s)
                x = allpass (x, coefficients[4 * s], state[4 * s]);
            const float directOut = x;

            x = in[2 * i + 1];
            for (int s = 0; s < down.delayedSections; ++s)
                x = allpass (x, coefficients[4 * s + 1], state[4 * s + 1]);

            // Averages the direct result with the delayed result of the previous base sample,
            // which delay carries within the block and delaySlot across blocks.
            out[i] = (delay + directOut) * 0.5f;
            delay = x;
        }

        delaySlot = delay;
    }
}

} // namespace kaveta
