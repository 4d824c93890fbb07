/*
 * Keeps a fixed table of temporary file paths that a handler for SIGINT, SIGTERM and SIGHUP
 * unlinks before exiting with 128 plus the signal number. add claims a free slot by
 * compare-exchange, copies the path and only then sets ready. release clears ready before inUse,
 * so the handler reads only paths that have been fully written.
 */
#include "InterruptCleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace render::InterruptCleanup
{
namespace
{
constexpr size_t slotCount = 256;
constexpr size_t pathLength = 4096;

// Fixed storage: the handler may only touch memory that is always there.
struct Slot
{
    std::atomic<bool> inUse { false };
    std::atomic<bool> ready { false };
    char path[pathLength] {};
};

std::array<Slot, slotCount> slots;

void onSignal (int number)
{
    // The handler calls only unlink and _exit, both of which may be called from a signal handler.
    for (auto& slot : slots)
        if (slot.ready.load())
            ::unlink (slot.path);

    ::_exit (128 + number);
}
} // namespace

void install()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);

    for (int number : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction (number, &action, nullptr);
}

int add (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // A path whose UTF-8 bytes, plus the terminator, do not fit in 4096 bytes is refused with -1.
    if ((size_t) path.getNumBytesAsUTF8() >= pathLength)
        return -1;

    for (size_t i = 0; i < slotCount; ++i)
    {
        bool expected = false;
        if (slots[i].inUse.compare_exchange_strong (expected, true))
        {
            std::strcpy (slots[i].path, path.toRawUTF8());
            slots[i].ready.store (true);
            return (int) i;
        }
    }

    return -1;
}

void release (int slot)
{
    if (slot < 0 || slot >= (int) slotCount)
        return;

    // Clearing ready first stops the handler from unlinking this path before the slot can be
    // claimed again.
    slots[(size_t) slot].ready.store (false);
    slots[(size_t) slot].inUse.store (false);
}
} // namespace render::InterruptCleanup
