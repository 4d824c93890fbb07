#pragma once

#include "update/UpdateInfo.h"

/** Reads the maker's release manifest: the entry named by `productEntry`, its
    "free" edition, and that edition's "version", "url" and "notes". Offers an
    update only when the document is a JSON object of a schema below 3 and the
    version is newer than `currentVersion`; anything else gives an empty
    answer. Safe for any input, however hostile. */
UpdateInfo parseManifest (const juce::String& text, const juce::String& productEntry,
                          const juce::String& currentVersion);

/** Compares the first three dot-separated numbers of each version, read
    leniently ("1.2" is 1.2.0, "2.0.0-beta" is 2.0.0, "v1.2.0" is 0.2.0). */
bool isNewerVersion (const juce::String& candidate, const juce::String& current);

/** The body of a response as text: empty unless it is valid UTF-8 with no
    zero bytes, which no manifest contains. */
juce::String manifestTextFromBytes (const juce::MemoryBlock& body);
