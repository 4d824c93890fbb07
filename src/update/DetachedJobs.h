#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Background jobs that nobody waits for: each runs on a thread of its own,
    which deletes itself when the job returns. The library counts them, so
    that JUCE's shutdown (and, failing that, the end of the process) waits a
    bounded time for jobs still running its code instead of pulling the code
    and the objects they use from under them. */
namespace kaveta::DetachedJobs
{
/** Runs the job on a new thread of that priority; false if none could start. */
bool launch (juce::Thread::Priority priority, std::function<void()> job);

/** Jobs launched and not yet returned. */
int numRunning();

/** Waits until no job is running, at most the given time; true if none is. */
bool waitUntilNoneRunning (int timeoutMs);
} // namespace kaveta::DetachedJobs
