#include "Report.h"

#include <cmath>

namespace render
{
namespace
{
juce::String decibels (double value)
{
    // Silence reaches here as -infinity from toDecibels, and that prints as "-inf" rather than a
    // number.
    if (! std::isfinite (value))
        return "-inf";

    // A hair below full scale would print as "-0.00".
    return juce::String (std::abs (value) < 0.005 ? 0.0 : value, 2);
}

// Two spaces, then the name padded to 13 characters, so every value column starts at the same
// place; an empty name gives a blank label for the header row.
juce::String label (const juce::String& name) { return "  " + name.paddedRight (' ', 13); }

// Input is right-aligned in 8 characters and output in 10, matching the widths of the "input" and
// "output" headers above them; with no output only the unit follows.
juce::String row (const juce::String& name, double in, std::optional<double> out, const juce::String& unit)
{
    return label (name) + decibels (in).paddedLeft (' ', 8) + (out ? decibels (*out).paddedLeft (' ', 10) : juce::String())
         + "  " + unit + "\n";
}

// JSON has no infinity or NaN, so such levels become a void var, which JUCE writes as null.
juce::var number (double value)
{
    return std::isfinite (value) ? juce::var (value) : juce::var();
}

juce::var levelsObject (const Levels& levels)
{
    // release() hands the object to the returned var, which holds it by reference count.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("sample_peak_dbfs", number (levels.samplePeakDb));
    object->setProperty ("true_peak_dbtp", number (levels.truePeakDb));
    object->setProperty ("loudness_lufs", number (levels.loudnessLufs));
    object->setProperty ("rms_dbfs", number (levels.rmsDb));
    return object.release();
}

juce::var reportObject (const FileReport& report)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("renderer", rendererVersion());
    object->setProperty ("input", report.input.getFullPathName());
    // Output is set before the failure check, so a file that failed after rendering still names
    // its output path.
    if (report.rendered)
        object->setProperty ("output", report.output.getFullPathName());

    // A failed file gets only renderer, input, optional output and error; none of the figures
    // below.
    if (report.failed())
    {
        object->setProperty ("error", report.error);
        return object.release();
    }

    object->setProperty ("channels", report.channels);
    object->setProperty ("sample_rate", report.sampleRate);
    object->setProperty ("frames", (juce::int64) report.frames);
    object->setProperty ("announced_frames", (juce::int64) report.announcedFrames);
    object->setProperty ("short_read", report.shortRead());
    object->setProperty ("non_finite_samples", (juce::int64) report.nonFiniteSamples);

    juce::Array<juce::var> warnings;
    for (const auto& warning : report.warnings)
        warnings.add (warning);
    object->setProperty ("warnings", warnings);

    // Levels exist only if the signal was measured, so the key is left out otherwise rather than
    // filled with nulls.
    if (report.measured)
        object->setProperty ("input_levels", levelsObject (report.in));

    if (report.rendered)
    {
        object->setProperty ("settings", report.settings);
        object->setProperty ("output_format", report.outputFormat);
        // A loudness target was searched for, so drive and trial count are reported, with auto
        // gain marked off.
        if (report.target)
        {
            object->setProperty ("target_lufs", report.target->targetLufs);
            object->setProperty ("drive_chosen_db", report.target->driveDb);
            object->setProperty ("target_renders", report.target->renders);
            object->setProperty ("auto_gain_turned_off", true);
        }
        object->setProperty ("latency_samples", report.latencySamples);
        if (report.measured)
            object->setProperty ("output_levels", levelsObject (report.out));
        object->setProperty ("clipped_share", report.clippedShare);
        object->setProperty ("auto_gain_db", number (report.autoGainDb));
    }

    object->setProperty ("speed_x_realtime", report.realTimeMultiple);
    return object.release();
}

/** JUCE writes every character beyond ASCII as \uXXXX (and a surrogate pair
    above U+FFFF); JSON may carry them as they are, which keeps names readable
    and lets every reader get them back. */
juce::String withPlainUnicode (const juce::String& json)
{
    juce::String result;
    result.preallocateBytes ((size_t) json.getNumBytesAsUTF8());
    const auto hexAt = [&json] (int index) -> int
    {
        const auto digits = json.substring (index, index + 4);
        // Anything short of four hex digits, including a run past the end of the string, yields -1
        // and leaves the escape untouched.
        return digits.length() == 4 && digits.containsOnly ("0123456789abcdefABCDEF") ? digits.getHexValue32() : -1;
    };

    for (int i = 0; i < json.length(); ++i)
    {
        const auto c = json[i];
        if (c != '\\')
        {
            result += juce::String::charToString (c);
            continue;
        }

        // An escape: copy it whole unless it is a \u of a character beyond ASCII.
        const int code = json[i + 1] == 'u' ? hexAt (i + 2) : -1;
        if (code >= 0x80 && (code < 0xD800 || code > 0xDFFF))
        {
            result += juce::String::charToString ((juce::juce_wchar) code);
            i += 5;
        }
        else if (code >= 0xD800 && code < 0xDC00 && json[i + 6] == '\\' && json[i + 7] == 'u' && hexAt (i + 8) >= 0xDC00
                 && hexAt (i + 8) <= 0xDFFF)
        {
            const auto full = 0x10000 + ((code - 0xD800) << 10) + (hexAt (i + 8) - 0xDC00);
            result += juce::String::charToString ((juce::juce_wchar) full);
            i += 11;
        }
        else
        {
            // Any other escape (\", \n, \\) is copied as two characters and both are skipped, so
            // the "u" after an escaped backslash is never read as a new escape.
            result += juce::String::charToString (c) + juce::String::charToString (json[i + 1]);
            i += 1;
        }
    }
    return result;
}
} // namespace

juce::String formatTextReport (const FileReport& report)
{
    auto text = report.rendered ? report.input.getFileName() + " -> " + report.output.getFullPathName() + "\n"
                                : report.input.getFullPathName() + "\n";

    if (report.failed())
        return text + "  failed: " + report.error + "\n";

    // A zero rate gives 0 s instead of dividing by zero; 96000 frames at 48000 Hz print as "2.00".
    const double seconds = report.sampleRate > 0 ? (double) report.frames / report.sampleRate : 0.0;
    // Every count other than 1 is printed as stereo; the reader admits only one or two channels.
    text << "  " << (report.channels == 1 ? "mono" : "stereo") << ", " << report.sampleRate << " Hz, "
         << juce::String (seconds, 2) << " s";
    if (report.shortRead())
        text << " (read; the header promised " << juce::String ((double) report.announcedFrames / report.sampleRate, 2) << " s)";
    text << "\n";

    if (report.nonFiniteSamples > 0)
        text << label ("non-finite") << report.nonFiniteSamples << " input samples (NaN or infinity), rendered as silence\n";

    // With no render, every output column becomes nullopt, so row() leaves it out.
    const auto out = [&report] (double value) { return report.rendered ? std::optional<double> (value) : std::nullopt; };
    if (report.measured)
        text << label ({}) << juce::String ("input").paddedLeft (' ', 8)
             << (report.rendered ? juce::String ("output").paddedLeft (' ', 10) : juce::String()) << "\n"
             << row ("sample peak", report.in.samplePeakDb, out (report.out.samplePeakDb), "dBFS")
             << row ("true peak", report.in.truePeakDb, out (report.out.truePeakDb), "dBTP")
             << row ("loudness", report.in.loudnessLufs, out (report.out.loudnessLufs), "LUFS")
             << row ("RMS", report.in.rmsDb, out (report.out.rmsDb), "dBFS");

    if (report.rendered)
    {
        if (report.target)
            text << label ("target") << juce::String (report.target->targetLufs, 1) << " LUFS: drive "
                 << juce::String (report.target->driveDb, 1) << " dB chosen (" << juce::String (report.target->reachedLufs, 2)
                 << " LUFS, " << report.target->renders << " trial renders), auto gain turned off for it\n";

        // clippedShare is a fraction: 0.0123 prints as "1.23 %".
        text << label ("clipped") << juce::String (100.0 * report.clippedShare, 2) << " % of samples\n"
             << label ("auto gain") << decibels (report.autoGainDb) << " dB at the end\n"
             << label ("latency") << report.latencySamples << " samples, compensated\n"
             << label ("settings") << report.settingsText << "\n"
             << label ("format") << report.outputFormat << "\n";
    }

    text << label ("speed") << juce::roundToInt (report.realTimeMultiple) << "x real time\n"
         << label ("renderer") << rendererVersion() << "\n";
    return text;
}

juce::String formatJsonReport (const std::vector<FileReport>& reports)
{
    juce::Array<juce::var> list;
    for (const auto& report : reports)
        list.add (reportObject (report));

    // All objects are serialised in one call, so the array keeps the input order of reports.
    return withPlainUnicode (juce::JSON::toString (juce::var (list)));
}
} // namespace render
