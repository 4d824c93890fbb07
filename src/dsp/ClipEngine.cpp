#include "dsp/ClipEngine.h"
#include "dsp/AudibleSamples.h"
#include "dsp/EngineKernels.h"
#include "dsp/FlushDenormals.h"
#include "dsp/KneeClip.h"
#include "dsp/LaneClip.h"
#include "dsp/LinearRecursions.h"
#include "dsp/PeakOps.h"

#include <cmath>
#include <cstring>
#include <limits>

using kaveta::clipRun;
using kaveta::decibelsToGain;
using kaveta::kneeForShape;

namespace
{
int roundHalfAway (double v) noexcept { return (int) std::lround (v); }
} // namespace

template <typename Smoothed>
bool ClipEngine::fillRamp (Smoothed& smoothed, Ramp& ramp, int n, float minimum) noexcept
{
    if (! smoothed.isSmoothing())
    {
        const float value = std::max (minimum, smoothed.getTargetValue());
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));

        if (bits != ramp.steadyBits || ramp.steadyLength < n)
        {
            std::fill (ramp.values.begin(), ramp.values.begin() + n, value);
            ramp.steadyLength = bits == ramp.steadyBits ? std::max (n, ramp.steadyLength) : n;
            ramp.steadyBits = bits;
        }
        return false;
    }

    for (int i = 0; i < n; ++i)
        ramp.values[(size_t) i] = std::max (minimum, smoothed.getNextValue());

    ramp.steadyLength = 0;
    return true;
}

ClipEngine::ClipEngine()
{
    // Sized for the default block size and channels, so a host that processes
    // before preparing gets sound instead of unsized buffers.
    allocateWorkBuffers();
    updateRateConstants();
}

void ClipEngine::updateRateConstants() noexcept
{
    // Smoothing coefficients that depend on the rate alone, worked out once.
    const float fs = (float) sampleRate;
    rateConstants.lookaheadRelease = 1.0f - std::exp (-1.0f / std::max (fs * 0.005f, 1.0f));
    rateConstants.lookaheadSteps = kaveta::recursions::SmootherSteps (1.0f - std::exp (-0.25f), rateConstants.lookaheadRelease);
    rateConstants.autoGainSlow = 1.0f - std::exp (-1.0f / std::max (fs * 0.02f, 1.0f));
    rateConstants.autoGainFast = 1.0f - std::exp (-1.0f / std::max (fs * 0.001f, 1.0f));
    rateConstants.decayLength = -1;
}

void ClipEngine::allocateWorkBuffers()
{
    engineDryDelay.prepare (numChannels);
    bypassDryDelay.prepare (numChannels);
    filteredDryDelay.prepare (numChannels);
    for (auto* dry : { &engineDry, &filteredDry })
    {
        dry->setSize (numChannels, blockSize, false, true, false);
        dry->clear();
    }

    for (auto* ramp : { &driveRamp, &ceilingRamp, &mixRamp, &outputRamp, &amountRamp })
        ramp->reset (blockSize, 1.0f);
    kneeRamp.reset (blockSize, 0.0f);
    for (auto* scratch : { &inCandidateScratch, &outCandidateScratch, &gainScratch, &coefficientScratch, &keepScratch })
        scratch->assign ((size_t) blockSize, 0.0f);
    dryPowerScratch.assign ((size_t) blockSize, 0.0f);
    wetPowerScratch.assign ((size_t) blockSize, 0.0f);
}

void ClipEngine::prepare (double newSampleRate, int maximumBlockSize, int channels)
{
    sampleRate = std::max (newSampleRate, 8000.0);
    blockSize = std::max (1, maximumBlockSize);
    numChannels = juce::jlimit (1, maxChannels, channels);

    allocateWorkBuffers();
    displayDecimation = std::max (1, roundHalfAway (sampleRate / 400.0));
    updateRateConstants();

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
    targetsApplied = false;
    steadyRampLength = 0;

    osIndex = -1;
    setOversampling (settings.oversampling);
    reset();
    clipCount = {};
}

void ClipEngine::setOversampling (int index)
{
    index = juce::jlimit (0, 3, index);

    if (index == osIndex)
        return;

    oversamplingFactor.store (1 << index);
    float oversamplerLatency = 0.0f;

    if (index == 1)
    {
        // 2x runs through our vectorised copy of JUCE's half-band stage: the
        // same samples, a quarter of the cost.
        halfBand.prepare (numChannels, blockSize);
        oversamplerLatency = halfBand.getLatencyInSamples();
        oversampler.reset();
    }
    else
    {
        auto fresh = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) numChannels, (size_t) index,
            juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        fresh->initProcessing ((size_t) blockSize);
        oversampler = std::move (fresh);
        oversamplerLatency = oversampler->getLatencyInSamples();
    }

    lookaheadActive = index != 0;
    latency = index == 0 ? 0 : roundHalfAway (oversamplerLatency) + lookaheadLength;
    osIndex = index;

    lookaheadRing.assign ((size_t) std::max (numChannels, 1) * (size_t) (lookaheadLength + blockSize), 0.0f);
    lookaheadPeaks.assign ((size_t) (lookaheadLength + blockSize), 0.0f);
    clearLookahead();

    for (auto* delay : { &engineDryDelay, &bypassDryDelay })
    {
        delay->setDelay (latency);
        delay->reset();
    }

    // The filters' own delay is in the filtered dry copy already; what is left
    // is the lookahead's.
    filteredDryDelay.setDelay (index == 1 ? lookaheadLength : 0);
    filteredDryDelay.reset();
}

void ClipEngine::clearLookahead() noexcept
{
    std::fill (lookaheadRing.begin(), lookaheadRing.end(), 0.0f);
    std::fill (lookaheadPeaks.begin(), lookaheadPeaks.end(), 0.0f);
    lookaheadGain = 1.0f;
}

void ClipEngine::updateTargets() noexcept
{
    // A power per setting and block is a fixed cost that small blocks feel;
    // the same conversion of the same value gives the same gain.
    driveGain.setTargetValue (driveDbToGain (settings.driveDb));
    ceilingGain.setTargetValue (ceilingDbToGain (settings.ceilingDb));
    knee.setTargetValue (kneeForShape (settings.shape));
    mix.setTargetValue (juce::jlimit (0.0f, 1.0f, settings.mix));
    outputGain.setTargetValue (outputDbToGain (settings.outGainDb));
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
    const kaveta::FlushDenormals flushDenormals;
    outputPeaks.fill (0.0f);

    const int channels = std::min ({ numChannels, buffer.getNumChannels(), maxChannels });
    const int total = buffer.getNumSamples();

    if (channels <= 0 || total <= 0)
        return;

    if (juce::jlimit (0, 3, settings.oversampling) != osIndex)
        setOversampling (settings.oversampling);

    // The same settings as last time would set every target where it is.
    if (! targetsApplied || settings != appliedSettings)
    {
        updateTargets();
        appliedSettings = settings;
        targetsApplied = true;
        steadyRampLength = 0;
    }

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
        // A NaN or infinity would stay in the filters, the delay lines and the
        // running means; as silence it passes like any other sample.
        channelData[c] = buffer.getWritePointer (c, startSample);
        auto* dry = engineDry.getWritePointer (c);
        kaveta::audible::keepAndCopy (channelData[c], dry, n);

        if (latency > 0)
            engineDryDelay.process (dry, c, n);
    }

    constexpr float unbounded = std::numeric_limits<float>::lowest();
    bool driveMoves = false, clipRampsMove = false, mixMoves = false;

    // Once every smoother has arrived and no target has been set since, the
    // ramps already hold what they would be filled with.
    if (n > steadyRampLength)
    {
        driveMoves = fillRamp (driveGain, driveRamp, n, 1.0e-6f);
        clipRampsMove = driveMoves;
        clipRampsMove |= fillRamp (ceilingGain, ceilingRamp, n, 1.0e-6f);
        clipRampsMove |= fillRamp (knee, kneeRamp, n, unbounded);
        mixMoves = fillRamp (mix, mixRamp, n, unbounded);
        bool othersMove = mixMoves;
        othersMove |= fillRamp (outputGain, outputRamp, n, unbounded);
        othersMove |= fillRamp (autoGainAmount, amountRamp, n, unbounded);
        steadyRampLength = clipRampsMove || othersMove ? 0 : n;
    }

    int clipped = 0;
    int oversampledSamples = n;

    if (osIndex == 0)
    {
        clipped = clipOversampled (channelData, channels, n, n, clipRampsMove);
    }
    else if (osIndex == 1)
    {
        // The filtered dry copy runs at every mix, so it is ready, with the
        // signal's history in its filter, the moment the mix leaves 100 %.
        float* filtered[maxChannels] {};
        for (int c = 0; c < channels; ++c)
            filtered[c] = filteredDry.getWritePointer (c);

        oversampledSamples = 2 * n;
        clipped = halfBand.processClipped (channelData, channels, n, { driveRamp.data(), ceilingRamp.data(), kneeRamp.data(), ! clipRampsMove },
                                           filtered);

        for (int c = 0; c < channels; ++c)
            filteredDryDelay.process (filtered[c], c, n);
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

    if (lookaheadActive)
        applyLookahead (channelData, channels, n);

    // At 2x the listener hears the filtered dry share, and the auto gain
    // measures that. A mix held at 100 % hears none of it: there the bare
    // delayed input, which then only rounds against the wet share, keeps the
    // samples and the auto gain exactly as they were before the filtered copy
    // existed. Either way the display shows the input itself.
    const bool fullWet = ! mixMoves && mixRamp[0] == 1.0f;
    finalClipAndMix (channelData, channels, n, osIndex == 1 && ! fullWet ? filteredDry : engineDry);
    const float lastGain = applyAutoGain (channels, n);

    float outPeak = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const float channelPeak = kaveta::peakops::multiplyWithPeak (channelData[c], gainScratch.data(), n);
        outputPeaks[(size_t) c] = std::max (outputPeaks[(size_t) c], channelPeak);
        outPeak = std::max (outPeak, channelPeak);
    }

    const float inPeak = accumulateDisplay (n, driveMoves);
    updateMeterStatistics (channels, n, clipped, oversampledSamples, lastGain, inPeak, outPeak);
    clipCount.clipped += clipped;
    clipCount.total += (std::int64_t) channels * oversampledSamples;

    // Input that is not audible never gets this far (see the copy above); as a
    // last resort, anything non-finite that got in some other way would stay
    // in the filters and the running means and silence the output until the
    // next prepare.
    bool finite = std::isfinite (avgDryPower + avgWetPower) && std::isfinite (autoGainValue) && std::isfinite (lookaheadGain);
    for (int c = 0; c < channels; ++c)
        finite = finite && std::isfinite (channelData[c][n - 1]);

    if (! finite)
        reset();
}

int ClipEngine::clipOversampled (float* const* data, int channels, int u, int n, bool rampsMove) noexcept
{
    if (! rampsMove)
        return kaveta::clipSteadyRuns (data, channels, u, driveRamp[0], ceilingRamp[0], kneeRamp[0]);

    // Each base-rate ramp value holds over 2^shift oversampled samples.
    int shift = 0;
    while ((1 << shift) < std::max (1, u / std::max (n, 1)))
        ++shift;

    const int run = 1 << shift;
    int hits = 0;

    for (int c = 0; c < channels; ++c)
    {
        for (int j = 0; j * run < u; ++j)
        {
            const int k = std::min (j, n - 1);
            hits += clipRun (data[c] + j * run, std::min (run, u - j * run), driveRamp[(size_t) k], ceilingRamp[(size_t) k], kneeRamp[(size_t) k]);
        }
    }

    return hits;
}

void ClipEngine::applyLookahead (float* const* data, int channels, int n) noexcept
{
    // Each channel's history holds the 16 samples before this slice followed
    // by the slice. The gain follows the loudest of the last 17 samples of all
    // channels and is applied to the sample 16 places back, so it starts to
    // turn down 16 samples before a peak that would cross the ceiling.
    constexpr int history = lookaheadLength;
    const size_t stride = (size_t) (history + blockSize);
    const float* const ceilings = ceilingRamp.data();
    float* const peaks = lookaheadPeaks.data();
    float* const gains = gainScratch.data();

    for (int c = 0; c < channels; ++c)
    {
        float* const past = lookaheadRing.data() + (size_t) c * stride;
        std::copy (data[c], data[c] + n, past + history);

        if (c == 0)
            for (int k = 0; k < n; ++k)
                peaks[history + k] = std::abs (data[c][k]);
        else
            for (int k = 0; k < n; ++k)
                peaks[history + k] = std::max (peaks[history + k], std::abs (data[c][k]));
    }

    // The gain each sample aims for: ceiling over the window's peak, or 1.
    // Most of the time nothing in or near the slice reaches the lowest
    // ceiling, and every sample aims for 1 without a window of its own.
    const float lowestCeiling = juce::FloatVectorOperations::findMinimum (ceilings, n);
    if (kaveta::peakops::allAtMost (peaks, history + n, lowestCeiling))
    {
        std::fill (gains, gains + n, 1.0f);
    }
    else
    {
        kaveta::kernels::windowPeaks (peaks, gains, n);

        for (int k = 0; k < n; ++k)
            gains[k] = gains[k] > ceilings[k] ? ceilings[k] / gains[k] : 1.0f;
    }

    lookaheadGain = kaveta::recursions::smoothTowardTargets (gains, n, lookaheadGain, rateConstants.lookaheadSteps);

    for (int c = 0; c < channels; ++c)
    {
        float* const past = lookaheadRing.data() + (size_t) c * stride;
        for (int k = 0; k < n; ++k)
            data[c][k] = past[k] * gains[k];
        std::copy (past + n, past + n + history, past);
    }
    std::copy (peaks + n, peaks + n + history, peaks);
}

void ClipEngine::finalClipAndMix (float* const* data, int channels, int n, const juce::AudioBuffer<float>& heardDry) noexcept
{
    const float* const ceilings = ceilingRamp.data();
    const float* const mixes = mixRamp.data();
    const float safetyKnee = juce::jlimit (0.0f, 0.9f, settings.safetyKnee);
    float* const inCandidates = inCandidateScratch.data();
    float* const outCandidates = outCandidateScratch.data();
    float* const dryPowers = dryPowerScratch.data();
    float* const wetPowers = wetPowerScratch.data();

    const bool hard = safetyKnee <= 1.0e-6f;
    if (channels == 2 && hard)
    {
        kaveta::kernels::clipAndMixStereo (data[0], data[1], heardDry.getReadPointer (0), heardDry.getReadPointer (1),
                                           engineDry.getReadPointer (0), engineDry.getReadPointer (1), ceilings, mixes,
                                           inCandidates, outCandidates, dryPowers, wetPowers, n);
        return;
    }

    // Channel by channel, one pass each, so the loop vectorises. Per sample
    // this keeps, over the channels: the dry and mixed power, and the dry and
    // clipped samples of largest magnitude (the first channel wins a tie) for
    // the display.
    for (int c = 0; c < channels; ++c)
    {
        float* const x = data[c];
        const float* const dry = heardDry.getReadPointer (c);
        const float* const shown = engineDry.getReadPointer (c);

        if (! hard)
            for (int k = 0; k < n; ++k)
                x[k] = ceilings[k] * kaveta::kneeClip (x[k] / ceilings[k], safetyKnee);

        if (c == 0)
        {
            if (hard) kaveta::kernels::clipAndMixChannel<true, true> (x, dry, shown, ceilings, mixes, inCandidates, outCandidates, dryPowers, wetPowers, n);
            else      kaveta::kernels::clipAndMixChannel<true, false> (x, dry, shown, ceilings, mixes, inCandidates, outCandidates, dryPowers, wetPowers, n);
        }
        else
        {
            if (hard) kaveta::kernels::clipAndMixChannel<false, true> (x, dry, shown, ceilings, mixes, inCandidates, outCandidates, dryPowers, wetPowers, n);
            else      kaveta::kernels::clipAndMixChannel<false, false> (x, dry, shown, ceilings, mixes, inCandidates, outCandidates, dryPowers, wetPowers, n);
        }
    }
}

float ClipEngine::applyAutoGain (int channels, int n) noexcept
{
    const float c20 = rateConstants.autoGainSlow;
    const float c1 = rateConstants.autoGainFast;
    const float gainFloor = std::pow (10.0f, -1.2f);
    const float floorSquared = gainFloor * gainFloor;
    const double slowWindow = std::max (sampleRate, 1.0);
    const double fastWindow = std::max (sampleRate * 0.002, 1.0);
    const double invChannels = channelsReciprocal.get ((double) channels);

    const float* const dryPowers = dryPowerScratch.data();
    const float* const wetPowers = wetPowerScratch.data();
    const float* const amounts = amountRamp.data();
    const float* const outputs = outputRamp.data();
    float* const gains = gainScratch.data();          // ratio, then target, then factor, then gain
    float* const coefficients = coefficientScratch.data();
    float* const keeps = keepScratch.data();

    double dryAvg = avgDryPower, wetAvg = avgWetPower, count = averagingCount;
    double invCount = averagingReciprocal.get (count);
    double keepCount = 1.0 - invCount;
    int hold = holdSamples;

    // Most of the time the averaging window is full and no fast phase runs:
    // the window and the smoothing stay the same for the whole slice, and the
    // means, the factor and its smoothing run in one pass, four samples per step.
    if (hold == 0 && std::min (slowWindow, count + 1.0) == count)
    {
        const kaveta::recursions::SteadyAutoGain pass { dryPowers, wetPowers, amounts, outputs, gains, n,
                                                        (float) (1.0e-12 * channels), invChannels, invCount,
                                                        1.0f - c20, c20, gainFloor };
        autoGainValue = kaveta::recursions::steadyAutoGain (pass, dryAvg, wetAvg, autoGainValue);
        avgDryPower = dryAvg;
        avgWetPower = wetAvg;
        return (autoGainValue - 1.0f) * amounts[n - 1] + 1.0f;
    }

    // 1. The running means of the dry and mixed power, sample by sample, and
    //    for each sample the smoothing it gets. Silence leaves the measurement
    //    where it was: a coefficient of 0 keeps the factor as it is.

    for (int k = 0; k < n; ++k)
    {
        const double dryPower = dryPowers[k] * invChannels;
        const double wetPower = wetPowers[k] * invChannels;

        if (dryPower > 1.0e-12 || wetPower > 1.0e-12)
        {
            const double newCount = std::min (hold > 0 ? fastWindow : slowWindow, count + 1.0);
            if (newCount != count)
            {
                count = newCount;
                invCount = 1.0 / count;
                keepCount = 1.0 - invCount;
            }

            // Running means over `count` samples, as weighted sums so that one
            // sample depends on the last through a multiply and an add only.
            dryAvg = dryAvg * keepCount + dryPower * invCount;
            wetAvg = wetAvg * keepCount + wetPower * invCount;
            gains[k] = dryAvg > 1.0e-12 && wetAvg > 1.0e-12 ? (float) (dryAvg / wetAvg) : 1.0f;

            const bool fast = hold > 0;
            coefficients[k] = fast ? c1 : c20;
            keeps[k] = fast ? 1.0f - c1 : 1.0f - c20;
            hold -= fast ? 1 : 0;
        }
        else
        {
            gains[k] = 1.0f;
            coefficients[k] = 0.0f;
            keeps[k] = 1.0f;
        }
    }

    avgDryPower = dryAvg;
    avgWetPower = wetAvg;
    averagingCount = count;
    holdSamples = hold;

    // 2. The factor each sample aims for: sqrt (dry / wet), limited to floor ... 1.
    for (int k = 0; k < n; ++k)
        gains[k] = gains[k] < floorSquared ? gainFloor : (gains[k] >= 1.0f ? 1.0f : std::sqrt (gains[k]));

    // 3. The smoothed factor.
    float value = autoGainValue;
    for (int k = 0; k < n; ++k)
    {
        value = value * keeps[k] + gains[k] * coefficients[k];
        gains[k] = value;
    }
    autoGainValue = value;

    // 4. Faded in by the on/off amount, times the output gain.
    for (int k = 0; k < n; ++k)
        gains[k] = ((gains[k] - 1.0f) * amounts[k] + 1.0f) * outputs[k];

    return (value - 1.0f) * amounts[n - 1] + 1.0f;
}

float ClipEngine::accumulateDisplay (int n, bool driveMoves) noexcept
{
    float blockInPeak = 0.0f;
    const float* const in = inCandidateScratch.data();
    float* const out = outCandidateScratch.data();
    const float* const drives = driveRamp.data();

    // The clipped outline goes back to the input's scale. Dividing by one
    // positive number keeps the order of the samples, so with a steady drive
    // only each column's extremes need it.
    const float steadyDrive = driveMoves ? 1.0f : std::max (0.000001f, drives[0]);
    if (driveMoves)
        for (int k = 0; k < n; ++k)
            out[k] /= std::max (0.000001f, drives[k]);

    int k = 0;
    while (k < n)
    {
        const int take = std::min (n - k, displayDecimation - pendingCount);
        const float first = out[k] / steadyDrive;
        DisplayRecord r = pendingCount == 0 ? DisplayRecord { in[k], in[k], first, first } : pendingRecord;
        const auto inRange = kaveta::peakops::extremes (in + k, take);
        const auto outRange = kaveta::peakops::extremes (out + k, take);
        r.inMin = std::min (r.inMin, inRange.lowest);
        r.inMax = std::max (r.inMax, inRange.highest);
        r.outMin = std::min (r.outMin, outRange.lowest / steadyDrive);
        r.outMax = std::max (r.outMax, outRange.highest / steadyDrive);
        blockInPeak = std::max ({ blockInPeak, -inRange.lowest, inRange.highest });

        pendingRecord = r;
        pendingCount += take;
        k += take;

        if (pendingCount >= displayDecimation)
        {
            publishDisplayRecord (r);
            pendingCount = 0;
        }
    }

    return blockInPeak;
}

void ClipEngine::updateMeterStatistics (int channels, int n, int clipped, int oversampledSamples, float lastGain,
                                        float inPeak, float outPeak) noexcept
{
    const float fs = (float) sampleRate;

    autoGainApplied.store (lastGain);

    if (n != rateConstants.decayLength)
    {
        rateConstants.decayLength = n;
        rateConstants.decay = std::exp (-(float) n / std::max (fs * 0.25f, 1.0f));
    }
    const float decay = rateConstants.decay;
    const float inHold = std::max (decay * inputPeakHold.load(), inPeak);
    const float outHold = std::max (decay * outputPeakHold.load(), outPeak);
    inputPeakHold.store (inHold);
    outputPeakHold.store (outHold);

    const float clippedShare = (float) clipped / (float) std::max (1, channels * oversampledSamples);
    const float amount = (clipAmount.load() - clippedShare) * decay + clippedShare;
    clipAmount.store (amount);

    clipAmountShown.store (amount);
}

void ClipEngine::publishDisplayRecord (const DisplayRecord& record) noexcept
{
    const int index = displayWriteIndex.load();
    displayRing[(size_t) index].store (record);
    displayWriteIndex.store ((index + 1) & (displayRingSize - 1));
}

void ClipEngine::delayBypassDry (juce::AudioBuffer<float>& dry, int channels, int samples) noexcept
{
    if (latency <= 0)
        return;

    const int count = std::min ({ channels, dry.getNumChannels(), numChannels });
    samples = std::min (samples, dry.getNumSamples());

    for (int c = 0; c < count; ++c)
    {
        kaveta::audible::keep (dry.getWritePointer (c), samples);
        bypassDryDelay.process (dry.getWritePointer (c), c, samples);
    }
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
    halfBand.reset();

    engineDryDelay.reset();
    engineDry.clear();
    filteredDryDelay.reset();
    filteredDry.clear();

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
    clipAmountShown.store (0.0f);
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
