#pragma once

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

namespace testaudio
{
/** Interleaved frames with their layout, as libsndfile reads and writes them. */
struct Audio
{
    int sampleRate = 48000;
    int channels = 2;
    std::vector<float> samples;
    int format = 0; // libsndfile's format of a file read

    std::int64_t frames() const { return channels > 0 ? (std::int64_t) samples.size() / channels : 0; }
    float at (std::int64_t frame, int channel) const { return samples[(size_t) (frame * channels + channel)]; }
};

/** Writes the audio in the given libsndfile format; false if libsndfile refuses. */
inline bool write (const juce::File& file, const Audio& audio, int format)
{
    SF_INFO info {};
    info.samplerate = audio.sampleRate;
    info.channels = audio.channels;
    info.format = format;

    SNDFILE* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
        return false;

    const bool complete = sf_writef_float (handle, audio.samples.data(), audio.frames()) == audio.frames();
    return sf_close (handle) == 0 && complete;
}

/** Reads the whole file; an empty Audio (0 channels) when it cannot be read. */
inline Audio read (const juce::File& file)
{
    SF_INFO info {};
    SNDFILE* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return { 0, 0, {}, 0 };

    Audio audio { info.samplerate, info.channels, {}, info.format };
    std::vector<float> block ((size_t) (4096 * info.channels));
    for (sf_count_t got; (got = sf_readf_float (handle, block.data(), 4096)) > 0;)
        audio.samples.insert (audio.samples.end(), block.begin(), block.begin() + got * info.channels);

    sf_close (handle);
    return audio;
}

/** Each channel gets `generator (frame, channel)`. */
template <typename Generator>
Audio generate (int sampleRate, int channels, double seconds, Generator generator)
{
    Audio audio { sampleRate, channels, {} };
    const auto frames = (std::int64_t) std::llround (seconds * sampleRate);
    audio.samples.resize ((size_t) (frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.samples[(size_t) (i * channels + c)] = generator (i, c);
    return audio;
}

/** Three unrelated sines at the given peak-ish amplitude, the right channel a little lower. */
inline Audio chord (int sampleRate, int channels, double seconds, float amplitude)
{
    return generate (sampleRate, channels, seconds, [=] (std::int64_t i, int c)
    {
        const double t = (double) i / sampleRate, twoPi = juce::MathConstants<double>::twoPi;
        const double v = 0.5 * std::sin (twoPi * 110.0 * t) + 0.3 * std::sin (twoPi * 437.0 * t + 1.0)
                       + 0.2 * std::sin (twoPi * 1733.0 * t + 2.0);
        return (float) (amplitude * v * (c == 0 ? 1.0 : 0.8));
    });
}

inline float peak (const Audio& audio)
{
    float p = 0.0f;
    for (float v : audio.samples)
        p = std::max (p, std::abs (v));
    return p;
}
} // namespace testaudio
