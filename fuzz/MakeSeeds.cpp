// Writes the fuzzers' seed corpora: real state blocks and preset files saved by
// the processor, release manifests and parameter texts. Run once and commit:
//   kaveta_fuzz_seeds fuzz/corpus
#include "plugin/PluginProcessor.h"

#include <cstdlib>

namespace
{
void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    if (! folder.getChildFile (name).replaceWithData (data, size))
        std::exit (1);
}

void writeText (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    write (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void set (KavetaClipAudioProcessor& p, const char* id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

void writeState (KavetaClipAudioProcessor& p, const juce::File& folder, const juce::String& name)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    write (folder, name, block.getData(), block.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::TemporaryFile scratch ("UserPresets.xml");

    // State blocks: defaults, a factory program, a program with an edit and
    // the other A/B slot, a bare parameter tree.
    {
        const auto folder = out.getChildFile ("state");
        KavetaClipAudioProcessor p (scratch.getFile());
        writeState (p, folder, "default.bin");

        p.setCurrentProgram (6);
        writeState (p, folder, "program6.bin");

        set (p, "ceiling", -3.0f);
        p.toggleABWithUndo();
        set (p, "shape", 2.0f);
        set (p, "oversample", 0.0f);
        writeState (p, folder, "edited-ab.bin");

        if (auto xml = p.apvts.copyCurrentState().createXml())
        {
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            write (folder, "params-only.bin", block.getData(), block.getSize());
        }
    }

    // Preset files: two presets saved by the store, and an empty list.
    {
        const auto folder = out.getChildFile ("preset-file");
        KavetaClipAudioProcessor p (scratch.getFile());
        set (p, "drive", 12.0f);
        p.userPresets.saveCurrentAs ("Loud Bus");
        set (p, "shape", 0.0f);
        set (p, "auto_gain", 0.0f);
        p.userPresets.saveCurrentAs ("Hard");
        write (folder, "two-presets.xml", scratch.getFile().loadFileAsString().toRawUTF8(),
               scratch.getFile().loadFileAsString().getNumBytesAsUTF8());
        writeText (folder, "empty.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserPresets/>\n");
    }

    // Manifests as the maker's server publishes them.
    {
        const auto folder = out.getChildFile ("manifest");
        writeText (folder, "newer.json",
                   R"({"schema":1,"clip":{"free":{"version":"1.2.0","url":"https://tarvo.audio/kaveta-clip/download","notes":"Faster meters.\nA new preset."}}})");
        writeText (folder, "same.json", R"({"schema":2,"clip":{"free":{"version":"1.0.0","url":"https://tarvo.audio/kaveta-clip/download"}}})");
        writeText (folder, "future-schema.json", R"({"schema":3,"clip":{"free":{"version":"9.0.0"}}})");
        writeText (folder, "versions.txt", "2.0.0-beta\nv1.10.3");
    }

    // Parameter texts: what each parameter shows, and what users type.
    {
        const auto folder = out.getChildFile ("parameter-text");
        int i = 0;
        for (const char* text : { "6.0 dB", "-0.3", "Round", "100 %", "On", "off", "2x", "1e3", "-24.05 dB" })
            writeText (folder, "text" + juce::String (i++) + ".txt", text);
    }

    return 0;
}
