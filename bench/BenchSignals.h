#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace benchsupport
{
constexpr double sampleRate = 48000.0;

/** A stereo second of three unrelated sines: varied input for the clipper. */
inline juce::AudioBuffer<float> music (int length)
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

/** One sample, at t seconds, of the drum-like loop the editor benchmarks play:
    a decaying 55 Hz thump every half second, a noise burst between, and a
    quiet 220 Hz tone. `noise` is drawn from once per sample. */
inline double drumLoopSample (double t, juce::Random& noise)
{
    const double beat = std::fmod (t, 0.5);
    return std::exp (-beat * 25.0) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * beat)
           + 0.3 * std::exp (-std::fmod (t + 0.25, 0.5) * 30.0) * (noise.nextDouble() * 2.0 - 1.0)
           + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t);
}

/** "per_frame": CPU time per stereo frame; "x_realtime": audio seconds per CPU second. */
inline void reportRate (benchmark::State& state, int framesPerIteration)
{
    const double frames = (double) state.iterations() * framesPerIteration;
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace benchsupport
