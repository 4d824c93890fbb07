#pragma once

#include <algorithm>
#include <cmath>

namespace kaveta
{
/** Decibels to linear gain; -100 dB and below is silence. */
inline float decibelsToGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

/** Knee width of a shape index: Hard 0, Soft 0.35, Round 0.6. */
inline float kneeForShape (int shape) noexcept
{
    switch (shape)
    {
        case 1: return 0.35f;
        case 2: return 0.6f;
        default: return 0.0f;
    }
}

/** Clips at +-1 with a quadratic knee of half-width k around 1: unchanged up to
    1 - k, slope 0 and exactly +-1 from 1 + k on. k <= 1e-6 is a hard clip. */
inline float kneeClip (float x, float k) noexcept
{
    const float a = std::abs (x);

    if (k <= 1.0e-6f)
        return std::copysign (std::min (1.0f, a), x);

    if (a <= 1.0f - k)
        return x;

    if (a >= 1.0f + k)
        return std::copysign (1.0f, x);

    const float t = a - (1.0f - k);
    return std::copysign (a - t * t / (4.0f * k), x);
}

/** Drives, clips and restores the level of a run of samples whose drive,
    ceiling and knee are constant; returns how many reached the knee. Written
    without branches so the loops vectorise; the arithmetic is kneeClip's,
    with the divisions taken once per run (which can move a result by a unit
    in the last place, and never past the ceiling). */
inline int clipRun (float* samples, int count, float drive, float ceiling, float knee) noexcept
{
    int hits = 0;
    const float scale = drive / ceiling;

    if (knee <= 1.0e-6f)
    {
        for (int i = 0; i < count; ++i)
        {
            const float x = samples[i] * scale;
            hits += std::abs (x) > 1.0f ? 1 : 0;
            samples[i] = ceiling * std::min (std::max (x, -1.0f), 1.0f);
        }
        return hits;
    }

    const float threshold = 1.0f - knee, upper = 1.0f + knee, perFourK = 1.0f / (4.0f * knee);

    for (int i = 0; i < count; ++i)
    {
        const float x = samples[i] * scale;
        const float a = std::abs (x);
        const float t = a - threshold;
        const float curved = a - t * t * perFourK;
        const float y = a <= threshold ? a : (a >= upper ? 1.0f : curved);
        hits += a > threshold ? 1 : 0;
        samples[i] = ceiling * std::copysign (y, x);
    }
    return hits;
}
} // namespace kaveta
