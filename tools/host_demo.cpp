// Loads an installed KAVETA CLIP VST3 bundle through JUCE's VST3 hosting, runs a
// few seconds of a test signal through it with the default settings and prints
// what went in and what came out.
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace
{
// Accumulates the peak and the sum of squares over every channel and sample of each block added.
struct Levels
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    long count = 0;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample (c, i);
                peak = std::max (peak, std::abs (v));
                sumSquares += (double) v * v;
                ++count;
            }
    }

    juce::String describe() const
    {
        // Converts a linear value to decibels, printing zero as -inf instead of taking log10 of 0.
        // A peak of 0.5 prints as -6.02 dBFS.
        const auto db = [] (double v) { return v > 0.0 ? juce::String (20.0 * std::log10 (v), 2) + " dBFS" : juce::String ("-inf"); };
        return "peak " + db (peak) + ", RMS " + db (count > 0 ? std::sqrt (sumSquares / (double) count) : 0.0);
    }
};

/** A drum-like test signal: a low sine with decaying hits on top, peaking near 0 dBFS. */
float testSignal (int i, double sampleRate)
{
    const double t = i / sampleRate;
    // Each hit restarts every half second and decays as exp(−30 × beat), to about 5 % after 0.1 s.
    // The two weights add up to 1.0.
    const double beat = std::fmod (t, 0.5);
    const double hit = std::exp (-beat * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * beat);
    return (float) (0.35 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t) + 0.65 * hit);
}
} // namespace

int main (int argc, char** argv)
{
    // Creates the message manager that the plug-in and runDispatchLoopUntil need, for the whole of
    // main.
    juce::ScopedJuceInitialiser_GUI juce;

    const auto bundle = argc > 1 ? juce::File (juce::String (argv[1]))
                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/KAVETA CLIP.vst3");
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int seconds = 5;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        std::cerr << "No VST3 plug-in found in " << bundle.getFullPathName() << "\n";
        return 1;
    }

    juce::String error;
    // Only the first type found in the bundle is loaded.
    auto plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "Could not load " << bundle.getFullPathName() << ": " << error << "\n";
        return 1;
    }

    // Two inputs and two outputs are set before prepareToPlay, so the plug-in prepares for stereo.
    plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    // Runs the message loop briefly so work the plug-in posted while preparing is handled before
    // its values are printed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    std::cout << "Loaded " << plugin->getName() << " by " << types[0]->manufacturerName << " " << types[0]->version
              << " from " << bundle.getFullPathName() << "\n";
    for (auto* p : plugin->getParameters())
        if (p->getParameterIndex() < 8) // the host's own bypass and program parameters follow
            std::cout << "  " << p->getName (64) << ": " << p->getCurrentValueAsText() << "\n";

    Levels in, out;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::chrono::duration<double> busy {};
    // 240000 is not a multiple of 512, so the loop runs 469 full blocks and generates 240128
    // samples.
    const int total = (int) sampleRate * seconds;

    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float v = testSignal (start + i, sampleRate);
            block.setSample (0, i, v);
            block.setSample (1, i, v * 0.9f);
        }
        // The input is measured before processBlock because the block is processed in place.
        in.add (block);

        // Only processBlock is timed, not signal generation or measurement.
        const auto began = std::chrono::steady_clock::now();
        plugin->processBlock (block, midi);
        busy += std::chrono::steady_clock::now() - began;
        out.add (block);
    }

    plugin->releaseResources();
    const double audioSeconds = (double) total / sampleRate;
    std::cout << "Processed " << seconds << " s of stereo audio at " << (int) sampleRate << " Hz in blocks of " << blockSize << "\n"
              << "  input:   " << in.describe() << "\n"
              << "  output:  " << out.describe() << "\n"
              << "  latency: " << plugin->getLatencySamples() << " samples\n"
              << "  speed:   " << juce::String (busy.count() * 1.0e9 / (double) total, 1) << " ns per stereo frame, "
              << juce::roundToInt (audioSeconds / std::max (busy.count(), 1.0e-9)) << "x real time\n";
    return 0;
}
