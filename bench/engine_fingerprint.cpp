// kaveta_engine_fingerprint OUT [--finite] [--full-wet] [--oversampling I]:
// runs the clipping engine over fixed signals with fixed setting changes (every
// parameter moved mid-run, 1x, 2x and 4x, silence gaps, block sizes from 1 to
// 1024, a long block, a NaN burst) and writes every output sample and every
// meter and display reading to OUT as raw bytes.
// An optimisation that should not change results is checked with `cmp` on the
// files written by the code before and after it. A change meant to alter only
// some of the results is checked on the rest: --finite leaves out the NaN
// samples, --full-wet keeps the mix at 100 %, --oversampling runs only that
// index (0 = 1x, 1 = 2x, 2 = 4x).
#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/ClipEngine.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

namespace
{
float signalAt (int i, int variant, juce::Random& noise)
{
    const double t = i / 48000.0;
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double envelope = std::fmod (t, 0.75) < 0.6 ? 1.0 : 0.0; // gaps of silence
    const double kick = std::exp (-std::fmod (t, 0.5) * 20.0) * std::sin (twoPi * 60.0 * t);
    return (float) (envelope * (0.7 * kick + 0.3 * std::sin (twoPi * (110.0 + 50.0 * variant) * t)
                                + 0.15 * (noise.nextDouble() * 2.0 - 1.0)));
}

template <typename T>
void put (std::ofstream& out, T v) { out.write (reinterpret_cast<const char*> (&v), sizeof (T)); }

void dumpReadings (std::ofstream& out, const ClipEngine& e)
{
    for (float v : { e.inputPeakHold.load(), e.outputPeakHold.load(), e.clipAmount.load(), e.inputPeakDb.load(),
                     e.outputPeakDb.load(), e.peakDiffDb.load(), e.clipAmountShown.load(), e.autoGainDb.load(),
                     e.autoGainApplied.load(), e.getAutoGainValue(), e.getLookaheadGain() })
        put (out, v);
    put (out, e.displayWriteIndex.load());
    put (out, e.getClipCount().clipped);
    const auto r = e.readDisplayRecord (e.displayWriteIndex.load() - 1);
    for (float v : { r.inMin, r.inMax, r.outMin, r.outMax })
        put (out, v);
}

struct Options
{
    bool finite = false;
    bool fullWet = false;
    int oversampling = -1; // every index
};

void runCase (std::ofstream& out, const Options& options, int oversampling, int preparedBlock, int channels, int seed)
{
    ClipEngine engine;
    engine.settings.oversampling = oversampling;
    engine.settings.driveDb = 9.0f;
    engine.prepare (48000.0, preparedBlock, channels);

    juce::Random noise (seed), sizes (seed + 100);
    juce::AudioBuffer<float> buffer (channels, 4 * preparedBlock + 7);
    int position = 0;

    for (int block = 0; block < 600 || position < 400000; ++block)
    {
        // Settings move now and then, as automation would, with long stretches
        // between where the auto-gain window fills and nothing changes.
        const bool automated = position < 96000 || (position >= 250000 && position < 300000);
        if (automated && block % 37 == 5) engine.settings.driveDb = (float) (block % 5) * 4.5f;
        if (automated && block % 53 == 9) engine.settings.ceilingDb = -(float) (block % 7);
        if (automated && block % 41 == 3) engine.settings.shape = block % 3;
        if (automated && block % 61 == 17 && ! options.fullWet) engine.settings.mix = (float) (block % 4) / 3.0f;
        if (automated && block % 47 == 11) engine.settings.outGainDb = (float) (block % 5) - 2.0f;
        if (automated && block % 97 == 50) engine.settings.autoGain = ! engine.settings.autoGain;
        if (automated && block % 89 == 7) engine.settings.safetyKnee = (block % 2) * 0.3f;

        const int n = block % 50 == 49 ? buffer.getNumSamples() : 1 + sizes.nextInt (preparedBlock);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, signalAt (position + i, c, noise) * (c == 1 ? 0.8f : 1.0f));

        if (! options.finite && (block == 300 || position == 350000))
            buffer.setSample (0, n / 2, std::numeric_limits<float>::quiet_NaN());

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
        engine.process (view);
        position += n;

        for (int c = 0; c < channels; ++c)
            out.write (reinterpret_cast<const char*> (view.getReadPointer (c)), (std::streamsize) (n * sizeof (float)));
        dumpReadings (out, engine);
    }
}
} // namespace

int main (int argc, char* argv[])
{
    Options options;
    bool understood = argc >= 2;
    for (int i = 2; i < argc && understood; ++i)
    {
        const std::string arg (argv[i]);
        if (arg == "--finite")
            options.finite = true;
        else if (arg == "--full-wet")
            options.fullWet = true;
        else if (arg == "--oversampling" && i + 1 < argc)
            options.oversampling = std::atoi (argv[++i]);
        else
            understood = false;
    }

    if (! understood)
    {
        std::cerr << "usage: kaveta_engine_fingerprint OUT [--finite] [--full-wet] [--oversampling 0|1|2]" << std::endl;
        return 2;
    }

    std::ofstream out (argv[1], std::ios::binary);
    int seed = 1;
    for (int oversampling : { 0, 1, 2 })
        for (int block : { 1, 64, 512, 1024 })
            for (int channels : { 1, 2 })
            {
                // Each case keeps its seed whichever cases are run.
                const int caseSeed = seed++;
                if (options.oversampling < 0 || options.oversampling == oversampling)
                    runCase (out, options, oversampling, block, channels, caseSeed);
            }
    return out.good() ? 0 : 1;
}
