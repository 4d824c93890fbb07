// Paint cost of the editor's displays and of the whole editor, drawn with
// JUCE's software renderer into an image, at the design size and the largest.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"

namespace
{
/** A processor with a clipped sine in its history, and its editor. */
struct Scene
{
    KavetaClipAudioProcessor processor;
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor;

    Scene()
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
                phase += juce::MathConstants<double>::twoPi * 110.0 / 48000.0;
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

// Made in main, inside JUCE's lifetime.
std::unique_ptr<Scene> currentScene;

Scene& scene() { return *currentScene; }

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

    state.counters["ms/frame"] = benchmark::Counter ((double) state.iterations() * 1.0e-3,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void clipGraph (benchmark::State& state)
{
    paintLoop (state, scene().editor->getClipGraph(), (float) state.range (0) / 100.0f, false);
}

void levelMeter (benchmark::State& state)
{
    paintLoop (state, scene().editor->getLevelMeter(), (float) state.range (0) / 100.0f, false);
}

void wholeEditor (benchmark::State& state)
{
    paintLoop (state, *scene().editor, (float) state.range (0) / 100.0f, true);
}
} // namespace

// The argument is the scale in percent: 100 for 900 x 480, 130 for 1170 x 624.
BENCHMARK (clipGraph)->Arg (100)->Arg (130)->Unit (benchmark::kMillisecond);
BENCHMARK (levelMeter)->Arg (100)->Arg (130)->Unit (benchmark::kMillisecond);
BENCHMARK (wholeEditor)->Arg (100)->Arg (130)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    currentScene = std::make_unique<Scene>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentScene.reset();
    return 0;
}
