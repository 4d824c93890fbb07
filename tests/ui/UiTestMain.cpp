#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
/** JUCE installs an X error handler only in JUCEApplication programs; without
    one, Xlib ends the process on the first error, and a bare X server with no
    window manager answers a new window's property requests with errors. */
int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** A fresh HOME for the whole program, so no processor a test creates touches
    the real user's preset file. Returns the folder, removed at the end. */
std::string isolateHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kaveta-ui-test-home-XXXXXX";

    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (EXIT_FAILURE);
    }

    if (const char* home = std::getenv ("HOME"); home != nullptr && std::getenv ("XAUTHORITY") == nullptr)
        setenv ("XAUTHORITY", (std::string (home) + "/.Xauthority").c_str(), 1);

    setenv ("HOME", pattern.c_str(), 1);
    return pattern;
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = isolateHome();
    XSetErrorHandler (ignoreXError);
    int result = 0;

    {
        ::testing::InitGoogleTest (&argc, argv);
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
