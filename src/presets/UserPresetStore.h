#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The user's own presets, kept in one XML file shared by every instance of
    the plug-in in every host.

    The file is read when the store is created and again before every save or
    delete, and each change is applied to what is on disk at that moment, so
    two instances never drop each other's presets. A file that cannot be read
    is copied to "<name>.bak" before anything overwrites it.

    Message thread only. */
class UserPresetStore
{
public:
    /** "Tarvo/KAVETA CLIP/UserPresets.xml" in the per-user application data
        folder (~/.config on Linux). */
    static juce::File getDefaultFile();

    explicit UserPresetStore (juce::AudioProcessorValueTreeState& parameters, juce::File file = getDefaultFile());

    juce::File getUserPresetFile() const { return file; }

    /** The "name" of every preset, in file order. */
    juce::StringArray getPresetNames() const;

    /** Stores the live parameters under the trimmed name, replacing presets of
        that name and putting it last. True when the file was written; when it
        was not, the list stays as it was. */
    bool saveCurrentAs (const juce::String& name);

    /** Removes every preset of exactly that name. False when there was none
        or the file could not be written (the list then keeps the preset). */
    bool removePreset (const juce::String& name);

    /** Loads the first preset of that name into the parameters, leaving the
        excluded IDs alone, as one "Preset" undo step. False when there is no
        such preset or it holds no parameter tree. */
    bool applyPreset (const juce::String& name, const juce::StringArray& excludedIds);

    /** Writes the list as it stands, replacing the file safely; an unreadable
        file there is backed up first, or left alone if that fails. */
    bool saveToDisk();

private:
    enum class FileState { missing, readable, unreadable };

    FileState readFile (juce::ValueTree& contents) const;
    bool backUpUnreadableFile() const;
    bool followFile();
    bool writeList() const;
    bool keepIfWritten (bool safeToWrite, const juce::ValueTree& beforeChange);
    void loadFromDisk();

    juce::AudioProcessorValueTreeState& parameters;
    const juce::File file;
    juce::ValueTree list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserPresetStore)
};
