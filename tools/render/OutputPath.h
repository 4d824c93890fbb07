#pragma once

#include <juce_core/juce_core.h>

namespace render
{
/** Why OUT cannot be written for IN, or an empty string: OUT is IN (by any
    path), OUT is a folder, its folder is missing or not writable, OUT exists
    and may not be replaced (without `overwrite`, or read-only). */
juce::String checkOutputPath (const juce::File& input, const juce::File& output, bool overwrite);

/** Moves the finished temporary file to OUT, or says why it could not.
    Without `overwrite` an OUT that has appeared meanwhile is kept (the move
    refuses atomically); with it, OUT is replaced and the new file gets the
    old one's permissions and owner. */
juce::String moveIntoPlace (const juce::File& temporary, const juce::File& output, bool overwrite);
} // namespace render
