#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport
{
/** JUCE set up once per fuzzing process, with this thread as its message
    thread, and HOME pointed at a folder of its own so that nothing a target
    constructs touches the real user's files. */
class Environment
{
public:
    Environment()
    {
        char pattern[] = "/tmp/kaveta-fuzz-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            std::abort();
        folder = juce::File (pattern);
        setenv ("HOME", pattern, 1);
        setenv ("KAVETA_UPDATE_TEST", "1.0.0", 1);
    }

    const juce::File& getFolder() const noexcept { return folder; }

    /** Delivers what the code under test handed to the message thread. */
    static void runMessageLoop() { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); }

private:
    juce::File folder;
    juce::ScopedJuceInitialiser_GUI juce;
};

/** Never destroyed: JUCE's own statics are gone by the time static objects
    of a fuzz target would be, so only the folder is removed at exit. */
inline Environment& environment()
{
    static Environment* instance = []
    {
        static std::string folder;
        auto* created = new Environment();
        folder = created->getFolder().getFullPathName().toStdString();
        std::atexit ([] { std::filesystem::remove_all (folder); });
        return created;
    }();
    return *instance;
}

/** A property the fuzzed code must keep: a broken one ends the run like a crash. */
inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

/** Text made of the first bytes of a fuzz input, one character per byte (the
    controls, the Latin-1 range and beyond): what a user may paste as a name. */
inline juce::String textFromBytes (const uint8_t* data, size_t size, size_t maxLength = 40)
{
    juce::String text;
    for (size_t i = 0; i < std::min (size, maxLength); ++i)
        text << juce::String::charToString ((juce::juce_wchar) (data[i] < 0xc0 ? data[i] : 0x3000 + data[i]));
    return text;
}

/** One short block of a loud stereo sine through the processor; the output must stay finite. */
inline void processOneBlock (juce::AudioProcessor& processor)
{
    constexpr int length = 256;
    juce::AudioBuffer<float> buffer (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 1.5f * std::sin (0.05f * (float) (i + c)));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            require (std::isfinite (buffer.getSample (c, i)), "finite output for a finite input");
}
} // namespace fuzzsupport
