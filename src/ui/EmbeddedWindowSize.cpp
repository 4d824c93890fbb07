// JUCE's own X11 declarations (its function table and display), for writing
// the size hints of the window it made.
#if defined(__linux__) || defined(__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "ui/EmbeddedWindowSize.h"

namespace kaveta
{
void pinEmbeddedWindowSize (juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || peer.getNativeHandle() == nullptr)
        return;

    // The window's size in device pixels, as JUCE sizes it.
    const auto scale = peer.getPlatformScaleFactor();
    const int width = juce::jmax (1, juce::roundToInt (peer.getBounds().getWidth() * scale));
    const int height = juce::jmax (1, juce::roundToInt (peer.getBounds().getHeight() * scale));

    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = windowSystem->getDisplay();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (auto* hints = x11->xAllocSizeHints())
    {
        hints->flags = PSize | PMinSize | PMaxSize | PBaseSize;
        hints->width = hints->min_width = hints->max_width = hints->base_width = width;
        hints->height = hints->min_height = hints->max_height = hints->base_height = height;
        x11->xSetWMNormalHints (display, window, hints);
        x11->xFree (hints);
        x11->xFlush (display);
    }
#else
    juce::ignoreUnused (peer);
#endif
}
} // namespace kaveta
