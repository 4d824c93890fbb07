#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdlib>

#include "../support/TemporaryHome.h"

namespace
{
/** JUCE installs an X error handler only in JUCEApplication programs; without
    one, Xlib ends the process on the first error, and a bare X server with no
    window manager answers a new window's property requests with errors. */
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    const auto home = testsupport::isolateHome();
    XSetErrorHandler (ignoreXError);

    // Every editor checks for updates when it opens: answered by the test mode
    // (no newer version), so no test reaches the network. Tests of the notice
    // set their own value.
    setenv ("KAVETA_UPDATE_TEST", "1.0.0", 1);
    unsetenv ("KAVETA_UPDATE_TEST_NOTES");
    int result = 0;

    {
        ::testing::InitGoogleTest (&argc, argv);
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
