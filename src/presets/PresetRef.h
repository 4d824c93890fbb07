#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "params/StorableText.h"

/** Which preset the current sound came from, kept on the root of the
    parameter tree: program >= 0 a factory preset, -1 the user preset `user`,
    -2 none known. */
struct PresetRef
{
    int program = -2;
    juce::String user;

    bool operator== (const PresetRef& other) const { return program == other.program && user == other.user; }
};

namespace PresetRefIDs
{
    inline const juce::Identifier presetProgram { "presetProgram" };
    inline const juce::Identifier presetUser { "presetUser" };
}

inline bool hasPresetRef (const juce::ValueTree& tree)
{
    return tree.hasProperty (PresetRefIDs::presetProgram);
}

inline PresetRef readPresetRef (const juce::ValueTree& tree)
{
    if (! hasPresetRef (tree))
        return {};

    return { (int) tree.getProperty (PresetRefIDs::presetProgram), tree.getProperty (PresetRefIDs::presetUser).toString() };
}

/** Writes the user name first, then the program, so listeners see the name
    before the number changes. The name is written as it is stored: a saved
    state must stay readable whatever text reached it. */
inline void writePresetRef (const PresetRef& ref, juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    tree.setProperty (PresetRefIDs::presetUser, kaveta::storableName (ref.user), undoManager);
    tree.setProperty (PresetRefIDs::presetProgram, ref.program, undoManager);
}
