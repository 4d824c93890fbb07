/*
 * Decides whether a download address may reach the system and, if so, hands it on unchanged.
 * isSafeToOpen strips an http or https scheme and cuts the authority at the first '/', '?' or '#'.
 * It then checks the authority as a host name or bracketed IPv6 literal with an optional port, and
 * checks the remainder as path characters and well-formed percent escapes. open runs that check
 * before calling the launcher. Every helper is a pure string predicate with no shared state.
 */
#include "update/DownloadLink.h"

namespace kaveta::DownloadLink
{
namespace
{
bool isAsciiLetter (juce::juce_wchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }
bool isHexDigit (juce::juce_wchar c) { return isAsciiDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/** After the host: RFC 3986's unreserved and sub-delimiter characters and the
    separators of path, query and fragment, except "$", which a shell expands
    even inside double quotes. "%" escapes are checked apart. */
bool isPathCharacter (juce::juce_wchar c)
{
    // Blanks, '%', '$', '`', '"', '\\', '[' and ']' are absent from this set, so any of them after
    // the host rejects the address.
    return isAsciiLetter (c) || isAsciiDigit (c) || juce::String ("-._~!&'()*+,;=:@/?#").containsChar (c);
}

/** Dot-separated labels of letters, digits and inner hyphens. */
bool isHostName (const juce::String& host)
{
    if (host.isEmpty() || host.length() > 253)
        return false;

    juce::StringArray labels;
    // addTokens keeps empty tokens, so "a..b" or a trailing dot gives an empty label, which the
    // loop rejects.
    labels.addTokens (host, ".", "");

    for (const auto& label : labels)
    {
        if (label.isEmpty() || label.length() > 63 || label.startsWithChar ('-') || label.endsWithChar ('-'))
            return false;

        for (auto c : label)
            if (! (isAsciiLetter (c) || isAsciiDigit (c) || c == '-'))
                return false;
    }

    return true;
}

bool isIpv6Literal (const juce::String& host)
{
    // "[::]" is the shortest accepted form; inside the brackets only the character set is checked,
    // not the address structure.
    if (host.length() < 4 || ! host.startsWithChar ('[') || ! host.endsWithChar (']'))
        return false;

    for (auto c : host.substring (1, host.length() - 1))
        if (! (isHexDigit (c) || c == ':' || c == '.'))
            return false;

    return true;
}

bool isPort (const juce::String& port)
{
    if (port.isEmpty() || port.length() > 5)
        return false;

    for (auto c : port)
        if (! isAsciiDigit (c))
            return false;

    // At most five digits, then a value cap: "65535" passes and "65536" fails; an empty port, as
    // in "host:", fails.
    return port.getIntValue() <= 65535;
}

bool isAuthority (const juce::String& authority)
{
    // The port is after the last colon outside an IPv6 literal.
    const int closingBracket = authority.lastIndexOfChar (']');
    const int colon = authority.lastIndexOfChar (':');

    // For "[::1]:8080" the bracket is at 4 and the colon at 5, giving port "8080". For "[::1]" the
    // last colon lies inside the brackets, so the whole string is the host. Without either
    // character both indices are -1 and no port is split off.
    if (colon > closingBracket)
    {
        const auto host = authority.substring (0, colon);
        return isPort (authority.substring (colon + 1)) && (isHostName (host) || isIpv6Literal (host));
    }

    return isHostName (authority) || isIpv6Literal (authority);
}

bool isRest (const juce::String& rest)
{
    for (int i = 0; i < rest.length(); ++i)
    {
        const auto c = rest[i];

        if (c == '%')
        {
            // A '%' needs two hex digits after it: "%4" at the end fails, while "%41" passes and
            // the loop skips past it.
            if (i + 2 >= rest.length() || ! isHexDigit (rest[i + 1]) || ! isHexDigit (rest[i + 2]))
                return false;
            i += 2;
        }
        else if (! isPathCharacter (c))
        {
            return false;
        }
    }

    return true;
}
} // namespace

bool isSafeToOpen (const juce::String& address)
{
    juce::String rest;

    if (address.startsWithIgnoreCase ("https://"))
        rest = address.substring (8);
    else if (address.startsWithIgnoreCase ("http://"))
        rest = address.substring (7);
    else
        return false;

    int end = 0;
    while (end < rest.length() && ! juce::String ("/?#").containsChar (rest[end]))
        ++end;

    return isAuthority (rest.substring (0, end)) && isRest (rest.substring (end));
}

void launchInDefaultBrowser (const juce::URL& url)
{
    url.launchInDefaultBrowser();
}

bool open (const juce::String& address, const Launcher& launcher)
{
    // A null launcher is treated like an unsafe address: nothing is launched and the result is
    // false.
    if (! isSafeToOpen (address) || launcher == nullptr)
        return false;

    // Without parsing, so the address reaches the browser exactly as checked.
    launcher (juce::URL::createWithoutParsing (address));
    return true;
}
} // namespace kaveta::DownloadLink
