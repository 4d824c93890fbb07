#pragma once

#include <cstdint>

/** What the level meter reads: the block peaks of the input (meter 0) and the
    output (meter 1), channel 0 or 1. A plain read of one float, callable from
    any thread. */
class MeterSource
{
public:
    virtual ~MeterSource() = default;
    virtual float getLevel (std::uint8_t meterIndex, std::int32_t channel) const = 0;
};
