#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The download address comes from a document on the network, so it is handed
    to the system only when it is plainly a web address. */
namespace kaveta::DownloadLink
{
/** True for an absolute http or https address with a host name (or an IP
    literal), an optional port, and nothing but printable ASCII that needs no
    quoting: no blanks, control characters, user names, back slashes, broken
    percent escapes, or the characters a command shell treats specially
    inside double quotes ($, `, ", \). JUCE's Linux opener passes the address
    through /bin/sh. */
bool isSafeToOpen (const juce::String& address);

/** Whatever hands an address to the system; replaced in tests. */
using Launcher = std::function<void (const juce::URL&)>;

/** The system's default browser, through JUCE. */
void launchInDefaultBrowser (const juce::URL& url);

/** Launches the address when it is safe; anything else is ignored, like an
    empty address. True when it was launched. */
bool open (const juce::String& address, const Launcher& launcher);
} // namespace kaveta::DownloadLink
