/*
 * Wraps libsndfile for reading input audio and writing the output. Free helpers turn --bits text
 * and the output extension into an OutputFormat, and checkFormat rejects float FLAC.
 * SoundFileReader::open must succeed before its other calls. SoundFileWriter is used as create,
 * then setTags, then write per block, then close. Integer output passes through a Quantiser and is
 * shifted to libsndfile's 32-bit scale, and the first failure message is kept in `error`.
 */
#include "SoundFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace render
{
namespace
{
// Input sample rates outside these bounds are refused by SoundFileReader::open.
constexpr int lowestRate = 8000;
constexpr int highestRate = 192000;

juce::String describeErrno (int error) { return juce::String (std::strerror (error)); }
} // namespace

int OutputFormat::toSndfileFormat() const
{
    const int major = container == Container::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    // Anything not int16 or int24 maps to float; this pairs with the container as major | minor.
    const int minor = sample == Sample::int16 ? SF_FORMAT_PCM_16 : sample == Sample::int24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    return major | minor;
}

bool parseSampleFormat (const juce::String& text, OutputFormat::Sample& sample)
{
    // Trimmed and lowercased, so " 32F " is accepted as float32.
    const auto t = text.trim().toLowerCase();

    if (t == "16")
        sample = OutputFormat::Sample::int16;
    else if (t == "24")
        sample = OutputFormat::Sample::int24;
    else if (t == "32f")
        sample = OutputFormat::Sample::float32;
    else
        return false;

    return true;
}

juce::Result containerForFile (const juce::File& file, OutputFormat::Container& container)
{
    // The extension includes its dot, and lowercasing lets ".WAV" and ".Flac" through.
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav")
        container = OutputFormat::Container::wav;
    else if (extension == ".flac")
        container = OutputFormat::Container::flac;
    else if (extension.isEmpty())
        return juce::Result::fail (file.getFullPathName() + ": no file extension to choose the format by; name the output .wav or .flac");
    else
        return juce::Result::fail (file.getFullPathName() + ": cannot write \"" + extension
                                   + "\" files; name the output .wav or .flac");

    return juce::Result::ok();
}

juce::Result checkFormat (const OutputFormat& format)
{
    if (format.container == OutputFormat::Container::flac && format.sample == OutputFormat::Sample::float32)
        return juce::Result::fail ("--bits 32f: FLAC stores 16 or 24 bits; use --bits 16|24 or a .wav output");

    return juce::Result::ok();
}

//==============================================================================
juce::Result SoundFileReader::open (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (file.isDirectory())
        return juce::Result::fail (path + ": is a folder, not an audio file");

    if (! file.exists())
        return juce::Result::fail (path + ": no such file");

    // Checked before sf_open, so an unreadable file reports the system's reason instead of
    // libsndfile's generic failure.
    if (::access (path.toRawUTF8(), R_OK) != 0)
        return juce::Result::fail (path + ": cannot be read (" + describeErrno (errno) + ")");

    // Cleared so that sf_open in read mode fills in the format, channels, rate and frames of this
    // file only.
    info = {};
    handle.reset (sf_open (path.toRawUTF8(), SFM_READ, &info));

    if (handle == nullptr)
        return juce::Result::fail (path + ": not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3): "
                                   + juce::String (sf_strerror (nullptr)));

    if (info.channels < 1 || info.channels > 2)
        return juce::Result::fail (path + ": has " + juce::String (info.channels) + " channels; mono or stereo only");

    if (info.samplerate < lowestRate || info.samplerate > highestRate)
        return juce::Result::fail (path + ": sample rate " + juce::String (info.samplerate)
                                   + " Hz is outside 8000 to 192000 Hz");

    return juce::Result::ok();
}

sf_count_t SoundFileReader::getHeaderFrames() const
{
    // libsndfile logs "data : 384000 (should be 96000)" (WAV) or "SSND : ..."
    // (AIFF) when the data chunk claims more bytes than the file holds.
    char log[16384] {};
    // One byte is held back, so the zero-initialised buffer stays terminated whatever the log
    // length.
    sf_command (handle.get(), SFC_GET_LOG_INFO, log, sizeof (log) - 1);

    for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (log)))
    {
        const auto text = line.trim();
        if (! (text.startsWith ("data :") || text.startsWith ("SSND :")) || ! text.contains ("(should be "))
            continue;

        // For "data : 384000 (should be 96000)", claimed is 384000 and present is 96000; with
        // info.frames at 48000, the result is 48000 * 384000 / 96000 = 192000.
        const auto claimed = text.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        const auto present = text.fromFirstOccurrenceOf ("(should be ", false, false).getLargeIntValue();
        // present > 0 avoids dividing by zero; a log line that claims no more than is present is
        // skipped.
        if (claimed > present && present > 0)
            return (sf_count_t) std::llround ((double) info.frames * (double) claimed / (double) present);
    }

    return info.frames;
}

bool SoundFileReader::isLossy() const noexcept
{
    const int major = info.format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
}

Tags SoundFileReader::getTags() const
{
    Tags tags;
    for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id)
    {
        if (id == SF_STR_SOFTWARE)
            continue; // what wrote the input, not the output

        const char* text = sf_get_string (handle.get(), id);
        if (text != nullptr && *text != 0)
            tags.emplace_back (id, juce::String::fromUTF8 (text));
    }
    return tags;
}

sf_count_t SoundFileReader::read (float* interleaved, sf_count_t frames) noexcept
{
    const auto got = sf_readf_float (handle.get(), interleaved, frames);
    // Success is judged by sf_error, not by the count, so a short read at the end of the file
    // still returns its frames.
    return sf_error (handle.get()) != SF_ERR_NO_ERROR ? -1 : got;
}

juce::String SoundFileReader::getLastError() const
{
    return sf_strerror (handle.get());
}

//==============================================================================
juce::Result SoundFileWriter::create (const juce::File& file, const OutputFormat& format, int sampleRate, int channels,
                                      bool dither)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format.toSndfileFormat();

    // An impossible combination fails here, before any file is opened.
    if (! sf_format_check (&info))
        return juce::Result::fail ("libsndfile cannot write this format");

    // errno is cleared so that only a system error from this sf_open is reported; otherwise
    // libsndfile's message is used.
    errno = 0;
    handle.reset (sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info));

    if (handle == nullptr)
        return juce::Result::fail (errno != 0 ? describeErrno (errno) : juce::String (sf_strerror (nullptr)));

    channelCount = channels;
    // Cleared first so that a writer created again for float output keeps no quantiser from a
    // previous file.
    quantiser.reset();
    // Dither is applied only to 16-bit output; 24-bit output is quantised without it.
    if (format.sample != OutputFormat::Sample::float32)
        quantiser = std::make_unique<Quantiser> (format.sample == OutputFormat::Sample::int16 ? 16 : 24,
                                                 dither && format.sample == OutputFormat::Sample::int16);

    return juce::Result::ok();
}

void SoundFileWriter::setTags (const Tags& tags)
{
    for (const auto& [id, text] : tags)
        sf_set_string (handle.get(), id, text.toRawUTF8());
}

bool SoundFileWriter::write (const float* interleaved, sf_count_t frames)
{
    errno = 0;
    sf_count_t written = 0;

    if (quantiser == nullptr)
    {
        written = sf_writef_float (handle.get(), interleaved, frames);
    }
    else
    {
        // libsndfile takes int samples as 32-bit full scale and keeps their top bits.
        const auto count = (size_t) (frames * channelCount);
        integers.resize (count);
        quantiser->quantise (interleaved, integers.data(), count);
        // Example: 24-bit gives a shift of 8, so 0x7FFFFF becomes 0x7FFFFF00. The shift is done on
        // unsigned values, so negative samples keep their two's-complement bits.
        const int shift = 32 - quantiser->getBits();
        for (auto& v : integers)
            v = (int) ((unsigned) v << shift);
        written = sf_writef_int (handle.get(), integers.data(), frames);
    }

    // A partial write counts as failure, and the reason is stored for getLastError.
    if (written == frames)
        return true;

    error = errno != 0 ? describeErrno (errno) : juce::String (sf_strerror (handle.get()));
    return false;
}

bool SoundFileWriter::close()
{
    errno = 0;
    // release() hands the handle to sf_close directly, so the Closer never closes it a second
    // time.
    const int result = sf_close (handle.release());

    // An earlier write error is kept rather than replaced by the close failure.
    if (result != 0 && error.isEmpty())
        error = errno != 0 ? describeErrno (errno) : juce::String (sf_error_number (result));

    return result == 0;
}
} // namespace render
