#pragma once

#include <atomic>

/** One column of the waveform history, on the input's scale (1.0 = full scale
    before the drive), so the clipped outline can be drawn over the input. */
struct DisplayRecord
{
    float inMin = 0.0f;
    float inMax = 0.0f;
    float outMin = 0.0f;
    float outMax = 0.0f;
};

/** A ring slot written by the audio thread and read by the editor: each field
    is stored and loaded whole, without a lock. A reader may see a record half
    way through being replaced; that only affects one drawn frame. */
class PublishedDisplayRecord
{
public:
    void store (const DisplayRecord& r) noexcept
    {
        inMin.store (r.inMin, std::memory_order_relaxed);
        inMax.store (r.inMax, std::memory_order_relaxed);
        outMin.store (r.outMin, std::memory_order_relaxed);
        outMax.store (r.outMax, std::memory_order_relaxed);
    }

    DisplayRecord load() const noexcept
    {
        return { inMin.load (std::memory_order_relaxed), inMax.load (std::memory_order_relaxed),
                 outMin.load (std::memory_order_relaxed), outMax.load (std::memory_order_relaxed) };
    }

private:
    std::atomic<float> inMin { 0.0f }, inMax { 0.0f }, outMin { 0.0f }, outMax { 0.0f };
};
