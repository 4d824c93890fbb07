#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "dsp/EngineKernels.h"
#include "dsp/LinearRecursions.h"

#include <algorithm>

#include <cmath>
#include <vector>

namespace
{
using namespace kaveta::recursions;

// Auto gain's constants at 48 kHz: a one-second power average and a 20 ms
// smoother of the factor.
constexpr double weight = 1.0 / 48000.0;
constexpr double silent = 1.0e-12;
const float take = 1.0f - std::exp (-1.0f / (48000.0f * 0.02f));
const float keep = 1.0f - take;

struct Powers
{
    std::vector<float> dry, wet;
};

// Summed stereo powers of programme-like material with stretches of silence
// (where the means must stand still) and single silent samples in between.
Powers programmePowers (int n, int seed)
{
    juce::Random random (seed);
    Powers p { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };

    for (int i = 0; i < n; ++i)
    {
        const bool silence = (i / 3000) % 5 == 4 || random.nextInt (50) == 0;
        const double level = 0.2 + 0.6 * std::abs (std::sin (i * 0.0007));
        const double dry = silence ? 0.0 : 2.0 * std::pow (level * random.nextDouble(), 2.0);
        p.dry[(size_t) i] = (float) dry;
        p.wet[(size_t) i] = (float) (silence ? (random.nextBool() ? 0.0 : 1.0e-12) : dry * (0.3 + 0.2 * random.nextDouble()));
    }
    return p;
}

// Block lengths that leave every remainder of four, one at a time and long.
const std::vector<int> blockLengths { 512, 1, 2, 3, 4, 5, 7, 64, 511, 1024, 13 };

TEST (LinearRecursions, RunningMeansFollowTheSampleBySampleRecursion)
{
    const int n = 200000;
    const auto powers = programmePowers (n, 7);
    const auto silentPower = (float) (2 * silent); // two channels

    double dryMean = 0.01, wetMean = 0.02;
    double dryExact = dryMean, wetExact = wetMean;
    std::vector<double> dryMeans ((size_t) n), wetMeans ((size_t) n);
    std::vector<float> keeps ((size_t) n), takes ((size_t) n);
    double worst = 0.0;
    int position = 0;

    for (size_t b = 0; position < n; ++b)
    {
        const int length = std::min (blockLengths[b % blockLengths.size()], n - position);
        const auto at = (size_t) position;
        runningMeans (powers.dry.data() + at, powers.wet.data() + at, length, silentPower, 0.5, weight,
                      dryMean, wetMean, dryMeans.data() + at, wetMeans.data() + at, keep, take, keeps.data() + at, takes.data() + at);

        for (int i = 0; i < length; ++i)
        {
            const auto k = at + (size_t) i;
            const double dry = powers.dry[k] * 0.5, wet = powers.wet[k] * 0.5;
            const bool moves = powers.dry[k] > silentPower || powers.wet[k] > silentPower;
            if (moves)
            {
                dryExact = (1.0 - weight) * dryExact + dry * weight;
                wetExact = (1.0 - weight) * wetExact + wet * weight;
            }

            ASSERT_EQ (keeps[k], moves ? keep : 1.0f) << k;
            ASSERT_EQ (takes[k], moves ? take : 0.0f) << k;
            worst = std::max ({ worst, std::abs (dryMeans[k] / dryExact - 1.0), std::abs (wetMeans[k] / wetExact - 1.0) });
        }
        position += length;
    }

    EXPECT_EQ (dryMean, dryMeans.back());
    EXPECT_EQ (wetMean, wetMeans.back());
    EXPECT_LT (worst, 1.0e-12);
}

// The smoothed factor in float, four samples per step, against the same
// recursion in double: no further from it than the plain float recursion is,
// and both within a few millionths.
TEST (LinearRecursions, SmoothedGainsStayAsCloseToExactAsTheFloatRecursion)
{
    const int n = 200000;
    juce::Random random (11);
    std::vector<float> targets ((size_t) n), keeps ((size_t) n), takes ((size_t) n), amounts ((size_t) n), outputs ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto k = (size_t) i;
        targets[k] = 0.0631f + 0.9f * (float) std::pow (std::sin (i * 0.00013), 2.0) + 0.01f * random.nextFloat();
        targets[k] = std::min (targets[k], 1.0f);
        const bool moves = random.nextInt (20) != 0 && (i / 4000) % 7 != 6;
        keeps[k] = moves ? keep : 1.0f;
        takes[k] = moves ? take : 0.0f;
        amounts[k] = i < 100000 ? 1.0f : (float) ((i / 900) % 2);
        outputs[k] = i % 30000 < 15000 ? 1.0f : 1.4125376f;
    }

    std::vector<float> gains ((size_t) n);
    float value = 0.8f;
    float plain = value;
    double exact = value;
    double worstStepped = 0.0, worstPlain = 0.0;
    int position = 0;

    for (size_t b = 0; position < n; ++b)
    {
        const int length = std::min (blockLengths[b % blockLengths.size()], n - position);
        const auto at = (size_t) position;
        value = smoothGains (targets.data() + at, keeps.data() + at, takes.data() + at, amounts.data() + at,
                             outputs.data() + at, gains.data() + at, length, value);

        for (int i = 0; i < length; ++i)
        {
            const auto k = at + (size_t) i;
            plain = plain * keeps[k] + targets[k] * takes[k];
            exact = exact * keeps[k] + (double) targets[k] * takes[k];
            const double expected = ((exact - 1.0) * amounts[k] + 1.0) * outputs[k];
            const double plainGain = ((plain - 1.0f) * amounts[k] + 1.0f) * outputs[k];

            worstStepped = std::max (worstStepped, std::abs (gains[k] / expected - 1.0));
            worstPlain = std::max (worstPlain, std::abs (plainGain / expected - 1.0));
        }
        position += length;
    }

    EXPECT_NEAR (value, exact, 5.0e-6 * exact);
    EXPECT_LT (worstStepped, 1.0e-5);
    EXPECT_LE (worstStepped, 2.0 * worstPlain) << "four-sample steps " << worstStepped << ", sample by sample " << worstPlain;
}

// The engine runs the means, the factor and its smoothing as one pass; it must
// give the very gains, means and value of the three passes, for every block
// length (every remainder of four), through silences, from a cold and a
// settled start, and with the output gain and on/off amount moving.
TEST (LinearRecursions, OnePassAutoGainMatchesTheThreePassesBitForBit)
{
    const int n = 60000;
    // The clipped signal louder than the dry one, as after a drive: the
    // factor turns down.
    const auto programme = programmePowers (n, 5);
    const Powers powers { programme.wet, programme.dry };
    std::vector<float> amounts ((size_t) n), outputs ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        amounts[(size_t) i] = i < 30000 ? 1.0f : (float) ((i / 700) % 2);
        outputs[(size_t) i] = i % 20000 < 10000 ? 1.0f : 1.4125376f;
    }

    constexpr float gainFloor = 0.0630957f;
    constexpr double perChannel = 0.5;
    const float quiet = (float) (silent * 2.0);

    for (const double startMean : { 0.0, 0.05 })
    {
        double dryA = startMean, wetA = startMean * 0.3, dryB = dryA, wetB = wetA;
        float valueA = 1.0f, valueB = 1.0f;
        std::vector<double> dryMeans ((size_t) n), wetMeans ((size_t) n);
        std::vector<float> keeps ((size_t) n), takes ((size_t) n), targets ((size_t) n), gainsA ((size_t) n), gainsB ((size_t) n);
        int position = 0;

        for (size_t b = 0; position < n; ++b)
        {
            const int length = std::min (blockLengths[b % blockLengths.size()], n - position);
            const auto at = (size_t) position;

            runningMeans (powers.dry.data() + at, powers.wet.data() + at, length, quiet, perChannel, weight, dryA, wetA,
                          dryMeans.data() + at, wetMeans.data() + at, keep, take, keeps.data() + at, takes.data() + at);
            kaveta::kernels::autoGainTargets (dryMeans.data() + at, wetMeans.data() + at, targets.data() + at, length, gainFloor);
            valueA = smoothGains (targets.data() + at, keeps.data() + at, takes.data() + at, amounts.data() + at,
                                  outputs.data() + at, gainsA.data() + at, length, valueA);

            const SteadyAutoGain pass { powers.dry.data() + at, powers.wet.data() + at, amounts.data() + at, outputs.data() + at,
                                        gainsB.data() + at, length, quiet, perChannel, weight, keep, take, gainFloor };
            valueB = steadyAutoGain (pass, dryB, wetB, valueB);

            ASSERT_EQ (dryA, dryB) << "block at " << position;
            ASSERT_EQ (wetA, wetB) << "block at " << position;
            ASSERT_EQ (valueA, valueB) << "block at " << position;
            position += length;
        }

        for (int i = 0; i < n; ++i)
            ASSERT_EQ (gainsA[(size_t) i], gainsB[(size_t) i]) << "sample " << i;

        // The gains did move: the passes were compared on real work.
        const auto [lowest, highest] = std::minmax_element (gainsA.begin(), gainsA.end());
        EXPECT_LT (*lowest, 0.9f);
        EXPECT_GT (*highest, 1.3f);
    }
}
} // namespace

namespace
{
// The lookahead gain's smoother over targets as the window makes them: runs
// of 1 between overs, plateaus while a peak stays in the window, and targets
// that move every sample. Against the sample-by-sample recursion in double.
TEST (LinearRecursions, LookaheadSmootherFollowsTheStepByStepRecursion)
{
    const float attack = 1.0f - std::exp (-0.25f), release = 1.0f - std::exp (-1.0f / 240.0f);
    const SmootherSteps steps (attack, release);
    juce::Random random (5);

    const int n = 100000;
    std::vector<float> targets ((size_t) n);
    for (int i = 0; i < n;)
    {
        const int length = 1 + random.nextInt (i % 3 == 0 ? 3000 : 40);
        const bool over = random.nextInt (3) == 0;
        const float plateau = over ? 0.5f + 0.5f * random.nextFloat() : 1.0f;
        for (int j = 0; j < length && i < n; ++j, ++i)
            targets[(size_t) i] = over && random.nextInt (4) == 0 ? plateau * (0.9f + 0.1f * random.nextFloat()) : plateau;
    }

    std::vector<float> gains = targets;
    double exact = 1.0, worst = 0.0;
    float gain = 1.0f;
    int position = 0;

    for (size_t b = 0; position < n; ++b)
    {
        const int length = std::min (blockLengths[b % blockLengths.size()], n - position);
        gain = smoothTowardTargets (gains.data() + position, length, gain, steps);

        for (int i = 0; i < length; ++i)
        {
            const auto k = (size_t) (position + i);
            exact += (targets[k] - exact) * (exact > targets[k] ? attack : release);
            worst = std::max (worst, std::abs (gains[k] / exact - 1.0));
        }
        position += length;
    }

    EXPECT_EQ (gain, gains.back());
    EXPECT_LT (worst, 1.0e-5);
}
} // namespace
