#include "update/DetachedJobs.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace kaveta::DetachedJobs
{
namespace
{
constexpr int shutdownWaitMs = 5000;

struct Registry
{
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    bool shutdownWaiterExists = false;

    // Kept here as well as in JUCE's shutdown list, so that a process that
    // exits without shutting JUCE down still holds it rather than leaking it.
    juce::DeletedAtShutdown* shutdownWaiter = nullptr;

    // The last resort, when the process ends without JUCE shutting down.
    ~Registry() { waitUntilNoneRunning (shutdownWaitMs); }

    bool waitUntilNoneRunning (int timeoutMs)
    {
        std::unique_lock<std::mutex> held (lock);
        return changed.wait_for (held, std::chrono::milliseconds (timeoutMs), [this] { return running == 0; });
    }
};

Registry& registry()
{
    // JUCE's per-thread bookkeeping is created first, so that it is destroyed
    // after the registry has waited for the threads that use it.
    [[maybe_unused]] static const auto* bookkeepingFirst = juce::Thread::getCurrentThread();
    static Registry instance;
    return instance;
}

/** Waits for the jobs when JUCE shuts down (the plug-in's last instance goes,
    before the library is unloaded), while everything they use still exists.
    Jobs are cancelled by their owners long before; this only covers the last
    moments of a request that is winding down. */
struct ShutdownWaiter : juce::DeletedAtShutdown
{
    ~ShutdownWaiter() override
    {
        auto& jobs = registry();
        jobs.waitUntilNoneRunning (shutdownWaitMs);

        const std::lock_guard<std::mutex> held (jobs.lock);
        jobs.shutdownWaiterExists = false;
        jobs.shutdownWaiter = nullptr;
    }
};
} // namespace

bool launch (juce::Thread::Priority priority, std::function<void()> job)
{
    auto& jobs = registry();
    bool needsWaiter = false;

    {
        const std::lock_guard<std::mutex> held (jobs.lock);
        ++jobs.running;
        needsWaiter = ! std::exchange (jobs.shutdownWaiterExists, true);
    }

    if (needsWaiter)
    {
        auto* waiter = new ShutdownWaiter(); // owned by JUCE's shutdown list
        const std::lock_guard<std::mutex> held (jobs.lock);
        jobs.shutdownWaiter = waiter;
    }

    const auto finished = [&jobs]
    {
        const std::lock_guard<std::mutex> held (jobs.lock);
        --jobs.running;
        jobs.changed.notify_all();
    };

    const bool started = juce::Thread::launch (priority, [job = std::move (job), finished]() mutable
    {
        job();
        job = nullptr; // what it holds is freed while it still counts as running
        finished();
    });

    if (! started)
        finished();

    return started;
}

int numRunning()
{
    auto& jobs = registry();
    const std::lock_guard<std::mutex> held (jobs.lock);
    return jobs.running;
}

bool waitUntilNoneRunning (int timeoutMs)
{
    return registry().waitUntilNoneRunning (timeoutMs);
}
} // namespace kaveta::DetachedJobs
