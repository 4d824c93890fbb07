// The graph and the meter ask for a repaint only when what they draw changed:
// an editor left open in silence, or with its picture frozen, draws nothing.
#include "UiTestSupport.h"

#include "params/Parameters.h"

#include "ui/ClipGraph.h"
#include "ui/LevelMeter.h"

#include <array>
#include <functional>

namespace
{
/** A window on the screen around the component under test; any repaint of
    the child paints the window beneath it first, so this counts paints. */
struct CountingWindow : juce::Component
{
    explicit CountingWindow (juce::Component& child)
    {
        setOpaque (true);
        addAndMakeVisible (child);
        setSize (child.getWidth(), child.getHeight());
        addToDesktop (0);
        setVisible (true);
        settle();
    }

    ~CountingWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        ++paints;
    }

    /** Lets pending paints happen, then starts counting afresh. */
    void settle()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        paints = 0;
    }

    int paintsAfter (std::function<void()> tick)
    {
        paints = 0;
        tick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        return paints;
    }

    int paints = 0;
};

struct FakeSource : MeterSource
{
    std::array<float, 4> peaks {};
    float getLevel (std::uint8_t meter, std::int32_t channel) const override
    {
        return peaks[(size_t) (2 * meter + juce::jlimit (0, 1, (int) channel))];
    }
};

void silence (KavetaClipAudioProcessor& processor, double seconds)
{
    uitest::driveSine (processor, 0.0f, seconds);
}
} // namespace

TEST (Repaint, MeterPaintsOnlyWhileItsReadingsMove)
{
    if (! uitest::hasDisplay())
        GTEST_SKIP() << "needs a display";

    FakeSource source;
    LevelMeter meter { source };
    meter.setSize (120, 272);
    CountingWindow window { meter };

    EXPECT_EQ (window.paintsAfter ([&] { meter.timerCallback(); meter.timerCallback(); }), 0) << "silence";

    source.peaks.fill (0.5f);
    EXPECT_GT (window.paintsAfter ([&] { meter.timerCallback(); }), 0) << "a level arrives";

    // A steady peak: the level and the hold stand still after the first tick.
    meter.timerCallback();
    window.settle();
    EXPECT_EQ (window.paintsAfter ([&] { meter.timerCallback(); meter.timerCallback(); }), 0) << "steady";

    source.peaks.fill (0.25f);
    EXPECT_GT (window.paintsAfter ([&] { meter.timerCallback(); }), 0) << "the level falls";
}

TEST (Repaint, GraphPaintsNothingInSilenceAndAgainWhenSoundArrives)
{
    if (! uitest::hasDisplay())
        GTEST_SKIP() << "needs a display";

    KavetaClipAudioProcessor processor;
    uitest::prepare (processor);
    ClipGraph graph { processor };
    graph.setSize (784, 272);
    CountingWindow window { graph };

    // The first ticks draw the picture (and any flash to its end).
    for (int i = 0; i < ClipGraph::flashLength + 2; ++i)
        graph.timerCallback();
    window.settle();

    // Silence moves the waveform ring on, but the columns shown stay empty.
    silence (processor, 0.5);
    EXPECT_EQ (window.paintsAfter ([&] { graph.timerCallback(); }), 0);
    silence (processor, 0.5);
    EXPECT_EQ (window.paintsAfter ([&] { graph.timerCallback(); }), 0);

    uitest::driveSine (processor, 0.7f, 0.1);
    EXPECT_GT (window.paintsAfter ([&] { graph.timerCallback(); }), 0) << "sound arrives";

    // Bypass engaged and settled: the engine stops and the picture freezes.
    uitest::setParameter (processor, kaveta::ParamIDs::bypass, 1.0f);
    uitest::driveSine (processor, 0.7f, 0.5);
    for (int i = 0; i < ClipGraph::flashLength + 2; ++i)
        graph.timerCallback();
    window.settle();
    uitest::driveSine (processor, 0.7f, 0.5);
    EXPECT_EQ (window.paintsAfter ([&] { graph.timerCallback(); }), 0) << "bypassed";

    uitest::setParameter (processor, kaveta::ParamIDs::bypass, 0.0f);
    uitest::driveSine (processor, 0.7f, 0.1);
    EXPECT_GT (window.paintsAfter ([&] { graph.timerCallback(); }), 0) << "bypass released";
}
