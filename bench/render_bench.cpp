// Speed of kaveta-clip-render on whole files, file reading and writing
// included: ten minutes of stereo 48 kHz music-like signal at the default
// settings (2x), one file on one job, then two such files with --jobs 1 and
// --jobs 2. Each figure is the median of three runs of the real program.
#include "SoundFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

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

/** Wall-clock seconds of one run of the tool, or a negative number if it failed. */
double timeRun (const juce::StringArray& arguments)
{
    juce::StringArray command { KAVETA_RENDER_TOOL };
    command.addArray (arguments);

    const auto began = std::chrono::steady_clock::now();
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return -1.0;

    const auto errors = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;

    if (process.getExitCode() != 0)
    {
        std::cerr << errors << std::endl;
        return -1.0;
    }
    return elapsed.count();
}

double medianRun (const juce::StringArray& arguments)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back (timeRun (arguments));

    std::sort (times.begin(), times.end());
    return times.front() < 0.0 ? -1.0 : times[times.size() / 2];
}
} // namespace

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kaveta-render-bench", {});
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
    folder.deleteRecursively();

    if (one < 0.0 || serial < 0.0 || parallel < 0.0)
    {
        std::cerr << "a render failed" << std::endl;
        return 1;
    }

    const auto line = [] (const char* what, double audioSeconds, double wall)
    {
        std::cout << "  " << juce::String (what).paddedRight (' ', 28) << juce::String (wall, 2).paddedLeft (' ', 7) << " s   "
                  << juce::roundToInt (audioSeconds / wall) << "x real time" << std::endl;
    };

    std::cout << "kaveta-clip-render, defaults (2x), median of " << runs << " runs, wall clock:" << std::endl;
    line ("one file", seconds, one);
    line ("two files, --jobs 1", 2.0 * seconds, serial);
    line ("two files, --jobs 2", 2.0 * seconds, parallel);
    std::cout << "  --jobs 2 is " << juce::String (serial / parallel, 2) << " times as fast as --jobs 1" << std::endl;
    return 0;
}
