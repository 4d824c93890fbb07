#pragma once

#include <juce_core/juce_core.h>

namespace kaveta
{
/** True for a character an XML 1.0 document may hold: JUCE 7's writer stores
    the others (controls other than tab, line feed and carriage return) as
    character references that no conforming reader accepts, so one such
    character makes the whole file or state unreadable. */
bool isXmlCharacter (juce::juce_wchar c) noexcept;

/** The text without the characters an XML 1.0 document cannot hold. */
juce::String withoutNonXmlCharacters (const juce::String& text);

/** A name as it is stored (a user preset, the preset a state names): one line,
    so without any control character, trimmed. Pasted text and text from the
    network go through here before they reach the preset file or the tree. */
juce::String storableName (const juce::String& name);
} // namespace kaveta
