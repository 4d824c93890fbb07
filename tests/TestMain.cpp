#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program gets a JUCE message manager on its main thread, so tests
// that need the message thread can run its loop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
