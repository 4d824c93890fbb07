/*
 * Turns a manifest response into an UpdateInfo through a chain of early rejections.
 * manifestTextFromBytes screens the raw body, and nestsTooDeeply bounds bracket depth before
 * JUCE's JSON parser runs. parseManifest then walks from the root to the product entry to the
 * edition entry, and keeps the edition only when its version is newer. Numbers are read leniently
 * and saturated at integerLimit, so no input overflows an int64.
 */
#include "update/Manifest.h"
#include "update/ReleaseInfo.h"

#include <cmath>
#include <cstring>

namespace
{
// Saturating here keeps absurdly long digit runs from overflowing; versions
// and schemas never come near it.
constexpr juce::int64 integerLimit = 100'000'000'000'000'000; // 1e17

bool isAsciiDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

/** Leading blanks, an optional sign, then digits up to the first other
    character; no digits reads as 0. */
juce::int64 leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    juce::int64 value = 0;
    // " -12abc" reads as -12 and "abc" or "v1" as 0. Once the value reaches the limit, further
    // digits are dropped, so it stays near 1e18 at most.
    for (; isAsciiDigit (*p); ++p)
        if (value < integerLimit)
            value = value * 10 + (*p - '0');

    return negative ? -value : value;
}

/** A JSON value as an integer the way the manifest's "schema" is read. */
juce::int64 toInteger (const juce::var& value)
{
    if (value.isString())
        return leadingInteger (value.toString());

    if (value.isDouble())
    {
        const double d = value;
        // NaN gives 0 and infinities clamp to plus or minus 1e17 before the cast.
        if (std::isnan (d))
            return 0;
        return (juce::int64) juce::jlimit (-(double) integerLimit, (double) integerLimit, d);
    }

    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;

    // A missing, array or object value reads as 0, so a manifest without "schema" passes the
    // schema check.
    return 0;
}

struct VersionNumbers
{
    juce::int64 part[3] {};
};

VersionNumbers readVersion (const juce::String& version)
{
    VersionNumbers numbers;

    if (version.isEmpty())
        return numbers;

    int start = 0;
    for (int index = 0; index < 3; ++index)
    {
        const int dot = version.indexOfChar (start, '.');
        numbers.part[index] = leadingInteger (version.substring (start, dot < 0 ? version.length() : dot));

        if (dot < 0)
            break;
        start = dot + 1;
    }

    return numbers;
}

/** JUCE's JSON reader recurses once per nesting level; a small body of nested
    brackets would exhaust the thread's stack. A manifest needs three levels. */
bool nestsTooDeeply (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            // A backslash skips the next character, so \" does not end the string; a trailing
            // backslash ends the scan.
            if (c == '\\')
            {
                if ((++p).isEmpty())
                    break;
            }
            else if (c == '"')
            {
                inString = false;
            }
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '{' || c == '[')
        {
            // Brackets inside strings are not counted; only depth outside strings can exceed the
            // limit.
            if (++depth > maxDepth)
                return true;
        }
        else if (c == '}' || c == ']')
        {
            --depth;
        }
    }

    return false;
}

const juce::DynamicObject* asObject (const juce::var& value)
{
    return value.isObject() && ! value.isArray() ? value.getDynamicObject() : nullptr;
}
} // namespace

bool isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    const auto a = readVersion (candidate);
    const auto b = readVersion (current);

    // The first differing part decides: "1.10" against "1.9.5" is newer because 10 > 9. Equal
    // versions give false.
    for (int i = 0; i < 3; ++i)
        if (a.part[i] != b.part[i])
            return a.part[i] > b.part[i];

    return false;
}

UpdateInfo parseManifest (const juce::String& text, const juce::String& productEntry,
                          const juce::String& currentVersion)
{
    // 32 levels leaves ample room over the three a manifest needs. An empty product entry is
    // refused before any parsing.
    if (productEntry.isEmpty() || nestsTooDeeply (text, 32))
        return {};

    const auto document = juce::JSON::parse (text);
    const auto* root = asObject (document);
    if (root == nullptr)
        return {};

    // A string "2.9" or a double 2.9 both read as 2 and are accepted; 3 and above give an empty
    // answer.
    if (toInteger (root->getProperty ("schema")) >= 3)
        return {};

    const auto* product = asObject (root->getProperty (juce::Identifier (productEntry)));
    if (product == nullptr)
        return {};

    const auto* edition = asObject (product->getProperty (kaveta::Release::editionEntry));
    if (edition == nullptr)
        return {};

    const auto version = edition->getProperty ("version").toString();
    if (version.isEmpty() || ! isNewerVersion (version, currentVersion))
        return {};

    UpdateInfo info;
    info.available = true;
    info.latestVersion = version;
    // The url is copied here unchecked, and an empty value still yields an available update.
    info.downloadUrl = edition->getProperty ("url").toString();
    info.notes = edition->getProperty ("notes").toString();
    return info;
}

juce::String manifestTextFromBytes (const juce::MemoryBlock& body)
{
    const auto* data = static_cast<const char*> (body.getData());
    const auto size = (int) body.getSize();

    // Any rejection here yields an empty string, which the JSON parser turns into a non-object, so
    // parseManifest answers empty.
    if (size == 0 || std::memchr (data, 0, (size_t) size) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (data, size))
        return {};

    return juce::String::fromUTF8 (data, size);
}
