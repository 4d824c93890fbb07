// 2x IIR oversampling, up then straight back down, at 48 kHz stereo in blocks
// of 64 and 512: JUCE's maximum-quality polyphase stage against
// kaveta::HalfBandOversampler, which produces the same samples. "per_frame"
// is the time per stereo frame (base rate).
#include "BenchSignals.h"
#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include "dsp/HalfBandOversampler.h"

#include <cmath>

namespace
{
using benchsupport::sampleRate;
using benchsupport::music;
using benchsupport::reportRate;
constexpr int channels = 2;


// The source is read in place, block after block, so no copy sits in the loop.
void juceOversampling (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Oversampling<float> oversampling (channels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampling.initProcessing ((size_t) blockSize);

    const auto source = music ((int) sampleRate);
    juce::AudioBuffer<float> output (channels, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        const float* in[] = { source.getReadPointer (0, position), source.getReadPointer (1, position) };
        oversampling.processSamplesUp (juce::dsp::AudioBlock<const float> (in, channels, (size_t) blockSize));
        juce::dsp::AudioBlock<float> out (output);
        oversampling.processSamplesDown (out);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        position = (position + blockSize) % ((int) sampleRate - blockSize);
    }

    reportRate (state, blockSize);
}

void halfBandOversampler (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    kaveta::HalfBandOversampler oversampler (channels, blockSize);

    const auto source = music ((int) sampleRate);
    juce::AudioBuffer<float> output (channels, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        const float* in[] = { source.getReadPointer (0, position), source.getReadPointer (1, position) };
        oversampler.processUp (in, channels, blockSize);
        oversampler.processDown (output.getArrayOfWritePointers(), channels, blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        position = (position + blockSize) % ((int) sampleRate - blockSize);
    }

    reportRate (state, blockSize);
}
} // namespace

BENCHMARK (juceOversampling)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (halfBandOversampler)->ArgName ("block")->Arg (64)->Arg (512);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
