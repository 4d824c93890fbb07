// The user preset file, shared by every instance and editable by anyone, as
// untrusted bytes: a processor opens it, its presets load, and a save on top
// of it must leave a file that lists the new preset.
#include "FuzzSupport.h"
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

        fuzzsupport::Environment::runMessageLoop();
    }

    folder.deleteRecursively();
    return 0;
}
