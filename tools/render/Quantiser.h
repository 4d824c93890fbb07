#pragma once

#include <cstddef>
#include <cstdint>

namespace render
{
/** Float samples to integers of 16 or 24 bits, with full scale at
    2^(bits-1) as libsndfile reads them back. Rounds to the nearest step
    (truncation would add half a step of DC and sit above the ceiling), and
    optionally adds TPDF dither first: the difference of two uniform values,
    a triangle of plus or minus one step, which makes the rounding error
    independent of the signal. With dither a value never grows in magnitude by
    more than one step, so a peak is never more than one step above where it
    was. The dither sequence is the same for every run and block size. */
class Quantiser
{
public:
    Quantiser (int bits, bool dither) noexcept;

    /** `count` samples (interleaved or not: each is treated alone). */
    void quantise (const float* in, int* out, size_t count) noexcept;

    int getBits() const noexcept { return bits; }

private:
    /** Uniform in [0, 1). */
    double nextUniform() noexcept;

    int bits;
    bool dither;
    double scale;
    double lowest, highest;
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
};
} // namespace render
