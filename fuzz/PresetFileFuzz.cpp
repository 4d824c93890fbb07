// The user preset file, shared by every instance and editable by anyone, as
// untrusted bytes: a processor opens it, its presets load, and a save on top
// of it must leave a file that lists the new preset.
#include "FuzzSupport.h"
#include "params/StorableText.h"
#include "plugin/PluginProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = fuzzsupport::environment().getFolder().getChildFile ("presets");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile ("UserPresets.xml");
    fuzzsupport::require (file.replaceWithData (data, size), "the fuzz input is written");

    {
        KavetaClipAudioProcessor processor (file);
        const auto names = processor.userPresets.getPresetNames();

        for (int i = 0; i < std::min (names.size(), 4); ++i)
            processor.loadUserPreset (names[i]);

        processor.prepareToPlay (48000.0, 256);
        fuzzsupport::processOneBlock (processor);

        if (processor.userPresets.saveCurrentAs ("Fuzzed"))
        {
            KavetaClipAudioProcessor reader (file);
            fuzzsupport::require (reader.userPresets.getPresetNames().contains ("Fuzzed"), "a saved preset is listed on reading the file again");
        }

        // Any text as a name: saved, it reads back in its stored form, and
        // every other preset is still there.
        const auto name = fuzzsupport::textFromBytes (data, size);
        const auto stored = kaveta::storableName (name);
        const auto before = processor.userPresets.getPresetNames();
        if (processor.userPresets.saveCurrentAs (name))
        {
            KavetaClipAudioProcessor reader (file);
            const auto after = reader.userPresets.getPresetNames();
            fuzzsupport::require (after.contains (stored), "a name reads back in its stored form");
            for (const auto& other : before)
                fuzzsupport::require (after.contains (other), "saving a name loses no other preset");
        }
        else
        {
            fuzzsupport::require (stored.isEmpty(), "a name with something to store is saved");
        }

        fuzzsupport::Environment::runMessageLoop();
    }

    folder.deleteRecursively();
    return 0;
}
