#pragma once

#include "SoundFile.h"

#include <atomic>
#include <cstdint>

class KavetaClipAudioProcessor;

namespace render
{
/** One input and where its rendering goes. A job planned with an error is
    reported as failed without being rendered. */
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

    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;
    int latencySamples = 0;
    bool measured = false;
    Levels in, out;
    double clippedShare = 0.0;
    double autoGainDb = 0.0;
    double realTimeMultiple = 0.0;

    bool failed() const noexcept { return error.isNotEmpty(); }
};

struct RenderConfig
{
    OutputFormat::Sample sample = OutputFormat::Sample::int24;
    int blockSize = 512;
    bool measure = false; // loudness and peaks cost time; only for --report
};

/** Runs one file through the processor, whose parameters are already set:
    the output has the input's rate, channels and length, the latency
    compensated and the tail flushed. The output is written to a hidden
    temporary file beside OUT and renamed over OUT only when complete, so a
    failure leaves no file and an existing OUT untouched. Adds the input
    frames read to `progress` as it goes. */
FileReport renderFile (KavetaClipAudioProcessor& processor, const FileJob& job, const RenderConfig& config,
                       std::atomic<std::int64_t>& progress);

/** Why OUT cannot be written for IN, or an empty string: OUT is IN (by any
    path), OUT is a folder, its folder is missing or not writable. */
juce::String checkOutputPath (const juce::File& input, const juce::File& output);
} // namespace render
