// 2x IIR oversampling, up then straight back down, at 48 kHz stereo in blocks
// of 64 and 512: JUCE's maximum-quality polyphase stage against
// kaveta::HalfBandOversampler, which produces the same samples. "per_frame"
// is the time per stereo frame (base rate).
#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include "dsp/HalfBandOversampler.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int channels = 2;

juce::AudioBuffer<float> music (int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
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
}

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
