#pragma once

#include <algorithm>
#include <vector>

/** A whole-sample delay of up to 2047 samples per channel, used to line the dry
    signal up with the oversampled path. A power-of-two ring keeps the per-sample
    cost to a mask, where a general delay line would divide. */
class DryDelay
{
public:
    static constexpr int maximumDelay = 2047;

    void prepare (int channels)
    {
        numChannels = std::max (1, channels);
        ring.assign ((size_t) numChannels * ringSize, 0.0f);
        writePos.assign ((size_t) numChannels, 0);
    }

    void setDelay (int samples) noexcept { delay = std::clamp (samples, 0, maximumDelay); }
    int getDelay() const noexcept { return delay; }

    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        std::fill (writePos.begin(), writePos.end(), 0);
    }

    /** Delays the samples in place: each one is pushed, then the sample pushed
        `delay` samples earlier is read back (the sample itself at delay 0). */
    void process (float* samples, int channel, int count) noexcept
    {
        if (channel < 0 || channel >= numChannels)
            return;

        float* r = ring.data() + (size_t) channel * ringSize;
        int w = writePos[(size_t) channel];

        for (int i = 0; i < count; ++i)
        {
            r[w] = samples[i];
            samples[i] = r[(w - delay) & mask];
            w = (w + 1) & mask;
        }

        writePos[(size_t) channel] = w;
    }

private:
    static constexpr int ringSize = 2048;
    static constexpr int mask = ringSize - 1;

    std::vector<float> ring;
    std::vector<int> writePos;
    int numChannels = 0;
    int delay = 0;
};
