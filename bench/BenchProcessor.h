#pragma once

#include "BenchSignals.h"

#include "plugin/PluginProcessor.h"

namespace benchsupport
{
/** Seconds of audio run before timing: the auto gain's averaging window fills
    during the first, on a slower path than the rest of a session. */
constexpr double settleSeconds = 2.0;

/** The processor as the processBlock benchmarks run it: the given
    oversampling index, drive 9 dB, prepared at 48 kHz for blockSize. */
inline void prepareProcessor (KavetaClipAudioProcessor& processor, int oversampling, int blockSize)
{
    auto* os = processor.apvts.getParameter ("oversample");
    os->setValueNotifyingHost (os->convertTo0to1 ((float) oversampling));
    auto* drive = processor.apvts.getParameter ("drive");
    drive->setValueNotifyingHost (drive->convertTo0to1 (9.0f));
    processor.prepareToPlay (sampleRate, blockSize);
}
} // namespace benchsupport
