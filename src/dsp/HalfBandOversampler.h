#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace kaveta
{
namespace halfband
{
/** Where the vector kernel sends a channel pair's unclipped signal, and the
    state of the down filter it goes through. */
struct UnclippedPair
{
    float* out0;
    float* out1;
    float* state;
    float* delay;
};
} // namespace halfband

/** 2x up- and downsampling with the half-band polyphase allpass IIR filters of
    juce::dsp::Oversampling<float> (one stage, maximum quality, no integer
    latency), giving bit-identical samples to it: the same coefficients and the
    same floating-point operations in the same order, including the snapping of
    tiny filter states to zero after each block.

    The speed comes from the layout: the direct and delayed polyphase paths of
    two channels share one SSE register, {ch0 direct, ch0 delayed, ch1 direct,
    ch1 delayed}, and the allpass states stay in registers for the whole block.

    prepare() (or the sizing constructor) allocates; processing never does. */
class HalfBandOversampler
{
public:
    static constexpr int maxChannels = 8;

    /** The scalar kernel is what non-SSE2 targets run; it can be chosen on
        x86 too so both can be checked against JUCE. */
    enum class Kernel { vector, scalar };

    HalfBandOversampler() = default;
    HalfBandOversampler (int numChannels, int maxBaseSamples, Kernel kernel = Kernel::vector);

    void prepare (int numChannels, int maxBaseSamples, Kernel kernel = Kernel::vector);

    /** Clears all filter states and the downsampler's delay. */
    void reset() noexcept;

    /** Filters numSamples base-rate samples of the first `channels` channels
        up into the internal buffer (2 * numSamples per channel) and returns
        its channel pointers. Channels beyond `channels` keep their state. */
    float* const* processUp (const float* const* input, int channels, int numSamples) noexcept;

    /** Filters 2 * numSamples samples of the internal buffer, as left by
        processUp and changed in place by the caller, down into `output`. */
    void processDown (float* const* output, int channels, int numSamples) noexcept;

    /** The settings of a knee clip per base-rate sample: each holds for the
        two oversampled samples that base sample becomes. */
    struct ClipRamps
    {
        const float* drive;
        const float* ceiling;
        const float* knee;
        bool steady = false; // every value equals the first
    };

    /** Up, kaveta::clipRun on each pair of oversampled samples and down, in
        one pass that keeps the oversampled signal in registers: the same
        samples as processUp, clipping the buffer and processDown. Works in
        place on the first `channels` channels. Returns how many oversampled
        samples reached the knee.

        With `unclipped`, the oversampled signal before the clip also goes down
        into it, through a down filter of its own (the same coefficients): a
        copy of the input with the same phase response as the clipped signal,
        at little extra cost since the up filter is shared. That filter runs
        only on the calls that ask for it; skipping a call leaves its state
        behind the signal. */
    int processClipped (float* const* io, int channels, int numSamples, const ClipRamps& ramps,
                        float* const* unclipped = nullptr) noexcept;

    float* getUpsampledChannel (int channel) noexcept                { return upPointers[(std::size_t) channel]; }
    const float* getUpsampledChannel (int channel) const noexcept    { return upPointers[(std::size_t) channel]; }
    float* const* getUpsampledChannels() noexcept                    { return upPointers.data(); }

    /** Fractional; the same value juce::dsp::Oversampling reports. */
    float getLatencyInSamples() const noexcept   { return latency; }
    int getNumChannels() const noexcept          { return numChannels; }
    int getMaxBaseSamples() const noexcept       { return maxBaseSamples; }

    /** False on targets without SSE2, for Kernel::scalar, or if the filter
        design ever needs more sections than the vector kernels cover. */
    bool isUsingVectorKernel() const noexcept;

private:
    // One vector kernel per section count and path-length difference.
    using UpKernel = void (*) (const float*, const float*, float*, float*, int, const float*, float*) noexcept;
    using DownKernel = void (*) (const float*, const float*, float*, float*, int, const float*, float*, float*) noexcept;
    using ClippedKernel = int (*) (const float*, const float*, float*, float*, int, const ClipRamps&, int,
                                   const float*, float*, const float*, float*, float*, const halfband::UnclippedPair&) noexcept;

    static constexpr std::size_t clippedKernelIndex (bool steady, bool unclippedToo) noexcept
    {
        return (steady ? 1u : 0u) + (unclippedToo ? 2u : 0u);
    }

    /** One polyphase allpass cascade. Coefficients and states are laid out four
        lanes per section, {direct, delayed, direct, delayed}, one block of
        sections per channel pair; the scalar kernel reads the same layout. */
    struct Cascade
    {
        void design (float transitionWidth, float stopbandDb);

        int directSections = 0;
        int delayedSections = 0;
        std::vector<float> coefficients; // sections * 4; 0 where the delayed path has no section
        std::vector<float> state;        // pairs * sections * 4
    };

    void processUpScalar (const float* const* input, int channels, int numSamples) noexcept;
    void processDownScalar (float* const* output, int channels, int numSamples,
                            std::vector<float>& states, std::vector<float>& delays) noexcept;
    void filterDown (float* const* output, int channels, int numSamples,
                     std::vector<float>& states, std::vector<float>& delays) noexcept;

    int numChannels = 0;
    int maxBaseSamples = 0;
    float latency = 0.0f;

    Cascade up, down;
    std::vector<float> downDelay;        // pairs * 4: the last delayed-path output in lanes 1 and 3
    std::vector<float> unclippedState, unclippedDelay; // the unclipped signal's down filter, laid out as down's

    std::vector<float> upBuffer;         // numChannels * 2 * maxBaseSamples
    std::vector<float> zeros, scratch;   // stand-ins for the missing partner of an odd channel
    std::array<float*, maxChannels> upPointers {};

    UpKernel upKernel = nullptr;
    DownKernel downKernel = nullptr;
    std::array<ClippedKernel, 4> clippedKernels {}; // by clippedKernelIndex
};

} // namespace kaveta
