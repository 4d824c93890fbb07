#include "update/DetachedJobs.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kaveta::DetachedJobs
{
namespace
{
struct Registry
{
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;

    // Runs when the library is unloaded or the process ends. Jobs are
    // cancelled by their owners long before; this only covers the last
    // moments of a request that is winding down.
    ~Registry() { waitUntilNoneRunning (5000); }

    bool waitUntilNoneRunning (int timeoutMs)
    {
        std::unique_lock<std::mutex> held (lock);
        return changed.wait_for (held, std::chrono::milliseconds (timeoutMs), [this] { return running == 0; });
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

bool launch (juce::Thread::Priority priority, std::function<void()> job)
{
    auto& jobs = registry();

    {
        const std::lock_guard<std::mutex> held (jobs.lock);
        ++jobs.running;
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
