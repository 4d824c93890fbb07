#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/ClipSettings.h"
#include "dsp/DisplayRecord.h"
#include "dsp/DryDelay.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/KneeClip.h"
#include "dsp/LinearRecursions.h"
#include "dsp/Published.h"

/** The clipping signal path: drive, knee clip at the ceiling (optionally
    oversampled), a 16-sample lookahead gain stage when oversampling, a final
    clip at the ceiling, dry/wet mix with the latency-aligned input, downward
    auto gain and output gain. Plain class: no host, editor or message thread.

    At 2x the dry share is the input through the same up and down filters as
    the wet share (their phase, full level at every frequency), so with
    nothing clipping every mix gives what mix 100 % gives. A NaN, an infinity
    or an absurdly large input sample counts as silence (AudibleSamples.h).

    Everything runs on the audio thread. The readings at the bottom are written
    once per block (the ring once per column) and may be read from any thread.
    Latency: 0 samples at 1x; the oversampler's rounded latency plus 16 when
    oversampling. */
class ClipEngine
{
public:
    static constexpr int displayRingSize = 1024;
    static constexpr int lookaheadLength = 16;
    static constexpr int maxChannels = 8;

    ClipEngine();

    void prepare (double newSampleRate, int maximumBlockSize, int channels);
    void setOversampling (int index);

    /** Processes the first channels of the buffer in place. Blocks longer than
        the prepared maximum are processed in slices of at most that length. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Delays the processor's dry copy by the latency so it lines up with the
        processed signal. Does nothing while the latency is 0. */
    void delayBypassDry (juce::AudioBuffer<float>& dry, int channels, int samples) noexcept;

    void reset() noexcept;

    /** Clears the signal memory but keeps the auto-gain measurement and the
        lookahead gain, so releasing bypass does not jump in level. */
    void resetKeepingAutoGain() noexcept;

    ClipSettings settings;

    int getLatency() const noexcept { return latency; }
    int getActiveOversamplingIndex() const noexcept { return osIndex; }
    int getNumChannels() const noexcept { return numChannels; }
    int getBlockSize() const noexcept { return blockSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getDisplayDecimation() const noexcept { return displayDecimation; }
    float getAutoGainValue() const noexcept { return autoGainValue; }
    float getLookaheadGain() const noexcept { return lookaheadGain; }
    int getHoldSamples() const noexcept { return holdSamples; }

    /** Samples that reached the knee, and samples that went through the clip,
        counted at the clip's rate over all channels since prepare. For offline
        reports; read on the thread that processes. */
    struct ClipCount
    {
        std::int64_t clipped = 0;
        std::int64_t total = 0;
    };

    ClipCount getClipCount() const noexcept { return clipCount; }

    /** The peak magnitude of each channel's output in the last process() call,
        for meters on the thread that processes. */
    float getOutputPeak (int channel) const noexcept
    {
        return juce::isPositiveAndBelow (channel, maxChannels) ? outputPeaks[(size_t) channel] : 0.0f;
    }

    /** One record of the waveform history, read whole. */
    DisplayRecord readDisplayRecord (int slot) const noexcept
    {
        return displayRing[(size_t) (slot & (displayRingSize - 1))].load();
    }

    // Readings for the meters and the clip display.
    Published<int> oversamplingFactor { 2 };
    Published<int> displayWriteIndex { 0 };
    Published<float> inputPeakHold { 0.0f };
    Published<float> outputPeakHold { 0.0f };
    Published<float> clipAmount { 0.0f };
    Published<float> clipAmountShown { 0.0f };
    Published<float> autoGainApplied { 1.0f };
    const DecibelReading inputPeakDb { inputPeakHold, -100.0f };
    const DecibelReading outputPeakDb { outputPeakHold, -100.0f };
    const DecibelDifference peakDiffDb { outputPeakDb, inputPeakDb };
    const DecibelReading autoGainDb { autoGainApplied, -60.0f };

private:
    void allocateWorkBuffers();
    void updateRateConstants() noexcept;
    void updateTargets() noexcept;
    void processSlice (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int channels) noexcept;
    int clipOversampled (float* const* channelData, int channels, int numOversampled, int numBase, bool rampsMove) noexcept;
    void applyLookahead (float* const* channelData, int channels, int numSamples) noexcept;
    void finalClipAndMix (float* const* channelData, int channels, int numSamples, const juce::AudioBuffer<float>& heardDry) noexcept;
    float applyAutoGain (int channels, int numSamples) noexcept;
    /** Adds the slice to the waveform columns; returns its input peak. */
    float accumulateDisplay (int numSamples, bool driveMoves) noexcept;
    void updateMeterStatistics (int channels, int numSamples, int clipped, int oversampledSamples, float lastGain, float inPeak, float outPeak) noexcept;
    void publishDisplayRecord (const DisplayRecord& record) noexcept;
    void clearLookahead() noexcept;
    void resetSignalMemory() noexcept;

    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler; // 4x and 8x
    kaveta::HalfBandOversampler halfBand;                       // 2x
    int osIndex = -1;
    int latency = 0;
    DryDelay engineDryDelay, bypassDryDelay;
    juce::AudioBuffer<float> engineDry; // the input delayed by the latency

    // At 2x, the input through the oversampler's up and down filters (without
    // the clip) and then the lookahead's delay: the dry share with the same
    // phase response as the wet share, so that mixing the two does not comb.
    DryDelay filteredDryDelay;
    juce::AudioBuffer<float> filteredDry;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> driveGain { 1.0f }, ceilingGain { 1.0f }, outputGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> knee { 0.0f }, mix { 0.0f }, autoGainAmount { 0.0f };

    /** A decibel setting and its gain, converted again only when it changes. */
    struct CachedGain
    {
        float operator() (float dB) noexcept
        {
            if (! (dB == lastDb))
            {
                lastDb = dB;
                gain = kaveta::decibelsToGain (dB);
            }
            return gain;
        }

        float lastDb = std::numeric_limits<float>::quiet_NaN();
        float gain = 1.0f;
    };

    CachedGain driveDbToGain, ceilingDbToGain, outputDbToGain;

    struct RateConstants
    {
        float lookaheadRelease = 0.0f, autoGainSlow = 0.0f, autoGainFast = 0.0f;
        kaveta::recursions::SmootherSteps lookaheadSteps;
        int decayLength = -1; // the block length `decay` was worked out for
        float decay = 1.0f;
    };

    RateConstants rateConstants;

    double avgDryPower = 0.0;
    double avgWetPower = 0.0;
    double averagingCount = 1.0;

    // 1 / x, worked out again only when x changes: the auto gain's means
    // need 1 / window and 1 / channels before their first step of a block.
    struct Reciprocal
    {
        double get (double x) noexcept
        {
            if (x != of)
            {
                of = x;
                value = 1.0 / x;
            }
            return value;
        }

        double of = std::numeric_limits<double>::quiet_NaN(), value = 0.0;
    };
    Reciprocal averagingReciprocal, channelsReciprocal;
    float autoGainValue = 1.0f;
    std::array<float, 4> lastTargets { -1.0e9f, -1.0e9f, -1.0e9f, -1.0e9f };

    // The settings the smoothers' targets were last set from, and how many
    // leading values every ramp is known to hold steady since then: blocks
    // with the same settings skip both.
    ClipSettings appliedSettings;
    bool targetsApplied = false;
    int steadyRampLength = 0;
    int holdSamples = 0;
    ClipCount clipCount;
    std::array<float, maxChannels> outputPeaks {};

    /** Per-sample values of one setting for the current slice. A steady
        value is written once and left in place for as long as it holds. */
    struct Ramp
    {
        void reset (int length, float value)
        {
            values.assign ((size_t) length, value);
            steadyLength = 0;
        }

        float* data() noexcept { return values.data(); }
        float operator[] (size_t i) const noexcept { return values[i]; }

        std::vector<float> values;
        std::uint32_t steadyBits = 0;
        int steadyLength = 0; // how many leading values are known to be steadyBits
    };

    template <typename Smoothed>
    static bool fillRamp (Smoothed& smoothed, Ramp& ramp, int n, float minimum) noexcept;

    // Per-sample values of the current slice: smoothing happens once per
    // host-rate sample, never inside the oversampled loop.
    Ramp driveRamp, ceilingRamp, kneeRamp, mixRamp, outputRamp, amountRamp;

    // Per-sample working values of the stages after the clip, one slice long.
    std::vector<float> inCandidateScratch, outCandidateScratch, gainScratch, coefficientScratch, keepScratch;
    std::vector<float> dryPowerScratch, wetPowerScratch; // summed over channels

    // Per channel: the 16 samples before the slice, then the slice itself;
    // and the same layout for the largest magnitude across channels.
    std::vector<float> lookaheadRing;
    std::vector<float> lookaheadPeaks;
    float lookaheadGain = 1.0f;
    bool lookaheadActive = true;

    std::array<PublishedDisplayRecord, displayRingSize> displayRing;
    DisplayRecord pendingRecord;
    int pendingCount = 0;
    int displayDecimation = 120;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipEngine)
};
