#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "../support/HostedBundle.h"
#include "../support/ProcessorHarness.h"

#include <cmath>
#include <random>

// The built VST3 bundle in JUCE's hosting, driven harder than any one session
// would: every sample rate the product supports, blocks of any length up to
// the announced maximum, all eight parameters automated every block, program
// changes, state restores and the host's bypass between blocks.
namespace
{
struct StressCase
{
    double sampleRate;
    int maximumBlock;
};

void PrintTo (const StressCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, blocks up to " << c.maximumBlock;
}

const char* const parameterNames[] { "Drive", "Ceiling", "Shape", "Mix", "Output", "Auto Gain", "Bypass", "Oversampling" };
enum ParameterIndex { drive, ceiling, shape, mix, output, autoGain, bypass, oversampling, parameterCount };

// The engine ramps ceiling, drive, mix and gains over 20 ms and crosses into
// and out of bypass over 10 ms: the ceiling binds once those have settled.
constexpr double settleSeconds = 0.03;
// Each case plays at least this much audio and this many blocks, unless the
// blocks are so short that it would take too long.
constexpr double caseAudioSeconds = 2.0;
constexpr int caseMinimumBlocks = 400;
constexpr int caseMaximumBlocks = 40000;

class HostStress : public ::testing::TestWithParam<StressCase>
{
protected:
    static std::unique_ptr<juce::AudioPluginInstance> load() { return testsupport::loadBundle(); }

    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        return testsupport::findParameter (instance, name);
    }
};

TEST_P (HostStress, RandomBlocksAutomationProgramsStatesAndBypassKeepOutputFiniteAndUnderTheCeiling)
{
    const auto [sampleRate, maximumBlock] = GetParam();
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    std::array<juce::AudioProcessorParameter*, parameterCount> parameters {};
    for (int p = 0; p < parameterCount; ++p)
    {
        parameters[(size_t) p] = findParameter (*instance, parameterNames[p]);
        ASSERT_NE (parameters[(size_t) p], nullptr) << parameterNames[p];
    }
    auto* hostBypass = instance->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);

    std::mt19937 random ((unsigned) (sampleRate + maximumBlock));
    const auto uniform = [&random] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };
    const auto chance = [&] (float p) { return uniform (0.0f, 1.0f) < p; };

    juce::MemoryBlock savedState;
    instance->getStateInformation (savedState);
    instance->prepareToPlay (sampleRate, maximumBlock);

    juce::AudioBuffer<float> block (2, maximumBlock);
    juce::MidiBuffer midi;
    const auto settleSamples = (juce::int64) std::ceil (settleSeconds * sampleRate);
    const auto caseSamples = (juce::int64) (caseAudioSeconds * sampleRate);

    juce::int64 played = 0, segmentLeft = 0, steadyFor = 0, checkedSamples = 0;
    int blocks = 0, nonFinite = 0, overCeiling = 0;
    float worstOver = 0.0f;
    double phase = 0.0;
    bool checking = false;
    std::array<float, parameterCount> held {};

    while ((played < caseSamples || blocks < caseMinimumBlocks) && blocks < caseMaximumBlocks)
    {
        if (segmentLeft <= 0)
        {
            // Between segments, as a host does between blocks: a program
            // change, a state saved or restored, the host's bypass.
            if (chance (0.3f))
                instance->setCurrentProgram (std::uniform_int_distribution<int> (0, instance->getNumPrograms() - 1) (random));
            if (chance (0.3f))
                instance->getStateInformation (savedState);
            if (chance (0.3f))
                instance->setStateInformation (savedState.getData(), (int) savedState.getSize());

            checking = chance (0.5f);
            hostBypass->setValueNotifyingHost (! checking && chance (0.5f) ? 1.0f : 0.0f);
            segmentLeft = (juce::int64) (sampleRate * uniform (0.04f, 0.15f));
            steadyFor = 0;

            // Held in a checked segment: mix 100 %, output 0 dB, auto gain and
            // bypass off; a ceiling and drive of its own.
            held[drive] = uniform (0.0f, 1.0f);
            held[ceiling] = (float) std::uniform_int_distribution<int> (0, 240) (random) / 240.0f;
            held[mix] = 1.0f;
            held[output] = 0.5f;
            held[autoGain] = 0.0f;
            held[bypass] = 0.0f;
        }

        // Every parameter is automated every block; in a checked segment the
        // held ones are sent again at their held values.
        for (int p = 0; p < parameterCount; ++p)
        {
            const bool isHeld = checking && p != shape && p != oversampling;
            float value = isHeld ? held[(size_t) p] : uniform (0.0f, 1.0f);
            if (p == oversampling && checking && ! chance (0.05f))
                value = parameters[(size_t) p]->getValue();
            parameters[(size_t) p]->setValueNotifyingHost (value);
        }

        const int n = std::uniform_int_distribution<int> (1, maximumBlock) (random);
        block.setSize (2, n, false, false, true);
        const float loudness = uniform (0.1f, 2.0f);
        for (int i = 0; i < n; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / sampleRate)
        {
            const float burst = chance (0.01f) ? uniform (-2.0f, 2.0f) : 0.0f;
            block.setSample (0, i, loudness * (float) std::sin (phase) + burst);
            block.setSample (1, i, loudness * (float) std::sin (1.3 * phase) - burst);
        }

        instance->processBlock (block, midi);

        // A held ceiling binds on the samples after the ramps have settled.
        const float ceilingGain = juce::Decibels::decibelsToGain (-24.0f + 24.0f * held[ceiling]) * 1.00001f;
        for (int i = 0; i < n; ++i)
        {
            const bool binds = checking && steadyFor + i >= settleSamples;
            checkedSamples += binds ? 1 : 0;
            for (int c = 0; c < 2; ++c)
            {
                const float y = block.getSample (c, i);
                if (! std::isfinite (y))
                    ++nonFinite;
                else if (binds && std::abs (y) > ceilingGain)
                {
                    ++overCeiling;
                    worstOver = std::max (worstOver, juce::Decibels::gainToDecibels (std::abs (y) / ceilingGain));
                }
            }
        }

        played += n;
        segmentLeft -= n;
        steadyFor += n;
        ++blocks;
    }

    instance->releaseResources();

    EXPECT_EQ (nonFinite, 0);
    EXPECT_EQ (overCeiling, 0) << "worst " << worstOver << " dB over the ceiling";
    if (maximumBlock > 1)
    {
        EXPECT_GT (checkedSamples, 0) << "no segment was checked";
    }
}

// Every rate at the smallest and largest block, and at a maximum in between.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, HostStress,
                          ::testing::Values (StressCase { 8000.0, 1 }, StressCase { 8000.0, 4096 }, StressCase { 8000.0, 333 },
                                             StressCase { 44100.0, 1 }, StressCase { 44100.0, 4096 }, StressCase { 44100.0, 512 },
                                             StressCase { 96000.0, 1 }, StressCase { 96000.0, 4096 }, StressCase { 96000.0, 1000 },
                                             StressCase { 192000.0, 1 }, StressCase { 192000.0, 4096 }, StressCase { 192000.0, 2048 }),
                          [] (const auto& info)
                          {
                              return "At" + std::to_string ((int) info.param.sampleRate) + "HzUpTo" + std::to_string (info.param.maximumBlock);
                          });
} // namespace
