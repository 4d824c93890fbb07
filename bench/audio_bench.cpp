// Cost of the signal path at 48 kHz stereo: the engine alone and the whole
// processBlock (bypass machinery, dry copy, peaks), at 1x and 2x, in blocks of
// 64 and 512. "per_frame" is the time per stereo frame; "x_realtime" how many
// times faster than real time one core runs it.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "dsp/ClipEngine.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> music (int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const float v = (float) (0.5 * std::sin (2 * M_PI * 110.0 * t) + 0.3 * std::sin (2 * M_PI * 437.0 * t)
                                 + 0.2 * std::sin (2 * M_PI * 1733.0 * t));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v * 0.8f);
    }
    return buffer;
}

void reportRate (benchmark::State& state, int framesPerIteration)
{
    const double frames = (double) state.iterations() * framesPerIteration;
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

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
