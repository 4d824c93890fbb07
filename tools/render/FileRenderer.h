#pragma once

#include "LoudnessSearch.h"
#include "SoundFile.h"

#include <atomic>
#include <cstdint>
#include <optional>

class KavetaClipAudioProcessor;

namespace render
{
/** One input and where its rendering goes (nowhere for --measure). A job
    planned with an error is reported as failed without being rendered. */
struct FileJob
{
    juce::File input, output;
    juce::String error;
};

struct Levels
{
    double samplePeakDb = 0.0, truePeakDb = 0.0, loudnessLufs = 0.0, rmsDb = 0.0;
};

/** What happened to one file: an error, or the figures of the render. */
struct FileReport
{
    juce::File input, output;
    juce::String error;
    juce::StringArray warnings; // about the input, one line each (main prints them on stderr)

    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;          // read from the input, and written
    std::int64_t announcedFrames = 0; // what the input's header promised
    std::int64_t nonFiniteSamples = 0; // NaN or infinity in the input, rendered as silence
    int latencySamples = 0;
    bool rendered = false; // false for --measure
    bool measured = false;
    Levels in, out;
    double clippedShare = 0.0;
    double autoGainDb = 0.0;
    double realTimeMultiple = 0.0;

    juce::var settings;          // every parameter as rendered, by ID
    juce::String settingsText;   // the same as the plug-in shows them
    juce::String outputFormat;   // "24-bit WAV", "16-bit FLAC, TPDF dither", ...
    std::optional<LoudnessTarget> target;

    bool failed() const noexcept { return error.isNotEmpty(); }
    bool shortRead() const noexcept { return announcedFrames > frames; }
};

struct RenderConfig
{
    OutputFormat::Sample sample = OutputFormat::Sample::int24;
    bool dither = true;  // TPDF on 16-bit output
    int blockSize = 512;
    bool measure = false; // loudness and peaks cost time; only for --report
    bool overwrite = false;
    bool measureOnly = false; // --measure: read and measure, render nothing
    bool libebur128TruePeak = false; // --true-peak-meter libebur128
    std::optional<double> targetLufs;
};

/** Runs one file through the processor, whose parameters are already set:
    the output has the input's rate, channels and length, the latency
    compensated and the tail flushed. The output is written to a hidden
    temporary file beside OUT and moved to OUT only when complete, so a
    failure leaves no file and an existing OUT untouched; an existing OUT is
    replaced only with `config.overwrite`, keeping its permissions. Adds the
    input frames read to `progress` as it goes. With `config.targetLufs` the
    drive is searched for over whole renders in memory (auto gain off), and
    the processor's drive and auto gain are put back afterwards. */
FileReport renderFile (KavetaClipAudioProcessor& processor, const FileJob& job, const RenderConfig& config,
                       std::atomic<std::int64_t>& progress);

/** Only the input's levels, for --measure. */
FileReport measureFile (const FileJob& job, const RenderConfig& config, std::atomic<std::int64_t>& progress);

/** The renderer's name and version, as the report gives it. */
juce::String rendererVersion();
} // namespace render
