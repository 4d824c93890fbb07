// Paint cost of the editor's displays, of the whole editor and of the editor
// with the preset browser open, drawn with JUCE's software renderer into an
// image, at the design size and the largest.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

#include "BenchSignals.h"

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "ui/ClipGraph.h"
#include "raster/OutlineFill.h"
#include "ui/PluginEditor.h"

namespace
{
/** A processor with a clipped sine in its history, and its editor. A low
    sine gives the most ragged waveform outline (each 2.5 ms column catches a
    different part of the cycle), the slowest case to fill; a sine of 1 kHz
    gives a smooth outline, closer to music with its high partials. */
struct Scene
{
    KavetaClipAudioProcessor processor;
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor;

    explicit Scene (double frequency)
    {
        auto* drive = processor.apvts.getParameter (kaveta::ParamIDs::drive);
        drive->setValueNotifyingHost (drive->convertTo0to1 (12.0f));
        processor.prepareToPlay (48000.0, 480);

        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        double phase = 0.0;
        for (int b = 0; b < 300; ++b)
        {
            for (int i = 0; i < 480; ++i)
            {
                const float v = 0.7f * (float) std::sin (phase);
                block.setSample (0, i, v);
                block.setSample (1, i, v);
                phase += juce::MathConstants<double>::twoPi * frequency / 48000.0;
            }
            processor.processBlock (block, midi);
        }

        editor.reset (dynamic_cast<KavetaClipAudioProcessorEditor*> (processor.createEditor()));
        editor->getClipGraph().timerCallback();
        editor->getLevelMeter().timerCallback();
    }

    ~Scene()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
};

// Made in main, inside JUCE's lifetime: index 0 a 110 Hz sine, 1 a 1 kHz sine.
std::unique_ptr<Scene> scenes[2];

Scene& scene (const benchmark::State& state) { return *scenes[state.range (1)]; }

/** Paints the component into a software image of the editor's size at this scale. */
void paintLoop (benchmark::State& state, juce::Component& component, float scale, bool isEditor)
{
    const int w = juce::roundToInt (900.0f * scale);
    const int h = juce::roundToInt (480.0f * scale);

    if (isEditor)
        component.setSize (w, h);

    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        if (! isEditor)
            g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (w / 2, h / 2));
    }
}

void clipGraph (benchmark::State& state)
{
    paintLoop (state, scene (state).editor->getClipGraph(), (float) state.range (0) / 100.0f, false);
}

void levelMeter (benchmark::State& state)
{
    paintLoop (state, scene (state).editor->getLevelMeter(), (float) state.range (0) / 100.0f, false);
}

void wholeEditor (benchmark::State& state)
{
    paintLoop (state, *scene (state).editor, (float) state.range (0) / 100.0f, true);
}

/** The whole editor with the preset browser open over it on its first tab. */
void editorWithBrowser (benchmark::State& state)
{
    auto& editor = *scene (state).editor;
    auto& browser = editor.getPresetPanel();
    browser.openPanel();
    paintLoop (state, editor, (float) state.range (0) / 100.0f, true);
    browser.hidePanel();
}

/** The waveform panel's input envelope over 600 columns of 2.5 ms (the
    graph's plot at 1170 x 624) of the drum-like loop the editor CPU benchmark
    plays. */
juce::Path drumEnvelope()
{
    constexpr int columns = 600, perColumn = 120;
    juce::Random noise (3);
    std::vector<DisplayRecord> records (columns);
    for (int j = 0; j < columns; ++j)
    {
        float hi = -1.0f, lo = 1.0f;
        for (int i = 0; i < perColumn; ++i)
        {
            const double v = benchsupport::drumLoopSample ((double) (j * perColumn + i) / 48000.0, noise);
            hi = std::max (hi, (float) v);
            lo = std::min (lo, (float) v);
        }
        records[(size_t) j].inMax = hi;
        records[(size_t) j].inMin = lo;
    }

    return ClipGraph::envelopeOutline ({ 18.0f, 36.0f, 560.0f, 220.0f }, records.data(), columns,
                                       &DisplayRecord::inMax, &DisplayRecord::inMin);
}

/** One envelope fill at 1170 x 624: the renderer's fillPath (argument 0) or
    the outline fill the graph uses (1), same pixels. */
void envelopeFill (benchmark::State& state)
{
    const auto path = drumEnvelope();
    juce::Image image (juce::Image::ARGB, 1170, 624, true, juce::SoftwareImageType());
    kaveta::OutlineFill outlineFill;
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (1.3f));
        g.setColour (juce::Colours::orange.withAlpha ((juce::uint8) 0xbf));
        if (state.range (0) == 0)
            g.fillPath (path);
        else
            outlineFill.fill (g, path);
        benchmark::DoNotOptimize (image.getPixelAt (400, 200));
    }
}
} // namespace

BENCHMARK (envelopeFill)->Arg (0)->Arg (1)->ArgName ("ours")->Unit (benchmark::kMicrosecond);

// Arguments: the scale in percent (100 for 900 x 480, 130 for 1170 x 624) and
// the scene (0 the 110 Hz sine, 1 the 1 kHz sine). Times are per frame.
#define KAVETA_UI_BENCH(name) \
    BENCHMARK (name)->ArgsProduct ({ { 100, 130 }, { 0, 1 } })->ArgNames ({ "scale", "scene" })->Unit (benchmark::kMillisecond)

KAVETA_UI_BENCH (clipGraph);
KAVETA_UI_BENCH (levelMeter);
KAVETA_UI_BENCH (wholeEditor);
KAVETA_UI_BENCH (editorWithBrowser);

int main (int argc, char** argv)
{
    // The editors' update checks answer themselves: no request leaves the bench.
    setenv ("KAVETA_UPDATE_TEST", "1.0.0", 1);

    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    scenes[0] = std::make_unique<Scene> (110.0);
    scenes[1] = std::make_unique<Scene> (1000.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scenes[0].reset();
    scenes[1].reset();
    return 0;
}
