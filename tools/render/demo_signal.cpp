// kaveta-clip-demo-signal OUT.wav [SECONDS]: writes a short stereo 48 kHz
// drum-and-bass loop peaking near 0 dBFS, so the renderer has something to
// clip on a machine without audio files.
#include "SoundFile.h"

#include <cmath>
#include <iostream>

namespace
{
// One rate serves both the time axis in frame and the writer, so each second of output is 48000
// frames.
constexpr double sampleRate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** Kick on every beat, snare-like noise bursts on the off-beats, a bass line
    and a soft chord: transients well above the body, as in a mix. */
void frame (std::int64_t index, juce::Random& noise, float& left, float& right)
{
    // t is seconds from the start. beat is the time since the last kick, which falls every 0.5 s.
    // offBeat is shifted by 0.25 s, so each of its bursts starts halfway between kicks. For
    // example, t = 0.8 gives beat 0.3 and offBeat 0.05.
    const double t = (double) index / sampleRate;
    const double beat = std::fmod (t, 0.5);
    const double offBeat = std::fmod (t + 0.25, 0.5);

    // The kick is a sine whose frequency falls from 170 Hz (50 + 120) at the beat toward 50 Hz as
    // beat grows, under an exp(-25·beat) envelope.
    const double kick = std::exp (-beat * 25.0) * std::sin (twoPi * (50.0 + 120.0 * std::exp (-beat * 40.0)) * beat);
    // The snare is noise in [-1, 1) with a fast decay. It is full strength in the second half of
    // each second and 0.3 in the first half, so the off-beat at 0.75 s is loud and the one at 0.25
    // s soft.
    const double snare = std::exp (-offBeat * 35.0) * (noise.nextDouble() * 2.0 - 1.0) * (std::fmod (t, 1.0) >= 0.5 ? 1.0 : 0.3);
    // The bass switches between 55 Hz and 73.4 Hz each second over a two-second cycle.
    const double bass = 0.15 * std::sin (twoPi * (std::fmod (t, 2.0) < 1.0 ? 55.0 : 73.4) * t);
    const double chord = 0.035 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t));

    left = (float) (0.8 * kick + 0.5 * snare + bass + chord);
    right = (float) (0.8 * kick + 0.4 * snare + bass + 0.8 * chord);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: kaveta-clip-demo-signal OUT.wav [SECONDS]" << std::endl;
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The duration is clamped to 0.1–600 s, and text that is not a number reads as 0 and becomes
    // 0.1. Without the argument it is 8 s.
    const double seconds = argc > 2 ? juce::jlimit (0.1, 600.0, juce::String (argv[2]).getDoubleValue()) : 8.0;

    render::OutputFormat format;
    if (auto container = render::containerForFile (file, format.container); container.failed())
    {
        std::cerr << container.getErrorMessage() << std::endl;
        return 2;
    }

    render::SoundFileWriter writer;
    if (auto created = writer.create (file, format, (int) sampleRate, 2); created.failed())
    {
        std::cerr << file.getFullPathName() << ": " << created.getErrorMessage() << std::endl;
        return 1;
    }

    // A fixed seed, with one draw per frame in order, makes every run write the same samples.
    juce::Random noise (1);
    // The frame count truncates: 8 s gives 384000 frames.
    const auto total = (std::int64_t) (seconds * sampleRate);
    // One interleaved buffer of 4096 frames is reused. The last block fills and writes only its
    // first n frames.
    std::vector<float> block (2 * 4096);

    for (std::int64_t start = 0; start < total; start += 4096)
    {
        const auto n = std::min<std::int64_t> (4096, total - start);
        for (std::int64_t i = 0; i < n; ++i)
            frame (start + i, noise, block[(size_t) (2 * i)], block[(size_t) (2 * i + 1)]);

        if (! writer.write (block.data(), n))
        {
            std::cerr << file.getFullPathName() << ": " << writer.getLastError() << std::endl;
            return 1;
        }
    }

    // Closing can fail as well, so its error is reported like a write error.
    if (! writer.close())
    {
        std::cerr << file.getFullPathName() << ": " << writer.getLastError() << std::endl;
        return 1;
    }

    std::cout << "Wrote " << file.getFullPathName() << " (" << seconds << " s, stereo, 48 kHz)" << std::endl;
    return 0;
}
