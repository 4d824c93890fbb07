#include "dsp/ClipEngine.h"
#include "dsp/KneeClip.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KAVETA_HAS_SSE2 1
#endif

using kaveta::decibelsToGain;
using kaveta::kneeForShape;

namespace
{
int roundHalfAway (double v) noexcept { return (int) std::lround (v); }

/** Largest of 20 non-negative floats. */
inline float maxOf20 (const float* v) noexcept
{
#if KAVETA_HAS_SSE2
    __m128 m = _mm_max_ps (_mm_loadu_ps (v), _mm_loadu_ps (v + 4));
    m = _mm_max_ps (m, _mm_loadu_ps (v + 8));
    m = _mm_max_ps (m, _mm_loadu_ps (v + 12));
    m = _mm_max_ps (m, _mm_loadu_ps (v + 16));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_cvtss_f32 (m);
#else
    float m = 0.0f;
    for (int i = 0; i < 20; ++i)
        m = std::max (m, v[i]);
    return m;
#endif
}

/** The knee clip of one driven sample, written without branches so that the
    oversampled loop vectorises; the same arithmetic as kaveta::kneeClip. */
struct KneeKernel
{
    explicit KneeKernel (float k) noexcept
        : hard (k <= 1.0e-6f), threshold (1.0f - k), upper (1.0f + k), fourK (4.0f * k) {}

    float operator() (float x) const noexcept
    {
        const float a = std::abs (x);

        if (hard)
            return std::copysign (std::min (1.0f, a), x);

        const float t = a - threshold;
        const float curved = a - t * t / fourK;
        const float y = a <= threshold ? a : (a >= upper ? 1.0f : curved);
        return std::copysign (y, x);
    }

    bool hard;
    float threshold, upper, fourK;
};

template <typename Smoothed>
bool fillRamp (Smoothed& smoothed, float* ramp, int n, float minimum) noexcept
{
    if (! smoothed.isSmoothing())
    {
        std::fill (ramp, ramp + n, std::max (minimum, smoothed.getTargetValue()));
        return false;
    }

    for (int i = 0; i < n; ++i)
        ramp[i] = std::max (minimum, smoothed.getNextValue());

    return true;
}
} // namespace

ClipEngine::ClipEngine()
{
    engineDryDelay.prepare (numChannels);
    bypassDryDelay.prepare (numChannels);
}

void ClipEngine::prepare (double newSampleRate, int maximumBlockSize, int channels)
{
    sampleRate = std::max (newSampleRate, 8000.0);
    blockSize = std::max (1, maximumBlockSize);
    numChannels = juce::jlimit (1, maxChannels, channels);

    engineDryDelay.prepare (numChannels);
    bypassDryDelay.prepare (numChannels);
    engineDry.setSize (numChannels, blockSize, false, true, false);
    engineDry.clear();

    displayDecimation = std::max (1, roundHalfAway (sampleRate / 400.0));

    for (auto* ramp : { &driveRamp, &ceilingRamp, &mixRamp, &outputRamp, &amountRamp })
        ramp->assign ((size_t) blockSize, 1.0f);
    kneeRamp.assign ((size_t) blockSize, 0.0f);

    const int rampSteps = (int) std::floor (sampleRate * 0.02);
    driveGain.reset (rampSteps);
    ceilingGain.reset (rampSteps);
    outputGain.reset (rampSteps);
    knee.reset (rampSteps);
    mix.reset (rampSteps);
    autoGainAmount.reset (rampSteps);

    driveGain.setCurrentAndTargetValue (decibelsToGain (settings.driveDb));
    ceilingGain.setCurrentAndTargetValue (decibelsToGain (settings.ceilingDb));
    knee.setCurrentAndTargetValue (kneeForShape (settings.shape));
    mix.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, settings.mix));
    outputGain.setCurrentAndTargetValue (decibelsToGain (settings.outGainDb));
    autoGainAmount.setCurrentAndTargetValue (settings.autoGain ? 1.0f : 0.0f);

    lastTargets = { driveGain.getTargetValue(), ceilingGain.getTargetValue(), knee.getTargetValue(), mix.getTargetValue() };

    osIndex = -1;
    setOversampling (settings.oversampling);
    reset();
}

void ClipEngine::setOversampling (int index)
{
    index = juce::jlimit (0, 3, index);

    if (index == osIndex && oversampler != nullptr)
        return;

    oversamplingFactor.store (1 << index);

    auto fresh = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) numChannels, (size_t) index,
        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    fresh->initProcessing ((size_t) blockSize);
    oversampler = std::move (fresh);

    lookaheadActive = index != 0;
    latency = index == 0 ? 0 : roundHalfAway (oversampler->getLatencyInSamples()) + lookaheadLength;
    osIndex = index;

    lookaheadRing.assign ((size_t) std::max (numChannels, 1) * (lookaheadLength + 1), 0.0f);
    clearLookahead();

    for (auto* delay : { &engineDryDelay, &bypassDryDelay })
    {
        delay->setDelay (latency);
        delay->reset();
    }
}

void ClipEngine::clearLookahead() noexcept
{
    std::fill (lookaheadRing.begin(), lookaheadRing.end(), 0.0f);
    lookaheadPeaks.fill (0.0f);
    lookaheadPos = 0;
    lookaheadGain = 1.0f;
}

void ClipEngine::updateTargets() noexcept
{
    driveGain.setTargetValue (decibelsToGain (settings.driveDb));
    ceilingGain.setTargetValue (decibelsToGain (settings.ceilingDb));
    knee.setTargetValue (kneeForShape (settings.shape));
    mix.setTargetValue (juce::jlimit (0.0f, 1.0f, settings.mix));
    outputGain.setTargetValue (decibelsToGain (settings.outGainDb));
    autoGainAmount.setTargetValue (settings.autoGain ? 1.0f : 0.0f);

    const std::array<float, 4> targets { driveGain.getTargetValue(), ceilingGain.getTargetValue(),
                                         knee.getTargetValue(), mix.getTargetValue() };

    if (targets != lastTargets)
    {
        // The sound changed: let auto gain follow it quickly for a while.
        averagingCount = std::min (averagingCount, std::max (1.0, sampleRate * 0.003));
        holdSamples = roundHalfAway (sampleRate * 0.17);
        lastTargets = targets;
    }
}

void ClipEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int channels = std::min ({ numChannels, buffer.getNumChannels(), maxChannels });
    const int total = buffer.getNumSamples();

    if (channels <= 0 || total <= 0)
        return;

    if (juce::jlimit (0, 3, settings.oversampling) != osIndex)
        setOversampling (settings.oversampling);

    updateTargets();

    // The oversampler and the work buffers are sized for the prepared block
    // length; a longer block is handled as consecutive slices.
    for (int start = 0; start < total; start += blockSize)
        processSlice (buffer, start, std::min (blockSize, total - start), channels);
}

void ClipEngine::processSlice (juce::AudioBuffer<float>& buffer, int startSample, int n, int channels) noexcept
{
    float* channelData[maxChannels] {};

    for (int c = 0; c < channels; ++c)
    {
        channelData[c] = buffer.getWritePointer (c, startSample);
        auto* dry = engineDry.getWritePointer (c);
        std::copy (channelData[c], channelData[c] + n, dry);

        if (latency > 0)
            engineDryDelay.process (dry, c, n);
    }

    constexpr float unbounded = std::numeric_limits<float>::lowest();
    bool clipRampsMove = fillRamp (driveGain, driveRamp.data(), n, 1.0e-6f);
    clipRampsMove |= fillRamp (ceilingGain, ceilingRamp.data(), n, 1.0e-6f);
    clipRampsMove |= fillRamp (knee, kneeRamp.data(), n, unbounded);
    fillRamp (mix, mixRamp.data(), n, unbounded);
    fillRamp (outputGain, outputRamp.data(), n, unbounded);
    fillRamp (autoGainAmount, amountRamp.data(), n, unbounded);

    int clipped = 0;
    int oversampledSamples = n;

    if (osIndex == 0)
    {
        clipped = clipOversampled (channelData, channels, n, n, clipRampsMove);
    }
    else
    {
        juce::dsp::AudioBlock<float> block (channelData, (size_t) channels, (size_t) n);
        auto up = oversampler->processSamplesUp (block);
        oversampledSamples = (int) up.getNumSamples();

        float* upData[maxChannels] {};
        for (int c = 0; c < channels; ++c)
            upData[c] = up.getChannelPointer ((size_t) c);

        clipped = clipOversampled (upData, channels, oversampledSamples, n, clipRampsMove);
        oversampler->processSamplesDown (block);
    }

    switch (channels)
    {
        case 1:  processBaseRate<1> (channelData, channels, n, clipped, oversampledSamples); break;
        case 2:  processBaseRate<2> (channelData, channels, n, clipped, oversampledSamples); break;
        default: processBaseRate<0> (channelData, channels, n, clipped, oversampledSamples); break;
    }
}

int ClipEngine::clipOversampled (float* const* data, int channels, int u, int n, bool rampsMove) noexcept
{
    // Each base-rate ramp value holds over 2^shift oversampled samples.
    int shift = 0;
    while ((1 << shift) < std::max (1, u / std::max (n, 1)))
        ++shift;

    const bool constant = ! rampsMove;
    int hits = 0;

    for (int c = 0; c < channels; ++c)
    {
        float* s = data[c];

        if (constant)
        {
            const float d = driveRamp[0], h = ceilingRamp[0];
            const KneeKernel kernel (kneeRamp[0]);
            int channelHits = 0;

            for (int i = 0; i < u; ++i)
            {
                const float x = d * s[i] / h;
                channelHits += std::abs (x) > kernel.threshold ? 1 : 0;
                s[i] = h * kernel (x);
            }

            hits += channelHits;
        }
        else
        {
            for (int i = 0; i < u; ++i)
            {
                const int j = std::min (i >> shift, n - 1);
                const float d = driveRamp[(size_t) j], h = ceilingRamp[(size_t) j];
                const KneeKernel kernel (kneeRamp[(size_t) j]);
                const float x = d * s[i] / h;
                hits += std::abs (x) > kernel.threshold ? 1 : 0;
                s[i] = h * kernel (x);
            }
        }
    }

    return hits;
}

template <int FixedChannels>
void ClipEngine::processBaseRate (float* const* data, int runtimeChannels, int n, int clipped, int oversampledSamples) noexcept
{
    const int channels = FixedChannels > 0 ? FixedChannels : runtimeChannels;
    const double invChannels = 1.0 / channels;

    const float fs = (float) sampleRate;
    const float c20 = 1.0f - std::exp (-1.0f / std::max (fs * 0.02f, 1.0f));
    const float c1 = 1.0f - std::exp (-1.0f / std::max (fs * 0.001f, 1.0f));
    const float gainFloor = std::pow (10.0f, -1.2f);
    const float safetyKnee = juce::jlimit (0.0f, 0.9f, settings.safetyKnee);
    const bool hardFinalClip = safetyKnee <= 1.0e-6f;
    const float attack = 1.0f - std::exp (-0.25f);
    const float release = 1.0f - std::exp (-1.0f / std::max (fs * 0.005f, 1.0f));
    const double slowWindow = std::max (sampleRate, 1.0);
    const double fastWindow = std::max (sampleRate * 0.002, 1.0);
    const double floorSquared = (double) gainFloor * (double) gainFloor;

    const float* dry[maxChannels] {};
    float* ring[maxChannels] {};
    for (int c = 0; c < channels; ++c)
    {
        dry[c] = engineDry.getReadPointer (c);
        ring[c] = lookaheadRing.data() + (size_t) c * (lookaheadLength + 1);
    }

    float inPeak = 0.0f, outPeak = 0.0f, g = 1.0f;

    for (int k = 0; k < n; ++k)
    {
        const float h = ceilingRamp[(size_t) k];
        float w[maxChannels];

        if (lookaheadActive)
        {
            float peakNow = 0.0f;
            for (int c = 0; c < channels; ++c)
            {
                const float v = data[c][k];
                ring[c][lookaheadPos] = v;
                peakNow = std::max (peakNow, std::abs (v));
            }
            lookaheadPeaks[(size_t) lookaheadPos] = peakNow;

            const float peak = maxOf20 (lookaheadPeaks.data());
            const float target = peak > h ? h / peak : 1.0f;
            lookaheadGain += (target - lookaheadGain) * (lookaheadGain > target ? attack : release);
            lookaheadPos = lookaheadPos == lookaheadLength ? 0 : lookaheadPos + 1;

            for (int c = 0; c < channels; ++c)
                w[c] = ring[c][lookaheadPos] * lookaheadGain;
        }
        else
        {
            for (int c = 0; c < channels; ++c)
                w[c] = data[c][k];
        }

        const float wet = mixRamp[(size_t) k];
        float mixed[maxChannels];
        double sumDry = 0.0, sumMixed = 0.0;
        float inCandidate = 0.0f, outCandidate = 0.0f;

        for (int c = 0; c < channels; ++c)
        {
            const float d = dry[c][k];
            const float y = hardFinalClip ? juce::jlimit (-h, h, w[c]) : h * kaveta::kneeClip (w[c] / h, safetyKnee);
            const float m = d + (y - d) * wet;
            mixed[c] = m;
            sumDry += (double) d * d;
            sumMixed += (double) m * m;
            inPeak = std::max (inPeak, std::abs (d));

            if (std::abs (d) > std::abs (inCandidate))
                inCandidate = d;
            if (std::abs (y) > std::abs (outCandidate))
                outCandidate = y;
        }

        const double dryPower = sumDry * invChannels;
        const double wetPower = sumMixed * invChannels;

        if (dryPower > 1.0e-12 || wetPower > 1.0e-12)
        {
            const double window = holdSamples > 0 ? fastWindow : slowWindow;
            averagingCount = std::min (window, averagingCount + 1.0);
            avgDryPower += (dryPower - avgDryPower) / averagingCount;
            avgWetPower += (wetPower - avgWetPower) / averagingCount;

            float target = 1.0f;
            if (avgDryPower > 1.0e-12 && avgWetPower > 1.0e-12)
            {
                const double ratio = avgDryPower / avgWetPower;
                target = ratio < floorSquared ? gainFloor : (ratio >= 1.0 ? 1.0f : (float) std::sqrt (ratio));
            }

            float coefficient = c20;
            if (holdSamples > 0)
            {
                coefficient = c1;
                --holdSamples;
            }

            autoGainValue += (target - autoGainValue) * coefficient;
        }

        g = (autoGainValue - 1.0f) * amountRamp[(size_t) k] + 1.0f;

        for (int c = 0; c < channels; ++c)
        {
            const float out = g * mixed[c] * outputRamp[(size_t) k];
            data[c][k] = out;
            outPeak = std::max (outPeak, std::abs (out));
        }

        pushDisplaySample (inCandidate, outCandidate / std::max (0.000001f, driveRamp[(size_t) k]));
    }

    // Meter statistics, once per block.
    autoGainApplied.store (g);
    autoGainDb.store (g > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (g)) : -60.0f);

    const float decay = std::exp (-(float) n / std::max (fs * 0.25f, 1.0f));
    const float inHold = std::max (decay * inputPeakHold.load(), inPeak);
    const float outHold = std::max (decay * outputPeakHold.load(), outPeak);
    inputPeakHold.store (inHold);
    outputPeakHold.store (outHold);

    const float clippedShare = (float) clipped / (float) std::max (1, channels * oversampledSamples);
    const float amount = (clipAmount.load() - clippedShare) * decay + clippedShare;
    clipAmount.store (amount);

    const float inDb = inHold > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (inHold)) : -100.0f;
    const float outDb = outHold > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (outHold)) : -100.0f;
    inputPeakDb.store (inDb);
    outputPeakDb.store (outDb);
    peakDiffDb.store (outDb - inDb);
    clipAmountShown.store (amount);

    // A NaN or infinity from upstream would otherwise stay in the filters and
    // the running means and silence the output until the next prepare.
    bool finite = std::isfinite (avgDryPower + avgWetPower) && std::isfinite (autoGainValue) && std::isfinite (lookaheadGain);
    for (int c = 0; c < channels; ++c)
        finite = finite && std::isfinite (data[c][n - 1]);

    if (! finite)
        reset();
}

void ClipEngine::pushDisplaySample (float in, float out) noexcept
{
    if (pendingCount == 0)
    {
        pendingRecord = { in, in, out, out };
    }
    else
    {
        pendingRecord.inMin = std::min (pendingRecord.inMin, in);
        pendingRecord.inMax = std::max (pendingRecord.inMax, in);
        pendingRecord.outMin = std::min (pendingRecord.outMin, out);
        pendingRecord.outMax = std::max (pendingRecord.outMax, out);
    }

    if (++pendingCount >= displayDecimation)
    {
        const int index = displayWriteIndex.load();
        displayRing[(size_t) index].store (pendingRecord);
        displayWriteIndex.store ((index + 1) & (displayRingSize - 1));
        pendingCount = 0;
    }
}

void ClipEngine::delayBypassDry (juce::AudioBuffer<float>& dry, int channels, int samples) noexcept
{
    if (latency <= 0)
        return;

    const int count = std::min ({ channels, dry.getNumChannels(), numChannels });
    samples = std::min (samples, dry.getNumSamples());

    for (int c = 0; c < count; ++c)
        bypassDryDelay.process (dry.getWritePointer (c), c, samples);
}

void ClipEngine::reset() noexcept
{
    bypassDryDelay.reset();
    resetSignalMemory();
}

void ClipEngine::resetSignalMemory() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();

    engineDryDelay.reset();
    engineDry.clear();

    autoGainValue = 1.0f;
    avgDryPower = avgWetPower = 0.0;
    averagingCount = 1.0;
    holdSamples = 0;

    for (auto& record : displayRing)
        record.store ({});
    pendingRecord = {};
    pendingCount = 0;
    displayWriteIndex.store (0);

    clearLookahead();

    inputPeakHold.store (0.0f);
    outputPeakHold.store (0.0f);
    clipAmount.store (0.0f);
    inputPeakDb.store (-100.0f);
    outputPeakDb.store (-100.0f);
    peakDiffDb.store (0.0f);
    clipAmountShown.store (0.0f);
    autoGainDb.store (0.0f);
    autoGainApplied.store (1.0f);
}

void ClipEngine::resetKeepingAutoGain() noexcept
{
    const auto dryPower = avgDryPower, wetPower = avgWetPower, count = averagingCount;
    const auto gainValue = autoGainValue, lookahead = lookaheadGain;

    // The processor's dry copy has kept running through the bypass delay all
    // along; clearing it here would drop `latency` samples of the dry signal
    // at the start of the fade back in.
    resetSignalMemory();

    avgDryPower = dryPower;
    avgWetPower = wetPower;
    averagingCount = count;
    autoGainValue = gainValue;
    lookaheadGain = lookahead;
}
