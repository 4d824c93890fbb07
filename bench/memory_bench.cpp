// kaveta_bench_memory [MINUTES]: heap in use (glibc's mallinfo2) taken by the
// processor after prepareToPlay at 48 kHz / 512 and at 192 kHz / 4096, and by
// its editor; then MINUTES (default 10) of stereo audio at 48 kHz / 512 with
// every parameter automated, the message loop run between blocks as a host's
// would, printing the heap in use after each minute.
// The editor needs a display (DISPLAY, or Xvfb).
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "plugin/PluginProcessor.h"

#include <X11/Xlib.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// Xlib ends the process on the first X error unless a handler is set, and a
// bare X server without a window manager answers a new window with some.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

long long heapInUse()
{
    const auto info = mallinfo2();
    return (long long) info.uordblks + (long long) info.hblkhd;
}

double kib (long long bytes) { return (double) bytes / 1024.0; }

long long processorHeap (double sampleRate, int blockSize)
{
    const auto before = heapInUse();
    auto processor = std::make_unique<KavetaClipAudioProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    return heapInUse() - before;
}
} // namespace

int main (int argc, char* argv[])
{
    setenv ("KAVETA_UPDATE_TEST", "1.0.0", 1); // no request leaves the benchmark
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;
    const double minutes = argc > 1 ? std::max (0.1, std::atof (argv[1])) : 10.0;

    // A first processor pays for JUCE's one-off singletons (fonts, the
    // message queue); the figures are for the instances after it.
    processorHeap (48000.0, 512);

    std::printf ("Heap in use by one processor after prepareToPlay:\n");
    std::printf ("  48 kHz, 512-sample blocks:   %8.1f KiB\n", kib (processorHeap (48000.0, 512)));
    std::printf ("  192 kHz, 4096-sample blocks: %8.1f KiB\n", kib (processorHeap (192000.0, 4096)));

    KavetaClipAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        // The first editor loads typefaces and images shared by all editors.
        std::unique_ptr<juce::AudioProcessorEditor> warm (processor.createEditor());
        warm->addToDesktop (0);
        warm->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        processor.editorBeingDeleted (warm.get());
        warm.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        const auto before = heapInUse();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setSize (1170, 624);
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500); // shown, painted, timers running
        std::printf ("Heap in use by an open editor at 1170 x 624, painted (a second one; the first also loads shared typefaces): %.1f KiB\n",
                     kib (heapInUse() - before));
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }
    else
    {
        std::printf ("No display: editor not measured\n");
    }

    // Automation: every parameter follows a slow sine of its own rate, set
    // from the audio loop as a host's automation would; the message loop runs
    // for a moment every 50 blocks.
    auto& params = processor.getParameters();
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const int blocksPerMinute = (int) (60.0 * 48000.0 / 512.0);
    const int totalBlocks = (int) (minutes * blocksPerMinute);
    double phase = 0.0;
    long long atStart = 0;

    std::printf ("Heap in use while processing %.0f minutes at 48 kHz / 512 with automation:\n", minutes);
    for (int b = 0; b < totalBlocks; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float v = (float) (0.8 * std::sin (phase) * (0.6 + 0.4 * std::sin (phase * 0.001)));
            block.setSample (0, i, v);
            block.setSample (1, i, 0.9f * v);
            phase += juce::MathConstants<double>::twoPi * 97.0 / 48000.0;
        }

        for (int p = 0; p < params.size(); ++p)
        {
            if (params[p]->getName (64).containsIgnoreCase ("bypass") && (b / 937) % 4 != 3)
                continue; // bypass engages now and then, not all the time
            const double rate = 0.013 * (p + 1);
            params[p]->setValueNotifyingHost ((float) (0.5 + 0.5 * std::sin (b * rate)));
        }

        processor.processBlock (block, midi);

        if (b % 50 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        if (b == blocksPerMinute / 6)
            atStart = heapInUse();

        if ((b + 1) % blocksPerMinute == 0)
            std::printf ("  minute %2d: %10.1f KiB (since 10 s in: %+.1f KiB); undo history %d units\n", (b + 1) / blocksPerMinute,
                         kib (heapInUse()), kib (heapInUse() - atStart), processor.undoManager.getNumberOfUnitsTakenUpByStoredCommands());
    }
    return 0;
}
