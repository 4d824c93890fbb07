#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TemporaryHome.h"

// Every test program gets a JUCE message manager on its main thread, so tests
// that need the message thread can run its loop.
int main (int argc, char** argv)
{
    const auto home = testsupport::isolateHome();
    int result = 0;

    {
        ::testing::InitGoogleTest (&argc, argv);
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
