#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

/** A whole-sample delay of up to 2047 samples per channel, used to line the dry
    signal up with the oversampled path. Each channel keeps the last `delay`
    samples it was given, oldest first, so a block is delayed with a few block
    copies instead of a ring access per sample. */
class DryDelay
{
public:
    static constexpr int maximumDelay = 2047;

    void prepare (int channels)
    {
        numChannels = std::max (1, channels);
        history.assign ((size_t) numChannels * maximumDelay, 0.0f);
        scratch.assign ((size_t) maximumDelay, 0.0f);
    }

    /** Changing the delay starts from silence. */
    void setDelay (int samples) noexcept
    {
        delay = std::clamp (samples, 0, maximumDelay);
        reset();
    }

    int getDelay() const noexcept { return delay; }

    void reset() noexcept { std::fill (history.begin(), history.end(), 0.0f); }

    /** Delays the samples in place: sample i comes out as the sample given
        `delay` samples before it (itself at delay 0). */
    void process (float* samples, int channel, int count) noexcept
    {
        if (delay == 0 || count <= 0 || channel < 0 || channel >= numChannels)
            return;

        float* const past = history.data() + (size_t) channel * maximumDelay;
        const size_t d = (size_t) delay, n = (size_t) count;
        float* const keep = scratch.data();

        if (n >= d)
        {
            // The block's last `delay` samples become the history; the rest
            // moves up by `delay` behind the old history.
            std::memcpy (keep, samples + n - d, d * sizeof (float));
            std::memmove (samples + d, samples, (n - d) * sizeof (float));
            std::memcpy (samples, past, d * sizeof (float));
            std::memcpy (past, keep, d * sizeof (float));
        }
        else
        {
            // A block shorter than the delay comes entirely out of the history.
            std::memcpy (keep, past, n * sizeof (float));
            std::memmove (past, past + n, (d - n) * sizeof (float));
            std::memcpy (past + d - n, samples, n * sizeof (float));
            std::memcpy (samples, keep, n * sizeof (float));
        }
    }

private:
    std::vector<float> history, scratch;
    int numChannels = 0;
    int delay = 0;
};
