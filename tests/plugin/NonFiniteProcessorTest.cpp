/*
 * Feeds NaN and infinite samples into the processor and checks that the output matches, bit for
 * bit, a second processor given zeros in their place. Each case picks one of three ways through
 * the processor, plus one oversampling, shape and auto gain setting. run splits the audio into
 * blocks, and allCases builds every combination of settings.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "../support/ProcessorHarness.h"
#include "../support/Signals.h"

#include <cstring>
#include <limits>

using namespace testsupport;
using namespace testsignals;

namespace
{
// processing runs processBlock with Bypass off, bypassParameter runs it with Bypass on, and
// hostBypass calls processBlockBypassed.
enum class Path { processing, bypassParameter, hostBypass };

struct ProcessorBurstCase
{
    Path path;
    int oversampling;
    int shape;
    bool autoGain;
};

class ProcessorNonFinite : public ::testing::TestWithParam<ProcessorBurstCase> {};

// Processes the buffer in place, in views of at most 256 samples, the block size both processors
// are prepared for. The 24000 samples make 93 full blocks and a last one of 192.
void run (KavetaClipAudioProcessor& processor, juce::AudioBuffer<float>& buffer, Path path)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += 256)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, std::min (256, buffer.getNumSamples() - start));
        if (path == Path::hostBypass)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
    }
}

// Through processBlock (processing, or the Bypass parameter) and the host's
// bypass: NaN and infinite input samples come out as silence would, and the
// plug-in sends the host nothing that is not finite.
TEST_P (ProcessorNonFinite, BurstsComeOutAsSilenceWould)
{
    const auto c = GetParam();

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        auto poisoned = stereo (chord (24000, 48000.0, 0.9f), -0.8f);
        auto silenced = poisoned;
        // Channel, first sample and count of each burst: one sample, a run of 300, then a pair.
        // The reference gets zeros at exactly these places, so every other input sample is the
        // same for both processors.
        for (auto [channel, from, count] : { std::tuple { 0, 700, 1 }, std::tuple { 1, 3000, 300 }, std::tuple { 0, 9000, 2 } })
            for (int i = from; i < from + count; ++i)
            {
                poisoned.setSample (channel, i, bad);
                silenced.setSample (channel, i, 0.0f);
            }

        // Both processors get the same settings and preparation, so only the bursts differ between
        // them.
        KavetaClipAudioProcessor processor, reference;
        for (auto* p : { &processor, &reference })
        {
            setParameter (*p, "oversample", (float) c.oversampling);
            setParameter (*p, "shape", (float) c.shape);
            setParameter (*p, "auto_gain", c.autoGain ? 1.0f : 0.0f);
            setParameter (*p, "drive", 12.0f);
            setParameter (*p, "mix", 60.0f);
            setParameter (*p, "bypass", c.path == Path::bypassParameter ? 1.0f : 0.0f);
            p->prepareToPlay (48000.0, 256);
        }

        run (processor, poisoned, c.path);
        run (reference, silenced, c.path);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < poisoned.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (poisoned.getSample (ch, i))) << "channel " << ch << " sample " << i;
            // memcmp demands identical bits, which a float comparison would not, since it tells -0
            // from +0.
            EXPECT_EQ (std::memcmp (poisoned.getReadPointer (ch), silenced.getReadPointer (ch),
                                    sizeof (float) * (size_t) poisoned.getNumSamples()), 0) << "channel " << ch << ", " << bad;
        }
        EXPECT_EQ (processor.getLevel (0, 0), reference.getLevel (0, 0));
        EXPECT_EQ (processor.getLevel (1, 1), reference.getLevel (1, 1));
    }
}

// Three paths, two oversampling settings, three shapes and auto gain off or on make 36 cases.
std::vector<ProcessorBurstCase> allCases()
{
    std::vector<ProcessorBurstCase> cases;
    for (auto path : { Path::processing, Path::bypassParameter, Path::hostBypass })
        for (int oversampling : { 0, 1 })
            for (int shape : { 0, 1, 2 })
                for (bool autoGain : { false, true })
                    cases.push_back ({ path, oversampling, shape, autoGain });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (PathsQualitiesShapes, ProcessorNonFinite, ::testing::ValuesIn (allCases()),
    [] (const auto& info)
    {
        const auto& c = info.param;
        // Gives test names such as processBlock_2x_shape1_autoGain.
        const char* path = c.path == Path::processing ? "processBlock" : c.path == Path::bypassParameter ? "bypassParameter"
                                                                                                          : "processBlockBypassed";
        return std::string (path) + (c.oversampling == 0 ? "_1x" : "_2x") + "_shape" + std::to_string (c.shape)
             + (c.autoGain ? "_autoGain" : "");
    });
} // namespace
