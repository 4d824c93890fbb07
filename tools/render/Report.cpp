#include "Report.h"

#include <cmath>

namespace render
{
namespace
{
juce::String decibels (double value)
{
    if (! std::isfinite (value))
        return "-inf";

    // A hair below full scale would print as "-0.00".
    return juce::String (std::abs (value) < 0.005 ? 0.0 : value, 2);
}

juce::String row (const juce::String& name, double in, double out, const juce::String& unit)
{
    return "  " + name.paddedRight (' ', 13) + decibels (in).paddedLeft (' ', 8) + decibels (out).paddedLeft (' ', 10)
         + "  " + unit + "\n";
}

juce::var number (double value)
{
    return std::isfinite (value) ? juce::var (value) : juce::var();
}

juce::var levelsObject (const Levels& levels)
{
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
    object->setProperty ("input", report.input.getFullPathName());
    object->setProperty ("output", report.output.getFullPathName());

    if (report.failed())
    {
        object->setProperty ("error", report.error);
        return object.release();
    }

    object->setProperty ("channels", report.channels);
    object->setProperty ("sample_rate", report.sampleRate);
    object->setProperty ("frames", (juce::int64) report.frames);
    object->setProperty ("latency_samples", report.latencySamples);
    if (report.measured)
    {
        object->setProperty ("input_levels", levelsObject (report.in));
        object->setProperty ("output_levels", levelsObject (report.out));
    }
    object->setProperty ("clipped_share", report.clippedShare);
    object->setProperty ("auto_gain_db", number (report.autoGainDb));
    object->setProperty ("speed_x_realtime", report.realTimeMultiple);
    return object.release();
}
} // namespace

juce::String formatTextReport (const FileReport& report)
{
    auto text = report.input.getFileName() + " -> " + report.output.getFullPathName() + "\n";

    if (report.failed())
        return text + "  failed: " + report.error + "\n";

    const double seconds = report.sampleRate > 0 ? (double) report.frames / report.sampleRate : 0.0;
    text << "  " << (report.channels == 1 ? "mono" : "stereo") << ", " << report.sampleRate << " Hz, "
         << juce::String (seconds, 2) << " s\n";

    if (report.measured)
        text << "  " << juce::String().paddedRight (' ', 13) << juce::String ("input").paddedLeft (' ', 8)
             << juce::String ("output").paddedLeft (' ', 10) << "\n"
             << row ("sample peak", report.in.samplePeakDb, report.out.samplePeakDb, "dBFS")
             << row ("true peak", report.in.truePeakDb, report.out.truePeakDb, "dBTP")
             << row ("loudness", report.in.loudnessLufs, report.out.loudnessLufs, "LUFS")
             << row ("RMS", report.in.rmsDb, report.out.rmsDb, "dBFS");

    text << "  clipped      " << juce::String (100.0 * report.clippedShare, 2) << " % of samples\n"
         << "  auto gain    " << decibels (report.autoGainDb) << " dB at the end\n"
         << "  latency      " << report.latencySamples << " samples, compensated\n"
         << "  speed        " << juce::roundToInt (report.realTimeMultiple) << "x real time\n";
    return text;
}

juce::String formatJsonReport (const std::vector<FileReport>& reports)
{
    juce::Array<juce::var> list;
    for (const auto& report : reports)
        list.add (reportObject (report));

    return juce::JSON::toString (juce::var (list));
}
} // namespace render
