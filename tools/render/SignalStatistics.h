#pragma once

#include <ebur128.h>

#include <cstdint>
#include <memory>

namespace render
{
/** Levels of one signal, fed block by block as interleaved frames: sample
    peak and RMS over all channels, and integrated loudness and true peak as
    ITU-R BS.1770-4 defines them, measured by libebur128. */
class SignalStatistics
{
public:
    /** Everything, or only the integrated loudness (much cheaper: no true peak). */
    enum Mode { everything, loudnessOnly };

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
    int channels;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    std::int64_t samples = 0;
};

/** 20 log10 of a linear level, -infinity for 0. */
double toDecibels (double linear);
} // namespace render
