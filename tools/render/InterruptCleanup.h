#pragma once

#include <juce_core/juce_core.h>

namespace render
{
/** Removes the temporary files of renders still running when the program is
    interrupted (Ctrl-C, SIGTERM, SIGHUP), so that no half-written file is
    left behind, then exits with 128 + the signal number. */
namespace InterruptCleanup
{
    /** Installs the signal handlers; call once from main. */
    void install();

    /** While registered, the file is deleted on an interrupt. Returns a slot
        to release, or -1 when all slots are taken (then the file is only
        removed on a normal exit). */
    int add (const juce::File& file);
    void release (int slot);
} // namespace InterruptCleanup
} // namespace render
