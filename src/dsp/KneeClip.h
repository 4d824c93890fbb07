#pragma once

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
} // namespace kaveta
