#include "RenderOptions.h"

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <set>

namespace render
{
namespace
{
const juce::StringArray flagOptions { "report", "json" };
const juce::StringArray valueOptions { "out-dir", "preset", "user-preset", "state", "block", "bits", "jobs", "format" };

constexpr int largestBlock = 1 << 16;

/** A positive whole number up to `largest`, or nothing. */
std::optional<int> positiveInteger (const juce::String& text, int largest)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 9)
        return std::nullopt;

    const int value = t.getIntValue();
    return value >= 1 && value <= largest ? std::optional<int> (value) : std::nullopt;
}

juce::String knownOptions()
{
    juce::StringArray names;
    for (const auto& name : valueOptions)
        names.add ("--" + name);
    for (const auto& id : kaveta::allParameterIDs())
        names.add ("--" + id);
    for (const auto& name : flagOptions)
        names.add ("--" + name);
    names.addArray ({ "--list-presets", "--help", "--version" });
    return names.joinIntoString (" ");
}

/** The container of a batch output for this input. */
OutputFormat::Container batchContainerFor (const RenderOptions& options, const juce::File& input)
{
    if (options.batchContainer)
        return *options.batchContainer;

    const bool flacInput = input.hasFileExtension ("flac");
    return flacInput && options.config.sample != OutputFormat::Sample::float32 ? OutputFormat::Container::flac
                                                                               : OutputFormat::Container::wav;
}
} // namespace

ParsedOptions parseRenderOptions (const juce::ArgumentList& args, const KavetaClipAudioProcessor& processor)
{
    ParsedOptions parsed;
    auto& options = parsed.options;
    juce::Array<juce::File> positional;

    const auto fail = [&parsed] (juce::String message) -> ParsedOptions&
    {
        parsed.error = std::move (message);
        return parsed;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto argument = args[i];
        const auto& text = argument.text;

        if (! argument.isLongOption())
        {
            // A lone "-" or a negative number here is no option either; both end up as file names.
            if (argument.isShortOption() && ! text.substring (1).containsOnly ("0123456789."))
                return fail ("unknown option " + text + "; options are: " + knownOptions());

            positional.add (argument.resolveAsFile());
            continue;
        }

        const auto name = text.substring (2).upToFirstOccurrenceOf ("=", false, false);
        const bool isParameter = kaveta::allParameterIDs().contains (name);

        if (flagOptions.contains (name))
        {
            if (text.containsChar ('='))
                return fail ("--" + name + " takes no value");

            (name == "report" ? options.report : options.json) = true;
            continue;
        }

        if (! isParameter && ! valueOptions.contains (name))
            return fail ("unknown option " + text.upToFirstOccurrenceOf ("=", false, false) + "; options are: " + knownOptions());

        juce::String value;
        if (text.containsChar ('='))
            value = argument.getLongOptionValue();
        else if (i + 1 < args.size())
            value = args[++i].text;
        else
            return fail ("--" + name + " needs a value");

        if (isParameter)
        {
            auto step = parameterStep (processor, name, value);
            if (step.error.isNotEmpty())
                return fail (step.error);
            options.settings.push_back (std::move (step.step));
        }
        else if (name == "preset" || name == "user-preset" || name == "state")
        {
            auto step = name == "preset"        ? factoryPresetStep (value)
                      : name == "user-preset" ? userPresetStep (processor, value)
                                              : stateStep (processor, juce::File::getCurrentWorkingDirectory().getChildFile (value));
            if (step.error.isNotEmpty())
                return fail (step.error);
            options.settings.push_back (std::move (step.step));
        }
        else if (name == "out-dir")
        {
            options.outDir = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (name == "block")
        {
            const auto block = positiveInteger (value, largestBlock);
            if (! block)
                return fail ("--block " + value + ": give a whole number of samples from 1 to " + juce::String (largestBlock));
            options.config.blockSize = *block;
        }
        else if (name == "jobs")
        {
            const auto jobs = positiveInteger (value, 1024);
            if (! jobs)
                return fail ("--jobs " + value + ": give a whole number from 1 to 1024");
            options.jobs = *jobs;
        }
        else if (name == "bits")
        {
            if (! parseSampleFormat (value, options.config.sample))
                return fail ("--bits " + value + ": choose 16, 24 or 32f");
        }
        else if (name == "format")
        {
            const auto format = value.trim().toLowerCase();
            if (format != "wav" && format != "flac")
                return fail ("--format " + value + ": choose wav or flac");
            options.batchContainer = format == "flac" ? OutputFormat::Container::flac : OutputFormat::Container::wav;
        }
    }

    if (options.outDir)
    {
        if (positional.isEmpty())
            return fail ("no input files; give IN... --out-dir DIR");

        if (! options.outDir->isDirectory())
            return fail ("--out-dir " + options.outDir->getFullPathName() + ": output folder does not exist");

        options.inputs = positional;
    }
    else
    {
        if (positional.size() != 2)
            return fail ("give IN OUT, or IN... --out-dir DIR (" + juce::String (positional.size())
                         + " file names given; see --help)");

        if (options.batchContainer)
            return fail ("--format applies to --out-dir; for IN OUT the extension of OUT chooses the format");

        options.inputs.add (positional[0]);
        options.output = positional[1];

        OutputFormat format;
        format.sample = options.config.sample;
        if (auto container = containerForFile (options.output, format.container); container.failed())
            return fail (container.getErrorMessage());
        if (auto supported = checkFormat (format); supported.failed())
            return fail (supported.getErrorMessage());
    }

    if (options.json && ! options.report)
        options.report = true;

    options.config.measure = options.report;
    return parsed;
}

std::vector<FileJob> planJobs (const RenderOptions& options)
{
    std::vector<FileJob> jobs;

    if (! options.outDir)
    {
        jobs.push_back ({ options.inputs[0], options.output, {} });
        return jobs;
    }

    std::set<juce::String> taken;

    for (const auto& input : options.inputs)
    {
        const auto extension = batchContainerFor (options, input) == OutputFormat::Container::flac ? ".flac" : ".wav";
        FileJob job { input, options.outDir->getChildFile (input.getFileNameWithoutExtension() + extension), {} };

        if (! taken.insert (job.output.getFullPathName()).second)
            job.error = job.output.getFullPathName() + ": another input already renders to this file";

        jobs.push_back (std::move (job));
    }

    return jobs;
}

juce::String optionsHelp (const KavetaClipAudioProcessor& processor)
{
    juce::String text = "Settings, applied in the order given (later ones win):\n"
                        "  --preset NAME|INDEX     a factory preset (see --list-presets)\n"
                        "  --user-preset NAME      a preset from the user preset file\n"
                        "  --state FILE            a state block saved by the plug-in\n";

    // The parameters as the plug-in shows them, so the help never drifts from the layout.
    for (const auto& id : kaveta::allParameterIDs())
    {
        auto* parameter = processor.apvts.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto choices = parameter->getAllValueStrings();
        const auto values = parameter->isBoolean() ? juce::String ("on|off")
                          : parameter->isDiscrete() && ! choices.isEmpty() ? choices.joinIntoString ("|")
                                                                           : parameter->getText (0.0f, 64) + " to " + parameter->getText (1.0f, 64);
        const auto defaultText = parameter->getText (parameter->getDefaultValue(), 64);
        text << ("  --" + id + " VALUE").paddedRight (' ', 26) << values << " (default "
             << (parameter->isBoolean() ? defaultText.toLowerCase() : defaultText) << ")\n";
    }

    return text
         + "Output and run:\n"
           "  --bits 16|24|32f        sample format (default 24; FLAC holds 16 or 24)\n"
           "  --out-dir DIR           batch: each IN goes to DIR under its own name\n"
           "  --format wav|flac       batch output format (default: FLAC for FLAC input, else WAV)\n"
           "  --jobs N                files rendered at once (default: one per core)\n"
           "  --block N               samples per processing block (default 512)\n"
           "  --report                print levels, loudness, clipping and speed per file\n"
           "  --json                  the report as JSON on stdout\n"
           "  --list-presets          list factory and user presets\n";
}
} // namespace render
