#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "dsp/EngineKernels.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// The stereo pass must leave every array exactly as the first channel's pass
// followed by the second's: over and under the ceiling, equal magnitudes of
// either sign (the left channel keeps a tie), zeros, a NaN, a moving ceiling
// and mix, and every length up to a few vectors.
TEST (EngineKernels, StereoPassMatchesTheTwoChannelPassesBitForBit)
{
    const int longest = 70;
    juce::Random random (21);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    std::vector<float> left ((size_t) longest), right ((size_t) longest), dryLeft ((size_t) longest), dryRight ((size_t) longest),
        ceilings ((size_t) longest), mixes ((size_t) longest);
    for (int k = 0; k < longest; ++k)
    {
        const auto i = (size_t) k;
        dryLeft[i] = 2.0f * random.nextFloat() - 1.0f;
        dryRight[i] = 2.0f * random.nextFloat() - 1.0f;
        left[i] = 1.6f * dryLeft[i];
        right[i] = 1.6f * dryRight[i];
        ceilings[i] = 0.7f + 0.002f * (float) k;
        mixes[i] = k < 30 ? 1.0f : 0.25f + 0.01f * (float) k;
    }
    // The shown input is the heard dry share but for a few samples (at 2x
    // they are two filterings of one input).
    auto shownLeft = dryLeft, shownRight = dryRight;
    shownLeft[20] *= 0.5f;
    shownRight[21] = -1.5f * shownLeft[21];
    shownRight[22] = shownLeft[22];

    right[3] = left[3];           // a tie
    right[4] = -left[4];          // a tie of opposite signs
    dryRight[5] = -dryLeft[5];
    left[6] = right[6] = dryLeft[6] = dryRight[6] = 0.0f;
    dryRight[9] = nan;
    left[12] = nan;

    for (int n = 1; n <= longest; ++n)
    {
        auto separateLeft = left, separateRight = right, stereoLeft = left, stereoRight = right;
        std::vector<float> separate[4], stereo[4];
        for (auto* arrays : { &separate, &stereo })
            for (auto& a : *arrays)
                a.assign ((size_t) longest, -5.0f);

        kaveta::kernels::clipAndMixChannel<true, true> (separateLeft.data(), dryLeft.data(), shownLeft.data(), ceilings.data(), mixes.data(),
                                                        separate[0].data(), separate[1].data(), separate[2].data(), separate[3].data(), n);
        kaveta::kernels::clipAndMixChannel<false, true> (separateRight.data(), dryRight.data(), shownRight.data(), ceilings.data(), mixes.data(),
                                                         separate[0].data(), separate[1].data(), separate[2].data(), separate[3].data(), n);
        kaveta::kernels::clipAndMixStereo (stereoLeft.data(), stereoRight.data(), dryLeft.data(), dryRight.data(), shownLeft.data(),
                                           shownRight.data(), ceilings.data(), mixes.data(), stereo[0].data(), stereo[1].data(),
                                           stereo[2].data(), stereo[3].data(), n);

        for (int k = 0; k < longest; ++k)
        {
            const auto i = (size_t) k;
            ASSERT_TRUE (sameBits (separateLeft[i], stereoLeft[i])) << "left, n " << n << ", sample " << k;
            ASSERT_TRUE (sameBits (separateRight[i], stereoRight[i])) << "right, n " << n << ", sample " << k;
            for (int a = 0; a < 4; ++a)
                ASSERT_TRUE (sameBits (separate[a][i], stereo[a][i])) << "array " << a << ", n " << n << ", sample " << k;
        }
    }
}
} // namespace
