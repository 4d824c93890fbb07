/*
 * Tests DryDelay by itself: prepare sets the channel count, setDelay the shift in samples, and
 * process shifts one channel's block in place, carrying history between calls so that block edges
 * don't change the output.
 */
#include <gtest/gtest.h>

#include "dsp/DryDelay.h"

#include <random>

namespace
{
// Any mix of block lengths, shorter and longer than the delay, gives the input
// shifted by exactly the delay, starting from silence.
TEST (DryDelay, ShiftsByTheDelayWhateverTheBlockLengths)
{
    for (int delay : { 0, 1, 19, 300, DryDelay::maximumDelay })
    {
        DryDelay line;
        line.prepare (2);
        line.setDelay (delay);

        // Seeding from the delay keeps the random block lengths the same on every run; inputs of i
        // + 1 are never zero, so a wrong shift can't pass for the silent start.
        std::mt19937 random ((unsigned) delay + 1);
        std::uniform_int_distribution<int> length (1, 700);
        std::vector<float> input (20000), output;
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = (float) i + 1.0f;

        for (size_t start = 0; start < input.size();)
        {
            const size_t n = std::min ((size_t) length (random), input.size() - start);
            std::vector<float> block (input.begin() + (long) start, input.begin() + (long) (start + n));
            line.process (block.data(), 1, (int) n);
            output.insert (output.end(), block.begin(), block.end());
            start += n;
        }

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (output[i], i >= (size_t) delay ? input[i - (size_t) delay] : 0.0f) << "delay " << delay << " sample " << i;
    }
}

TEST (DryDelay, ChannelsAreIndependentAndResetClears)
{
    DryDelay line;
    line.prepare (2);
    line.setDelay (3);

    float left[] { 1, 2, 3, 4, 5 }, right[] { 10, 20, 30, 40, 50 };
    line.process (left, 0, 5);
    line.process (right, 1, 5);
    // With a delay of 3, each channel starts with three zeros and then its own samples.
    EXPECT_EQ (std::vector<float> (left, left + 5), (std::vector<float> { 0, 0, 0, 1, 2 }));
    EXPECT_EQ (std::vector<float> (right, right + 5), (std::vector<float> { 0, 0, 0, 10, 20 }));

    line.reset();
    float again[] { 7, 8, 9, 10 };
    line.process (again, 0, 4);
    // After reset the old history is gone, so the output starts with three zeros again.
    EXPECT_EQ (std::vector<float> (again, again + 4), (std::vector<float> { 0, 0, 0, 7 }));

    float outside[] { 1, 2 };
    line.process (outside, 5, 2); // a channel that was never prepared is left alone
    EXPECT_EQ (outside[0], 1.0f);
}
} // namespace
