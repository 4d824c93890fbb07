#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"
#include "../support/ProcessorHarness.h"
#include "../support/HostedBundle.h"
#include "../support/Signals.h"

// Loads the built VST3 bundle through JUCE's own VST3 hosting and drives it as
// a DAW would: parameters, programs, latency, audio and state.
namespace
{
using testsupport::runMessageLoop;

class HostedPlugin : public ::testing::Test
{
protected:
    static std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        return testsupport::loadBundle (sampleRate, blockSize);
    }

    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        return testsupport::findParameter (instance, name);
    }

    static void processSeconds (juce::AudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize);
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, audio.getNumSamples() - start);
            block.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, audio, c, start, n);
            processor.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                audio.copyFrom (c, start, block, c, 0, n);
        }
    }
};

TEST_F (HostedPlugin, DescribesItselfAsTheProductDoes)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KAVETA_VST3_BUNDLE);
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "KAVETA CLIP");
    EXPECT_EQ (d.manufacturerName, "Tarvo");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (HostedPlugin, ListsTheEightParametersInOrderWithTheirDefaultTexts)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const std::pair<const char*, const char*> expected[] {
        { "Drive", "6.0 dB" }, { "Ceiling", "-0.3 dB" }, { "Shape", "Soft" }, { "Mix", "100 %" },
        { "Output", "0.0 dB" }, { "Auto Gain", "On" }, { "Bypass", "Off" }, { "Oversampling", "2x" },
    };

    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), expected[i].first) << i;
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].second) << i;
    }

    // The host parses texts through the plug-in.
    auto* shape = parameters[2];
    EXPECT_EQ (shape->getValueForText ("Round"), 1.0f);
    EXPECT_EQ (shape->getNumSteps(), 3);
}

TEST_F (HostedPlugin, ReportsLatencyAndFollowsASwitchWhilePlaying)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    runMessageLoop();
    EXPECT_EQ (instance->getLatencySamples(), 19);

    auto* oversampling = findParameter (*instance, "Oversampling");
    ASSERT_NE (oversampling, nullptr);

    auto audio = testsignals::stereo (testsignals::chord (2048, 48000.0, 0.5f));
    oversampling->setValueNotifyingHost (0.0f);
    processSeconds (*instance, audio, 512);
    runMessageLoop (200);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    oversampling->setValueNotifyingHost (1.0f);
    processSeconds (*instance, audio, 512);
    runMessageLoop (200);
    EXPECT_EQ (instance->getLatencySamples(), 19);
    instance->releaseResources();
}

// The bundle's audio is the in-process processor's audio, at both qualities.
TEST_F (HostedPlugin, ProcessesLikeTheProcessorInProcess)
{
    for (float oversample : { 1.0f, 0.0f })
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        KavetaClipAudioProcessor local;

        findParameter (*instance, "Drive")->setValueNotifyingHost (local.apvts.getParameter ("drive")->convertTo0to1 (15.0f));
        findParameter (*instance, "Oversampling")->setValueNotifyingHost (oversample);
        testsupport::setParameter (local, "drive", 15.0f);
        testsupport::setParameter (local, "oversample", oversample);

        instance->prepareToPlay (48000.0, 512);
        local.prepareToPlay (48000.0, 512);

        const auto input = testsignals::chord (48000, 48000.0, 0.9f);
        auto hosted = testsignals::stereo (input, 0.5f), inProcess = testsignals::stereo (input, 0.5f);
        processSeconds (*instance, hosted, 512);
        processSeconds (local, inProcess, 512);

        // The VST3 host hands parameter changes over with the first block, so
        // compare once both have settled.
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 4800; i < 48000; ++i)
                worst = std::max (worst, std::abs (hosted.getSample (c, i) - inProcess.getSample (c, i)));

        EXPECT_LT (worst, 1.0e-5f) << "oversample " << oversample;
        EXPECT_GT (testsignals::peak (hosted), 0.1f);
        instance->releaseResources();
    }
}

TEST_F (HostedPlugin, ProgramsAndStateTravelThroughTheHost)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getNumPrograms(), 12);
    EXPECT_EQ (instance->getProgramName (0), "Init");
    EXPECT_EQ (instance->getProgramName (6), "Drum Parallel");
    EXPECT_EQ (instance->getProgramName (11), "Crush");

    // A program change and an edit while the host plays. JUCE's host keeps its
    // own copy of the values and does not take in what the plug-in reports back
    // from the audio thread, so the preset's values are read from a second
    // instance restored from the first one's state, whose values the host
    // re-reads in full.
    instance->prepareToPlay (48000.0, 512);
    instance->setCurrentProgram (6);
    auto audio = testsignals::stereo (testsignals::chord (2048, 48000.0, 0.5f));
    processSeconds (*instance, audio, 512);
    findParameter (*instance, "Output")->setValueNotifyingHost (0.75f);
    processSeconds (*instance, audio, 512);
    runMessageLoop();
    EXPECT_EQ (instance->getCurrentProgram(), 6);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance->releaseResources();

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    runMessageLoop();

    const std::pair<const char*, const char*> expected[] {
        { "Drive", "18.0 dB" }, { "Ceiling", "-1.0 dB" }, { "Shape", "Hard" }, { "Mix", "40 %" },
        { "Output", "12.0 dB" }, { "Auto Gain", "On" }, { "Bypass", "Off" }, { "Oversampling", "2x" },
    };
    for (const auto& [name, text] : expected)
        EXPECT_EQ (findParameter (*restored, name)->getCurrentValueAsText(), text) << name;
    EXPECT_EQ (restored->getCurrentProgram(), 6);
}
// A DAW's own bypass button: JUCE's client adds a bypass parameter of its own
// (the plug-in designates none) and calls the bypassed path while it is on.
TEST_F (HostedPlugin, HostBypassStaysAlignedWithTheLatencyAndCrossfades)
{
    auto bypassed = load();
    auto reference = load();
    ASSERT_NE (bypassed, nullptr);
    ASSERT_NE (reference, nullptr);

    auto* hostBypass = bypassed->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_NE (hostBypass, findParameter (*bypassed, "Drive"));
    EXPECT_EQ (bypassed->getParameters().size(), reference->getParameters().size());

    for (auto* instance : { bypassed.get(), reference.get() })
    {
        findParameter (*instance, "Drive")->setValueNotifyingHost (instance->getParameters()[0]->getValueForText ("18.0 dB"));
        instance->prepareToPlay (48000.0, 512);
    }
    runMessageLoop();
    ASSERT_EQ (bypassed->getLatencySamples(), 19);

    // Half a second played, then the host bypasses, then an impulse.
    constexpr int length = 48000;
    constexpr int impulseAt = 40000;
    auto input = testsignals::stereo (testsignals::sine (length, 1000.0, 48000.0, 0.5f));
    for (int i = 30000; i < length; ++i)
        input.setSample (0, i, i == impulseAt ? 1.0f : 0.0f);

    auto wet = input;
    processSeconds (*reference, wet, 512);

    auto out = input;
    juce::AudioBuffer<float> firstHalf (2, 24064);
    for (int c = 0; c < 2; ++c)
        firstHalf.copyFrom (c, 0, input, c, 0, firstHalf.getNumSamples());
    processSeconds (*bypassed, firstHalf, 512);
    hostBypass->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> secondHalf (2, length - firstHalf.getNumSamples());
    for (int c = 0; c < 2; ++c)
        secondHalf.copyFrom (c, 0, input, c, firstHalf.getNumSamples(), secondHalf.getNumSamples());
    processSeconds (*bypassed, secondHalf, 512);
    for (int c = 0; c < 2; ++c)
    {
        out.copyFrom (c, 0, firstHalf, c, 0, firstHalf.getNumSamples());
        out.copyFrom (c, firstHalf.getNumSamples(), secondHalf, c, 0, secondHalf.getNumSamples());
    }

    const auto dry = [&input] (int i) { return i >= 19 ? input.getSample (1, i - 19) : 0.0f; };

    // Where the switch begins, the output still is the processed signal; from
    // there it moves to the delayed input over 480 samples, never past either.
    int start = 0;
    while (start < length && std::abs (out.getSample (1, start) - wet.getSample (1, start)) < 1.0e-4f)
        ++start;
    ASSERT_GE (start, firstHalf.getNumSamples());
    ASSERT_LT (start, firstHalf.getNumSamples() + 1024);

    for (int k = 0; k < 480; ++k)
    {
        const int i = start + k;
        const float y = out.getSample (1, i), w = wet.getSample (1, i), d = dry (i);
        EXPECT_LE (std::abs (y - w), (float) (k + 1) / 480.0f * std::abs (d - w) + 1.0e-4f) << "sample " << i;
        EXPECT_GE (y, std::min (w, d) - 1.0e-4f) << "sample " << i;
        EXPECT_LE (y, std::max (w, d) + 1.0e-4f) << "sample " << i;
    }

    // Once faded, the host hears the input exactly, delayed by the latency it compensates.
    for (int i = start + 480; i < length; ++i)
        ASSERT_NEAR (out.getSample (1, i), dry (i), 1.0e-6f) << "sample " << i;
    EXPECT_FLOAT_EQ (out.getSample (0, impulseAt + 19), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, impulseAt), 0.0f);

    bypassed->releaseResources();
    reference->releaseResources();
}
} // namespace
