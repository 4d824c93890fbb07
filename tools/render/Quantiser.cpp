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
    for (size_t i = 0; i < count; ++i)
    {
        const double exact = std::isfinite (in[i]) ? (double) in[i] * scale : 0.0;
        double step = exact;

        if (dither)
        {
            // Rounding after dither can land 1.5 steps off; only growth in
            // magnitude beyond one step is held back (a peak stays within one
            // step), which leaves values within half a step of zero unbiased.
            step = std::nearbyint (exact + nextUniform() - nextUniform());
            step = exact >= 0.0 ? std::min (step, std::floor (exact + 1.0)) : std::max (step, std::ceil (exact - 1.0));
        }
        else
        {
            step = std::nearbyint (exact);
        }

        out[i] = (int) std::clamp (step, lowest, highest);
    }
}
} // namespace render
