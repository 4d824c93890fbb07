#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport
{
/** Points HOME at a fresh folder for the whole test program, so that nothing a
    test constructs (every processor opens the user preset file in the per-user
    application data folder, ~/.config on Linux) reads or writes the real
    user's files. Returns the folder, to be removed at the end. */
inline std::string isolateHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kaveta-test-home-XXXXXX";

    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (EXIT_FAILURE);
    }

    // An X server reached through the real home's authority file stays reachable.
    if (const char* home = std::getenv ("HOME"); home != nullptr && std::getenv ("XAUTHORITY") == nullptr)
        setenv ("XAUTHORITY", (std::string (home) + "/.Xauthority").c_str(), 1);

    setenv ("HOME", pattern.c_str(), 1);
    return pattern;
}
} // namespace testsupport
