/*
 * Tests ClipEngine and kneeClip through the shared harness: clipperSettings takes the shape, drive
 * in dB, ceiling in dB and the oversampling choice (0 is 1x, 1 is 2x), and preparedEngine builds a
 * prepared engine from those settings. Most tests feed a sine or a chord, made stereo by stereo(),
 * in fixed-size blocks through processInBlocks, then check peaks, latency, the auto-gain factor or
 * the clip count against values worked out from the settings. Later tests change engine->settings
 * directly between process calls, and the clip-count test prepares the engine a second time.
 */
#include <gtest/gtest.h>

#include "dsp/ClipEngine.h"
#include "dsp/KneeClip.h"
#include "../support/EngineHarness.h"
#include "../support/Signals.h"

using namespace testsupport;
using namespace testsignals;

namespace
{
// One row of the knee table: a shape index, an input level, and the output expected with 0 dB
// drive and ceiling.
struct KneeCase
{
    int shape;
    float input;
    float expected;
};

class KneeTable : public ::testing::TestWithParam<KneeCase> {};

// Drive 0 dB, ceiling 0 dB, 1x: the engine is exactly the knee curve.
TEST_P (KneeTable, OneTimesOversamplingGivesTheKneeCurveExactly)
{
    const auto c = GetParam();
    auto engine = preparedEngine (clipperSettings (c.shape, 0.0f, 0.0f, 0));
    juce::AudioBuffer<float> buffer (2, 8);
    // The right channel gets the negated input, so each row also checks that the curve is
    // odd-symmetric.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8; ++i)
            buffer.setSample (ch, i, ch == 0 ? c.input : -c.input);

    engine->process (buffer);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), c.expected) << "shape " << c.shape << " input " << c.input;
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), -c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P (Shapes, KneeTable, ::testing::Values (
    KneeCase { 0, 0.5f, 0.5f }, KneeCase { 0, 0.999f, 0.999f }, KneeCase { 0, 1.0f, 1.0f }, KneeCase { 0, 1.5f, 1.0f }, KneeCase { 0, 7.0f, 1.0f },
    KneeCase { 1, 0.3f, 0.3f }, KneeCase { 1, 0.65f, 0.65f }, KneeCase { 1, 1.0f, 0.9125f }, KneeCase { 1, 1.35f, 1.0f }, KneeCase { 1, 2.0f, 1.0f },
    KneeCase { 2, 0.4f, 0.4f }, KneeCase { 2, 1.0f, 0.85f }, KneeCase { 2, 1.6f, 1.0f }, KneeCase { 2, 3.0f, 1.0f }));

TEST (KneeClip, ReachesExactlyOneAtTheTopOfTheKneeAndIsContinuous)
{
    for (float k : { 0.35f, 0.6f })
    {
        // The top of the knee, 1 + k, must give exactly ±1, and the two near-limit checks show no
        // jump where the knee starts at 1 − k or where it ends.
        EXPECT_EQ (kaveta::kneeClip (1.0f + k, k), 1.0f);
        EXPECT_EQ (kaveta::kneeClip (-(1.0f + k), k), -1.0f);
        EXPECT_NEAR (kaveta::kneeClip (1.0f - k + 1.0e-4f, k), 1.0f - k + 1.0e-4f, 1.0e-6f);
        EXPECT_NEAR (kaveta::kneeClip (1.0f + k - 1.0e-4f, k), 1.0f, 1.0e-6f);
    }
}

TEST (ClipEngine, CeilingMinusSixDecibelsMovesTheClipPoint)
{
    // −6 dB as gain is 10^(−0.3), about 0.501; a full-scale sine must peak there at both rates.
    const float ceiling = std::pow (10.0f, -6.0f * 0.05f);
    for (int os : { 0, 1 })
    {
        auto engine = preparedEngine (clipperSettings (0, 0.0f, -6.0f, os));
        auto buffer = stereo (sine (4800, 100.0, 48000.0, 1.0f));
        processInBlocks (*engine, buffer, 512);
        EXPECT_NEAR (peak (buffer, 1000), ceiling, 1.0e-4f) << "oversampling " << os;
        EXPECT_NEAR (ceiling, 0.501f, 0.001f);
    }

    // Samples under the 0.501 ceiling pass unchanged at 1x, which also shows that the engine adds
    // no delay at 1x.
    auto engine = preparedEngine (clipperSettings (0, 0.0f, -6.0f, 0));
    juce::AudioBuffer<float> small (2, 4);
    small.clear();
    small.setSample (0, 0, 0.3f);
    small.setSample (0, 1, -0.45f);
    engine->process (small);
    EXPECT_FLOAT_EQ (small.getSample (0, 0), 0.3f);
    EXPECT_FLOAT_EQ (small.getSample (0, 1), -0.45f);
}

int expectedTwoTimesLatency()
{
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    return (int) std::lround (reference.getLatencyInSamples()) + ClipEngine::lookaheadLength;
}

TEST (ClipEngine, LatencyIsZeroAtOneTimesAndTheOversamplerPlusLookaheadAtTwoTimes)
{
    EXPECT_EQ (preparedEngine (clipperSettings (1, 0, 0, 0))->getLatency(), 0);
    EXPECT_EQ (preparedEngine (clipperSettings (1, 0, 0, 1))->getLatency(), expectedTwoTimesLatency());
    EXPECT_EQ (expectedTwoTimesLatency(), 19);
}

// Mix 0 % is the input as the processed path carries it when nothing clips,
// times the output gain: at 1x the input itself, at 2x the input through the
// oversampling filters, both delayed by the latency. Auto gain measures equal
// powers and stays at 1.
TEST (ClipEngine, MixZeroIsTheUnclippedInputTimesOutputGain)
{
    // The reference engine has 0 dB drive and ceiling, so the 0.9 chord passes through it
    // unclipped and the two outputs can be compared sample by sample.
    for (int os : { 0, 1 })
    {
        auto settings = clipperSettings (0, 18.0f, -3.0f, os);
        settings.mix = 0.0f;
        settings.outGainDb = 6.0f;
        settings.autoGain = true;
        auto engine = preparedEngine (settings);
        const int latency = engine->getLatency();
        const auto input = chord (9600, 48000.0, 0.9f);
        // stereo(input, −0.5f) makes the right channel −0.5 times the left, which is why the right
        // channel is checked against −0.5 × expected.
        auto buffer = stereo (input, -0.5f);
        processInBlocks (*engine, buffer, 256);

        auto unclippedEngine = preparedEngine (clipperSettings (0, 0.0f, 0.0f, os));
        auto unclipped = stereo (input, -0.5f);
        processInBlocks (*unclippedEngine, unclipped, 256);

        // +6 dB as gain, about 1.995.
        const float outGain = std::pow (10.0f, 6.0f * 0.05f);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float expected = unclipped.getSample (0, i) * outGain;
            ASSERT_NEAR (buffer.getSample (0, i), expected, 1.0e-5f) << "sample " << i << " os " << os;
            ASSERT_NEAR (buffer.getSample (1, i), -0.5f * expected, 1.0e-5f);

            // The raw-input check runs only at 1x, where the latency is 0, so i − latency never
            // goes below zero.
            if (os == 0)
            {
                ASSERT_NEAR (buffer.getSample (0, i), input[(size_t) (i - latency)] * outGain, 1.0e-5f);
            }
        }
        EXPECT_FLOAT_EQ (engine->getAutoGainValue(), 1.0f);
    }
}

// The bypass's dry path is delayed by exactly the latency (an impulse lands
// on it), and the unclipped processed path lines up with it: of all
// whole-sample shifts of the input, the one by the latency matches the output
// best.
TEST (ClipEngine, DryAndProcessedPathsAreAlignedAtTwoTimes)
{
    // An impulse at sample 100 must land at 100 + latency with its height kept, and the peak check
    // shows that nothing else appears.
    auto engine = preparedEngine (clipperSettings (0, 0.0f, 0.0f, 1));
    juce::AudioBuffer<float> impulse (2, 512);
    impulse.clear();
    impulse.setSample (0, 100, 0.25f);
    impulse.setSample (1, 100, 0.25f);
    engine->delayBypassDry (impulse, 2, 512);
    EXPECT_EQ (impulse.getSample (0, 100 + engine->getLatency()), 0.25f);
    EXPECT_EQ (peak (impulse), 0.25f);

    auto wet = preparedEngine (clipperSettings (0, 0.0f, 0.0f, 1));
    const auto input = sine (4800, 441.0, 48000.0, 0.5f);
    auto buffer = stereo (input);
    processInBlocks (*wet, buffer, 512);

    int bestShift = -1;
    double bestError = 1.0e30;
    // Shifts 10 to 28 bracket the expected 19; the error sum starts at sample 1000 so the filters
    // have settled by then.
    for (int shift = 10; shift <= 28; ++shift)
    {
        double error = 0.0;
        for (int i = 1000; i < 4800; ++i)
            error += std::pow (buffer.getSample (0, i) - input[(size_t) (i - shift)], 2.0);
        if (error < bestError)
            std::tie (bestShift, bestError) = std::make_tuple (shift, error);
    }
    EXPECT_EQ (bestShift, wet->getLatency());
}

struct CeilingCase
{
    int shape;
    int oversampling;
    float driveDb;
    float ceilingDb;
};

class OutputUnderCeiling : public ::testing::TestWithParam<CeilingCase> {};

TEST_P (OutputUnderCeiling, HoweverHardItIsDriven)
{
    const auto c = GetParam();
    auto engine = preparedEngine (clipperSettings (c.shape, c.driveDb, c.ceilingDb, c.oversampling));
    // Each case has its own ceiling as gain; the signals include a near-full-scale chord and a 15
    // kHz sine close to the 24 kHz Nyquist limit.
    const float ceiling = std::pow (10.0f, c.ceilingDb * 0.05f);

    for (const auto& signal : { chord (24000, 48000.0, 1.0f), sine (24000, 3000.0, 48000.0, 1.0f),
                                sine (24000, 15000.0, 48000.0, 0.8f) })
    {
        auto buffer = stereo (signal, -0.7f);
        processInBlocks (*engine, buffer, 480);
        // A relative margin of 1e-6 allows float rounding and nothing more.
        EXPECT_LE (peak (buffer), ceiling * (1.0f + 1.0e-6f));
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, OutputUnderCeiling, ::testing::Values (
    CeilingCase { 0, 0, 24.0f, -0.3f }, CeilingCase { 0, 1, 24.0f, -0.3f }, CeilingCase { 1, 1, 12.0f, 0.0f },
    CeilingCase { 2, 1, 24.0f, -6.0f }, CeilingCase { 2, 0, 6.0f, -12.0f }, CeilingCase { 1, 1, 0.0f, -24.0f }));

// Drive 12 dB on a sine that never reaches the knee: the wet signal is 12 dB
// louder, so auto gain settles towards 10^-0.6 and the output comes back down.
TEST (ClipEngine, AutoGainSettlesOnTheDriveOfAnUnclippedSine)
{
    // 0.05 driven by 12 dB is about 0.199, still below the knee, so the wet signal is exactly
    // 10^0.6 louder and auto gain should reach 10^−0.6 ≈ 0.251.
    auto settings = clipperSettings (0, 12.0f, 0.0f, 0);
    settings.autoGain = true;
    auto engine = preparedEngine (settings);
    auto buffer = stereo (sine (48000 * 3, 220.0, 48000.0, 0.05f));
    processInBlocks (*engine, buffer, 512);

    EXPECT_NEAR (engine->getAutoGainValue(), std::pow (10.0f, -0.6f), 0.005f);
    EXPECT_NEAR (peak (buffer, 48000 * 2), 0.05f, 0.002f);

    settings.autoGain = false;
    auto plain = preparedEngine (settings);
    auto loud = stereo (sine (48000, 220.0, 48000.0, 0.05f));
    processInBlocks (*plain, loud, 512);
    // With auto gain off the applied factor stays 1, and the peak is the driven 0.05 × 3.98 ≈
    // 0.199.
    EXPECT_FLOAT_EQ (plain->autoGainApplied.load(), 1.0f);
    EXPECT_NEAR (peak (loud), 0.05f * std::pow (10.0f, 0.6f), 1.0e-3f);
}

TEST (ClipEngine, AutoGainNeverRaisesAndNeverCutsMoreThanTwentyFourDecibels)
{
    // −24 dB is 10^−1.2, about 0.063; the bounds are checked after every 512-sample block, not
    // only at the end.
    auto settings = clipperSettings (0, 24.0f, -24.0f, 1);
    settings.autoGain = true;
    auto engine = preparedEngine (settings);
    auto buffer = stereo (chord (48000 * 2, 48000.0, 1.0f));

    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        // The block refers to the channels of the long buffer starting at start, so the engine
        // writes into the long buffer directly.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, std::min (512, buffer.getNumSamples() - start));
        engine->process (block);
        EXPECT_LE (engine->getAutoGainValue(), 1.0f);
        EXPECT_GE (engine->getAutoGainValue(), std::pow (10.0f, -1.2f) - 1.0e-6f);
    }

    // A quiet signal made louder by mix with the dry: clipping only lowers the
    // level here, so the factor stays at or under 1.
    settings = clipperSettings (0, 0.0f, 0.0f, 0);
    settings.autoGain = true;
    auto quiet = preparedEngine (settings);
    auto small = stereo (sine (48000, 440.0, 48000.0, 0.1f));
    processInBlocks (*quiet, small, 512);
    EXPECT_FLOAT_EQ (quiet->getAutoGainValue(), 1.0f);
}

// The hold counter shows the fast auto-gain phase: 0 after a second of settling.
TEST (ClipEngine, SettingsChangesRestartTheFastAutoGainPhaseButOutputGainDoesNot)
{
    auto settings = clipperSettings (1, 6.0f, -0.3f, 0);
    settings.autoGain = true;
    auto engine = preparedEngine (settings);
    auto buffer = stereo (chord (48000, 48000.0, 0.5f));
    processInBlocks (*engine, buffer, 512);
    ASSERT_EQ (engine->getHoldSamples(), 0);

    engine->settings.outGainDb = 3.0f;
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    engine->process (block);
    EXPECT_EQ (engine->getHoldSamples(), 0);

    // A drive change restarts the hold at 0.17 s, 8160 samples at 48 kHz, and the 64 samples
    // processed since then leave 8096.
    engine->settings.driveDb = 6.1f;
    auto signal = stereo (chord (64, 48000.0, 0.5f));
    engine->process (signal);
    EXPECT_EQ (engine->getHoldSamples(), (int) std::lround (48000 * 0.17) - 64);
}

// Slicing a long block gives exactly what the same data in prepared-size blocks gives.
TEST (ClipEngine, BlocksLongerThanPreparedAreProcessedInSlices)
{
    for (int os : { 0, 1 })
    {
        auto settings = clipperSettings (1, 12.0f, -1.0f, os);
        settings.autoGain = true;
        // Both engines are prepared for 256-sample blocks; a is given all 1024 samples at once,
        // four times its block size, and must match b bit for bit.
        auto a = preparedEngine (settings, 48000.0, 256);
        auto b = preparedEngine (settings, 48000.0, 256);
        auto input = chord (1024, 48000.0, 0.8f);
        auto longBlock = stereo (input);
        auto shortBlocks = stereo (input);

        a->process (longBlock);
        processInBlocks (*b, shortBlocks, 256);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1024; ++i)
                ASSERT_EQ (longBlock.getSample (c, i), shortBlocks.getSample (c, i)) << "os " << os << " sample " << i;
    }
}

TEST (ClipEngine, OnlyTheFirstEightChannelsAreProcessed)
{
    // Ten channels are requested and the engine keeps 8; those clip to the −6 dB ceiling, about
    // 0.501, while channels 8 and 9 keep their 0.9.
    auto engine = preparedEngine (clipperSettings (0, 12.0f, -6.0f, 0), 48000.0, 128, 10);
    EXPECT_EQ (engine->getNumChannels(), 8);

    juce::AudioBuffer<float> buffer (10, 128);
    for (int c = 0; c < 10; ++c)
        for (int i = 0; i < 128; ++i)
            buffer.setSample (c, i, 0.9f);

    engine->process (buffer);
    for (int c = 0; c < 8; ++c)
        EXPECT_NEAR (buffer.getSample (c, 100), std::pow (10.0f, -0.3f), 1.0e-5f) << c;
    EXPECT_EQ (buffer.getSample (8, 100), 0.9f);
    EXPECT_EQ (buffer.getSample (9, 100), 0.9f);
}

TEST (ClipEngine, EmptyBuffersAndLowSampleRatesAreHarmless)
{
    // A 1000 Hz rate comes out as 8000, and a block size or channel count of 0 as 1; a 0 x 0
    // buffer and a one-sample buffer then go through without trouble.
    auto engine = preparedEngine (clipperSettings (1, 6.0f, -0.3f, 1), 1000.0, 0, 0);
    EXPECT_EQ (engine->getSampleRate(), 8000.0);
    EXPECT_EQ (engine->getBlockSize(), 1);
    EXPECT_EQ (engine->getNumChannels(), 1);

    juce::AudioBuffer<float> none (0, 0);
    engine->process (none);
    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 0.5f);
    engine->process (one);
    EXPECT_TRUE (std::isfinite (one.getSample (0, 0)));
}
} // namespace

namespace
{
// Hard knee at 1x: a sample is clipped exactly when the driven input passes
// the ceiling, so the count can be worked out from the input alone.
TEST (ClipEngineClipCount, CountsTheSamplesDrivenPastTheCeilingSincePrepare)
{
    // The threshold is the ceiling divided by the drive, 10^−0.15 / 10^0.3 ≈ 0.355, which the 0.6
    // left channel passes and the 0.3 right channel never reaches.
    const float driveDb = 6.0f, ceilingDb = -3.0f;
    auto engine = preparedEngine (clipperSettings (0, driveDb, ceilingDb, 0));

    auto buffer = stereo (sine (3000, 220.0, 48000.0, 0.6f), 0.5f);
    const float threshold = juce::Decibels::decibelsToGain (ceilingDb) / juce::Decibels::decibelsToGain (driveDb);
    std::int64_t expected = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            expected += std::abs (buffer.getSample (c, i)) > threshold ? 1 : 0;

    processInBlocks (*engine, buffer, 512);
    ASSERT_GT (expected, 0);
    EXPECT_NEAR ((double) engine->getClipCount().clipped, (double) expected, 4.0); // rounding at the threshold
    // total counts channel-samples: 2 channels × 3000 = 6000.
    EXPECT_EQ (engine->getClipCount().total, 2 * 3000);

    // Changing the oversampling and preparing again clears both counts; at 2x each of the 2 × 1024
    // input samples counts twice, giving 4096.
    engine->settings.oversampling = 1;
    engine->prepare (48000.0, 512, 2);
    EXPECT_EQ (engine->getClipCount().clipped, 0);
    EXPECT_EQ (engine->getClipCount().total, 0);

    auto quiet = stereo (sine (1024, 220.0, 48000.0, 0.1f));
    processInBlocks (*engine, quiet, 512);
    EXPECT_EQ (engine->getClipCount().clipped, 0);
    EXPECT_EQ (engine->getClipCount().total, 2 * 2 * 1024); // counted at the doubled rate
}
} // namespace
