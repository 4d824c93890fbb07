// kaveta_bench_peers: our LV2 bundle and three Debian peak limiters, all loaded
// through the same JUCE LV2 hosting, run over the same minute of stereo 48 kHz
// programme material. Each run processes the whole minute through every
// plug-in in turn (the order rotates from run to run); the median over the runs
// is printed as CPU time per stereo frame and as ratios.
//
//   kaveta_bench_peers [--runs N] [--seconds S] [--blocks 512,64] [--bundle-dir DIR]
//
// The peers come from bench/peers/setup-peers.sh (Debian packages).
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** A minute of a mix-like signal: kick, snare-like noise, bass, chords and a
    lead, in sections of different loudness, so that a limiter works part of
    the time hard, part of the time lightly. Peaks reach about 0 dBFS. */
juce::AudioBuffer<float> programme (double seconds)
{
    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random noise (7);
    double leadPhase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double bar = std::fmod (t, 2.0);
        const double beat = std::fmod (t, 0.5);
        const double offBeat = std::fmod (t + 0.25, 0.5);
        const double section = 0.55 + 0.45 * std::sin (twoPi * t / 23.0) * std::sin (twoPi * t / 7.3);
        const double kick = std::exp (-beat * 25.0) * std::sin (twoPi * (50.0 + 120.0 * std::exp (-beat * 40.0)) * beat);
        const double snare = std::exp (-offBeat * 35.0) * (noise.nextDouble() * 2.0 - 1.0) * (std::fmod (t, 1.0) >= 0.5 ? 1.0 : 0.3);
        const double hat = std::exp (-std::fmod (t, 0.125) * 120.0) * (noise.nextDouble() * 2.0 - 1.0);
        const double root = bar < 1.0 ? 55.0 : 73.4;
        const double bass = 0.18 * std::sin (twoPi * root * t) + 0.05 * std::sin (twoPi * 2.0 * root * t);
        const double chord = 0.04 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t));
        leadPhase += twoPi * (440.0 + 110.0 * std::floor (std::fmod (t * 4.0, 4.0))) / sampleRate;
        const double lead = 0.08 * section * std::sin (leadPhase + 0.8 * std::sin (leadPhase * 0.5));
        const double mid = section * (0.8 * kick + bass) + 0.06 * hat;
        buffer.setSample (0, i, (float) (mid + 0.5 * snare * section + chord + 0.7 * lead));
        buffer.setSample (1, i, (float) (mid + 0.4 * snare * section + 0.8 * chord + 0.9 * lead));
    }
    return buffer;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

struct Setting
{
    juce::String parameterName;
    double value;
};

struct Candidate
{
    juce::String label;
    juce::String uri;
    std::vector<Setting> settings;
    bool ours = false;
};

/** Sets a hosted parameter to a value in its own units. LV2 parameters map their
    range linearly onto 0..1 in JUCE's hosting; the text read back is printed so
    that the setting can be checked. */
juce::String setParameter (juce::AudioPluginInstance& plugin, const Setting& s, double minimum, double maximum)
{
    for (auto* p : plugin.getParameters())
    {
        if (p->getName (256) == s.parameterName)
        {
            const auto normalised = (float) juce::jlimit (0.0, 1.0, (s.value - minimum) / (maximum - minimum));
            p->setValueNotifyingHost (normalised);
            return s.parameterName + " = " + p->getText (p->getValue(), 64);
        }
    }
    std::cerr << "parameter not found: " << s.parameterName << std::endl;
    std::exit (1);
}

struct Range
{
    double minimum, maximum;
};

struct Loaded
{
    Candidate candidate;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String family;
    juce::String settingsText;
    std::map<int, std::vector<double>> nsPerFrame; // by block size
    float outPeak = 0.0f;
    double outSquares = 0.0;
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double dB (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

/** Runs the whole signal through the plug-in in blocks; returns CPU seconds. */
double runOnce (Loaded& l, const juce::AudioBuffer<float>& input, int blockSize, bool measureOutput)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const int length = input.getNumSamples();
    const double start = threadCpuSeconds();

    for (int position = 0; position + blockSize <= length; position += blockSize)
    {
        block.copyFrom (0, 0, input, 0, position, blockSize);
        block.copyFrom (1, 0, input, 1, position, blockSize);
        l.plugin->processBlock (block, midi);

        if (measureOutput)
        {
            for (int c = 0; c < 2; ++c)
            {
                l.outPeak = std::max (l.outPeak, block.getMagnitude (c, 0, blockSize));
                const auto* d = block.getReadPointer (c);
                for (int i = 0; i < blockSize; ++i)
                    l.outSquares += (double) d[i] * d[i];
            }
        }
    }
    return threadCpuSeconds() - start;
}

std::vector<int> parseBlocks (const juce::String& text)
{
    std::vector<int> blocks;
    for (auto& b : juce::StringArray::fromTokens (text, ",", ""))
        if (b.getIntValue() > 0)
            blocks.push_back (b.getIntValue());
    return blocks;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    int runs = 9;
    double seconds = 60.0;
    std::vector<int> blocks { 512, 64 };
    juce::String bundleDir = KAVETA_LV2_DIR;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--runs") runs = std::max (1, value.getIntValue());
        else if (option == "--seconds") seconds = juce::jlimit (1.0, 600.0, value.getDoubleValue());
        else if (option == "--blocks") blocks = parseBlocks (value);
        else if (option == "--bundle-dir") bundleDir = value;
        else { std::cerr << "usage: kaveta_bench_peers [--runs N] [--seconds S] [--blocks 512,64] [--bundle-dir DIR]" << std::endl; return 2; }
    }
    if (blocks.empty())
        return 2;

    // Comparable settings: each plug-in gets the same material 6 dB hotter than
    // it is written (our drive, the peers' input gain) and a ceiling of -0.3 dB,
    // so all of them work on the same overs. Ours runs otherwise at its defaults
    // (Soft knee, auto gain on); the peers at theirs (release, lookahead).
    const std::map<juce::String, std::map<juce::String, Range>> ranges {
        { "ours", { { "Drive", { 0.0, 24.0 } }, { "Ceiling", { -24.0, 0.0 } }, { "Oversampling", { 0.0, 1.0 } } } },
        { "x42", { { "Input Gain", { -10.0, 30.0 } }, { "Threshold", { -10.0, 0.0 } } } },
        { "lsp", { { "Input gain", { 0.0, 1000.0 } }, { "Threshold", { 0.003981, 1.0 } } } },
        { "swh", { { "Input gain (dB)", { -20.0, 20.0 } }, { "Limit (dB)", { -20.0, 0.0 } } } },
    };
    const juce::String ourUri = "https://tarvo.audio/plugins/kaveta-clip";
    std::vector<std::pair<Candidate, juce::String>> candidates {
        { { "KAVETA CLIP 1x", ourUri, { { "Drive", 6.0 }, { "Ceiling", -0.3 }, { "Oversampling", 0.0 } }, true }, "ours" },
        { { "KAVETA CLIP 2x", ourUri, { { "Drive", 6.0 }, { "Ceiling", -0.3 }, { "Oversampling", 1.0 } }, true }, "ours" },
        { { "x42-dpl (stereo)", "http://gareus.org/oss/lv2/dpl#stereo", { { "Input Gain", 6.0 }, { "Threshold", -0.3 } } }, "x42" },
        { { "LSP Limiter Stereo", "http://lsp-plug.in/plugins/lv2/limiter_stereo", { { "Input gain", std::pow (10.0, 6.0 / 20.0) }, { "Threshold", std::pow (10.0, -0.3 / 20.0) } } }, "lsp" },
        { { "SWH fast lookahead limiter", "http://plugin.org.uk/swh-plugins/fastLookaheadLimiter", { { "Input gain (dB)", 6.0 }, { "Limit (dB)", -0.3 } } }, "swh" },
    };

    juce::LV2PluginFormat format;
    // The system's LV2 folders (the peers) are read when the format is made;
    // our bundle's folder is added.
    format.searchPathsForPlugins (juce::FileSearchPath (bundleDir), true, false);

    const int maxBlock = *std::max_element (blocks.begin(), blocks.end());
    std::vector<Loaded> loaded;
    for (auto& [candidate, family] : candidates)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, candidate.uri);
        if (found.isEmpty())
        {
            std::cerr << "not found: " << candidate.label << " (" << candidate.uri << ")"
                      << (candidate.ours ? "; build KavetaClip_LV2" : "; run bench/peers/setup-peers.sh") << std::endl;
            return 1;
        }
        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, maxBlock, error);
        if (plugin == nullptr)
        {
            std::cerr << "cannot load " << candidate.label << ": " << error << std::endl;
            return 1;
        }
        plugin->setPlayConfigDetails (2, 2, sampleRate, maxBlock);
        Loaded l;
        l.candidate = candidate;
        l.family = family;
        l.plugin = std::move (plugin);
        loaded.push_back (std::move (l));
    }

    const auto input = programme (seconds);
    const int framesPerRun = input.getNumSamples();

    for (int blockSize : blocks)
    {
        // Each plug-in is prepared for this block size and run once untimed, so
        // that settings have settled and its code and tables are warm.
        for (auto& l : loaded)
        {
            l.plugin->releaseResources();
            l.plugin->prepareToPlay (sampleRate, blockSize);

            // JUCE's LV2 hosting makes a new instance in prepareToPlay and
            // restores only what the plug-in's state holds: settings go after it.
            juce::StringArray texts;
            for (auto& s : l.candidate.settings)
            {
                const auto r = ranges.at (l.family).at (s.parameterName);
                texts.add (setParameter (*l.plugin, s, r.minimum, r.maximum));
            }
            l.settingsText = texts.joinIntoString (", ");
            runOnce (l, input, blockSize, blockSize == blocks.front());
        }
        for (int run = 0; run < runs; ++run)
        {
            for (size_t k = 0; k < loaded.size(); ++k)
            {
                auto& l = loaded[(k + (size_t) run) % loaded.size()];
                const int frames = framesPerRun / blockSize * blockSize;
                l.nsPerFrame[blockSize].push_back (runOnce (l, input, blockSize, false) * 1.0e9 / frames);
            }
        }
    }

    float inPeak = 0.0f;
    double inSquares = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        inPeak = std::max (inPeak, input.getMagnitude (c, 0, framesPerRun));
        for (int i = 0; i < framesPerRun; ++i)
            inSquares += (double) input.getSample (c, i) * input.getSample (c, i);
    }

    std::printf ("%.0f s of stereo 48 kHz programme material, input peak %.1f dBFS, RMS %.1f dBFS; "
                 "%d runs per block size, order rotating; CPU time of the processing thread\n\n",
                 seconds, dB (inPeak), dB (std::sqrt (inSquares / (2.0 * framesPerRun))), runs);
    std::printf ("Settings (as the plug-ins report them) and output at block %d:\n", blocks.front());
    for (auto& l : loaded)
        std::printf ("  %-28s %s; out peak %.2f dBFS, RMS %.1f dBFS\n", l.candidate.label.toRawUTF8(), l.settingsText.toRawUTF8(),
                     dB (l.outPeak), dB (std::sqrt (l.outSquares / (2.0 * framesPerRun))));

    auto find = [&] (const juce::String& label) -> Loaded& {
        for (auto& l : loaded)
            if (l.candidate.label == label)
                return l;
        return loaded.front();
    };

    for (int blockSize : blocks)
    {
        const double ours1 = median (find ("KAVETA CLIP 1x").nsPerFrame[blockSize]);
        const double ours2 = median (find ("KAVETA CLIP 2x").nsPerFrame[blockSize]);
        const double x42 = median (find ("x42-dpl (stereo)").nsPerFrame[blockSize]);
        std::printf ("\nBlock %d: median ns per stereo frame (min - max), and ratios of time per frame\n", blockSize);
        std::printf ("| plug-in | ns/frame | min - max | / ours 1x | / ours 2x | / x42-dpl |\n|---|---|---|---|---|---|\n");
        for (auto& l : loaded)
        {
            const auto& v = l.nsPerFrame[blockSize];
            const double m = median (v);
            std::printf ("| %s | %.1f | %.1f - %.1f | %.2f | %.2f | %.2f |\n", l.candidate.label.toRawUTF8(), m,
                         *std::min_element (v.begin(), v.end()), *std::max_element (v.begin(), v.end()), m / ours1, m / ours2, m / x42);
        }
    }

    if (std::find (blocks.begin(), blocks.end(), 512) != blocks.end())
    {
        const double ours1 = median (find ("KAVETA CLIP 1x").nsPerFrame[512]);
        const double ours2 = median (find ("KAVETA CLIP 2x").nsPerFrame[512]);
        const double x42 = median (find ("x42-dpl (stereo)").nsPerFrame[512]);
        std::printf ("\nAt 512: ours 1x / x42-dpl = %.2f (aim <= 1.0); ours 2x / x42-dpl = %.2f (aim <= 2.2)\n", ours1 / x42, ours2 / x42);
        if (std::find (blocks.begin(), blocks.end(), 64) != blocks.end())
            std::printf ("Ours at 64 / ours at 512 through LV2: 1x %.2f, 2x %.2f (the 1.3 aim is on processBlock itself: kaveta_bench_audio)\n",
                         median (find ("KAVETA CLIP 1x").nsPerFrame[64]) / ours1,
                         median (find ("KAVETA CLIP 2x").nsPerFrame[64]) / ours2);
    }
    return 0;
}
