// The renderer's documentation against the program: every example command
// in README.md and docs/render.md runs as written, and docs/render.md holds
// the --help text as the program prints it.
#include <gtest/gtest.h>

#include "AudioFiles.h"
#include "ToolRunner.h"

using testtool::TemporaryFolder;

namespace
{
const juce::File sourceFolder (KAVETA_SOURCE_DIR);
const juce::StringArray audioExtensions { ".wav", ".flac", ".aiff", ".ogg", ".mp3" };

/** The lines beginning with the program's name inside the ```sh blocks. */
juce::StringArray exampleCommands (const juce::File& markdown)
{
    juce::StringArray commands;
    bool inShellBlock = false;
    for (const auto& line : juce::StringArray::fromLines (markdown.loadFileAsString()))
    {
        if (line.startsWith ("```"))
            inShellBlock = ! inShellBlock && line.trim() == "```sh";
        else if (inShellBlock && line.startsWith ("kaveta-clip-render "))
            commands.add (line);
    }
    return commands;
}

bool isAudioName (const juce::String& word)
{
    for (const auto& extension : audioExtensions)
        if (word.endsWithIgnoreCase (extension))
            return true;
    return false;
}

/** The input files a command reads: every audio name for --measure and
    --out-dir, else the first of IN OUT. A glob stands for two files. */
juce::StringArray inputsOf (const juce::String& command)
{
    const auto words = juce::StringArray::fromTokens (command, " ", "\"");
    juce::StringArray audio;
    for (const auto& word : words)
        if (isAudioName (word))
            audio.add (word.unquoted());

    if (! (words.contains ("--measure") || words.contains ("--out-dir")) && audio.size() == 2)
        audio.remove (1);

    juce::StringArray files;
    for (const auto& name : audio)
    {
        if (name.containsChar ('*'))
            files.addArray ({ name.replace ("*", "one"), name.replace ("*", "two") });
        else
            files.add (name);
    }
    return files;
}

/** Runs a command line through the shell in `folder`, with the built program first on PATH. */
testtool::Run runShell (const juce::File& folder, const juce::String& command)
{
    const auto toolFolder = juce::File (KAVETA_RENDER_TOOL).getParentDirectory().getFullPathName();
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "/bin/sh", "-c", "cd \"$1\" || exit 125; PATH=\"$2:$PATH\"; export PATH; eval \"$3\" 2>&1",
                                             "sh", folder.getFullPathName(), toolFolder, command }))
        return {};

    testtool::Run run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

TEST (RenderDocs, EveryExampleCommandRunsAsWritten)
{
    for (const char* document : { "README.md", "docs/render.md" })
    {
        SCOPED_TRACE (document);
        const auto commands = exampleCommands (sourceFolder.getChildFile (document));
        EXPECT_GE (commands.size(), 2);

        // One folder per document, the commands in their order: later ones
        // may read what earlier ones wrote.
        TemporaryFolder folder;
        for (const auto& command : commands)
        {
            SCOPED_TRACE (command);
            for (const auto& input : inputsOf (command))
            {
                const auto file = folder.get().getChildFile (input);
                if (file.existsAsFile())
                    continue;

                ASSERT_TRUE (file.getParentDirectory().createDirectory());
                const int format = file.hasFileExtension ("flac") ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_24;
                ASSERT_TRUE (testaudio::write (file, testaudio::chord (48000, 2, 3.0, 0.3f), format)) << input;
            }

            const auto run = runShell (folder.get(), command);
            EXPECT_EQ (run.exitCode, 0) << run.output;
        }
    }
}

TEST (RenderDocs, ReadmeKeepsItsTwoExamplesAndLinksTheFullDocumentation)
{
    const auto readme = sourceFolder.getChildFile ("README.md").loadFileAsString();
    EXPECT_EQ (exampleCommands (sourceFolder.getChildFile ("README.md")),
               juce::StringArray ({ "kaveta-clip-render mix.wav mix-loud.wav --preset Loud --ceiling -1 --report",
                                    "kaveta-clip-render stems/*.flac --out-dir clipped --drive 9 --shape Hard --jobs 2" }));
    EXPECT_TRUE (readme.contains ("(docs/render.md)"));
}

TEST (RenderDocs, FullDocumentationHoldsTheHelpAsPrinted)
{
    const auto help = testtool::runTool ({ "--help" }, false);
    ASSERT_EQ (help.exitCode, 0);
    const auto documentation = sourceFolder.getChildFile ("docs/render.md").loadFileAsString();
    EXPECT_TRUE (documentation.contains ("```text\n" + help.output.trimEnd() + "\n```"))
        << "docs/render.md's Options section differs from --help:\n" << help.output;
}
} // namespace
