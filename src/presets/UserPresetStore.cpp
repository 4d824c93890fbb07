#include "presets/UserPresetStore.h"
#include "params/ParameterState.h"
#include "params/StateIDs.h"
#include "params/StorableText.h"
#include "params/UntrustedXml.h"
#include "presets/StoredValues.h"

namespace
{
using kaveta::StateIDs::paramType;
using kaveta::StateIDs::idProperty;
using kaveta::StateIDs::valueProperty;
const juce::Identifier userPresetsType { "UserPresets" };
const juce::Identifier presetType { "Preset" };
const juce::Identifier nameProperty { "name" };

juce::ValueTree findParam (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (paramType) && child.getProperty (idProperty).toString() == id)
            return child;

    return {};
}

bool isPresetNamed (const juce::ValueTree& child, const juce::String& name)
{
    return child.hasType (presetType) && child.getProperty (nameProperty).toString() == name;
}

int removePresetsNamed (juce::ValueTree& list, const juce::String& name)
{
    int removed = 0;

    for (int i = list.getNumChildren(); --i >= 0;)
    {
        if (isPresetNamed (list.getChild (i), name))
        {
            list.removeChild (i, nullptr);
            ++removed;
        }
    }

    return removed;
}

/** Serialises read-modify-write of the preset file between hosts running at
    the same time. Instances inside one host already take turns on the message
    thread. If the lock cannot be had, the change goes ahead regardless: a
    missing lock must never stop the user from saving. */
class PresetFileLock
{
public:
    PresetFileLock() : held (lock.enter (2000)) {}
    ~PresetFileLock()
    {
        if (held)
            lock.exit();
    }

private:
    juce::InterProcessLock lock { "Tarvo.KAVETA-CLIP.UserPresets" };
    const bool held;
};
} // namespace

juce::File UserPresetStore::getDefaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tarvo")
        .getChildFile ("KAVETA CLIP")
        .getChildFile ("UserPresets.xml");
}

UserPresetStore::UserPresetStore (juce::AudioProcessorValueTreeState& parametersToUse, juce::File fileToUse)
    : parameters (parametersToUse), file (std::move (fileToUse)), list (userPresetsType)
{
    loadFromDisk();
}

juce::StringArray UserPresetStore::getPresetNames() const
{
    juce::StringArray names;

    for (const auto& child : list)
        if (child.hasType (presetType))
            names.add (child.getProperty (nameProperty).toString());

    return names;
}

UserPresetStore::FileState UserPresetStore::readFile (juce::ValueTree& contents) const
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return FileState::missing;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return FileState::unreadable;

    if (auto xml = kaveta::parseUntrustedXml (bytes.getData(), bytes.getSize()))
    {
        auto tree = juce::ValueTree::fromXml (*xml);

        if (tree.isValid() && tree.hasType (userPresetsType))
        {
            contents = tree;
            return FileState::readable;
        }
    }

    return FileState::unreadable;
}

bool UserPresetStore::backUpUnreadableFile() const
{
    const auto backup = file.getSiblingFile (file.getFileName() + ".bak");
    backup.deleteFile();
    return file.copyFileTo (backup);
}

void UserPresetStore::loadFromDisk()
{
    juce::ValueTree onDisk;

    switch (readFile (onDisk))
    {
        case FileState::readable:   list = onDisk; break;
        case FileState::unreadable: backUpUnreadableFile(); break;
        case FileState::missing:    break;
    }
}

bool UserPresetStore::followFile()
{
    juce::ValueTree onDisk;

    switch (readFile (onDisk))
    {
        case FileState::readable:
            list = onDisk;
            return true;

        case FileState::missing:
            list = juce::ValueTree (userPresetsType);
            return true;

        case FileState::unreadable:
            // Nothing on disk can be read, so the list last read or written
            // stays the base; the unreadable file may be overwritten only once
            // a copy of it is safe.
            return backUpUnreadableFile();
    }

    return false;
}

bool UserPresetStore::writeList() const
{
    if (file.getFullPathName().isEmpty() || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

    const auto xml = list.createXml();

    // Written to a temporary file in the same folder, flushed, then moved over
    // the old file: a failed write leaves the previous file as it was.
    return xml != nullptr && xml->writeTo (file);
}

bool UserPresetStore::saveToDisk()
{
    const PresetFileLock lock;

    juce::ValueTree ignored;
    if (readFile (ignored) == FileState::unreadable && ! backUpUnreadableFile())
        return false;

    return writeList();
}

bool UserPresetStore::saveCurrentAs (const juce::String& name)
{
    const auto trimmed = kaveta::storableName (name);
    if (trimmed.isEmpty())
        return false;

    // What is on screen now is what a failed attempt goes back to, not what
    // following the file made of it (a file missing for a moment reads as empty).
    const auto beforeChange = list.createCopy();
    const PresetFileLock lock;
    const bool safeToWrite = followFile();

    removePresetsNamed (list, trimmed);

    auto snapshot = kaveta::copyParameters (parameters);
    snapshot.removeAllProperties (nullptr);

    juce::ValueTree preset (presetType);
    preset.setProperty (nameProperty, trimmed, nullptr);
    preset.appendChild (snapshot, nullptr);
    list.appendChild (preset, nullptr);

    return keepIfWritten (safeToWrite, beforeChange);
}

bool UserPresetStore::removePreset (const juce::String& name)
{
    const auto beforeChange = list.createCopy();
    const PresetFileLock lock;
    const bool wasListed = getPresetNames().contains (name);
    const bool safeToWrite = followFile();

    if (removePresetsNamed (list, name) == 0)
        return wasListed && safeToWrite; // another instance deleted it already: it is gone, as asked

    return keepIfWritten (safeToWrite, beforeChange);
}

bool UserPresetStore::keepIfWritten (bool safeToWrite, const juce::ValueTree& beforeChange)
{
    if (safeToWrite && writeList())
        return true;

    // What the user sees must be what the next instance will read: a change
    // that never reached the file is taken back.
    list = beforeChange;
    return false;
}

bool UserPresetStore::applyPreset (const juce::String& name, const juce::StringArray& excludedIds)
{
    juce::ValueTree preset;

    for (const auto& child : list)
    {
        if (isPresetNamed (child, name))
        {
            preset = child;
            break;
        }
    }

    if (! preset.isValid())
        return false;

    const auto stored = preset.getChildWithName (parameters.state.getType());
    if (! stored.isValid())
        return false;

    auto* undoManager = parameters.undoManager;

    if (undoManager != nullptr)
    {
        // Values not yet flushed into the tree belong to the step before, so
        // that undoing the load returns to what was heard before it.
        kaveta::flushParameters (parameters);
        undoManager->beginNewTransaction ("Preset");
    }

    for (auto* processorParameter : parameters.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processorParameter);
        if (parameter == nullptr || excludedIds.contains (parameter->paramID))
            continue;

        // A parameter the preset does not hold (or holds as garbage) is
        // re-asserted at its present value.
        float value = kaveta::presentRealValue (*parameter);
        float storedValue = 0.0f;

        if (kaveta::readStoredValue (findParam (stored, parameter->paramID).getProperty (valueProperty), storedValue))
            value = parameter->getNormalisableRange().snapToLegalValue (storedValue);

        auto live = findParam (parameters.state, parameter->paramID);
        if (live.isValid())
            live.setProperty (valueProperty, (double) value, undoManager);

        const float normalised = parameter->convertTo0to1 (value);
        if (! juce::approximatelyEqual (normalised, parameter->getValue()))
            parameter->setValueNotifyingHost (normalised);
    }

    return true;
}
