/*
 * Strips the characters XML 1.0 cannot hold, and for stored names every control character as well.
 * Both go through one filter, which returns the input as it is when nothing is dropped.
 */
#include "params/StorableText.h"

namespace kaveta
{
namespace
{
template <typename Keep>
juce::String filtered (const juce::String& text, Keep keep)
{
    bool clean = true;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! keep (p.getAndAdvance()))
            clean = false;

    if (clean)
        return text;

    juce::String result;
    // The input's size is an upper bound, since characters are only ever removed.
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); keep (c))
            result << juce::String::charToString (c);
    return result;
}
} // namespace

bool isXmlCharacter (juce::juce_wchar c) noexcept
{
    const auto u = (juce::uint32) c;
    if (u < 0x20)
        return u == 0x09 || u == 0x0a || u == 0x0d;
    // Excludes the surrogate range as well as U+FFFE and U+FFFF.
    return (u < 0xd800 || (u > 0xdfff && u < 0xfffe)) || (u >= 0x10000 && u <= 0x10ffff);
}

juce::String withoutNonXmlCharacters (const juce::String& text)
{
    return filtered (text, isXmlCharacter);
}

juce::String storableName (const juce::String& name)
{
    return filtered (name, [] (juce::juce_wchar c)
    {
        const auto u = (juce::uint32) c;
        // Also drops C0 controls, DEL and the C1 controls.
        return isXmlCharacter (c) && u >= 0x20 && ! (u >= 0x7f && u < 0xa0);
    }).trim();
}
} // namespace kaveta
