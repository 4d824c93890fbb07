// kaveta-clip-render: runs audio files through the KAVETA CLIP processor, the
// same code the plug-in runs, and writes the results.
#include "BatchRunner.h"
#include "InterruptCleanup.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Report.h"

#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <iostream>

namespace
{
// These exit statuses are the ones the help text lists.
constexpr int exitFailedFiles = 1;
constexpr int exitUsage = 2;

const juce::String toolName = "kaveta-clip-render";

juce::String helpText()
{
    // A processor is built only so that the options help can describe its parameters.
    const KavetaClipAudioProcessor processor;
    return "Runs audio files through KAVETA CLIP, the clipper plug-in by Tarvo, without a DAW.\n\n"
           "Usage:\n"
           "  " + toolName + " IN OUT [options]\n"
           "  " + toolName + " IN... --out-dir DIR [options]\n"
           "  " + toolName + " --measure IN... [--json] [--jobs N]\n\n"
           "IN: WAV, AIFF, FLAC, Ogg Vorbis or MP3, mono or stereo, 8 to 192 kHz.\n"
           "OUT: .wav or .flac, at the input's rate and channels, as long as the input and\n"
           "time-aligned with it (the latency is compensated).\n\n"
           + render::optionsHelp (processor) +
           "\nExamples:\n"
           "  " + toolName + " mix.wav mix-loud.wav --preset Loud --ceiling -1 --report\n"
           "  " + toolName + " stems/*.flac --out-dir clipped --drive 9 --shape Hard --jobs 2\n"
           "  " + toolName + " master.wav master-14.wav --target-lufs -14 --ceiling -1\n"
           "  " + toolName + " --measure mix.wav mix-loud.wav\n\n"
           "The ceiling holds every sample, but peaks between samples can go higher: with\n"
           "ceiling -1 dB, drive 12 dB, 2x, Hard, true peaks up to +1.1 dBTP were measured.\n"
           "For a true-peak limit set the ceiling about 2 dB lower and check with --report.\n\n"
           "Exit status: 0 all rendered, 1 a file failed, 2 bad command line.";
}

void listPresets()
{
    const auto& presets = getFactoryPresets();
    std::cout << "Factory presets (--preset NAME or INDEX):\n";
    for (size_t i = 0; i < presets.size(); ++i)
        std::cout << "  " << juce::String ((int) i).paddedLeft (' ', 2) << "  " << presets[i].name.paddedRight (' ', 15)
                  << presets[i].category << "\n";

    // A processor instance gives access to the user presets and the file they are stored in.
    KavetaClipAudioProcessor processor;
    const auto names = processor.userPresets.getPresetNames();
    std::cout << "User presets (--user-preset NAME) in " << processor.userPresets.getUserPresetFile().getFullPathName() << ":\n";
    if (names.isEmpty())
        std::cout << "  none\n";
    for (const auto& name : names)
        std::cout << "  " << name << "\n";
}

/** The arguments after the program's name, decoded as UTF-8 (the locale's
    encoding here), with nothing trimmed or unquoted: a file name is taken as
    the bytes typed. */
juce::StringArray utf8Arguments (int argc, char* argv[])
{
    juce::StringArray arguments;
    // The loop starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    return arguments;
}

int run (const juce::StringArray& args)
{
    render::RenderOptions options;
    {
        // The probe processor exists only for parsing and is destroyed at the end of this block,
        // before any rendering starts. A parse error returns status 2 before anything is written.
        KavetaClipAudioProcessor probe;
        auto parsed = render::parseRenderOptions (args, probe);
        if (parsed.error.isNotEmpty())
        {
            std::cerr << toolName << ": " << parsed.error << std::endl;
            return exitUsage;
        }
        options = std::move (parsed.options);
    }

    // Help, version and preset listing return at once without touching any file. Render and
    // measure fall through to the work below.
    switch (options.command)
    {
        case render::Command::help: std::cout << helpText() << std::endl; return 0;
        case render::Command::version: std::cout << render::rendererVersion() << " (KAVETA CLIP 1.0.0 by Tarvo)" << std::endl; return 0;
        case render::Command::listPresets: listPresets(); return 0;
        case render::Command::render:
        case render::Command::measure: break;
    }

    // The output folder is made before jobs are planned, and failing to make it counts as a
    // command-line error (status 2).
    if (const auto problem = render::makeOutputFolder (options); problem.isNotEmpty())
    {
        std::cerr << toolName << ": " << problem << std::endl;
        return exitUsage;
    }

    const auto jobs = render::planJobs (options);
    // A jobs value of 0 or less means one job per CPU.
    const int jobCount = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();

    render::ProgressBar bar;
    // The progress label is the file name for a single job, otherwise a count such as "12 files".
    const auto label = jobs.size() == 1 ? jobs[0].input.getFileName() : juce::String ((int) jobs.size()) + " files";
    std::function<void (double)> showProgress;
    // When the bar is disabled, showProgress stays empty. The lambda captures bar and label by
    // reference, which holds because renderAll returns before either goes out of scope.
    if (bar.isEnabled())
        showProgress = [&] (double done) { bar.show (done, label); };

    const auto reports = render::renderAll (jobs, options.settings, options.config, jobCount, showProgress);
    // The bar is finished before any warning, error or report is printed.
    bar.finish();

    int failed = 0;
    for (const auto& report : reports)
    {
        // Warnings are printed for every report, including those of files that failed.
        for (const auto& warning : report.warnings)
            std::cerr << toolName << ": warning: " << warning << std::endl;

        if (report.failed())
        {
            ++failed;
            std::cerr << toolName << ": " << report.error << std::endl;
        }
    }

    // JSON output covers all reports, failed ones included, and replaces the text reports. The
    // text reports are printed only for files that succeeded.
    if (options.json)
        std::cout << render::formatJsonReport (reports) << std::endl;
    else if (options.report)
        for (const auto& report : reports)
            if (! report.failed())
                std::cout << render::formatTextReport (report) << std::endl;

    // The summary count is printed only when there is more than one file.
    if (failed > 0 && reports.size() > 1)
        std::cerr << toolName << ": " << failed << " of " << (int) reports.size() << " files failed" << std::endl;

    return failed > 0 ? exitFailedFiles : 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // A message thread for the processor (its parameter tree and presets work
    // as in a host); nothing here needs a display.
    juce::ScopedJuceInitialiser_GUI juce;
    // Interrupt handling is installed before run, so it is in place for the whole render.
    render::InterruptCleanup::install();

    // Every argument is decoded from UTF-8 before parsing.
    return run (utf8Arguments (argc, argv));
}
