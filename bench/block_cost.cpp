// kaveta_bench_block_cost BLOCK [OVERSAMPLING] [SAMPLES]: the processor at
// 48 kHz stereo in blocks of BLOCK samples (the same music as
// kaveta_bench_audio, drive 9 dB): two seconds to settle, then SAMPLES
// (default 192000) more, whose CPU time per stereo frame is printed. The
// settled part runs inside `measuredBlocks`, so under callgrind
// (--toggle-collect='*measuredBlocks*') it gives the instructions of just those
// blocks: a count that does not move with the machine's load, unlike the time
// (bench/block-ratio.sh runs both for 64 and 512).
#include "BenchProcessor.h"
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
using benchsupport::sampleRate;

void runBlocks (KavetaClipAudioProcessor& processor, const juce::AudioBuffer<float>& source, int blockSize, int blocks)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    for (int i = 0; i < blocks; ++i)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        processor.processBlock (block, midi);
        position = (position + blockSize) % ((int) sampleRate - blockSize);
    }
}

// A function of its own with the loop inside (not a jump to runBlocks), so
// that callgrind's collection starts and stops with it.
__attribute__ ((noinline)) void measuredBlocks (KavetaClipAudioProcessor& processor, const juce::AudioBuffer<float>& source,
                                                int blockSize, int blocks)
{
    runBlocks (processor, source, blockSize, blocks);
    asm volatile ("" ::: "memory");
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: kaveta_bench_block_cost BLOCK [OVERSAMPLING 0|1] [SAMPLES]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = std::max (1, std::atoi (argv[1]));
    const int oversampling = argc > 2 ? std::atoi (argv[2]) : 0;
    const int samples = argc > 3 ? std::max (0, std::atoi (argv[3])) : 192000;

    KavetaClipAudioProcessor processor;
    benchsupport::prepareProcessor (processor, oversampling, blockSize);

    const auto source = benchsupport::music ((int) sampleRate);

    runBlocks (processor, source, blockSize, (int) (benchsupport::settleSeconds * sampleRate) / blockSize);

    const int blocks = samples / blockSize;
    const double start = threadSeconds();
    measuredBlocks (processor, source, blockSize, blocks);
    const double seconds = threadSeconds() - start;

    std::printf ("block %d, %dx: %.3f ns per stereo frame\n", blockSize, 1 << oversampling,
                 blocks > 0 ? 1.0e9 * seconds / ((double) blocks * blockSize) : 0.0);
    return 0;
}
