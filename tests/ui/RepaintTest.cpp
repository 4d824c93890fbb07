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
/** Counts the repaints a component asks for, as they reach its cached image
    (which JUCE tells of every repaint before the screen hears of it), and
    lets none through: nothing else on the screen can add to the count. */
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return false; }
    void releaseResources() override {}

    int requests = 0;
};

/** The component under test, visible, with a counter of its own. */
struct Watched
{
    explicit Watched (juce::Component& c) : component (c)
    {
        component.setVisible (true);
        component.setCachedComponentImage (counter); // owned by the component from here on
    }

    ~Watched() { component.setCachedComponentImage (nullptr); }

    int repaintsAfter (const std::function<void()>& tick)
    {
        counter->requests = 0;
        tick();
        return counter->requests;
    }

    juce::Component& component;
    RepaintCounter* counter = new RepaintCounter();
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
    FakeSource source;
    LevelMeter meter { source };
    meter.setSize (120, 272);
    Watched watched { meter };

    EXPECT_EQ (watched.repaintsAfter ([&] { meter.timerCallback(); meter.timerCallback(); }), 0) << "silence";

    source.peaks.fill (0.5f);
    EXPECT_GT (watched.repaintsAfter ([&] { meter.timerCallback(); }), 0) << "a level arrives";

    // A steady peak: the level and the hold stand still after the first tick.
    meter.timerCallback();
    EXPECT_EQ (watched.repaintsAfter ([&] { meter.timerCallback(); meter.timerCallback(); }), 0) << "steady";

    source.peaks.fill (0.25f);
    EXPECT_GT (watched.repaintsAfter ([&] { meter.timerCallback(); }), 0) << "the level falls";
}

TEST (Repaint, GraphPaintsNothingInSilenceAndAgainWhenSoundArrives)
{
    KavetaClipAudioProcessor processor;
    uitest::prepare (processor);
    ClipGraph graph { processor };
    graph.setSize (784, 272);
    Watched watched { graph };

    // The first ticks draw the picture (and any flash to its end).
    for (int i = 0; i < ClipGraph::flashLength + 2; ++i)
        graph.timerCallback();

    // Silence moves the waveform ring on, but the columns shown stay empty.
    silence (processor, 0.5);
    EXPECT_EQ (watched.repaintsAfter ([&] { graph.timerCallback(); }), 0);
    silence (processor, 0.5);
    EXPECT_EQ (watched.repaintsAfter ([&] { graph.timerCallback(); }), 0);

    uitest::driveSine (processor, 0.7f, 0.1);
    EXPECT_GT (watched.repaintsAfter ([&] { graph.timerCallback(); }), 0) << "sound arrives";

    // Bypass engaged and settled: the engine stops and the picture freezes.
    uitest::setParameter (processor, kaveta::ParamIDs::bypass, 1.0f);
    uitest::driveSine (processor, 0.7f, 0.5);
    for (int i = 0; i < ClipGraph::flashLength + 2; ++i)
        graph.timerCallback();
    uitest::driveSine (processor, 0.7f, 0.5);
    EXPECT_EQ (watched.repaintsAfter ([&] { graph.timerCallback(); }), 0) << "bypassed";

    uitest::setParameter (processor, kaveta::ParamIDs::bypass, 0.0f);
    uitest::driveSine (processor, 0.7f, 0.1);
    EXPECT_GT (watched.repaintsAfter ([&] { graph.timerCallback(); }), 0) << "bypass released";
}
