// kaveta_bench_automation_memory [MINUTES]: a host automating all eight
// parameters at 100 changes a second each for MINUTES (default 60) of session
// time, the tree catching up ten times a second on the message thread as its
// timer does, and the host saving the state from its own thread every ten
// seconds. No audio is rendered, so an hour takes seconds. Prints the heap in
// use (glibc's mallinfo2) and the undo history after each simulated ten
// minutes, and the growth after the first minute against the allowance of
// 256 KiB; exits 1 past it.
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
long long heapInUse()
{
    const auto info = mallinfo2();
    return (long long) info.uordblks + (long long) info.hblkhd;
}

double kib (long long bytes) { return (double) bytes / 1024.0; }
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int minutes = argc > 1 ? std::max (2, std::atoi (argv[1])) : 60;
    constexpr int changesPerSecond = 100;
    constexpr long long allowance = 256 * 1024;

    KavetaClipAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto& parameters = processor.getParameters();

    // The user's own edit before the automation starts: one undo step.
    if (auto* drive = processor.apvts.getParameter ("drive"))
    {
        drive->beginChangeGesture();
        drive->setValueNotifyingHost (0.7f);
        drive->endChangeGesture();
    }
    processor.apvts.flushChangedParameters();

    long long afterFirstMinute = 0;
    long long tick = 0;

    for (int second = 0; second < minutes * 60; ++second)
    {
        for (int step = 0; step < changesPerSecond; ++step, ++tick)
        {
            for (int p = 0; p < parameters.size(); ++p)
                parameters[p]->setValueNotifyingHost ((float) (0.5 + 0.5 * std::sin ((double) tick * 0.0007 * (p + 1))));

            if (step % 10 == 9)
                processor.apvts.flushChangedParameters(); // the tree's timer, ten times a second
        }

        if (second % 10 == 9)
        {
            std::thread host ([&] { juce::MemoryBlock state; processor.getStateInformation (state); });
            host.join();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        if (second == 59)
            afterFirstMinute = heapInUse();

        if ((second + 1) % 600 == 0)
            std::printf ("  minute %3d: heap %10.1f KiB (since minute 1: %+8.1f KiB); undo history %d units, %d steps\n",
                         (second + 1) / 60, kib (heapInUse()), kib (heapInUse() - afterFirstMinute),
                         processor.undoManager.getNumberOfUnitsTakenUpByStoredCommands(),
                         processor.undoManager.getUndoDescriptions().size());
    }

    const auto growth = heapInUse() - afterFirstMinute;
    std::printf ("%d minutes of automation (8 parameters, %d changes a second each): heap grew %+.1f KiB after the first minute "
                 "(allowed: %.0f KiB)\n", minutes, changesPerSecond, kib (growth), kib (allowance));
    return growth <= allowance ? 0 : 1;
}
