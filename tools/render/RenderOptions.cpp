/*
 * Turns the program's arguments into checked RenderOptions and then into per-file jobs.
 * parseRenderOptions walks the arguments once, sorting them into positional file names, flags and
 * valued options, and resolves each setting into a step right away, so a bad value fails before
 * anything is rendered. The form of the command (IN OUT, batch into a folder, or measuring) is
 * checked only after the loop. planJobs and makeOutputFolder turn the parsed options into the work
 * to do, and optionsHelp prints the same option names with the processor's own parameter ranges.
 */
#include "RenderOptions.h"

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <set>

namespace render
{
namespace
{
// Options that take no value; giving one with "=" is an error.
const juce::StringArray flagOptions { "report", "json", "overwrite", "measure" };
// Options that take a value, after "=" or as the next argument; each parameter ID of the processor
// is one too.
const juce::StringArray valueOptions { "out-dir", "preset", "user-preset", "state", "block", "bits", "dither", "jobs",
                                       "format", "target-lufs", "true-peak-meter" };
// Commands of their own: alone they are the command, with anything else an error.
const juce::StringArray commandOptions { "help", "version", "list-presets" };
// What still means something with --measure.
const juce::StringArray measureOptions { "report", "json", "jobs", "measure", "true-peak-meter" };

// 65536 samples, the largest --block accepted.
constexpr int largestBlock = 1 << 16;

/** A positive whole number up to `largest`, or nothing. */
std::optional<int> positiveInteger (const juce::String& text, int largest)
{
    const auto t = text.trim();
    // Digits only, so signs, inner spaces and decimals are refused; nine digits at most keeps
    // getIntValue below int overflow. "0" passes here and is refused below, as is 70000 when the
    // largest is 65536.
    if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 9)
        return std::nullopt;

    const int value = t.getIntValue();
    return value >= 1 && value <= largest ? std::optional<int> (value) : std::nullopt;
}

juce::String knownOptions()
{
    // The list printed after an unknown option: value options, parameter IDs, flags, then
    // commands.
    juce::StringArray names;
    for (const auto& name : valueOptions)
        names.add ("--" + name);
    for (const auto& id : kaveta::allParameterIDs())
        names.add ("--" + id);
    for (const auto& name : flagOptions)
        names.add ("--" + name);
    names.add ("-y");
    for (const auto& name : commandOptions)
        names.add ("--" + name);
    names.add ("-h");
    return names.joinIntoString (" ");
}

/** "--name" of "--name=value", "-y" and "-h" as themselves. */
juce::String optionName (const juce::String& text)
{
    // "--block=512" gives "block", "--report" gives "report".
    return text.startsWith ("--") ? text.substring (2).upToFirstOccurrenceOf ("=", false, false) : text;
}

/** The container of a batch output for this input. */
OutputFormat::Container batchContainerFor (const RenderOptions& options, const juce::File& input)
{
    // --format wins; otherwise FLAC input stays FLAC unless the samples are 32-bit float, so
    // "a.flac" with --bits 32f becomes a WAV.
    if (options.batchContainer)
        return *options.batchContainer;

    const bool flacInput = input.hasFileExtension ("flac");
    return flacInput && options.config.sample != OutputFormat::Sample::float32 ? OutputFormat::Container::flac
                                                                               : OutputFormat::Container::wav;
}
} // namespace

ParsedOptions parseRenderOptions (const juce::StringArray& args, const KavetaClipAudioProcessor& processor)
{
    ParsedOptions parsed;
    auto& options = parsed.options;
    juce::Array<juce::File> positional;
    juce::StringArray given; // option names, for what --measure cannot use

    // Stores the message and returns the whole result, so each check ends with one return.
    const auto fail = [&parsed] (juce::String message) -> ParsedOptions&
    {
        parsed.error = std::move (message);
        return parsed;
    };

    // The commands of their own, recognised by the whole argument only: a
    // value such as "-1" is never taken for one.
    if (args.size() == 1)
    {
        // Only a lone argument can be a command; reached with other arguments, a command name is
        // refused in the loop. The comma operator sets the command, then returns parsed.
        if (args[0] == "--help" || args[0] == "-h")
            return options.command = Command::help, parsed;
        if (args[0] == "--version")
            return options.command = Command::version, parsed;
        if (args[0] == "--list-presets")
            return options.command = Command::listPresets, parsed;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& text = args[i];

        // "--" ends the options: a file may then be named "-x.wav".
        if (text == "--" && ! optionsEnded)
        {
            // Only the first "--" ends options; a later one is taken as a file name.
            optionsEnded = true;
            continue;
        }

        // A bare "-" is a file name too. Names are resolved against the working directory now, so
        // later steps do not depend on it.
        if (optionsEnded || ! text.startsWith ("-") || text == "-")
        {
            positional.add (cwd.getChildFile (text));
            continue;
        }

        const auto name = optionName (text);
        // Only the long form carries an inline value; "-y=1" is not split and fails as an unknown
        // option below.
        const bool hasValue = text.startsWith ("--") && text.containsChar ('=');
        // Recorded before any check, so the --measure test after the loop sees every option given.
        given.add (name);

        if (commandOptions.contains (name) || text == "-h")
            return fail (text + " is a command of its own: give it alone, without files or other options");

        // -y and --overwrite both fall to the last branch.
        if (text == "-y" || (text.startsWith ("--") && flagOptions.contains (name)))
        {
            if (hasValue)
                return fail ("--" + name + " takes no value");

            if (name == "report")
                options.report = true;
            else if (name == "json")
                options.json = true;
            else if (name == "measure")
                options.command = Command::measure;
            else
                options.config.overwrite = true;
            continue;
        }

        const bool isParameter = text.startsWith ("--") && kaveta::allParameterIDs().contains (name);
        if (! isParameter && ! (text.startsWith ("--") && valueOptions.contains (name)))
            return fail ("unknown option " + text.upToFirstOccurrenceOf ("=", false, false) + "; options are: " + knownOptions());

        // The next argument is taken whatever it looks like, so negative numbers work; "--block="
        // gives an empty value that the checks below refuse.
        juce::String value;
        if (hasValue)
            value = text.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return fail ("--" + name + " needs a value");

        // Settings are kept as steps in the order given and replayed in that order, so a later
        // preset or value overrides an earlier one.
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
                                              : stateStep (processor, cwd.getChildFile (value));
            if (step.error.isNotEmpty())
                return fail (step.error);
            options.settings.push_back (std::move (step.step));
        }
        else if (name == "out-dir")
        {
            // Given twice, the last folder wins; it need not exist yet.
            options.outDir = cwd.getChildFile (value);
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
            // options.jobs keeps 0, one job per core, when --jobs is absent.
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
        else if (name == "dither")
        {
            // Trimmed and lowercased, so " TPDF " is accepted.
            const auto dither = value.trim().toLowerCase();
            if (dither != "tpdf" && dither != "none")
                return fail ("--dither " + value + ": choose tpdf or none");
            options.config.dither = dither == "tpdf";
        }
        else if (name == "true-peak-meter")
        {
            const auto meter = value.trim().toLowerCase();
            if (meter != "bs1770" && meter != "libebur128")
                return fail ("--true-peak-meter " + value + ": choose bs1770 or libebur128");
            options.config.libebur128TruePeak = meter == "libebur128";
        }
        else if (name == "target-lufs")
        {
            // parseNumber already refuses infinities and NaN; the bounds are inclusive, so -70 and
            // 0 are allowed.
            const auto target = parseNumber (value);
            if (! target || *target < -70.0 || *target > 0.0)
                return fail ("--target-lufs " + value + ": give a loudness in LUFS from -70 to 0, such as -14");
            options.config.targetLufs = *target;
        }
        else if (name == "format")
        {
            const auto format = value.trim().toLowerCase();
            if (format != "wav" && format != "flac")
                return fail ("--format " + value + ": choose wav or flac");
            options.batchContainer = format == "flac" ? OutputFormat::Container::flac : OutputFormat::Container::wav;
        }
    }

    // Checked after the loop because --measure may come after the options it rules out: "--block
    // 512 --measure a.wav" fails naming --block. Names starting with "-" are short forms such as
    // -y, shown as given; long names get their "--" back.
    if (options.command == Command::measure)
    {
        for (const auto& name : given)
            if (! measureOptions.contains (name))
                return fail ((name.startsWith ("-") ? name : "--" + name) + " has no use with --measure, which only reads files; "
                             "it takes --json, --report, --jobs and --true-peak-meter");

        if (positional.isEmpty())
            return fail ("no input files; give --measure IN...");

        options.inputs = positional;
        // A measure run always reports, and both measure flags are set for the renderer.
        options.report = true;
        options.config.measure = true;
        options.config.measureOnly = true;
        return parsed;
    }

    // Neither files nor a folder: the general usage line.
    if (positional.isEmpty() && ! options.outDir)
        return fail ("give IN OUT, or IN... --out-dir DIR, or --measure IN... (see --help)");

    if (options.outDir)
    {
        if (positional.isEmpty())
            return fail ("no input files; give IN... --out-dir DIR");

        // An existing file cannot be the folder; a missing folder is allowed and made later by
        // makeOutputFolder.
        if (options.outDir->existsAsFile())
            return fail ("--out-dir " + options.outDir->getFullPathName() + ": is a file, not a folder");

        options.inputs = positional;
    }
    else
    {
        // Three names give "(3 file names given; see --help)".
        if (positional.size() != 2)
            return fail ("give IN OUT, or IN... --out-dir DIR (" + juce::String (positional.size())
                         + (positional.size() == 1 ? " file name" : " file names") + " given; see --help)");

        // In IN OUT form the output's extension decides the container, so --format would conflict.
        if (options.batchContainer)
            return fail ("--format applies to --out-dir; for IN OUT the extension of OUT chooses the format");

        options.inputs.add (positional[0]);
        options.output = positional[1];

        OutputFormat format;
        format.sample = options.config.sample;
        // The container from OUT's extension and the sample format are checked together here, so a
        // combination the writer cannot make fails before any file is read.
        if (auto container = containerForFile (options.output, format.container); container.failed())
            return fail (container.getErrorMessage());
        if (auto supported = checkFormat (format); supported.failed())
            return fail (supported.getErrorMessage());
    }

    // --json implies --report.
    if (options.json && ! options.report)
        options.report = true;

    // Measurement runs only when a report will be printed.
    options.config.measure = options.report;
    return parsed;
}

juce::String makeOutputFolder (const RenderOptions& options)
{
    // Nothing to do without --out-dir or when the folder already exists.
    if (! options.outDir || options.outDir->isDirectory())
        return {};

    // The error names the folder and the system's reason.
    if (auto made = options.outDir->createDirectory(); made.failed())
        return "--out-dir " + options.outDir->getFullPathName() + ": cannot create the folder (" + made.getErrorMessage() + ")";

    return {};
}

std::vector<FileJob> planJobs (const RenderOptions& options)
{
    std::vector<FileJob> jobs;

    // IN OUT form: exactly one job, already checked by the parser.
    if (! options.outDir && options.command != Command::measure)
    {
        jobs.push_back ({ options.inputs[0], options.output, {} });
        return jobs;
    }

    if (options.command == Command::measure)
    {
        // Measuring writes nothing, so each job has an empty output.
        for (const auto& input : options.inputs)
            jobs.push_back ({ input, {}, {} });
        return jobs;
    }

    // Full paths already claimed; the first input to claim one keeps it.
    std::set<juce::String> taken;

    for (const auto& input : options.inputs)
    {
        const auto extension = batchContainerFor (options, input) == OutputFormat::Container::flac ? ".flac" : ".wav";
        FileJob job { input, options.outDir->getChildFile (input.getFileNameWithoutExtension() + extension), {} };

        // The later input still gets a job, carrying the error, so it is reported rather than
        // dropped; with --format wav, "a.wav" and "a.flac" both map to DIR/a.wav and the second
        // fails.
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
        // Parameter IDs the processor does not know are left out of the help.
        if (parameter == nullptr)
            continue;

        const auto choices = parameter->getAllValueStrings();
        // Booleans show on|off, discrete parameters their choices joined by |, continuous ones the
        // text at both ends of the range.
        const auto values = parameter->isBoolean() ? juce::String ("on|off")
                          : parameter->isDiscrete() && ! choices.isEmpty() ? choices.joinIntoString ("|")
                                                                           : parameter->getText (0.0f, 64) + " to " + parameter->getText (1.0f, 64);
        const auto defaultText = parameter->getText (parameter->getDefaultValue(), 64);
        // Padding to 26 columns lines the values up with the fixed lines above; a boolean default
        // is lowercased to match the on|off it accepts.
        text << ("  --" + id + " VALUE").paddedRight (' ', 26) << values << " (default "
             << (parameter->isBoolean() ? defaultText.toLowerCase() : defaultText) << ")\n";
    }

    return text
         + "Output and run:\n"
           "  --target-lufs L         choose the drive (0 to 24 dB) at which OUT's integrated\n"
           "                          loudness is L LUFS within 0.1 LU; turns auto gain off\n"
           "  --bits 16|24|32f        sample format (default 24; FLAC holds 16 or 24)\n"
           "  --dither tpdf|none      dither on 16-bit output (default tpdf; 24 and 32f never)\n"
           "  --overwrite, -y         replace an existing OUT (its permissions are kept);\n"
           "                          without it an existing file is never replaced\n"
           "  --out-dir DIR           batch: each IN goes to DIR under its own name (DIR is\n"
           "                          created when missing)\n"
           "  --format wav|flac       batch output format (default: FLAC for FLAC input, else WAV)\n"
           "  --jobs N                files rendered at once (default: one per core)\n"
           "  --block N               samples per processing block (default 512)\n"
           "  --report                print levels, loudness, clipping, settings and speed per file\n"
           "  --json                  the report as JSON on stdout\n"
           "  --true-peak-meter bs1770|libebur128\n"
           "                          the report's true peak by the interpolator of ITU-R\n"
           "                          BS.1770-4 (default, fast) or by libebur128's (slower)\n"
           "  --                      the arguments after it are file names\n"
           "  --measure               measure the inputs only, render nothing (takes --json,\n"
           "                          --report and --jobs)\n"
           "Commands, each given alone:\n"
           "  --list-presets          list factory and user presets\n"
           "  --version               print the version\n"
           "  --help, -h              print this help\n";
}
} // namespace render
