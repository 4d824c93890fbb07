#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "../support/ProcessorHarness.h"
#include "../support/Signals.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

// Counts heap allocations made by a thread while it is marked as the audio
// thread. Replacing the global operators is why this test has its own program.
namespace
{
thread_local bool countingThisThread = false;
std::atomic<int> allocationsSeen { 0 };

void* allocate (std::size_t size)
{
    if (countingThisThread)
        allocationsSeen.fetch_add (1);

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

struct CountingScope
{
    CountingScope() { countingThisThread = true; }
    ~CountingScope() { countingThisThread = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
using namespace testsupport;

TEST (AudioThread, ProcessBlockAllocatesNothingInSteadyStateWhileEverythingIsAutomated)
{
    for (float oversample : { 0.0f, 1.0f })
    {
        KavetaClipAudioProcessor processor;
        testsupport::setParameter (processor, "oversample", oversample);
        processor.prepareToPlay (48000.0, 512);

        auto source = testsignals::stereo (testsignals::chord (48000, 48000.0, 0.9f));
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        std::mt19937 random (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        const char* automated[] { "drive", "ceiling", "shape", "mix", "out_gain", "auto_gain", "bypass" };
        auto& parameters = processor.apvts;

        auto runBlocks = [&] (int count, bool counting)
        {
            for (int b = 0; b < count; ++b)
            {
                // The host changes parameters on the audio thread, right before the block.
                countingThisThread = counting;

                for (const char* id : automated)
                    parameters.getParameter (id)->setValueNotifyingHost (unit (random));

                const int n = 1 + (b * 37) % 512; // every length up to the prepared maximum
                const int start = (b * 512) % (48000 - 512);
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
                for (int c = 0; c < 2; ++c)
                    view.copyFrom (c, 0, source, c, start, n);

                // Now and then the host's own bypass button, which takes the
                // bypassed path and its crossfades.
                if ((b / 50) % 3 == 2)
                    processor.processBlockBypassed (view, midi);
                else
                    processor.processBlock (view, midi);
                countingThisThread = false;
            }
        };

        runBlocks (20, false); // warm up
        allocationsSeen = 0;
        runBlocks (2000, true);
        EXPECT_EQ (allocationsSeen.load(), 0) << "oversample " << oversample;
    }
}

// The counter itself works: otherwise the test above would prove nothing.
TEST (AudioThread, TheCounterSeesAnAllocation)
{
    allocationsSeen = 0;
    {
        const CountingScope scope;
        auto* p = new std::vector<float> (100);
        delete p;
    }
    EXPECT_GE (allocationsSeen.load(), 2);
}
} // namespace
