/*
 * Checks that NaNs, infinities and the huge value 3.0e38f in the input are treated as silence by
 * ClipEngine, by its bypass delay line and by peakops::copyWithPeak. Each engine test runs a
 * poisoned buffer and a matching buffer with zeros in the same places through two identically
 * prepared engines. It then requires bit-identical output, finite gains and equal peak holds.
 */
#include <gtest/gtest.h>

#include "dsp/ClipEngine.h"
#include "dsp/PeakOps.h"
#include "../support/EngineHarness.h"
#include "../support/Signals.h"

#include <cstring>
#include <limits>

using namespace testsupport;
using namespace testsignals;

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Uses memcmp, so the buffers must match bit for bit: -0.0 differs from 0.0 here, although ==
// would call them equal. Assumes b has at least a's channels and samples.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

/** A loud chord with bursts of `bad` in it, and the same chord with silence
    there instead: a single sample, a run across a block boundary, a whole
    block in one channel, and one sample in both channels. */
std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> burstsAndSilence (float bad)
{
    // Both buffers start from the same chord, so they differ only where put writes.
    auto poisoned = stereo (chord (48000, 48000.0, 0.9f), -0.8f);
    auto silenced = poisoned;
    const auto put = [&] (int channel, int from, int count)
    {
        for (int i = from; i < from + count; ++i)
        {
            poisoned.setSample (channel, i, bad);
            silenced.setSample (channel, i, 0.0f);
        }
    };
    put (0, 1000, 1);
    put (1, 5000, 40);
    // Starts 7 samples before 10240, the end of block 20 of 512, and runs 13 samples into the next
    // block.
    put (0, 10240 - 7, 20);
    // 20480 is 40 × 512, so this fills one whole block of channel 1.
    put (1, 20480, 512);
    put (0, 30000, 1);
    // Together with the line above, sample 30000 is bad in both channels at once.
    put (1, 30000, 1);
    return { poisoned, silenced };
}

struct BurstCase
{
    int oversampling;
    int shape;
    bool autoGain;
};

class NonFiniteBursts : public ::testing::TestWithParam<BurstCase> {};

// A NaN or an infinity counts as silence: the output is exactly what the same
// input with silence there gives, finite throughout, and the engine keeps
// nothing of it (the readings and the auto gain stay finite).
TEST_P (NonFiniteBursts, SoundLikeSilence)
{
    const auto c = GetParam();
    auto settings = clipperSettings (c.shape, 12.0f, -1.0f, c.oversampling);
    settings.autoGain = c.autoGain;
    settings.mix = 0.6f;

    // 3.0e38f is finite, yet the test requires it to give the same output as silence.
    for (float bad : { nan, infinity, -infinity, 3.0e38f })
    {
        auto [poisoned, silenced] = burstsAndSilence (bad);
        // A fresh pair of engines for each value, so nothing from an earlier value carries over.
        auto engine = preparedEngine (settings);
        auto reference = preparedEngine (settings);
        processInBlocks (*engine, poisoned, 512);
        processInBlocks (*reference, silenced, 512);

        // processInBlocks writes the output back into the buffers, so poisoned now holds the
        // engine's output.
        EXPECT_TRUE (allFinite (poisoned)) << bad;
        EXPECT_TRUE (sameSamples (poisoned, silenced)) << bad;
        EXPECT_TRUE (std::isfinite (engine->getAutoGainValue()) && std::isfinite (engine->getLookaheadGain()));
        EXPECT_EQ (engine->inputPeakHold.load(), reference->inputPeakHold.load());
        EXPECT_EQ (engine->outputPeakHold.load(), reference->outputPeakHold.load());
    }
}

// Twelve cases, every pairing of two oversampling settings, three shapes and auto gain off or on.
// The name generator turns them into names such as 2x_shape1_autoGain.
INSTANTIATE_TEST_SUITE_P (QualitiesShapesAutoGain, NonFiniteBursts, ::testing::Values (
    BurstCase { 0, 0, false }, BurstCase { 0, 1, false }, BurstCase { 0, 2, false },
    BurstCase { 0, 0, true }, BurstCase { 0, 1, true }, BurstCase { 0, 2, true },
    BurstCase { 1, 0, false }, BurstCase { 1, 1, false }, BurstCase { 1, 2, false },
    BurstCase { 1, 0, true }, BurstCase { 1, 1, true }, BurstCase { 1, 2, true }),
    [] (const auto& info)
    {
        const auto& c = info.param;
        return std::string (c.oversampling == 0 ? "1x" : "2x") + "_shape" + std::to_string (c.shape) + (c.autoGain ? "_autoGain" : "");
    });

// The processor's bypass copy goes through the engine's second delay line.
TEST (NonFiniteInput, TheBypassDelayLineTakesItAsSilence)
{
    auto [poisoned, silenced] = burstsAndSilence (nan);
    auto engine = preparedEngine (clipperSettings (0, 0.0f, 0.0f, 1));
    auto reference = preparedEngine (clipperSettings (0, 0.0f, 0.0f, 1));
    // The whole buffer goes through in one call: 2 channels and every sample.
    engine->delayBypassDry (poisoned, 2, poisoned.getNumSamples());
    reference->delayBypassDry (silenced, 2, silenced.getNumSamples());
    EXPECT_TRUE (sameSamples (poisoned, silenced));
}

TEST (NonFiniteInput, TheCopyWithPeakSilencesItAndKeepsEveryOtherSample)
{
    std::vector<float> source (37), copy (37, -1.0f);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0.03f * (float) i - 0.5f;
    // A negative zero, which must come through with its sign, because the check below compares
    // bits.
    source[0] = -0.0f;
    source[3] = nan;
    source[9] = infinity;
    source[17] = -infinity;
    source[33] = -nan;

    const float peak = kaveta::peakops::copyWithPeak (copy.data(), source.data(), (int) source.size());

    // Starts at zero and takes the largest magnitude in the expected copy, about 0.58 from sample
    // 36, since the -0.5 at sample 0 has become -0.0.
    float expectedPeak = 0.0f;
    for (size_t i = 0; i < source.size(); ++i)
    {
        const float expected = std::isfinite (source[i]) ? source[i] : 0.0f;
        // Compares bits, so a non-finite sample must become +0.0 rather than -0.0, and finite
        // samples keep their exact bits.
        EXPECT_EQ (std::memcmp (&copy[i], &expected, sizeof (float)), 0) << i;
        expectedPeak = std::max (expectedPeak, std::abs (expected));
    }
    EXPECT_EQ (peak, expectedPeak);
}
} // namespace
