/*
 * Checks the meter data a ClipEngine publishes for its display while it processes: columns of
 * input and output extremes written into a ring indexed by displayWriteIndex, the decaying input
 * peak hold in dB, the peak difference, the clip amount, and the reset that prepare performs. Each
 * test builds an engine through preparedEngine with a chosen rate and block size, feeds it audio,
 * then reads the engine's atomics or readDisplayRecord directly.
 */
#include <gtest/gtest.h>

#include "dsp/ClipEngine.h"
#include "../support/EngineHarness.h"
#include "../support/Signals.h"

using namespace testsupport;
using namespace testsignals;

namespace
{
TEST (MeterFeed, ColumnsAreTwoAndAHalfMillisecondsAtEveryRate)
{
    // Each pair is a rate and its samples per column, 2.5 ms rounded down: 44100 × 0.0025 = 110.25
    // gives 110, and 8000 × 0.0025 = 20.
    const std::pair<double, int> cases[] { { 44100.0, 110 }, { 48000.0, 120 }, { 96000.0, 240 }, { 8000.0, 20 } };
    for (const auto& [rate, decimation] : cases)
        EXPECT_EQ (preparedEngine (clipperSettings (1, 6, 0, 1), rate)->getDisplayDecimation(), decimation) << rate;

    // An engine that was never prepared reports the same decimation as one prepared at 48 kHz.
    EXPECT_EQ (ClipEngine().getDisplayDecimation(), 120);
}

// 15 blocks of 64 samples at 48 kHz are 960 samples: 8 columns of 120, the
// boundaries falling inside blocks.
TEST (MeterFeed, RecordsStraddleBlocks)
{
    auto engine = preparedEngine (clipperSettings (0, 0.0f, 0.0f, 0), 48000.0, 64);
    auto buffer = stereo (sine (960, 200.0, 48000.0, 0.5f));

    for (int block = 0; block < 15; ++block)
    {
        // The slice points into buffer's channels at offset block * 64 without copying, so the
        // engine sees consecutive 64-sample blocks of one signal.
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), 2, block * 64, 64);
        engine->process (slice);
        // Integer division counts only finished columns: after block 1 (128 samples) one column is
        // written, and after block 14 (960 samples) all eight are.
        EXPECT_EQ (engine->displayWriteIndex.load(), (block + 1) * 64 / 120) << "after block " << block;
    }
}

// A column holds the input's extremes and the clipped output scaled back by
// the drive, so both sit on the input's scale.
TEST (MeterFeed, RecordsHoldInputAndClippedExtremesOnTheInputScale)
{
    // 12 dB as a linear gain, 10^0.6, about 3.98.
    const float drive = std::pow (10.0f, 12.0f * 0.05f);
    auto engine = preparedEngine (clipperSettings (0, 12.0f, 0.0f, 0), 48000.0, 480);
    auto buffer = stereo (sine (480, 100.0, 48000.0, 0.5f), 0.25f);
    engine->process (buffer);

    // 480 samples make exactly four columns of 120.
    ASSERT_EQ (engine->displayWriteIndex.load(), 4);
    const auto first = engine->readDisplayRecord (0);
    EXPECT_FLOAT_EQ (first.inMin, 0.0f);
    // The first column spans samples 0 to 119, the rising quarter of a 100 Hz sine at 48 kHz (480
    // samples per cycle), so its minimum is sample 0 and its maximum is sample 119.
    EXPECT_NEAR (first.inMax, 0.5f * (float) std::sin (2 * M_PI * 100.0 * 119 / 48000.0), 1.0e-6f);
    EXPECT_NEAR (first.outMax, 1.0f / drive, 1.0e-6f); // clipped at 1, divided by the drive
    EXPECT_FLOAT_EQ (first.outMin, 0.0f);

    // The newest record sits one below the write index.
    const auto newest = engine->readDisplayRecord (engine->displayWriteIndex.load() - 1);
    EXPECT_LE (newest.inMin, newest.inMax);
    EXPECT_LE (newest.outMin, newest.outMax);
}

TEST (MeterFeed, PeakHoldDecaysByAFactorEEveryQuarterSecondAndStopsAtMinusHundred)
{
    auto engine = preparedEngine (clipperSettings (0, 0.0f, 0.0f, 0), 48000.0, 480);
    juce::AudioBuffer<float> burst (2, 480);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (burst.getWritePointer (c), 1.0f, 480);
    engine->process (burst);
    // A full-scale block sets the hold to 1, which reads 0 dB.
    EXPECT_FLOAT_EQ (engine->inputPeakHold.load(), 1.0f);
    EXPECT_NEAR (engine->inputPeakDb.load(), 0.0f, 1.0e-6f);

    juce::AudioBuffer<float> silence (2, 480);
    for (int block = 0; block < 100; ++block) // one second
    {
        // The engine writes its output into the buffer, so the buffer is cleared before each block
        // to keep the input silent.
        silence.clear();
        engine->process (silence);
    }
    // Four quarter-seconds of decay divide the hold by e^4.
    EXPECT_NEAR (engine->inputPeakDb.load(), -20.0f * std::log10 (std::exp (4.0f)), 0.01f); // about -34.7 dB

    // Ten more seconds would take the hold far below -100 dB, so the reading must stop at that
    // floor.
    for (int block = 0; block < 1000; ++block)
    {
        silence.clear();
        engine->process (silence);
    }
    EXPECT_EQ (engine->inputPeakDb.load(), -100.0f);
    // With both input and output at the floor, the difference reads exactly 0 dB.
    EXPECT_EQ (engine->peakDiffDb.load(), 0.0f);
}

TEST (MeterFeed, InputIsMeasuredAfterTheDryDelay)
{
    // Oversampling setting 1 brings in the 19-sample dry delay that the meter reads after.
    auto engine = preparedEngine (clipperSettings (0, 0.0f, 0.0f, 1), 48000.0, 512);
    juce::AudioBuffer<float> block (2, 10);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 10);
    engine->process (block);
    EXPECT_EQ (engine->inputPeakHold.load(), 0.0f); // still inside the 19-sample latency

    juce::AudioBuffer<float> longer (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (longer.getWritePointer (c), 1.0f, 64);
    // The 64 further samples push the first block's ones through the delay, so the meter now sees
    // full scale.
    engine->process (longer);
    EXPECT_FLOAT_EQ (engine->inputPeakHold.load(), 1.0f);
    EXPECT_FLOAT_EQ (engine->inputPeakDb.load(), 0.0f);
}

TEST (MeterFeed, ClipAmountFollowsTheShareOfSamplesInTheKnee)
{
    // A 0.5 sine with no drive never reaches the knee, so the clip amount stays exactly zero.
    auto clean = preparedEngine (clipperSettings (0, 0.0f, 0.0f, 0), 48000.0, 512);
    auto quiet = stereo (sine (48000, 100.0, 48000.0, 0.5f));
    processInBlocks (*clean, quiet, 512);
    EXPECT_EQ (clean->clipAmountShown.load(), 0.0f);

    auto driven = preparedEngine (clipperSettings (0, 12.0f, 0.0f, 1), 48000.0, 512);
    std::vector<float> square (48000);
    // A square wave that flips every 240 samples (100 Hz at 48 kHz) sits at ±1 on every sample,
    // and 12 dB of drive puts nearly every sample in the knee.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 240) % 2 == 0 ? 1.0f : -1.0f;
    auto loud = stereo (square);
    processInBlocks (*driven, loud, 512);
    EXPECT_GT (driven->clipAmountShown.load(), 0.95f);
    // The amount is a share of samples, so it cannot exceed 1.
    EXPECT_LE (driven->clipAmountShown.load(), 1.0f);
}

TEST (MeterFeed, PeakDifferenceShowsTheOutputGain)
{
    auto settings = clipperSettings (0, 0.0f, 0.0f, 0);
    settings.outGainDb = 6.0f;
    auto engine = preparedEngine (settings, 48000.0, 512);
    // A sine peaking at -12 dBFS with no drive, so the input reads -12 dB and the output peak sits
    // 6 dB above it.
    auto buffer = stereo (sine (48000, 100.0, 48000.0, std::pow (10.0f, -12.0f / 20.0f)));
    processInBlocks (*engine, buffer, 512);
    EXPECT_NEAR (engine->peakDiffDb.load(), 6.0f, 0.01f);
    EXPECT_NEAR (engine->inputPeakDb.load(), -12.0f, 0.01f);
}

TEST (MeterFeed, PrepareClearsTheHistory)
{
    auto engine = preparedEngine (clipperSettings (1, 6.0f, 0.0f, 1), 48000.0, 512);
    auto buffer = stereo (chord (48000, 48000.0, 0.9f));
    processInBlocks (*engine, buffer, 512);
    ASSERT_GT (engine->inputPeakDb.load(), -100.0f);

    // Preparing again at a different rate must reset the column index, the peak reading, the auto
    // gain and every ring slot.
    engine->prepare (96000.0, 512, 2);
    EXPECT_EQ (engine->displayWriteIndex.load(), 0);
    EXPECT_EQ (engine->inputPeakDb.load(), -100.0f);
    EXPECT_EQ (engine->autoGainApplied.load(), 1.0f);
    for (int slot = 0; slot < ClipEngine::displayRingSize; ++slot)
    {
        const auto r = engine->readDisplayRecord (slot);
        ASSERT_EQ (r.inMax, 0.0f);
        ASSERT_EQ (r.outMin, 0.0f);
    }
}
} // namespace
