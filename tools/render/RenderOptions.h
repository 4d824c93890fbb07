#pragma once

#include "FileRenderer.h"
#include "RenderSettings.h"

#include <optional>

namespace render
{
/** What the command line asks for. */
enum class Command { render, measure, help, version, listPresets };

/** Everything the command line asks for, checked. */
struct RenderOptions
{
    Command command = Command::render;

    juce::Array<juce::File> inputs;
    juce::File output;           // IN OUT form
    std::optional<juce::File> outDir;
    std::optional<OutputFormat::Container> batchContainer;

    std::vector<SettingStep> settings;
    RenderConfig config;
    bool report = false;
    bool json = false;
    int jobs = 0; // 0: one per core
};

struct ParsedOptions
{
    RenderOptions options;
    juce::String error; // one line naming the problem and the valid choices
};

/** Parses the command line, the arguments after the program's name exactly as
    given (UTF-8, nothing trimmed or unquoted). The processor is used only to
    check parameter values, preset names and state files against. Values are
    taken from the next argument (so "--ceiling -0.3" works) or after "=".
    --help (-h), --version and --list-presets are commands of their own: alone
    they are the command, with anything else they are an error, so a render
    command either renders or fails. */
ParsedOptions parseRenderOptions (const juce::StringArray& args, const KavetaClipAudioProcessor& processor);

/** The files to render: IN to OUT, or each IN into the output folder under
    its own name with .wav (or .flac for FLAC input, or --format's). Two
    inputs that would write the same file make the later one fail. */
std::vector<FileJob> planJobs (const RenderOptions& options);

/** Creates the --out-dir folder and its parents when missing, as mkdir -p
    does; an error line when that fails. */
juce::String makeOutputFolder (const RenderOptions& options);

/** The options, one a line, for --help; parameter ranges and choices are
    read from the processor. */
juce::String optionsHelp (const KavetaClipAudioProcessor& processor);
} // namespace render
