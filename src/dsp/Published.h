#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

/** A value written by the audio thread once per block and read by the editor
    whenever it paints: relaxed, whole-value access, never a lock. */
template <typename T>
class Published
{
public:
    explicit Published (T initial = {}) noexcept : value (initial) {}

    void store (T v) noexcept { value.store (v, std::memory_order_relaxed); }
    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

private:
    std::atomic<T> value;
    static_assert (std::atomic<T>::is_always_lock_free);
};

/** A reading in decibels of a published linear value, worked out when it is
    read: the audio thread pays no logarithm for it. floorDb for silence. */
class DecibelReading
{
public:
    DecibelReading (const Published<float>& linearValue, float floorDb) noexcept
        : linear (linearValue), floor (floorDb) {}

    float load() const noexcept
    {
        const float v = linear.load();
        return v > 0.0f ? std::max (floor, 20.0f * std::log10 (v)) : floor;
    }

private:
    const Published<float>& linear;
    float floor;
};

/** The difference of two decibel readings, worked out when it is read. */
class DecibelDifference
{
public:
    DecibelDifference (const DecibelReading& minuendReading, const DecibelReading& subtrahendReading) noexcept
        : minuend (minuendReading), subtrahend (subtrahendReading) {}

    float load() const noexcept { return minuend.load() - subtrahend.load(); }

private:
    const DecibelReading& minuend;
    const DecibelReading& subtrahend;
};
