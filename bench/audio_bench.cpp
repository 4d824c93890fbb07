// Cost of the signal path at 48 kHz stereo: the engine alone and the whole
// processBlock (bypass machinery, dry copy, peaks), at 1x and 2x, in blocks of
// 64 and 512; the engine also at mix 50 %, where the dry share is heard.
// "per_frame" is the time per stereo frame; "x_realtime" how many times faster
// than real time one core runs it.
#include "BenchProcessor.h"
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "dsp/ClipEngine.h"

#include <cmath>

namespace
{
using benchsupport::sampleRate;
using benchsupport::music;
using benchsupport::reportRate;


// Blocks are taken from a second of music so the clipper sees varied input;
// the copy into the block is part of the loop and small next to the work.
// Timing starts after two seconds: for the first second after prepare the auto
// gain's averaging window is still filling, which takes a slower path, and a
// session spends nearly all its time past it.
template <typename Process>
void timeBlocks (benchmark::State& state, int blockSize, Process&& process)
{
    const auto source = music ((int) sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    int position = 0;

    const auto nextBlock = [&]
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        position = (position + blockSize) % ((int) sampleRate - blockSize);
    };

    for (int i = 0; i < (int) (benchsupport::settleSeconds * sampleRate) / blockSize; ++i)
        nextBlock();

    for (auto _ : state)
        nextBlock();

    reportRate (state, blockSize);
}

void engineProcess (benchmark::State& state)
{
    const int oversampling = (int) state.range (0);
    const int blockSize = (int) state.range (1);

    ClipEngine engine;
    engine.settings.oversampling = oversampling;
    engine.settings.driveDb = 9.0f;
    engine.settings.mix = (float) state.range (2) * 0.01f;
    engine.prepare (sampleRate, blockSize, 2);

    timeBlocks (state, blockSize, [&] (juce::AudioBuffer<float>& block) { engine.process (block); });
}

void processorProcessBlock (benchmark::State& state)
{
    const int oversampling = (int) state.range (0);
    const int blockSize = (int) state.range (1);

    KavetaClipAudioProcessor processor;
    benchsupport::prepareProcessor (processor, oversampling, blockSize);

    juce::MidiBuffer midi;
    timeBlocks (state, blockSize, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
}

void qualitiesBlocksAndMixes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "os", "block", "mix" });
    for (int os : { 0, 1 })
        for (int block : { 64, 512 })
            for (int mix : { 100, 50 })
                b->Args ({ os, block, mix });
}

void qualitiesAndBlocks (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "os", "block" });
    for (int os : { 0, 1 })
        for (int block : { 64, 512 })
            b->Args ({ os, block });
}
} // namespace

BENCHMARK (engineProcess)->Apply (qualitiesBlocksAndMixes);
BENCHMARK (processorProcessBlock)->Apply (qualitiesAndBlocks);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
