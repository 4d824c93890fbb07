#pragma once

#include <juce_core/juce_core.h>

namespace render
{
/** A one-line bar on stderr, redrawn in place; silent when stderr is not a
    terminal (a pipe, a log file, a test) and during the first half second, so
    short renders print nothing. */
class ProgressBar
{
public:
    ProgressBar();

    /** False when stderr is no terminal: then nothing is ever drawn. */
    bool isEnabled() const noexcept { return enabled; }

    void show (double fraction, const juce::String& label);

    /** Clears the line if anything was drawn. */
    void finish();

private:
    const bool enabled;
    const juce::uint32 startedAt;
    bool drawn = false;
};
} // namespace render
