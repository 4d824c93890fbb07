#include "dsp/LinearRecursions.h"

#if defined(__SSE2__) || defined(_M_X64)
 #define KAVETA_RECURSIONS_SSE2 1
 #include <emmintrin.h>
#endif

namespace kaveta::recursions
{
void runningMeans (double* dryPowers, double* wetPowers, int n, double perChannel, double silent,
                   double weight, double& dryMean, double& wetMean,
                   float keep, float take, float* keeps, float* takes) noexcept
{
    const double keepMean = 1.0 - weight;
    int k = 0;

#if KAVETA_RECURSIONS_SSE2
    // Lanes {dry, wet}. For each sample: a = keepMean and b = power * weight
    // when it moves the means, a = 1 and b = 0 when it does not.
    const __m128d scale = _mm_set1_pd (perChannel), quiet = _mm_set1_pd (silent);
    const __m128d keepBoth = _mm_set1_pd (keepMean), weightBoth = _mm_set1_pd (weight), one = _mm_set1_pd (1.0);
    __m128d mean = _mm_set_pd (wetMean, dryMean);

    const auto step = [&] (int i, __m128d& a, __m128d& b) noexcept
    {
        const __m128d powers = _mm_mul_pd (_mm_set_pd (wetPowers[i], dryPowers[i]), scale);
        __m128d moves = _mm_cmpgt_pd (powers, quiet);
        moves = _mm_or_pd (moves, _mm_shuffle_pd (moves, moves, 1));
        a = _mm_or_pd (_mm_and_pd (moves, keepBoth), _mm_andnot_pd (moves, one));
        b = _mm_and_pd (moves, _mm_mul_pd (powers, weightBoth));

        const bool moved = _mm_movemask_pd (moves) != 0;
        keeps[i] = moved ? keep : 1.0f;
        takes[i] = moved ? take : 0.0f;
    };

    const auto store = [&] (int i, __m128d m) noexcept
    {
        _mm_store_sd (dryPowers + i, m);
        _mm_storeh_pd (wetPowers + i, m);
    };

    for (; k + 4 <= n; k += 4)
    {
        __m128d a1, b1, a2, b2, a3, b3, a4, b4;
        step (k, a1, b1);
        step (k + 1, a2, b2);
        step (k + 2, a3, b3);
        step (k + 3, a4, b4);

        // Mean after j samples = P[j] * mean + Q[j].
        const __m128d p2 = _mm_mul_pd (a2, a1), q2 = _mm_add_pd (_mm_mul_pd (a2, b1), b2);
        const __m128d p3 = _mm_mul_pd (a3, p2), q3 = _mm_add_pd (_mm_mul_pd (a3, q2), b3);
        const __m128d p4 = _mm_mul_pd (a4, p3), q4 = _mm_add_pd (_mm_mul_pd (a4, q3), b4);

        store (k, _mm_add_pd (_mm_mul_pd (a1, mean), b1));
        store (k + 1, _mm_add_pd (_mm_mul_pd (p2, mean), q2));
        store (k + 2, _mm_add_pd (_mm_mul_pd (p3, mean), q3));
        mean = _mm_add_pd (_mm_mul_pd (p4, mean), q4);
        store (k + 3, mean);
    }

    dryMean = _mm_cvtsd_f64 (mean);
    wetMean = _mm_cvtsd_f64 (_mm_unpackhi_pd (mean, mean));
#endif

    for (; k < n; ++k)
    {
        const double dry = dryPowers[k] * perChannel, wet = wetPowers[k] * perChannel;
        const bool moved = dry > silent || wet > silent;

        if (moved)
        {
            dryMean = keepMean * dryMean + dry * weight;
            wetMean = keepMean * wetMean + wet * weight;
        }

        dryPowers[k] = dryMean;
        wetPowers[k] = wetMean;
        keeps[k] = moved ? keep : 1.0f;
        takes[k] = moved ? take : 0.0f;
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
} // namespace kaveta::recursions
