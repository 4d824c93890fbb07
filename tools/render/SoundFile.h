#pragma once

#include "Quantiser.h"

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <memory>
#include <utility>
#include <vector>

namespace render
{
/** How the output is stored: container from OUT's extension, sample format
    from --bits. */
struct OutputFormat
{
    enum class Container { wav, flac };
    enum class Sample { int16, int24, float32 };

    Container container = Container::wav;
    Sample sample = Sample::int24;

    int toSndfileFormat() const;
};

/** The metadata strings of a file (title, artist, ...), by libsndfile's
    SF_STR_* number. */
using Tags = std::vector<std::pair<int, juce::String>>;

/** Parses --bits: "16", "24" or "32f". */
bool parseSampleFormat (const juce::String& text, OutputFormat::Sample& sample);

/** The container for a file name, or an error naming the choices. */
juce::Result containerForFile (const juce::File& file, OutputFormat::Container& container);

/** Checks that the container can hold the sample format (FLAC has no float). */
juce::Result checkFormat (const OutputFormat& format);

/** Frames and format of an audio file, read through libsndfile. */
class SoundFileReader
{
public:
    /** Opens the file, or says in one line why it cannot be used: missing,
        a folder, unreadable, not audio, more than two channels, a rate
        outside 8 to 192 kHz. */
    juce::Result open (const juce::File& file);

    int getNumChannels() const noexcept { return info.channels; }
    int getSampleRate() const noexcept { return info.samplerate; }

    /** The frame count the file announces; decoders of compressed formats may
        deliver a few more or less, so reading goes on until the end. */
    sf_count_t getAnnouncedFrames() const noexcept { return info.frames; }

    /** The frames the file's header promises. libsndfile trims a WAV or AIFF
        whose data chunk claims more than the file holds to what is there;
        this is the length before that trimming, for warning about it. */
    sf_count_t getHeaderFrames() const;

    /** Ogg and MP3 decoders may give a little more or less than announced. */
    bool isLossy() const noexcept;

    /** Title, artist, album, ...: every string but the software that wrote the file. */
    Tags getTags() const;

    /** Reads up to `frames` interleaved frames; returns how many were read,
        0 at the end, -1 on a read error. */
    sf_count_t read (float* interleaved, sf_count_t frames) noexcept;

    juce::String getLastError() const;

private:
    struct Closer { void operator() (SNDFILE* f) const noexcept { sf_close (f); } };
    std::unique_ptr<SNDFILE, Closer> handle;
    SF_INFO info {};
};

/** Writes an audio file through libsndfile. Integer formats are quantised
    here (see Quantiser), so samples beyond full scale are clipped instead of
    wrapping around, and rounded rather than truncated. */
class SoundFileWriter
{
public:
    juce::Result create (const juce::File& file, const OutputFormat& format, int sampleRate, int channels,
                         bool dither = false);

    /** Stores the tags the format can hold (WAV and FLAC both take title,
        artist, album, date, comment and the others libsndfile knows). Call
        before the first write. */
    void setTags (const Tags& tags);

    /** False when not every frame could be written (a full disk, say). */
    bool write (const float* interleaved, sf_count_t frames);

    /** Completes the header; false when that fails. */
    bool close();

    /** Why the last write or close failed, in the system's words. */
    juce::String getLastError() const { return error; }

private:
    struct Closer { void operator() (SNDFILE* f) const noexcept { sf_close (f); } };
    std::unique_ptr<SNDFILE, Closer> handle;
    juce::String error;
    std::unique_ptr<Quantiser> quantiser; // null for float output
    std::vector<int> integers;
    int channelCount = 0;
};
} // namespace render
