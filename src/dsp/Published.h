#pragma once

#include <atomic>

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
