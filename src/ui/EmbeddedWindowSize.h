#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaveta
{
/** Tells a host that embeds the peer's native window (an X11 window inside a
    suil host's widget) that the window wants exactly its current size: the
    window's minimum, maximum and base (natural) size hints all become that
    size. Hosts that read the hints then neither ask for more than the window
    has nor stretch it back after it has shrunk. Does nothing on other
    platforms. Message thread only. */
void pinEmbeddedWindowSize (juce::ComponentPeer& peer);
} // namespace kaveta
