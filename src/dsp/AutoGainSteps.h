#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #define KAVETA_AUTO_GAIN_SSE2 1
 #include <emmintrin.h>
#endif

// One sample, and four samples, of each stage of the auto gain while its
// averaging window is full: the running means, the factor they ask for, and
// the smoothed factor. The stages' own passes and the pass that runs all three
// together are built from these, so they do the same arithmetic.
namespace kaveta::autogainsteps
{
struct Constants
{
    float silentPower;
    double perChannel, weight; // weight = 1 / window length
    float keep, take;          // the factor's smoothing
    float floor;               // the lowest factor
};

/** The running means after one sample; sets keep and take for that sample. */
inline void meansSample (const Constants& c, float dryPower, float wetPower, double& dryMean, double& wetMean,
                         float& keep, float& take) noexcept
{
    const bool moves = dryPower > c.silentPower || wetPower > c.silentPower;
    if (moves)
    {
        const double keepMean = 1.0 - c.weight, scaledWeight = c.perChannel * c.weight;
        dryMean = keepMean * dryMean + dryPower * scaledWeight;
        wetMean = keepMean * wetMean + wetPower * scaledWeight;
    }
    keep = moves ? c.keep : 1.0f;
    take = moves ? c.take : 0.0f;
}

/** The factor a sample's means ask for: sqrt (dry / wet), limited to floor ... 1. */
inline float targetSample (double dryMean, double wetMean, float floor) noexcept
{
    const bool measured = dryMean > 1.0e-12 && wetMean > 1.0e-12;
    const float ratio = measured ? (float) (dryMean / wetMean) : 1.0f;
    return ratio < floor * floor ? floor : (ratio >= 1.0f ? 1.0f : std::sqrt (ratio));
}

/** The smoothed factor after one sample, and the gain it gives. */
inline float smoothSample (float& value, float keep, float take, float target, float amount, float output) noexcept
{
    value = value * keep + target * take;
    return ((value - 1.0f) * amount + 1.0f) * output;
}

#if KAVETA_AUTO_GAIN_SSE2
struct FourMeans
{
    __m128 keeps, takes;
    __m128d dry01, dry23, wet01, wet23;
};

/** Four samples of the running means; `mean` holds {dry, wet}. For each
    sample: mean = a * mean + b, with a = 1 - weight and b = power * weight
    when the sample moves the means, a = 1 and b = 0 when it does not. */
inline FourMeans meansFour (const Constants& c, __m128 dry, __m128 wet, __m128d& mean) noexcept
{
    const __m128 one4 = _mm_set1_ps (1.0f);
    const __m128d weightBoth = _mm_set1_pd (c.weight), scaledBoth = _mm_set1_pd (c.perChannel * c.weight), one = _mm_set1_pd (1.0);

    const __m128 quiet = _mm_set1_ps (c.silentPower);
    const __m128 moves = _mm_or_ps (_mm_cmpgt_ps (dry, quiet), _mm_cmpgt_ps (wet, quiet));
    FourMeans r;
    r.keeps = _mm_sub_ps (one4, _mm_and_ps (moves, _mm_sub_ps (one4, _mm_set1_ps (c.keep))));
    r.takes = _mm_and_ps (moves, _mm_set1_ps (c.take));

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

    // Mean after j samples = P[j] * mean + Q[j]: the running mean passes
    // through one multiply and one add per four samples.
    const __m128d p12 = _mm_mul_pd (a2, a1), q12 = _mm_add_pd (_mm_mul_pd (a2, b1), b2);
    const __m128d p13 = _mm_mul_pd (a3, p12), q13 = _mm_add_pd (_mm_mul_pd (a3, q12), b3);
    const __m128d p14 = _mm_mul_pd (a4, p13), q14 = _mm_add_pd (_mm_mul_pd (a4, q13), b4);

    const __m128d mean1 = _mm_add_pd (_mm_mul_pd (a1, mean), b1);
    const __m128d mean2 = _mm_add_pd (_mm_mul_pd (p12, mean), q12);
    const __m128d mean3 = _mm_add_pd (_mm_mul_pd (p13, mean), q13);
    mean = _mm_add_pd (_mm_mul_pd (p14, mean), q14);

    r.dry01 = _mm_unpacklo_pd (mean1, mean2);
    r.wet01 = _mm_unpackhi_pd (mean1, mean2);
    r.dry23 = _mm_unpacklo_pd (mean3, mean);
    r.wet23 = _mm_unpackhi_pd (mean3, mean);
    return r;
}

/** targetSample for four samples: the same division, conversion, root and choices. */
inline __m128 targetsFour (__m128d dry01, __m128d dry23, __m128d wet01, __m128d wet23, float floor) noexcept
{
    const __m128d tiny = _mm_set1_pd (1.0e-12);
    const __m128 one = _mm_set1_ps (1.0f), low = _mm_set1_ps (floor * floor), floors = _mm_set1_ps (floor);

    const __m128d measured01 = _mm_and_pd (_mm_cmpgt_pd (dry01, tiny), _mm_cmpgt_pd (wet01, tiny));
    const __m128d measured23 = _mm_and_pd (_mm_cmpgt_pd (dry23, tiny), _mm_cmpgt_pd (wet23, tiny));
    const __m128 measured = _mm_shuffle_ps (_mm_castpd_ps (measured01), _mm_castpd_ps (measured23), _MM_SHUFFLE (2, 0, 2, 0));

    __m128 ratio = _mm_movelh_ps (_mm_cvtpd_ps (_mm_div_pd (dry01, wet01)), _mm_cvtpd_ps (_mm_div_pd (dry23, wet23)));
    ratio = _mm_or_ps (_mm_and_ps (measured, ratio), _mm_andnot_ps (measured, one));

    const __m128 belowFloor = _mm_cmplt_ps (ratio, low);
    const __m128 atLeastOne = _mm_cmpge_ps (ratio, one);
    const __m128 root = _mm_sqrt_ps (ratio);
    const __m128 upper = _mm_or_ps (_mm_and_ps (atLeastOne, one), _mm_andnot_ps (atLeastOne, root));
    return _mm_or_ps (_mm_and_ps (belowFloor, floors), _mm_andnot_ps (belowFloor, upper));
}

/** Four samples of the smoothed factor, value = keep * value + take * target;
    `current` holds the value in every lane. Returns the four gains. */
inline __m128 smoothFour (__m128 keeps, __m128 takes, __m128 targets, __m128 amounts, __m128 outputs, __m128& current) noexcept
{
    const auto shifted = [] (__m128 x, int lanes) noexcept
    {
        const __m128i bits = _mm_castps_si128 (x);
        return _mm_castsi128_ps (lanes == 1 ? _mm_slli_si128 (bits, 4) : _mm_slli_si128 (bits, 8));
    };
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 identityLane0 = _mm_castsi128_ps (_mm_set_epi32 (0, 0, 0, 0x3f800000));
    const __m128 identityLanes01 = _mm_castsi128_ps (_mm_set_epi32 (0, 0, 0x3f800000, 0x3f800000));

    // Lane j holds how samples 0..j combine: value after them = P * value + Q,
    // built in two steps that each fold in the lanes 1 and 2 places before.
    __m128 p = keeps;
    __m128 q = _mm_mul_ps (takes, targets);
    q = _mm_add_ps (_mm_mul_ps (p, shifted (q, 1)), q);
    p = _mm_mul_ps (p, _mm_or_ps (shifted (p, 1), identityLane0));
    q = _mm_add_ps (_mm_mul_ps (p, shifted (q, 2)), q);
    p = _mm_mul_ps (p, _mm_or_ps (shifted (p, 2), identityLanes01));

    const __m128 values = _mm_add_ps (_mm_mul_ps (p, current), q);
    current = _mm_shuffle_ps (values, values, _MM_SHUFFLE (3, 3, 3, 3));
    const __m128 faded = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (values, one), amounts), one);
    return _mm_mul_ps (faded, outputs);
}
#endif
} // namespace kaveta::autogainsteps
