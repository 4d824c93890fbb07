/*
 * Checks kaveta::HalfBandOversampler against JUCE's polyphase IIR half-band oversampler, one 2x
 * stage, bit for bit. A table of cases drives two parameterised tests. Each case gives channel
 * count, prepared block size, block lengths, channels active per block, a reset point, a signal
 * and a clip level. The first test compares upsampled and downsampled samples with a hard clip in
 * between. The second compares the fused clipped pass with separate up, knee-clip and down passes.
 * Both tests repeat with the vector and the scalar kernel, and a last test checks the reported
 * latency and sizes.
 */
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/HalfBandOversampler.h"
#include "dsp/KneeClip.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <string>
#include <vector>

namespace
{
using kaveta::HalfBandOversampler;
using JuceOversampling = juce::dsp::Oversampling<float>;

// The kind of input makeInput builds for a case.
enum class Signal
{
    noise,            // loud, so the clip between up and down is busy
    burstThenSilence, // the filters ring out until JUCE snaps their states to zero
    whisper           // values around the snapping threshold, signed zeros, denormals
};

// One processing call: its base-rate length, and how many leading channels are passed to it.
struct Block
{
    int length;
    int channels; // processed this block; the rest must keep their state
};

// One table row; maxBlock is the size both oversamplers are prepared for, and no block in the row
// is longer.
struct OversamplerCase
{
    std::string name;
    int channels;
    int maxBlock;
    std::vector<Block> blocks;
    // The index of the block after which both sides are reset, once the block has been compared.
    int resetAfterBlock; // -1: never
    Signal signal;
    // The hard-clip limit on the upsampled signal in the first test, and the centre of the moving
    // ceiling in the second.
    float clip;
};

// Seeds each channel with 4321 plus its index, so channels differ yet every run and every kernel
// sees the same input.
std::vector<std::vector<float>> makeInput (Signal signal, int channels, int length)
{
    std::vector<std::vector<float>> input ((size_t) channels, std::vector<float> ((size_t) length));

    for (int c = 0; c < channels; ++c)
    {
        juce::Random random (4321 + c);
        auto& x = input[(size_t) c];

        for (int i = 0; i < length; ++i)
        {
            const float r = random.nextFloat() * 2.0f - 1.0f;

            switch (signal)
            {
                case Signal::noise:
                    // Uniform noise in [-1, 1) scaled by 0.9, plus a sine whose frequency grows
                    // with the channel index, so peaks reach past 1 and the 0.4 clip has work.
                    x[(size_t) i] = 0.9f * r + 0.3f * (float) std::sin (0.013 * (c + 1) * i);
                    break;

                case Signal::burstThenSilence:
                    // The burst covers only the first 1500 samples; every later sample is an exact
                    // zero, leaving the filters to decay on their own.
                    x[(size_t) i] = i < 1500 ? 0.9f * (float) std::sin (0.11 * (c + 1) * i) + 0.05f * r : 0.0f;
                    break;

                case Signal::whisper:
                {
                    // nextInt (7) picks any of the seven entries; the two fixed tiny constants lie
                    // below float's smallest normal value.
                    const float choices[] = { 0.0f, -0.0f, 1.0e-8f * r, 3.0e-8f * r, 1.0e-39f, -2.0e-40f, 2.0e-7f * r };
                    x[(size_t) i] = choices[random.nextInt (7)];
                    break;
                }
            }
        }
    }

    return input;
}

::testing::AssertionResult sameBits (const float* expected, const float* actual, int length)
{
    for (int i = 0; i < length; ++i)
    {
        std::uint32_t a, b;
        std::memcpy (&a, expected + i, sizeof (a));
        std::memcpy (&b, actual + i, sizeof (b));

        if (a != b)
            return ::testing::AssertionFailure() << "sample " << i << ": JUCE " << std::setprecision (9)
                                                 << expected[i] << ", ours " << actual[i];
    }

    return ::testing::AssertionSuccess();
}

// Limits magnitudes to limit in place, keeping the sign through copysign. It returns how many
// samples changed; a NaN fails the comparison and passes through untouched.
int hardClip (float* samples, int length, float limit)
{
    int clipped = 0;
    for (int i = 0; i < length; ++i)
    {
        if (std::abs (samples[i]) > limit)
        {
            samples[i] = std::copysign (limit, samples[i]);
            ++clipped;
        }
    }
    return clipped;
}

// The per-channel input length: the blocks consume the input back to back.
int totalLength (const OversamplerCase& c)
{
    int total = 0;
    for (const auto& b : c.blocks)
        total += b.length;
    return total;
}

class OversamplerTable : public ::testing::TestWithParam<OversamplerCase> {};

// Up, a hard clip of the upsampled signal (so the downsampler sees something
// its own upsampler never produced), then down, block after block, against
// JUCE: both the upsampled and the downsampled samples must match bit for bit,
// with the vector kernel and with the scalar one.
TEST_P (OversamplerTable, MatchesJuceBitForBit)
{
    const auto& c = GetParam();
    const int total = totalLength (c);
    const auto input = makeInput (c.signal, c.channels, total);

    // Each kernel gets a fresh JUCE reference and a fresh oversampler, so no filter state carries
    // from one kernel's run to the other.
    for (auto kernel : { HalfBandOversampler::Kernel::vector, HalfBandOversampler::Kernel::scalar })
    {
        SCOPED_TRACE (kernel == HalfBandOversampler::Kernel::vector ? "vector kernel" : "scalar kernel");

        JuceOversampling reference ((size_t) c.channels, 1, JuceOversampling::filterHalfBandPolyphaseIIR, true, false);
        reference.initProcessing ((size_t) c.maxBlock);

        // Re-preparing must leave nothing of the earlier size or state behind.
        HalfBandOversampler ours (HalfBandOversampler::maxChannels, 16, kernel);
        {
            // Runs every channel up to maxChannels through 16 samples of 0.7, so that all filter
            // states are nonzero before prepare. Any state prepare left behind would then break
            // the first block's match. Input and output share one buffer here because only the
            // states matter.
            std::vector<float> loud (16, 0.7f);
            std::vector<const float*> ptrs (HalfBandOversampler::maxChannels, loud.data());
            ours.processUp (ptrs.data(), HalfBandOversampler::maxChannels, 16);
            std::vector<float*> outs (HalfBandOversampler::maxChannels, loud.data());
            ours.processDown (outs.data(), HalfBandOversampler::maxChannels, 16);
        }
        ours.prepare (c.channels, c.maxBlock, kernel);

       #if defined(__SSE2__) || defined(_M_X64)
        // Checked only where SSE2 or x64 is defined.
        EXPECT_EQ (ours.isUsingVectorKernel(), kernel == HalfBandOversampler::Kernel::vector);
       #endif

        // Downsampled output buffers are maxBlock long and reused by every block; only the first n
        // samples of each are compared.
        std::vector<std::vector<float>> outJuce ((size_t) c.channels, std::vector<float> ((size_t) c.maxBlock));
        std::vector<std::vector<float>> outOurs = outJuce;
        int position = 0;
        int clippedTotal = 0;

        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const int n = c.blocks[b].length;
            const int active = c.blocks[b].channels;
            SCOPED_TRACE ("block " + std::to_string (b) + ", length " + std::to_string (n) + ", channels " + std::to_string (active));

            // Only the active channels get pointers, so the remaining channels are not processed
            // and must keep their state for later blocks.
            std::vector<const float*> in ((size_t) active);
            std::vector<float*> downJuce ((size_t) active), downOurs ((size_t) active);
            for (int ch = 0; ch < active; ++ch)
            {
                in[(size_t) ch] = input[(size_t) ch].data() + position;
                downJuce[(size_t) ch] = outJuce[(size_t) ch].data();
                downOurs[(size_t) ch] = outOurs[(size_t) ch].data();
            }

            auto upJuce = reference.processSamplesUp (juce::dsp::AudioBlock<const float> (in.data(), (size_t) active, (size_t) n));
            // The returned pointers must be the oversampler's own upsampled buffers, which hold 2
            // * n samples per channel.
            float* const* upOurs = ours.processUp (in.data(), active, n);

            for (int ch = 0; ch < active; ++ch)
            {
                ASSERT_EQ (upOurs[ch], ours.getUpsampledChannel (ch));
                ASSERT_TRUE (sameBits (upJuce.getChannelPointer ((size_t) ch), upOurs[ch], 2 * n)) << "upsampled, channel " << ch;

                // Both upsampled signals are clipped in place with the same limit; their bits
                // already match, so counting JUCE's clips alone is enough.
                clippedTotal += hardClip (upJuce.getChannelPointer ((size_t) ch), 2 * n, c.clip);
                hardClip (upOurs[ch], 2 * n, c.clip);
            }

            juce::dsp::AudioBlock<float> outBlock (downJuce.data(), (size_t) active, (size_t) n);
            reference.processSamplesDown (outBlock);
            ours.processDown (downOurs.data(), active, n);

            for (int ch = 0; ch < active; ++ch)
                ASSERT_TRUE (sameBits (downJuce[(size_t) ch], downOurs[(size_t) ch], n)) << "downsampled, channel " << ch;

            // The reset comes after this block's comparison, so the next block starts both sides
            // from cleared states.
            if ((int) b == c.resetAfterBlock)
            {
                reference.reset();
                ours.reset();
            }

            position += n;
        }

        // The clip must have changed the signal, or the downsampler only saw
        // what its own upsampler made.
        EXPECT_GT (clippedTotal, 0);
    }
}

// The fused pass (up, knee clip, down without leaving the registers) against
// the three separate passes, with settings that move every sample between a
// hard clip and both knees: the same samples bit for bit and the same count
// of clipped samples, with the vector kernel and with the scalar one. Asked
// for the unclipped signal too, it gives the same clipped samples, and the
// unclipped ones are those of plain up and down passes.
TEST_P (OversamplerTable, ClippedPassMatchesSeparatePasses)
{
    const auto& c = GetParam();
    const int total = totalLength (c);
    const auto input = makeInput (c.signal, c.channels, total);

    std::vector<float> drive ((size_t) total), ceiling ((size_t) total), knee ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        // Drive runs from 1 up to just under 3 over each 97 samples; for example, i = 48 gives 1 +
        // 96/97, about 1.99. The ceiling swings between 0.5 and 1.5 times the case's clip. The
        // knee shape steps through 0, 1, 2 every 40 samples.
        drive[(size_t) i] = 1.0f + 2.0f * (float) (i % 97) / 97.0f;
        ceiling[(size_t) i] = c.clip * (1.0f + 0.5f * (float) std::sin (0.01 * i));
        knee[(size_t) i] = kaveta::kneeForShape ((i / 40) % 3);
    }

    // Steady: each block's settings hold from its first sample to its last.
    auto steadyDrive = drive, steadyCeiling = ceiling, steadyKnee = knee;
    // Each block copies its first sample's drive and ceiling. It takes the knee at b * 40, which
    // is shape b % 3.
    for (size_t b = 0, at = 0; b < c.blocks.size(); at += (size_t) c.blocks[b].length, ++b)
        for (size_t i = 0; i < (size_t) c.blocks[b].length; ++i)
        {
            steadyDrive[at + i] = drive[at];
            steadyCeiling[at + i] = ceiling[at];
            steadyKnee[at + i] = knee[(size_t) b * 40];
        }

    for (auto kernel : { HalfBandOversampler::Kernel::vector, HalfBandOversampler::Kernel::scalar })
    for (bool steady : { false, true })
    {
        SCOPED_TRACE (kernel == HalfBandOversampler::Kernel::vector ? "vector kernel" : "scalar kernel");
        SCOPED_TRACE (steady ? "steady settings" : "settings moving every sample");
        const auto& drives = steady ? steadyDrive : drive;
        const auto& ceilings = steady ? steadyCeiling : ceiling;
        const auto& knees = steady ? steadyKnee : knee;

        // Four independent oversamplers, so each path filters the same input from its own state.
        HalfBandOversampler separate (c.channels, c.maxBlock, kernel), fused (c.channels, c.maxBlock, kernel);
        HalfBandOversampler plain (c.channels, c.maxBlock, kernel), withUnclipped (c.channels, c.maxBlock, kernel);
        std::vector<std::vector<float>> outSeparate ((size_t) c.channels, std::vector<float> ((size_t) c.maxBlock));
        auto outFused = outSeparate, outPlain = outSeparate, outWithUnclipped = outSeparate, outUnclipped = outSeparate;
        int position = 0, hitsSeparate = 0, hitsFused = 0, hitsWithUnclipped = 0;

        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const int n = c.blocks[b].length;
            const int active = c.blocks[b].channels;
            SCOPED_TRACE ("block " + std::to_string (b));

            std::vector<float*> ioSeparate ((size_t) active), ioFused ((size_t) active), ioPlain ((size_t) active),
                ioWithUnclipped ((size_t) active), unclipped ((size_t) active);
            for (int ch = 0; ch < active; ++ch)
            {
                const float* in = input[(size_t) ch].data() + position;
                // Every path writes its result back over its input, so each gets its own copy of
                // this block's input.
                for (auto* out : { &outSeparate, &outFused, &outPlain, &outWithUnclipped })
                    std::copy (in, in + n, (*out)[(size_t) ch].begin());
                ioSeparate[(size_t) ch] = outSeparate[(size_t) ch].data();
                ioFused[(size_t) ch] = outFused[(size_t) ch].data();
                ioPlain[(size_t) ch] = outPlain[(size_t) ch].data();
                ioWithUnclipped[(size_t) ch] = outWithUnclipped[(size_t) ch].data();
                unclipped[(size_t) ch] = outUnclipped[(size_t) ch].data();
            }

            const auto at = (size_t) position;
            // The reference path upsamples, then clips each base sample's two upsampled samples
            // with that sample's settings, summing the clip counts. It then downsamples back into
            // the same buffers.
            float* const* up = separate.processUp (ioSeparate.data(), active, n);
            for (int ch = 0; ch < active; ++ch)
                for (int i = 0; i < n; ++i)
                    hitsSeparate += kaveta::clipRun (up[ch] + 2 * i, 2, drives[at + (size_t) i], ceilings[at + (size_t) i], knees[at + (size_t) i]);
            separate.processDown (ioSeparate.data(), active, n);

            // Pointers offset to the block's first sample; the flag tells the fused pass that the
            // settings hold across the block.
            const HalfBandOversampler::ClipRamps ramps { drives.data() + at, ceilings.data() + at, knees.data() + at, steady };
            hitsFused += fused.processClipped (ioFused.data(), active, n, ramps);
            // This call also writes the downsampled unclipped signal into outUnclipped, which must
            // equal the plain path's up-then-down output.
            hitsWithUnclipped += withUnclipped.processClipped (ioWithUnclipped.data(), active, n, ramps, unclipped.data());
            plain.processUp (ioPlain.data(), active, n);
            plain.processDown (ioPlain.data(), active, n);

            for (int ch = 0; ch < active; ++ch)
            {
                ASSERT_TRUE (sameBits (outSeparate[(size_t) ch].data(), outFused[(size_t) ch].data(), n)) << "channel " << ch;
                ASSERT_TRUE (sameBits (outSeparate[(size_t) ch].data(), outWithUnclipped[(size_t) ch].data(), n)) << "channel " << ch;
                ASSERT_TRUE (sameBits (outPlain[(size_t) ch].data(), outUnclipped[(size_t) ch].data(), n)) << "unclipped, channel " << ch;
            }
            ASSERT_EQ (hitsFused, hitsSeparate);
            ASSERT_EQ (hitsWithUnclipped, hitsSeparate);

            // All four are reset together, so they stay comparable across the reset.
            if ((int) b == c.resetAfterBlock)
            {
                for (auto* oversampler : { &separate, &fused, &plain, &withUnclipped })
                    oversampler->reset();
            }

            position += n;
        }

        // At least one sample met the knee or ceiling, so the comparison covered real clipping.
        EXPECT_GT (hitsFused, 0);
    }
}

std::vector<Block> repeat (int count, Block block)
{
    return std::vector<Block> ((size_t) count, block);
}

// Case names become the test names. The cases cover 1, 2, 3 and 8 channels, single-sample and
// odd-length blocks, blocks with fewer active channels and resets at various points, including
// right after the first block. Two cases ring out to silence over long runs of full blocks. The
// whisper cases clip at 5e-8, so the clip reaches their tiny values.
INSTANTIATE_TEST_SUITE_P (Cases, OversamplerTable, ::testing::Values (
    OversamplerCase { "Mono", 1, 512, { { 512, 1 }, { 1, 1 }, { 37, 1 }, { 512, 1 }, { 200, 1 }, { 1, 1 }, { 1, 1 }, { 64, 1 } }, 3, Signal::noise, 0.4f },
    OversamplerCase { "StereoSmallBlocks", 2, 64, { { 64, 2 }, { 1, 2 }, { 63, 2 }, { 64, 2 }, { 2, 2 }, { 64, 2 }, { 1, 2 }, { 33, 2 } }, 2, Signal::noise, 0.4f },
    OversamplerCase { "StereoRingsOutToSilence", 2, 512, repeat (24, { 512, 2 }), -1, Signal::burstThenSilence, 0.5f },
    OversamplerCase { "StereoWhisper", 2, 256, { { 256, 2 }, { 1, 2 }, { 255, 2 }, { 256, 2 }, { 100, 2 } }, 1, Signal::whisper, 5.0e-8f },
    OversamplerCase { "ThreeChannels", 3, 256, { { 256, 3 }, { 1, 3 }, { 255, 3 }, { 100, 3 }, { 256, 3 }, { 7, 3 } }, 2, Signal::noise, 0.4f },
    OversamplerCase { "ThreeChannelsRingOut", 3, 300, repeat (30, { 300, 3 }), 20, Signal::burstThenSilence, 0.5f },
    OversamplerCase { "ThreeChannelsSometimesTwo", 3, 128, { { 128, 3 }, { 128, 2 }, { 1, 1 }, { 128, 3 }, { 64, 2 }, { 128, 3 } }, 3, Signal::noise, 0.4f },
    OversamplerCase { "EightChannels", 8, 128, { { 128, 8 }, { 1, 8 }, { 7, 8 }, { 128, 8 }, { 128, 8 }, { 50, 8 } }, 1, Signal::noise, 0.4f },
    OversamplerCase { "EightChannelsSometimesFewer", 8, 96, { { 96, 8 }, { 96, 5 }, { 96, 8 }, { 1, 3 }, { 96, 7 }, { 96, 8 }, { 96, 1 }, { 96, 8 } }, 4, Signal::noise, 0.4f },
    OversamplerCase { "EightChannelsWhisper", 8, 1024, { { 1024, 8 }, { 1, 8 }, { 1024, 8 } }, 0, Signal::whisper, 5.0e-8f }),
    [] (const auto& info) { return info.param.name; });

// Latency must equal JUCE's for each channel count; the size getters must return the counts given
// to the constructor.
TEST (HalfBandOversampler, ReportsJucesLatency)
{
    for (int channels : { 1, 2, 3, 8 })
    {
        const JuceOversampling reference ((size_t) channels, 1, JuceOversampling::filterHalfBandPolyphaseIIR, true, false);
        const HalfBandOversampler ours (channels, 256);

        EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples()) << channels << " channels";
        EXPECT_EQ (ours.getNumChannels(), channels);
        EXPECT_EQ (ours.getMaxBaseSamples(), 256);
    }
}
} // namespace
