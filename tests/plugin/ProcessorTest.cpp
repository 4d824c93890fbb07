/*
 * Tests of KavetaClipAudioProcessor, driven through the helpers from the support headers
 * (setParameter, processInBlocks, stereo, sine, chord, peak, runMessageLoop). Each test builds its
 * own processor and usually prepares it before feeding buffers. It then checks the output audio,
 * the meter readings from getLevel, or engine state reached through getEngine. The bypass tests
 * run a second, never-bypassed instance on the same input and compare sample by sample, because
 * the output during a fade is a mix of the processed and the delayed dry signal. The latency tests
 * depend on the host-facing latency changing only once the message loop has run.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "../support/ProcessorHarness.h"
#include "../support/Signals.h"

using namespace testsupport;
using namespace testsignals;

namespace
{
// The fixed properties of a fresh, unprepared instance: no MIDI, no tail, an editor, and named
// stereo input and output buses.
TEST (Processor, Identity)
{
    KavetaClipAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "KAVETA CLIP");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    KavetaClipAudioProcessor processor;

    // Each row holds an input set, an output set and whether the pair is accepted. Only matching
    // mono or matching stereo pass; mismatched channel counts, 5.1 and a disabled input are
    // refused.
    const std::tuple<Set, Set, bool> cases[] {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },       { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::stereo(), false },
    };

    for (const auto& [in, out, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        // Every row shares this one assertion, so the streamed descriptions are what name the
        // failing layout.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), accepted) << in.getDescription() << " -> " << out.getDescription();
    }
}

TEST (Processor, MeterPeaksPerChannelAndClampedChannelIndex)
{
    KavetaClipAudioProcessor processor;
    // Oversampling off, no drive, ceiling at 0 and auto gain off: the meters are expected to show
    // the input peaks unchanged.
    setParameter (processor, "oversample", 0.0f);
    setParameter (processor, "drive", 0.0f);
    setParameter (processor, "ceiling", 0.0f);
    setParameter (processor, "auto_gain", 0.0f);
    processor.prepareToPlay (48000.0, 512);

    // stereo's second argument scales the right channel here: 0.5 × 0.25 = 0.125, the
    // right-channel reading expected below.
    auto buffer = stereo (sine (512, 1000.0, 48000.0, 0.5f), 0.25f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // The first argument picks a meter and the second a channel. With no processing to speak of,
    // both meters show 0.5 left and 0.125 right.
    EXPECT_NEAR (processor.getLevel (0, 0), 0.5f, 1.0e-3f);
    EXPECT_NEAR (processor.getLevel (0, 1), 0.125f, 1.0e-3f);
    // Out-of-range indices are clamped, not rejected: channel −1 reads channel 0, channel 5 reads
    // channel 1, and meter 7 reads meter 1.
    EXPECT_EQ (processor.getLevel (0, -1), processor.getLevel (0, 0));
    EXPECT_EQ (processor.getLevel (1, 5), processor.getLevel (1, 1));
    EXPECT_NEAR (processor.getLevel (1, 1), 0.125f, 1.0e-3f);
    EXPECT_EQ (processor.getLevel (7, 0), processor.getLevel (1, 0)); // never reads past the table
}

TEST (Processor, MonoBusShowsItsOneChannelOnBothMeters)
{
    KavetaClipAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (44100.0, 256);

    // A one-channel buffer that matches the mono layout accepted above.
    juce::AudioBuffer<float> buffer (1, 256);
    const auto signal = chord (256, 44100.0, 0.9f);
    buffer.copyFrom (0, 0, signal.data(), 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_GT (processor.getLevel (0, 0), 0.1f);
    // Channel 1 repeats channel 0 on both meters, so a two-sided meter display still has a value
    // on each side.
    EXPECT_EQ (processor.getLevel (0, 0), processor.getLevel (0, 1));
    EXPECT_EQ (processor.getLevel (1, 0), processor.getLevel (1, 1));
    // The engine runs one channel, so the layout set before prepareToPlay reached it.
    EXPECT_EQ (processor.getEngine().getNumChannels(), 1);
}

// Two processors on the same input, one of them bypassed part way: during the
// 10 ms fade the output is the crossfade of the other's processed signal and
// the delayed input; after it, exactly the delayed input.
TEST (Processor, EngagingBypassFadesToTheDelayedInputOverTenMilliseconds)
{
    // 48000 / 64 = 750 blocks, × 64 = 48000 samples, so bypass engages exactly on a block boundary
    // after one second at 48 kHz.
    constexpr int block = 64, engageAt = 48000 / block * block; // after one second
    KavetaClipAudioProcessor bypassed, reference;
    for (auto* p : { &bypassed, &reference })
    {
        p->prepareToPlay (48000.0, block);
        setParameter (*p, "drive", 12.0f);
    }

    // The dry path is delayed by the reported 19 samples, so the expected dry value at sample i is
    // input[i − 19].
    const int latency = bypassed.getLatencySamples();
    ASSERT_EQ (latency, 19);

    const auto input = chord (engageAt + 4800, 48000.0, 0.9f);
    auto a = stereo (input), b = stereo (input);
    // Two views on the same buffer `a` split it at engageAt. The bypass parameter then changes
    // between two processInBlocks calls on one instance that keeps running.
    juce::AudioBuffer<float> first (a.getArrayOfWritePointers(), 2, 0, engageAt);
    processInBlocks (bypassed, first, block);
    setParameter (bypassed, "bypass", 1.0f);
    juce::AudioBuffer<float> rest (a.getArrayOfWritePointers(), 2, engageAt, 4800);
    processInBlocks (bypassed, rest, block);
    processInBlocks (reference, b, block);

    for (int j = 0; j < 4800; ++j)
    {
        const int i = engageAt + j;
        const float dry = input[(size_t) (i - latency)];
        const float processed = b.getSample (0, i);
        // The fade is 480 samples, 10 ms at 48 kHz. w falls linearly from 1 at j = 0 to 0 at j =
        // 480. At j = 120, w = 0.75: 25 % dry and 75 % processed.
        const float w = (float) std::max (0, 480 - j) / 480.0f;
        const float expected = j < 480 ? (1.0f - w) * dry + w * processed : dry;
        ASSERT_NEAR (a.getSample (0, i), expected, 1.0e-6f) << "sample " << j << " after engaging";
    }
    // This guards the check above: 12 of drive must make processed and dry differ, or the
    // crossfade match would prove nothing.
    EXPECT_GT (std::abs (a.getSample (0, engageAt + 100) - b.getSample (0, engageAt + 100)), 1.0e-4f);

    // The engine is not running any more: its readings are frozen.
    const float frozen = bypassed.getEngine().inputPeakDb.load();
    const int frozenIndex = bypassed.getEngine().displayWriteIndex.load();
    auto more = stereo (chord (4800, 48000.0, 0.2f));
    processInBlocks (bypassed, more, block);
    EXPECT_EQ (bypassed.getEngine().inputPeakDb.load(), frozen);
    EXPECT_EQ (bypassed.getEngine().displayWriteIndex.load(), frozenIndex);
}

namespace
{
/** The DAW's own bypass button: the bypassed path, block by block. */
void processHostBypassedInBlocks (KavetaClipAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    // Each view covers at most blockSize samples, and the last one takes the remainder. Each is
    // sent through processBlockBypassed, the entry point a host calls when it bypasses the
    // plug-in.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       std::min (blockSize, buffer.getNumSamples() - start));
        processor.processBlockBypassed (view, midi);
    }
}
} // namespace

// Released by the Bypass parameter or by the DAW's own bypass button, alike:
// a 10 ms fade from the delayed dry signal back to the processed one, with the
// auto gain as it was.
TEST (Processor, ReleasingBypassFadesBackInAndKeepsTheAutoGain)
{
    // 480 samples is the whole 10 ms fade at 48 kHz. The first block of `releasing` therefore
    // holds the entire fade, and the second is fully processed.
    constexpr int block = 480;

    // Each bypass route runs on a fresh processor through the same steps; SCOPED_TRACE tags any
    // failure with the route.
    for (const bool byHost : { false, true })
    {
        SCOPED_TRACE (byHost ? "the host's bypass" : "the Bypass parameter");
        KavetaClipAudioProcessor processor;
        processor.prepareToPlay (48000.0, block);
        setParameter (processor, "drive", 12.0f);
        setParameter (processor, "oversample", 0.0f);

        // One second of quiet sine under 12 of drive lets the auto gain settle. It must fall below
        // 0.5, or keeping it could not be told apart from resetting it.
        auto warmup = stereo (sine (48000, 220.0, 48000.0, 0.05f));
        processInBlocks (processor, warmup, block);
        const float settledGain = processor.getEngine().getAutoGainValue();
        ASSERT_LT (settledGain, 0.5f);

        auto bypassedBlocks = stereo (sine (4800, 220.0, 48000.0, 0.05f));
        if (byHost)
        {
            processHostBypassedInBlocks (processor, bypassedBlocks, block);
        }
        else
        {
            setParameter (processor, "bypass", 1.0f);
            processInBlocks (processor, bypassedBlocks, block);
            setParameter (processor, "bypass", 0.0f);
        }
        // Exact equality: the auto gain does not move while bypassed, on either route.
        ASSERT_EQ (processor.getEngine().getAutoGainValue(), settledGain);

        const auto input = sine (block * 2, 220.0, 48000.0, 0.05f);
        auto releasing = stereo (input);
        processInBlocks (processor, releasing, block);

        // Oversampling is off, so the engine latency is 0 and the delayed dry signal is the input
        // itself. At the first sample the processed side has weight 0.
        EXPECT_EQ (releasing.getSample (0, 0), input[0]);            // starts fully dry
        EXPECT_NEAR (releasing.getSample (0, 1), input[1], 1.0e-3f);
        EXPECT_NEAR (processor.getEngine().getAutoGainValue(), settledGain, 0.02f);
        // After the fade: the drive is back, pulled down by the kept auto gain.
        EXPECT_NEAR (peak (releasing, block), 0.05f, 0.005f);
    }
}

// With the host's bypass and the Bypass parameter both on, releasing the
// host's keeps the plug-in bypassed: the input delayed by the latency.
TEST (Processor, WithBothBypassesOnReleasingTheHostsKeepsTheDelayedInput)
{
    constexpr int block = 480;
    KavetaClipAudioProcessor processor;
    processor.prepareToPlay (48000.0, block);
    setParameter (processor, "drive", 12.0f);
    setParameter (processor, "oversample", 0.0f);
    // Both bypasses are on here. The next lines release only the host's, by going back from
    // processBlockBypassed to processBlock.
    setParameter (processor, "bypass", 1.0f);

    auto both = stereo (sine (4800, 220.0, 48000.0, 0.05f));
    processHostBypassedInBlocks (processor, both, block);

    const auto input = sine (block * 2, 220.0, 48000.0, 0.05f);
    auto hostReleased = stereo (input);
    processInBlocks (processor, hostReleased, block);
    const int latency = processor.getEngine().getLatency(); // 1x: reported only once the message loop runs
    // The loop starts at `latency` so that i − latency never goes below 0. Steps of 97 spread the
    // checks over both blocks.
    for (int i = latency; i < block * 2; i += 97)
        EXPECT_EQ (hostReleased.getSample (0, i), input[(size_t) (i - latency)]) << i;
}

TEST (Processor, TogglingBypassWithinAFadeRestartsItInTheNewDirection)
{
    constexpr int block = 64;
    KavetaClipAudioProcessor processor;
    processor.prepareToPlay (48000.0, block);
    setParameter (processor, "oversample", 0.0f);
    setParameter (processor, "drive", 18.0f);
    auto warmup = stereo (chord (4800, 48000.0, 0.8f));
    processInBlocks (processor, warmup, block);

    // Two 64-sample blocks run 128 of the 480 fade samples, about a quarter of the way to dry,
    // before bypass is released again.
    setParameter (processor, "bypass", 1.0f);
    auto fading = stereo (chord (128, 48000.0, 0.8f));
    processInBlocks (processor, fading, block);

    setParameter (processor, "bypass", 0.0f);
    const auto input = chord (480, 48000.0, 0.8f);
    auto back = stereo (input);
    // One 480-sample block, so the whole new fade falls into this buffer.
    processInBlocks (processor, back, 480);

    // A full-length fade from the dry side: a continued fade would start a
    // quarter of the way towards the processed signal instead.
    EXPECT_EQ (back.getSample (0, 0), input[0]);
    EXPECT_NE (back.getSample (0, 1), input[1]);
    EXPECT_LT (std::abs (back.getSample (0, 1) - input[1]), 0.01f);
}

TEST (Processor, OversamplingSwitchReachesTheHostAfterTheMessageLoop)
{
    KavetaClipAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    // With the default oversampling the prepared processor reports 19 samples.
    EXPECT_EQ (processor.getLatencySamples(), 19);

    auto buffer = stereo (chord (256, 48000.0, 0.5f));
    juce::MidiBuffer midi;

    setParameter (processor, "oversample", 0.0f);
    // The engine takes the new latency within processBlock. The value the host reads stays at 19
    // until the message loop has run, so the change reaches the host asynchronously.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getEngine().getLatency(), 0);
    EXPECT_EQ (processor.getLatencySamples(), 19);
    runMessageLoop();
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // Switching oversampling back on shows the same two-step route in the other direction.
    setParameter (processor, "oversample", 1.0f);
    processor.processBlock (buffer, midi);
    runMessageLoop();
    EXPECT_EQ (processor.getLatencySamples(), 19);
}

// A block longer than the prepared maximum gives what the same audio in
// prepared-size blocks gives; one-sample blocks give the same audio as well.
TEST (Processor, AnyBlockLengthGivesTheSameAudio)
{
    // Three instances with the same settings get the same input, for oversampling off and on. A
    // block four times the prepared maximum must match exactly. One-sample blocks only need to
    // match within 1e-6.
    constexpr int prepared = 128;
    for (float oversample : { 0.0f, 1.0f })
    {
        const auto input = chord (prepared * 4, 48000.0, 0.9f);
        auto reference = stereo (input), longBlock = stereo (input), single = stereo (input);

        KavetaClipAudioProcessor a, b, c;
        for (auto* p : { &a, &b, &c })
        {
            setParameter (*p, "oversample", oversample);
            setParameter (*p, "drive", 15.0f);
            p->prepareToPlay (48000.0, prepared);
        }

        processInBlocks (a, reference, prepared);
        processInBlocks (b, longBlock, prepared * 4);
        processInBlocks (c, single, 1);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < prepared * 4; ++i)
            {
                ASSERT_EQ (longBlock.getSample (ch, i), reference.getSample (ch, i)) << i;
                ASSERT_NEAR (single.getSample (ch, i), reference.getSample (ch, i), 1.0e-6f) << i;
            }

        // 10^(−0.3/20) ≈ 0.966, i.e. −0.3 dB, plus 1e-6 of slack. The output must never exceed it.
        EXPECT_LE (peak (reference), std::pow (10.0f, -0.3f / 20.0f) + 1.0e-6f);
    }
}

// Hosts are supposed to prepare first; one that does not must still get
// clipped audio, not a crash.
TEST (Processor, ProcessesBeforeBeingPrepared)
{
    KavetaClipAudioProcessor processor;
    auto buffer = stereo (chord (2048, 44100.0, 0.9f));
    // prepareToPlay is never called. 1024-sample blocks must still come out finite, under −0.3 dB
    // and above 0.1, so not silent.
    processInBlocks (processor, buffer, 1024);
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    EXPECT_LE (peak (buffer), std::pow (10.0f, -0.3f / 20.0f) + 1.0e-6f);
    EXPECT_GT (peak (buffer), 0.1f);
}

TEST (Processor, EmptyBlocksPassUntouched)
{
    KavetaClipAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty (2, 0);
    // A zero-sample buffer leaves every meter at 0.
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.getLevel (0, 0), 0.0f);
    EXPECT_EQ (processor.getLevel (1, 1), 0.0f);
}

// A NaN from upstream must not silence the plug-in for good.
TEST (Processor, RecoversAfterNonFiniteInput)
{
    KavetaClipAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    auto poisoned = stereo (chord (256, 48000.0, 0.5f));
    // A NaN on the left at sample 10 and an infinity on the right at sample 20. The checks below
    // only look at the second half-second of later audio, so recovery may take some time.
    poisoned.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 20, std::numeric_limits<float>::infinity());
    processor.processBlock (poisoned, midi);

    auto after = stereo (chord (48000, 48000.0, 0.5f));
    processInBlocks (processor, after, 256);
    for (int i = 24000; i < 48000; ++i)
        ASSERT_TRUE (std::isfinite (after.getSample (0, i)) && std::isfinite (after.getSample (1, i))) << i;
    EXPECT_GT (peak (after, 24000), 0.1f);
    // The auto gain must not carry a non-finite value forward from the bad samples.
    EXPECT_TRUE (std::isfinite (processor.getEngine().getAutoGainValue()));
}

TEST (Processor, ProgramNamesAndRange)
{
    KavetaClipAudioProcessor processor;
    // Twelve programs, indices 0 to 11. Names outside the range are empty strings, and a fresh
    // instance is on program 0.
    EXPECT_EQ (processor.getNumPrograms(), 12);
    EXPECT_EQ (processor.getProgramName (0), "Init");
    EXPECT_EQ (processor.getProgramName (11), "Crush");
    EXPECT_EQ (processor.getProgramName (12), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}
} // namespace

namespace
{
TEST (Processor, CreatesAnEditorInTheDesignAspectRatio)
{
    KavetaClipAudioProcessor processor;
    // createEditorIfNeeded makes the new editor the active one. Deleting it through reset clears
    // that again.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor.get());
    // Cross-multiplying checks the 900 × 480 aspect ratio without integer division rounding.
    EXPECT_EQ (editor->getWidth() * 480, editor->getHeight() * 900);
    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
} // namespace
