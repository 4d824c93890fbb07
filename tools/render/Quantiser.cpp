#include "Quantiser.h"

#include <algorithm>
#include <cmath>

namespace render
{
Quantiser::Quantiser (int bitCount, bool useDither) noexcept
    : bits (bitCount),
      dither (useDither),
      scale (std::ldexp (1.0, bitCount - 1)),
      lowest (-scale),
      highest (scale - 1.0)
{
}

double Quantiser::nextUniform() noexcept
{
    // xorshift64*: fast, and good enough that the dither has no audible pattern.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (double) ((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
}

void Quantiser::quantise (const float* in, int* out, size_t count) noexcept
{
    if (! dither)
    {
        // Rounding to nearest (ties to even, as nearbyint) by adding and
        // taking away 1.5 * 2^52, where a double's step is 1: plain arithmetic
        // the compiler turns into vector code, four times as fast as calling
        // nearbyint. NaN becomes silence, infinity full scale.
        constexpr double roundingShift = 6755399441055744.0;
        for (size_t i = 0; i < count; ++i)
        {
            double v = (double) in[i] * scale;
            v = v == v ? v : 0.0;
            v = (v + roundingShift) - roundingShift;
            v = v < lowest ? lowest : v;
            v = v > highest ? highest : v;
            out[i] = (int) v;
        }
        return;
    }

    for (size_t i = 0; i < count; ++i)
    {
        const double exact = std::isfinite (in[i]) ? (double) in[i] * scale : 0.0;

        // Rounding after dither can land 1.5 steps off; only growth in
        // magnitude beyond one step is held back (a peak stays within one
        // step), which leaves values within half a step of zero unbiased.
        double step = std::nearbyint (exact + nextUniform() - nextUniform());
        step = exact >= 0.0 ? std::min (step, std::floor (exact + 1.0)) : std::max (step, std::ceil (exact - 1.0));

        out[i] = (int) std::clamp (step, lowest, highest);
    }
}
} // namespace render
