#pragma once

#include <cstdint>
#include <vector>

namespace render
{
/** The true peak of a signal as ITU-R BS.1770-4 (Annex 2) measures it: the
    signal oversampled four times (twice from 96 kHz, not at all from 192 kHz)
    and the largest magnitude of the result. The interpolator is a 49-tap
    Hann-windowed sinc, the one libebur128 uses, whose passband is flat to a
    few hundredths of a dB; the annex's example 48-tap filter ripples by about
    0.2 dB and would read sines that much high. The phases run over a block of
    one channel at a time in vector code (eight lanes with AVX2, else four):
    about twenty times faster than libebur128's frame-by-frame interpolator.
    The phase that falls on the samples is the samples themselves, so it is
    their peak. While it copies the samples it also keeps their sum of
    squares, so a caller wanting sample peak and RMS as well reads the signal
    once. */
class TruePeakMeter
{
public:
    TruePeakMeter (int channels, int sampleRate);

    void add (const float* interleaved, std::int64_t frames);

    /** The highest true peak over all channels, linear (1.0 is 0 dBTP). */
    double getPeak() const noexcept { return (double) highest; }

    /** The largest sample magnitude over all channels, linear. */
    double getSamplePeak() const noexcept { return (double) samplePeak; }

    /** The sum of the squares of every sample of every channel. */
    double getSumOfSquares() const noexcept { return sumOfSquares; }

    /** The oversampling used at this rate: 4, 2 or 1. */
    int getFactor() const noexcept { return factor; }

private:
    /** Copies a block into each channel's history, with the sample peak and squares. */
    void copyIn (const float* interleaved, int frames);
    void interpolate (int channel, int frames);

    int channels, factor, tapsPerPhase, history;
    // The phases between samples, taps in time order: three of 12 taps for
    // 4x, one of 24 for 2x.
    float fourTimes[3][12] {};
    float twice[1][24] {};
    std::vector<std::vector<float>> samples; // per channel: the last `history` samples, then the block
    float highest = 0.0f, samplePeak = 0.0f;
    double sumOfSquares = 0.0;
};
} // namespace render
