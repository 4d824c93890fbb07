/*
 * Runs a batch of file jobs on a pool of worker threads and returns one report per job. Each
 * worker takes the next job index from a shared atomic counter and writes its report into the slot
 * with that index, so reports stay in job order. Unless only measuring, each thread gets its own
 * processor, which is built and set up on the calling thread before any worker starts. The calling
 * thread checks every 100 ms until the last worker signals, passing on progress as frames read
 * over the frames the headers announce, and then joins every worker.
 */
#include "BatchRunner.h"

#include "plugin/PluginProcessor.h"

#include <thread>

namespace render
{
namespace
{
// Adds up the announced frames of the jobs that have no planned error and whose input opens,
// counting a negative figure as zero. The result is only the denominator for progress.
std::int64_t announcedFrames (const std::vector<FileJob>& jobs)
{
    std::int64_t total = 0;
    for (const auto& job : jobs)
    {
        SoundFileReader reader;
        if (job.error.isEmpty() && reader.open (job.input).wasOk())
            total += std::max<std::int64_t> (0, reader.getAnnouncedFrames());
    }
    return total;
}
} // namespace

std::vector<FileReport> renderAll (const std::vector<FileJob>& jobs, const std::vector<SettingStep>& settings,
                                   const RenderConfig& config, int jobCount,
                                   const std::function<void (double)>& onProgress)
{
    std::vector<FileReport> reports (jobs.size());
    // The requested count is clamped to between 1 and the number of jobs: 8 requested for 3 jobs
    // gives 3 threads, and an empty job list still gives 1.
    const int threads = juce::jlimit (1, std::max (1, (int) jobs.size()), jobCount);

    std::vector<std::unique_ptr<KavetaClipAudioProcessor>> processors;
    for (int t = 0; t < threads && ! config.measureOnly; ++t)
    {
        processors.push_back (std::make_unique<KavetaClipAudioProcessor>());
        applySettings (*processors.back(), settings);
    }

    // This is worked out only when there is a callback, because it opens every input one extra
    // time.
    const auto total = onProgress ? announcedFrames (jobs) : 0;
    std::atomic<std::int64_t> framesRead { 0 };
    std::atomic<size_t> nextJob { 0 };
    // The worker whose decrement takes this from 1 to 0 is the last to finish, and only that
    // worker signals.
    std::atomic<int> running { threads };
    juce::WaitableEvent allDone;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        // In measure-only mode no processors are made, so the condition keeps the vector from
        // being indexed.
        workers.emplace_back ([&, processor = config.measureOnly ? nullptr : processors[(size_t) t].get()]
        {
            // fetch_add gives each index to exactly one thread, and a thread stops once the index
            // it draws passes the last job.
            for (size_t j; (j = nextJob.fetch_add (1)) < jobs.size();)
                reports[j] = processor != nullptr ? renderFile (*processor, jobs[j], config, framesRead)
                                                  : measureFile (jobs[j], config, framesRead);

            if (running.fetch_sub (1) == 1)
                allDone.signal();
        });
    }

    // wait returns false on each 100 ms timeout. Without a callback, or with a total of zero, the
    // loop only waits.
    while (! allDone.wait (100))
        if (onProgress && total > 0)
            onProgress ((double) framesRead.load() / (double) total);

    for (auto& worker : workers)
        worker.join();

    return reports;
}
} // namespace render
