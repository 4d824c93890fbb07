// kaveta_bench_editor_cpu [SECONDS] [WIDTH]: an open editor WIDTH pixels wide
// (default 1170, so 1170 x 624; 900 gives the editor's own 900 x 480) on the
// screen with its real timers, while an audio thread calls processBlock at the
// pace of 48 kHz / 512. For each case the message thread's CPU time over
// SECONDS (default 10) is printed as a share of one core, with the number of
// times the editor, and the parts of it over the graph and over the meter,
// were painted:
//   music    - a drum-like signal clipped at the default settings;
//   silence  - zeros, after the meters have fallen;
//   bypass   - the same music with bypass engaged: the graph's picture
//              freezes, the meter keeps following the input.
// The editor sits in an opaque window of its own, as the VST3 and LV2 wrappers
// put it, and the message loop waits for events as a host's does (JUCE's
// runDispatchLoopUntil would wake every millisecond to poll).
// Needs a display (DISPLAY, or Xvfb).
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchSignals.h"

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace juce
{
// The Linux message loop's own step: waits for the next event or message and
// dispatches it (juce_events; not in a public header).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

/** Laid over the whole editor, transparent: every repaint of any part of the
    editor paints it too, so it counts the paints. */
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

/** Calls processBlock every 512 samples' worth of time, as an audio device would. */
struct AudioThread
{
    explicit AudioThread (KavetaClipAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        juce::Random noise (3);
        std::int64_t position = 0;
        auto next = std::chrono::steady_clock::now();

        while (running)
        {
            for (int i = 0; i < 512; ++i, ++position)
            {
                const double v = benchsupport::drumLoopSample ((double) position / 48000.0, noise);
                const float s = silent ? 0.0f : (float) v;
                block.setSample (0, i, s);
                block.setSample (1, i, 0.9f * s);
            }
            processor.processBlock (block, midi);
            next += std::chrono::microseconds (10667);
            std::this_thread::sleep_until (next);
        }
    }

    KavetaClipAudioProcessor& processor;
    std::atomic<bool> running { true }, silent { false };
    std::thread thread;
};

/** The window the editor lives in: opaque, as the plug-in wrappers make it. */
struct HostWindow : juce::Component
{
    explicit HostWindow (juce::Component& editor)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

/** Runs the message loop for the given time, waiting for events in between. */
void runMessageLoop (double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

struct Counters
{
    PaintCounter whole, graph, meter;
};

void measure (const char* name, Counters& counters, double seconds)
{
    for (auto* c : { &counters.whole, &counters.graph, &counters.meter })
        c->paints = 0;
    const double cpuStart = threadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    runMessageLoop (seconds);
    const double cpu = threadCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    std::printf ("| %s | %.2f %% | %d | %d | %d |\n", name, 100.0 * cpu / wall, counters.whole.paints,
                 counters.graph.paints, counters.meter.paints);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char* argv[])
{
    setenv ("KAVETA_UPDATE_TEST", "1.0.0", 1); // no request leaves the benchmark
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 10.0;
    const int width = argc > 2 ? juce::jlimit (450, 2700, std::atoi (argv[2])) : 1170;

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "kaveta_bench_editor_cpu needs a display\n");
        return 1;
    }

    KavetaClipAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor (dynamic_cast<KavetaClipAudioProcessorEditor*> (processor.createEditor()));
    editor->setSize (width, juce::roundToInt (width * 480.0 / 900.0));
    HostWindow window (*editor);
    window.addToDesktop (0);
    window.setVisible (true);
    runMessageLoop (0.5); // laid out at its size

    // Counters over the whole editor, the graph and the meter (painted when
    // anything under them is).
    Counters counters;
    auto& graph = editor->getClipGraph();
    auto& meter = editor->getLevelMeter();
    const std::pair<PaintCounter*, juce::Rectangle<int>> areas[] {
        { &counters.whole, editor->getLocalBounds() },
        { &counters.graph, editor->getLocalArea (&graph, graph.getLocalBounds()) },
        { &counters.meter, editor->getLocalArea (&meter, meter.getLocalBounds()) },
    };
    for (auto& [counter, area] : areas)
    {
        editor->addAndMakeVisible (counter);
        counter->setBounds (area);
        counter->setAlwaysOnTop (true);
    }

    auto* bypass = processor.apvts.getParameter (kaveta::ParamIDs::bypass);

    {
        AudioThread audio (processor);
        runMessageLoop (2.0); // opened, laid out, flashes over

        std::printf ("Message thread over %.0f s, editor at %d x %d:\n\n| case | CPU of one core | paints | of them over the graph | over the meter |\n|---|---|---|---|---|\n",
                     seconds, editor->getWidth(), editor->getHeight());
        measure ("music", counters, seconds);

        audio.silent = true;
        runMessageLoop (8.0); // meters and holds fall, history empties
        measure ("silence", counters, seconds);

        audio.silent = false;
        bypass->setValueNotifyingHost (1.0f);
        runMessageLoop (3.0); // crossfade and the flash over
        measure ("bypass (the meter follows the input)", counters, seconds);
        bypass->setValueNotifyingHost (0.0f);
    }

    for (auto* c : { &counters.whole, &counters.graph, &counters.meter })
        editor->removeChildComponent (c);
    window.removeFromDesktop();
    window.removeChildComponent (editor.get());
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    return 0;
}
