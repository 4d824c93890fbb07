#include "dsp/LinearRecursions.h"

#if defined(__SSE2__) || defined(_M_X64)
 #define KAVETA_RECURSIONS_SSE2 1
 #include <emmintrin.h>
#endif

namespace kaveta::recursions
{
void runningMeans (const float* dryPowers, const float* wetPowers, int n, float silentPower, double perChannel,
                   double weight, double& dryMean, double& wetMean, double* dryMeans, double* wetMeans,
                   float keep, float take, float* keeps, float* takes) noexcept
{
    const double keepMean = 1.0 - weight, scaledWeight = perChannel * weight;
    int k = 0;

#if KAVETA_RECURSIONS_SSE2
    // Lanes {dry, wet}. For each sample: a = keepMean and b = power * weight
    // when it moves the means, a = 1 and b = 0 when it does not.
    const __m128 quiet = _mm_set1_ps (silentPower), keeps4 = _mm_set1_ps (keep), takes4 = _mm_set1_ps (take);
    const __m128 one4 = _mm_set1_ps (1.0f);
    const __m128d weightBoth = _mm_set1_pd (weight), scaledBoth = _mm_set1_pd (scaledWeight), one = _mm_set1_pd (1.0);
    __m128d mean = _mm_set_pd (wetMean, dryMean);

    for (; k + 4 <= n; k += 4)
    {
        const __m128 dry = _mm_loadu_ps (dryPowers + k), wet = _mm_loadu_ps (wetPowers + k);
        const __m128 moves = _mm_or_ps (_mm_cmpgt_ps (dry, quiet), _mm_cmpgt_ps (wet, quiet));
        _mm_storeu_ps (keeps + k, _mm_sub_ps (one4, _mm_and_ps (moves, _mm_sub_ps (one4, keeps4))));
        _mm_storeu_ps (takes + k, _mm_and_ps (moves, takes4));

        // Per sample {dry, wet} in double, and its mask in both lanes.
        const __m128 pairs01 = _mm_unpacklo_ps (dry, wet), pairs23 = _mm_unpackhi_ps (dry, wet);
        const __m128d p1 = _mm_cvtps_pd (pairs01), p2 = _mm_cvtps_pd (_mm_movehl_ps (pairs01, pairs01));
        const __m128d p3 = _mm_cvtps_pd (pairs23), p4 = _mm_cvtps_pd (_mm_movehl_ps (pairs23, pairs23));
        const __m128d m1 = _mm_castps_pd (_mm_shuffle_ps (moves, moves, _MM_SHUFFLE (0, 0, 0, 0)));
        const __m128d m2 = _mm_castps_pd (_mm_shuffle_ps (moves, moves, _MM_SHUFFLE (1, 1, 1, 1)));
        const __m128d m3 = _mm_castps_pd (_mm_shuffle_ps (moves, moves, _MM_SHUFFLE (2, 2, 2, 2)));
        const __m128d m4 = _mm_castps_pd (_mm_shuffle_ps (moves, moves, _MM_SHUFFLE (3, 3, 3, 3)));

        const __m128d a1 = _mm_sub_pd (one, _mm_and_pd (m1, weightBoth)), b1 = _mm_and_pd (m1, _mm_mul_pd (p1, scaledBoth));
        const __m128d a2 = _mm_sub_pd (one, _mm_and_pd (m2, weightBoth)), b2 = _mm_and_pd (m2, _mm_mul_pd (p2, scaledBoth));
        const __m128d a3 = _mm_sub_pd (one, _mm_and_pd (m3, weightBoth)), b3 = _mm_and_pd (m3, _mm_mul_pd (p3, scaledBoth));
        const __m128d a4 = _mm_sub_pd (one, _mm_and_pd (m4, weightBoth)), b4 = _mm_and_pd (m4, _mm_mul_pd (p4, scaledBoth));

        // Mean after j samples = P[j] * mean + Q[j].
        const __m128d p12 = _mm_mul_pd (a2, a1), q12 = _mm_add_pd (_mm_mul_pd (a2, b1), b2);
        const __m128d p13 = _mm_mul_pd (a3, p12), q13 = _mm_add_pd (_mm_mul_pd (a3, q12), b3);
        const __m128d p14 = _mm_mul_pd (a4, p13), q14 = _mm_add_pd (_mm_mul_pd (a4, q13), b4);

        const __m128d mean1 = _mm_add_pd (_mm_mul_pd (a1, mean), b1);
        const __m128d mean2 = _mm_add_pd (_mm_mul_pd (p12, mean), q12);
        const __m128d mean3 = _mm_add_pd (_mm_mul_pd (p13, mean), q13);
        mean = _mm_add_pd (_mm_mul_pd (p14, mean), q14);

        _mm_storeu_pd (dryMeans + k, _mm_unpacklo_pd (mean1, mean2));
        _mm_storeu_pd (wetMeans + k, _mm_unpackhi_pd (mean1, mean2));
        _mm_storeu_pd (dryMeans + k + 2, _mm_unpacklo_pd (mean3, mean));
        _mm_storeu_pd (wetMeans + k + 2, _mm_unpackhi_pd (mean3, mean));
    }

    dryMean = _mm_cvtsd_f64 (mean);
    wetMean = _mm_cvtsd_f64 (_mm_unpackhi_pd (mean, mean));
#endif

    for (; k < n; ++k)
    {
        const bool moves = dryPowers[k] > silentPower || wetPowers[k] > silentPower;

        if (moves)
        {
            dryMean = keepMean * dryMean + dryPowers[k] * scaledWeight;
            wetMean = keepMean * wetMean + wetPowers[k] * scaledWeight;
        }

        dryMeans[k] = dryMean;
        wetMeans[k] = wetMean;
        keeps[k] = moves ? keep : 1.0f;
        takes[k] = moves ? take : 0.0f;
    }
}

float smoothGains (const float* targets, const float* keeps, const float* takes, const float* amounts,
                   const float* outputs, float* gains, int n, float value) noexcept
{
    int k = 0;

#if KAVETA_RECURSIONS_SSE2
    // Lane j holds how samples k..k+j combine: value after them = P * value + Q,
    // built in two steps that each fold in the lanes 1 and 2 places before.
    const __m128 one = _mm_set1_ps (1.0f);
    __m128 current = _mm_set1_ps (value);

    const auto shifted = [] (__m128 x, int lanes) noexcept
    {
        const __m128i bits = _mm_castps_si128 (x);
        return _mm_castsi128_ps (lanes == 1 ? _mm_slli_si128 (bits, 4) : _mm_slli_si128 (bits, 8));
    };

    const __m128 identityLane0 = _mm_castsi128_ps (_mm_set_epi32 (0, 0, 0, 0x3f800000));
    const __m128 identityLanes01 = _mm_castsi128_ps (_mm_set_epi32 (0, 0, 0x3f800000, 0x3f800000));

    for (; k + 4 <= n; k += 4)
    {
        __m128 p = _mm_loadu_ps (keeps + k);
        __m128 q = _mm_mul_ps (_mm_loadu_ps (takes + k), _mm_loadu_ps (targets + k));

        q = _mm_add_ps (_mm_mul_ps (p, shifted (q, 1)), q);
        p = _mm_mul_ps (p, _mm_or_ps (shifted (p, 1), identityLane0));
        q = _mm_add_ps (_mm_mul_ps (p, shifted (q, 2)), q);
        p = _mm_mul_ps (p, _mm_or_ps (shifted (p, 2), identityLanes01));

        const __m128 values = _mm_add_ps (_mm_mul_ps (p, current), q);
        const __m128 faded = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (values, one), _mm_loadu_ps (amounts + k)), one);
        _mm_storeu_ps (gains + k, _mm_mul_ps (faded, _mm_loadu_ps (outputs + k)));
        current = _mm_shuffle_ps (values, values, _MM_SHUFFLE (3, 3, 3, 3));
    }

    value = _mm_cvtss_f32 (current);
#endif

    for (; k < n; ++k)
    {
        value = value * keeps[k] + targets[k] * takes[k];
        gains[k] = ((value - 1.0f) * amounts[k] + 1.0f) * outputs[k];
    }

    return value;
}
SmootherSteps::SmootherSteps (float attackCoefficient, float releaseCoefficient) noexcept
    : attack (attackCoefficient), release (releaseCoefficient)
{
    double a = 1.0, r = 1.0;
    for (int j = 0; j < 4; ++j)
    {
        a *= 1.0 - (double) attack;
        r *= 1.0 - (double) release;
        attackPowers[j] = (float) a;
        releasePowers[j] = (float) r;
    }
}

float smoothTowardTargets (float* gains, int n, float gain, const SmootherSteps& steps) noexcept
{
    for (int k = 0; k < n;)
    {
        const float target = gains[k];

        if (gain == target)
        {
            // Arrived: nothing moves while the target holds.
            while (k < n && gains[k] == target)
                gains[k++] = gain;
            continue;
        }

        if (k + 4 <= n && gains[k + 1] == target && gains[k + 2] == target && gains[k + 3] == target)
        {
            const float* powers = gain > target ? steps.attackPowers : steps.releasePowers;
            const float distance = gain - target;
            gains[k] = target + distance * powers[0];
            gains[k + 1] = target + distance * powers[1];
            gains[k + 2] = target + distance * powers[2];
            gains[k + 3] = target + distance * powers[3];
            gain = gains[k + 3];
            k += 4;
            continue;
        }

        gain += (target - gain) * (gain > target ? steps.attack : steps.release);
        gains[k++] = gain;
    }

    return gain;
}
} // namespace kaveta::recursions
