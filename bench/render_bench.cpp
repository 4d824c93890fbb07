// Speed of kaveta-clip-render on whole files, file reading and writing
// included: ten minutes of stereo 48 kHz music-like signal at the default
// settings (2x), one file on one job, then two such files with --jobs 1 and
// --jobs 2; then one file held to one core (taskset) without and with
// --report, its true peak measured by the renderer's own meter and by
// libebur128's (--true-peak-meter libebur128) side by side. Each figure is the median of three runs of the real program:
// wall-clock time, and the CPU time the program used, which a busy shared
// machine disturbs less. The files go to the system's temporary folder, or to
// the folder given as the first argument (a tmpfs such as /dev/shm leaves the
// disk's write-back out of the figures).
#include "SoundFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <sys/resource.h>

namespace
{
constexpr int sampleRate = 48000;
constexpr double seconds = 600.0;
constexpr int runs = 3;

bool writeMusic (const juce::File& file)
{
    render::OutputFormat format; // 24-bit WAV, as most sources are
    render::SoundFileWriter writer;
    if (writer.create (file, format, sampleRate, 2).failed())
        return false;

    const auto total = (std::int64_t) (seconds * sampleRate);
    std::vector<float> block (2 * 8192);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (std::int64_t start = 0; start < total; start += 8192)
    {
        const auto n = std::min<std::int64_t> (8192, total - start);
        for (std::int64_t i = 0; i < n; ++i)
        {
            const double t = (double) (start + i) / sampleRate;
            const double swell = 0.6 + 0.4 * std::sin (twoPi * 0.1 * t);
            const double v = swell * (0.5 * std::sin (twoPi * 110.0 * t) + 0.3 * std::sin (twoPi * 437.0 * t)
                                      + 0.2 * std::sin (twoPi * 1733.0 * t));
            block[(size_t) (2 * i)] = (float) v;
            block[(size_t) (2 * i + 1)] = (float) (0.8 * v);
        }
        if (! writer.write (block.data(), n))
            return false;
    }
    return writer.close();
}

struct Timing
{
    double wall = -1.0, cpu = -1.0; // seconds; negative when the run failed
};

double childCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Runs on the first core alone when taskset is there: the report's
    figures are for one core. */
juce::StringArray oneCore()
{
    return juce::File ("/usr/bin/taskset").existsAsFile() ? juce::StringArray { "/usr/bin/taskset", "-c", "0" } : juce::StringArray();
}

Timing timeRun (const juce::StringArray& arguments, const juce::StringArray& prefix)
{
    juce::StringArray command (prefix);
    command.add (KAVETA_RENDER_TOOL);
    command.addArray (arguments);
    command.add ("--overwrite"); // the runs write the same files again

    const double cpuBefore = childCpuSeconds();
    const auto began = std::chrono::steady_clock::now();
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return {};

    const auto errors = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;

    // getExitCode reaps the child, after which its CPU time is counted.
    if (process.getExitCode() != 0)
    {
        std::cerr << errors << std::endl;
        return {};
    }
    return { elapsed.count(), childCpuSeconds() - cpuBefore };
}

Timing medianRun (const juce::StringArray& arguments, const juce::StringArray& prefix = {})
{
    std::vector<double> walls, cpus;
    for (int i = 0; i < runs; ++i)
    {
        const auto t = timeRun (arguments, prefix);
        walls.push_back (t.wall);
        cpus.push_back (t.cpu);
    }

    std::sort (walls.begin(), walls.end());
    std::sort (cpus.begin(), cpus.end());
    if (walls.front() < 0.0)
        return {};
    return { walls[walls.size() / 2], cpus[cpus.size() / 2] };
}
} // namespace

int main (int argc, char* argv[])
{
    const auto parent = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folder = parent.getNonexistentChildFile ("kaveta-render-bench", {});
    folder.createDirectory();
    const auto first = folder.getChildFile ("first.wav"), second = folder.getChildFile ("second.wav");
    const auto outDir = folder.getChildFile ("out");
    outDir.createDirectory();

    std::cout << "Writing two files of " << seconds / 60.0 << " minutes, stereo, " << sampleRate << " Hz, 24-bit" << std::endl;
    if (! writeMusic (first) || ! first.copyFileTo (second))
    {
        std::cerr << "could not write the test files in " << folder.getFullPathName() << std::endl;
        folder.deleteRecursively();
        return 1;
    }

    const auto one = medianRun ({ first.getFullPathName(), outDir.getChildFile ("one.wav").getFullPathName() });
    const auto serial = medianRun ({ first.getFullPathName(), second.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--jobs", "1" });
    const auto parallel = medianRun ({ first.getFullPathName(), second.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--jobs", "2" });

    const juce::StringArray oneFile { first.getFullPathName(), outDir.getChildFile ("one.wav").getFullPathName() };
    const auto pinned = medianRun (oneFile, oneCore());
    auto withReport = oneFile;
    withReport.add ("--report");
    const auto report = medianRun (withReport, oneCore());
    withReport.addArray ({ "--true-peak-meter", "libebur128" });
    const auto reportLibebur128 = medianRun (withReport, oneCore());
    withReport.removeRange (withReport.size() - 2, 2);
    const auto reportAnyCore = medianRun (withReport); // the input measured beside the render
    folder.deleteRecursively();

    if (one.wall < 0.0 || serial.wall < 0.0 || parallel.wall < 0.0 || pinned.wall < 0.0 || report.wall < 0.0 || reportLibebur128.wall < 0.0
        || reportAnyCore.wall < 0.0)
    {
        std::cerr << "a render failed" << std::endl;
        return 1;
    }

    const auto line = [] (const char* what, double audioSeconds, const Timing& t)
    {
        std::cout << "  " << juce::String (what).paddedRight (' ', 22) << juce::String (t.wall, 2).paddedLeft (' ', 6) << " s "
                  << juce::String (juce::roundToInt (audioSeconds / t.wall)).paddedLeft (' ', 5) << "x real time"
                  << "   CPU " << juce::String (t.cpu, 2).paddedLeft (' ', 6) << " s "
                  << juce::String (juce::roundToInt (audioSeconds / t.cpu)).paddedLeft (' ', 5) << "x per CPU second" << std::endl;
    };

    std::cout << "kaveta-clip-render, defaults (2x), median of " << runs << " runs, files in " << parent.getFullPathName()
              << ", " << juce::SystemStats::getNumCpus() << " cores:" << std::endl;
    line ("one file", seconds, one);
    line ("one file, --report", seconds, reportAnyCore);
    line ("two files, --jobs 1", 2.0 * seconds, serial);
    line ("two files, --jobs 2", 2.0 * seconds, parallel);
    std::cout << "  --jobs 2 is " << juce::String (serial.wall / parallel.wall, 2) << " times as fast as --jobs 1" << std::endl;

    std::cout << "One file on one core" << (oneCore().isEmpty() ? " (no taskset here: on any core)" : "") << ":" << std::endl;
    line ("no report", seconds, pinned);
    line ("--report", seconds, report);
    line ("--report, libebur128", seconds, reportLibebur128);
    std::cout << "  the report costs " << juce::String (report.wall / pinned.wall, 2) << " times the render alone ("
              << juce::String (reportLibebur128.wall / pinned.wall, 2) << " with libebur128's true peak)" << std::endl;
    return 0;
}
