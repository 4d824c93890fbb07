/*
 * Draws a progress bar on stderr: the constructor records whether stderr is a terminal and the
 * start time, show redraws the line in place once the quiet period is over, and finish erases it
 * if drawn.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace render
{
namespace
{
constexpr int width = 40;
constexpr juce::uint32 quietMilliseconds = 500;
} // namespace

ProgressBar::ProgressBar()
    : enabled (::isatty (STDERR_FILENO) == 1), startedAt (juce::Time::getMillisecondCounter())
{
}

void ProgressBar::show (double fraction, const juce::String& label)
{
    if (! enabled || juce::Time::getMillisecondCounter() - startedAt < quietMilliseconds)
        return;

    fraction = juce::jlimit (0.0, 1.0, fraction);
    const int filled = juce::roundToInt (fraction * width);
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled);

    // \r returns to the line's start and \033[K erases what a longer previous label left behind.
    std::fprintf (stderr, "\r[%s] %3d%%  %s\033[K", bar.toRawUTF8(), juce::roundToInt (fraction * 100.0), label.toRawUTF8());
    std::fflush (stderr);
    drawn = true;
}

void ProgressBar::finish()
{
    if (drawn)
        std::fprintf (stderr, "\r\033[K");

    std::fflush (stderr);
    drawn = false;
}
} // namespace render
