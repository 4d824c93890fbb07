// Cost of the signal path at 48 kHz stereo: the engine alone and the whole
// processBlock (bypass machinery, dry copy, peaks), at 1x and 2x, in blocks of
// 64 and 512. "per_frame" is the time per stereo frame; "x_realtime" how many
// times faster than real time one core runs it.
#include "BenchSignals.h"
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "dsp/ClipEngine.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
using benchsupport::sampleRate;
using benchsupport::music;
using benchsupport::reportRate;


// Blocks are taken from a second of music so the clipper sees varied input;
// the copy into the block is part of the loop and small next to the work.
void engineProcess (benchmark::State& state)
{
    const int oversampling = (int) state.range (0);
    const int blockSize = (int) state.range (1);

    ClipEngine engine;
    engine.settings.oversampling = oversampling;
    engine.settings.driveDb = 9.0f;
    engine.prepare (sampleRate, blockSize, 2);

    const auto source = music ((int) sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        engine.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        position = (position + blockSize) % ((int) sampleRate - blockSize);
    }

    reportRate (state, blockSize);
}

void processorProcessBlock (benchmark::State& state)
{
    const int oversampling = (int) state.range (0);
    const int blockSize = (int) state.range (1);

    KavetaClipAudioProcessor processor;
    auto* os = processor.apvts.getParameter ("oversample");
    os->setValueNotifyingHost (os->convertTo0to1 ((float) oversampling));
    auto* drive = processor.apvts.getParameter ("drive");
    drive->setValueNotifyingHost (drive->convertTo0to1 (9.0f));
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = music ((int) sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        position = (position + blockSize) % ((int) sampleRate - blockSize);
    }

    reportRate (state, blockSize);
}

void qualitiesAndBlocks (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "os", "block" });
    for (int os : { 0, 1 })
        for (int block : { 64, 512 })
            b->Args ({ os, block });
}
} // namespace

BENCHMARK (engineProcess)->Apply (qualitiesAndBlocks);
BENCHMARK (processorProcessBlock)->Apply (qualitiesAndBlocks);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
