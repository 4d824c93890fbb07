#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testtool
{
struct Run
{
    int exitCode = -1;
    juce::String output; // stdout or stderr, as asked for
};

/** Runs a command and waits for it (two minutes at most, then it is killed
    and the run counts as failed), reading the stream asked for. */
inline Run runCommand (const juce::StringArray& command, int streamFlags)
{
    juce::ChildProcess process;
    if (! process.start (command, streamFlags))
        return {};

    Run run;
    run.output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (120000))
    {
        process.kill();
        return run;
    }

    run.exitCode = (int) process.getExitCode();
    return run;
}

/** Runs kaveta-clip-render with the arguments and waits for it. */
inline Run runTool (const juce::StringArray& arguments, bool readStdErr)
{
    juce::StringArray command { KAVETA_RENDER_TOOL };
    command.addArray (arguments);
    return runCommand (command, readStdErr ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut);
}

/** A run's exit code and both its streams, apart. */
struct Outputs
{
    int exitCode = -1;
    juce::String out, err;
};

/** Runs kaveta-clip-render with `folder` as its working folder, so relative
    file names are taken as a user in that folder would type them. */
inline Outputs runToolIn (const juce::File& folder, const juce::StringArray& arguments)
{
    juce::TemporaryFile errors;
    juce::StringArray command { "/bin/sh", "-c", "cd \"$1\" || exit 125; tool=$0; err=$2; shift 2; exec \"$tool\" \"$@\" 2>\"$err\"",
                                KAVETA_RENDER_TOOL, folder.getFullPathName(), errors.getFile().getFullPathName() };
    command.addArray (arguments);

    const auto run = runCommand (command, juce::ChildProcess::wantStdOut);
    Outputs outputs { run.exitCode, run.output, {} };
    if (run.exitCode != -1)
        outputs.err = errors.getFile().loadFileAsString();
    return outputs;
}

/** Text from UTF-8 bytes (a plain char* would be read as Latin-1). */
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** A fresh folder, removed with everything in it at the end of the test.
    Made by mkdtemp, so test programs that CTest runs side by side never
    share one. */
class TemporaryFolder
{
public:
    TemporaryFolder() : folder (makeFolder()) {}

    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& get() const { return folder; }

    /** Names of everything inside, sorted, hidden files included. */
    juce::StringArray listing() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

private:
    static juce::File makeFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kaveta-render-test-XXXXXX")
                           .getFullPathName().toStdString();
        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a temporary folder");
        return juce::File (juce::String (pattern));
    }

    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};
} // namespace testtool
