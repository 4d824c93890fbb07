/*
 * Builds mono test signals as float vectors, copies them into two-channel JUCE buffers and
 * measures a buffer's peak. sine and chord compute each sample from its index divided by the
 * sample rate. stereo puts the signal in channel 0 and a scaled copy in channel 1. peak scans
 * every channel from a start index to the end.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace testsignals
{
inline std::vector<float> sine (int length, double frequency, double sampleRate, float amplitude)
{
    std::vector<float> out ((size_t) length);
    // The phase comes from i on every sample and is not accumulated, so it does not drift over
    // long signals; at 1 kHz and 48 kHz one period is 48 samples.
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return out;
}

/** A sum of three unrelated sines: music-like, never periodic within a test. */
inline std::vector<float> chord (int length, double sampleRate, float amplitude)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        out[(size_t) i] = amplitude * (float) (0.5 * std::sin (2 * M_PI * 110.0 * t)
                                               + 0.3 * std::sin (2 * M_PI * 437.0 * t + 1.0)
                                               + 0.2 * std::sin (2 * M_PI * 1733.0 * t + 2.0));
    }
    return out;
}

/** A stereo buffer with the same signal (or a scaled copy) in each channel. */
inline juce::AudioBuffer<float> stereo (const std::vector<float>& left, float rightScale = 1.0f)
{
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    for (int i = 0; i < (int) left.size(); ++i)
    {
        buffer.setSample (0, i, left[(size_t) i]);
        buffer.setSample (1, i, left[(size_t) i] * rightScale);
    }
    return buffer;
}

inline float peak (const juce::AudioBuffer<float>& buffer, int start = 0)
{
    // Starting from zero: an empty buffer, or a start at or past the end, gives 0.
    float p = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < buffer.getNumSamples(); ++i)
            p = std::max (p, std::abs (buffer.getSample (c, i)));
    return p;
}
} // namespace testsignals
