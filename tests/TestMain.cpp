#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

#include "support/TemporaryHome.h"

// Every test program gets a JUCE message manager on its main thread, so tests
// that need the message thread can run its loop.
int main (int argc, char** argv)
{
    const auto home = testsupport::isolateHome();
    int result = 0;

    // Editors check for updates when they open: answered by the test mode (no
    // newer version), so no test reaches the network unless it asks to.
    setenv ("KAVETA_UPDATE_TEST", "1.0.0", 1);
    unsetenv ("KAVETA_UPDATE_TEST_NOTES");

    {
        ::testing::InitGoogleTest (&argc, argv);
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
