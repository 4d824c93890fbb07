#include <gtest/gtest.h>

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "../support/ProcessorHarness.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <thread>

// The processor as a busy session uses it: an audio thread that never stops,
// a user on the message thread, and a host that changes programs and saves and
// restores the state from a thread of its own. Run under ThreadSanitizer by
// scripts/tsan.sh; in every build it checks that nothing crashes or deadlocks
// and that the parameters end where one of the operations put them.
namespace
{
using namespace std::chrono_literals;

// The user's side ends after this many operations and editors, and at the
// latest after the time limit (sanitizer builds are several times slower).
constexpr int userOperationCount = 300;
constexpr int editorOpenings = 5;
constexpr auto timeLimit = 120s; // ThreadSanitizer: some 30 s here on two cores
constexpr float outputGains[] { -3.0f, 0.0f, 4.5f };

/** Every plain value an operation of this test can give each parameter: the
    defaults, the factory presets and the output gains the "user" sets. */
std::map<juce::String, std::set<float>> reachableValues (KavetaClipAudioProcessor& processor)
{
    std::map<juce::String, std::set<float>> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()].insert (ranged->convertFrom0to1 (ranged->getDefaultValue()));

    for (const auto& preset : getFactoryPresets())
    {
        values[kaveta::ParamIDs::drive].insert (preset.drive);
        values[kaveta::ParamIDs::ceiling].insert (preset.ceiling);
        values[kaveta::ParamIDs::shape].insert ((float) preset.shape);
        values[kaveta::ParamIDs::mix].insert (preset.mix);
        values[kaveta::ParamIDs::autoGain].insert (preset.autoGain ? 1.0f : 0.0f);
    }

    for (float gain : outputGains)
        values[kaveta::ParamIDs::outGain].insert (gain);

    return values;
}

float plainValue (KavetaClipAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.apvts.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

bool isReachable (const std::set<float>& values, float value)
{
    for (float v : values)
        if (std::abs (v - value) < 1.0e-3f)
            return true;
    return false;
}

class ConcurrentUse : public ::testing::Test
{
protected:
    juce::TemporaryFile presetFile { "UserPresets.xml" };
};

TEST_F (ConcurrentUse, AudioUserAndHostThreadsTogetherLeaveAReachableConsistentState)
{
    KavetaClipAudioProcessor processor (presetFile.getFile());
    processor.prepareToPlay (48000.0, 512);
    const auto reachable = reachableValues (processor);

    std::atomic<bool> stop { false };
    std::atomic<int> nonFiniteBlocks { 0 }, audioBlocks { 0 }, hostCalls { 0 };

    // The audio thread: blocks of 1 to 512 samples of a loud sine, without pause.
    std::thread audio ([&]
    {
        std::mt19937 random (1);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (! stop.load())
        {
            const int n = std::uniform_int_distribution<int> (1, 512) (random);
            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i, phase += 0.06)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 1.4f * (float) std::sin (phase));

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                    {
                        ++nonFiniteBlocks;
                        c = 2;
                        break;
                    }
            ++audioBlocks;
        }
    });

    // The host's own thread: program changes, and its saves and restores.
    std::thread host ([&]
    {
        std::mt19937 random (2);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        while (! stop.load())
        {
            switch (std::uniform_int_distribution<int> (0, 2) (random))
            {
                case 0: processor.setCurrentProgram (std::uniform_int_distribution<int> (0, processor.getNumPrograms() - 1) (random)); break;
                case 1: processor.getStateInformation (saved); break;
                default: processor.setStateInformation (saved.getData(), (int) saved.getSize()); break;
            }
            ++hostCalls;
            std::this_thread::sleep_for (1ms);
        }
    });

    // The user on the message thread.
    std::mt19937 random (3);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::MemoryBlock userSaved;
    processor.getStateInformation (userSaved);
    const auto userPresetNames = juce::StringArray { "One", "Two", "Three" };
    int userOperations = 0, editorsOpened = 0;

    const auto end = std::chrono::steady_clock::now() + timeLimit;
    while ((userOperations < userOperationCount || editorsOpened < editorOpenings) && std::chrono::steady_clock::now() < end)
    {
        const auto pick = [&random] (int count) { return std::uniform_int_distribution<int> (0, count - 1) (random); };

        switch (pick (11))
        {
            case 0: processor.setCurrentProgram (pick (processor.getNumPrograms())); break;
            case 1:
            {
                const auto name = userPresetNames[pick (3)];
                if (processor.userPresets.saveCurrentAs (name))
                    processor.setPresetRef ({ -1, name });
                break;
            }
            case 2: processor.loadUserPreset (userPresetNames[pick (3)]); break;
            case 3: processor.toggleABWithUndo(); break;
            case 4: processor.copyABToOther(); break;
            case 5: processor.undo(); break;
            case 6: processor.redo(); break;
            case 7: processor.getStateInformation (userSaved); break;
            case 8: processor.setStateInformation (userSaved.getData(), (int) userSaved.getSize()); break;
            case 9: testsupport::setParameter (processor, kaveta::ParamIDs::outGain, outputGains[pick (3)]); break;
            default:
                // The editor opens and closes while the others go on; open, it
                // follows every change above.
                if (editor == nullptr)
                {
                    editor.reset (processor.createEditorIfNeeded());
                    editor->addToDesktop (0);
                    editor->setVisible (true);
                    ++editorsOpened;
                }
                else
                {
                    editor.reset();
                }
                break;
        }

        ++userOperations;
        testsupport::runMessageLoop (std::uniform_int_distribution<int> (0, 10) (random));
    }

    editor.reset();

    stop.store (true);
    audio.join();
    host.join();
    testsupport::runMessageLoop (200);

    EXPECT_GT (audioBlocks.load(), 100);
    EXPECT_GT (hostCalls.load(), 100);
    EXPECT_GE (userOperations, userOperationCount);
    EXPECT_GE (editorsOpened, editorOpenings);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);

    // Each parameter holds a value one of the operations gave it, and the tree
    // the host saves says the same as the parameters.
    for (const auto& id : kaveta::allParameterIDs())
        EXPECT_TRUE (isReachable (reachable.at (id), plainValue (processor, id))) << id << " = " << plainValue (processor, id);

    juce::MemoryBlock finalState;
    processor.getStateInformation (finalState);
    KavetaClipAudioProcessor restored (presetFile.getFile());
    restored.setStateInformation (finalState.getData(), (int) finalState.getSize());
    for (const auto& id : kaveta::allParameterIDs())
        EXPECT_NEAR (plainValue (restored, id), plainValue (processor, id), 1.0e-4f) << id;
    EXPECT_TRUE (juce::isPositiveAndBelow (processor.getCurrentProgram(), processor.getNumPrograms()));

    // And it still obeys: a program chosen now is what it holds.
    processor.setCurrentProgram (11);
    const auto& crush = getFactoryPresets()[11];
    EXPECT_FLOAT_EQ (plainValue (processor, kaveta::ParamIDs::drive), crush.drive);
    EXPECT_FLOAT_EQ (plainValue (processor, kaveta::ParamIDs::ceiling), crush.ceiling);
    EXPECT_EQ (processor.getCurrentProgram(), 11);
}
} // namespace
