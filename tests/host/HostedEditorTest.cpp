#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "../support/HostedBundle.h"

#include <atomic>
#include <cmath>
#include <malloc.h>
#include <thread>

// The built VST3 bundle's editor opened and closed again and again by JUCE's
// VST3 hosting, in a window on the screen, while another thread plays audio
// through the plug-in, as a DAW does when the user clicks through tracks.
namespace
{
size_t heapInUse() { return mallinfo2().uordblks; }

/** Plays a sine through the plug-in until stopped, counting blocks and any
    sample that is not finite. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& p) : processor (p), thread ([this] { run(); }) {}

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    int blocks() const { return processed.load(); }
    int nonFinite() const { return badSamples.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (running)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const float v = 0.9f * (float) std::sin (phase);
                phase += 0.0575;
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }

            processor.processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample (c, i)))
                        ++badSamples;

            ++processed;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int> processed { 0 };
    std::atomic<int> badSamples { 0 };
    std::thread thread;
};

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The hosted editor in a window of ours, shown, and closed as a host closes
    it: the editor first, then the window. */
struct EditorWindow
{
    explicit EditorWindow (juce::AudioPluginInstance& instanceToUse)
        : instance (instanceToUse), editor (instance.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        if (editor != nullptr)
            instance.editorBeingDeleted (editor.get());
        editor.reset();
        window.removeFromDesktop();
    }

    juce::AudioPluginInstance& instance;
    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

void openAndCloseEditor (juce::AudioPluginInstance& instance)
{
    EditorWindow shown (instance);
    ASSERT_NE (shown.editor, nullptr);

    // JUCE's hosting can touch a window closed within its first ~100 ms.
    runMessageLoop (250);
}

// With the editor open, JUCE's client runs the plug-in's messages on the host's
// own thread, so a program chosen from the host's preset menu arrives on the
// plug-in's message thread. The plug-in must not call the host back from
// inside that call (Ardour waits there on a lock it holds and freezes), and
// the host's controls must show every new value. A program the host chose
// itself is no change to its project: it is not told so afterwards either
// (Ardour would mark the preset it just loaded as modified).
TEST (HostedEditor, ProgramChangeReachesTheHostOnlyAfterItsCallReturns)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";

    auto instance = testsupport::loadBundle();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    auto shown = std::make_unique<EditorWindow> (*instance);
    ASSERT_NE (shown->editor, nullptr);
    runMessageLoop (300);

    const std::pair<int, juce::StringArray> programs[] {
        { 10, { "12.0 dB", "-0.3 dB", "Hard", "100 %", "0.0 dB", "On", "Off", "2x" } },
        { 3, { "0.0 dB", "-1.0 dB", "Hard", "100 %", "0.0 dB", "Off", "Off", "2x" } },
    };

    for (const auto& [program, texts] : programs)
    {
        testsupport::HostChangeNotices notices (*instance);
        instance->setCurrentProgram (program);
        EXPECT_EQ (notices.total.load(), 0) << "told inside the host's call, program " << program;

        runMessageLoop (300);
        EXPECT_EQ (notices.total.load(), 0) << "the project marked as changed, program " << program;
        EXPECT_EQ (testsupport::hostTexts (*instance).joinIntoString (" | "), texts.joinIntoString (" | ")) << program;
        EXPECT_EQ (instance->getCurrentProgram(), program);
    }

    shown.reset();
    instance->releaseResources();
}

TEST (HostedEditor, OpensAndClosesFiftyTimesWhileAudioPlays)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";

    auto instance = testsupport::loadBundle();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    instance->prepareToPlay (48000.0, 512);

    size_t heapAfterWarmUp = 0;
    {
        AudioThread audio (*instance);

        for (int round = 0; round < 50; ++round)
        {
            SCOPED_TRACE (round);
            openAndCloseEditor (*instance);
            if (round == 9)
                heapAfterWarmUp = heapInUse();
        }

        EXPECT_GT (audio.blocks(), 100);
        EXPECT_EQ (audio.nonFinite(), 0);
    }

    // Forty editors that were not freed would hold several megabytes (each
    // keeps images of the waveform and of the curve); caches filled in the
    // first rounds are not growth.
    const auto growth = (long long) heapInUse() - (long long) heapAfterWarmUp;
    EXPECT_LT (growth, 1024 * 1024) << "heap grew by " << growth << " bytes over 40 editors";

    instance->releaseResources();
}
} // namespace
