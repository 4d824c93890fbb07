#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "update/DetachedJobs.h"

#include <atomic>
#include <cstdlib>

namespace
{
TEST (DetachedJobs, CountedWhileRunning)
{
    juce::WaitableEvent release;
    std::atomic<bool> ran { false };

    ASSERT_TRUE (kaveta::DetachedJobs::launch (juce::Thread::Priority::normal, [&]
    {
        release.wait (10000);
        ran = true;
    }));

    EXPECT_EQ (kaveta::DetachedJobs::numRunning(), 1);
    EXPECT_FALSE (kaveta::DetachedJobs::waitUntilNoneRunning (50));

    release.signal();
    EXPECT_TRUE (kaveta::DetachedJobs::waitUntilNoneRunning (10000));
    EXPECT_TRUE (ran);
    EXPECT_EQ (kaveta::DetachedJobs::numRunning(), 0);
}

TEST (DetachedJobs, JuceShutdownWaitsForRunningJobs)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // What a host does when it removes the plug-in's last instance: JUCE shuts
    // down, then the library goes. The job must be over by then.
    EXPECT_EXIT (
        {
            static std::atomic<bool> done { false };
            kaveta::DetachedJobs::launch (juce::Thread::Priority::normal, []
            {
                juce::Thread::sleep (300);
                done = true;
            });

            juce::DeletedAtShutdown::deleteAll();
            const bool finished = done;

            // The child leaves through exit(), past main's clean-up of its home.
            juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).deleteRecursively();
            std::exit (finished ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
} // namespace
