#pragma once

#include "TruePeakMeter.h"

#include <ebur128.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace render
{
/** Levels of one signal, fed block by block as interleaved frames: sample
    peak and RMS over all channels, integrated loudness as ITU-R BS.1770-4
    defines it, measured by libebur128, and true peak by the recommendation's
    own interpolator (TruePeakMeter) or by libebur128's. */
class SignalStatistics
{
public:
    enum Mode
    {
        everything,              // true peak by TruePeakMeter
        everythingLibebur128,    // true peak by libebur128 (several times slower)
        loudnessOnly             // no true peak at all
    };

    SignalStatistics (int channels, int sampleRate, Mode mode = everything);

    void add (const float* interleaved, std::int64_t frames);

    /** All in decibels; -infinity for silence (and loudness below the gate). */
    double samplePeakDb() const;
    double truePeakDb() const;
    double loudnessLufs() const;

    /** RMS over all samples of all channels: a full-scale sine reads -3.0 dBFS. */
    double rmsDb() const;

private:
    struct Destroyer { void operator() (ebur128_state* s) const noexcept { ebur128_destroy (&s); } };
    std::unique_ptr<ebur128_state, Destroyer> meter;
    std::optional<TruePeakMeter> truePeak;
    int channels;
    Mode mode;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    std::int64_t samples = 0;
};

/** 20 log10 of a linear level, -infinity for 0. */
double toDecibels (double linear);
} // namespace render
