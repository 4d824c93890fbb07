#pragma once

#include "dsp/ClipEngine.h"

#include <memory>

namespace testsupport
{
/** Settings that make the engine a plain clipper: mix 100 %, auto gain off,
    output 0 dB. */
inline ClipSettings clipperSettings (int shape, float driveDb, float ceilingDb, int oversampling)
{
    ClipSettings s;
    s.driveDb = driveDb;
    s.ceilingDb = ceilingDb;
    s.shape = shape;
    s.mix = 1.0f;
    s.outGainDb = 0.0f;
    s.autoGain = false;
    s.oversampling = oversampling;
    return s;
}

/** Settings in force from the first sample: prepare applies them without ramps. */
inline std::unique_ptr<ClipEngine> preparedEngine (const ClipSettings& settings, double sampleRate = 48000.0,
                                                   int blockSize = 512, int channels = 2)
{
    auto engine = std::make_unique<ClipEngine>();
    engine->settings = settings;
    engine->prepare (sampleRate, blockSize, channels);
    return engine;
}

/** Runs the buffer through the engine in consecutive blocks, as a host would. */
inline void processInBlocks (ClipEngine& engine, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        engine.process (block);
    }
}
} // namespace testsupport
