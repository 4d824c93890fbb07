/*
 * Runs the auto gain's first-order recursions four samples per step where KAVETA_AUTO_GAIN_SSE2 is
 * set, handing the arithmetic of one sample or four to autogainsteps. A scalar loop then finishes
 * whatever the vector loop left, which is every sample on other targets. The running means and
 * value pass from the vector loop to the scalar loop, so the tail carries on exactly where the
 * blocks of four stopped. steadyAutoGain fuses the means, target and smoothing passes, so it
 * stores only the gains and never writes per-sample means, keeps or takes.
 */
#include "dsp/LinearRecursions.h"

#include "dsp/AutoGainSteps.h"

namespace kaveta::recursions
{
namespace steps = kaveta::autogainsteps;

void runningMeans (const float* dryPowers, const float* wetPowers, int n, float silentPower, double perChannel,
                   double weight, double& dryMean, double& wetMean, double* dryMeans, double* wetMeans,
                   float keep, float take, float* keeps, float* takes) noexcept
{
    // No target is formed here, so the floor slot gets 0.
    const steps::Constants c { silentPower, perChannel, weight, keep, take, 0.0f };
    int k = 0;

#if KAVETA_AUTO_GAIN_SSE2
    __m128d mean = _mm_set_pd (wetMean, dryMean);
    for (; k + 4 <= n; k += 4)
    {
        const auto four = steps::meansFour (c, _mm_loadu_ps (dryPowers + k), _mm_loadu_ps (wetPowers + k), mean);
        _mm_storeu_ps (keeps + k, four.keeps);
        _mm_storeu_ps (takes + k, four.takes);
        _mm_storeu_pd (dryMeans + k, four.dry01);
        _mm_storeu_pd (wetMeans + k, four.wet01);
        _mm_storeu_pd (dryMeans + k + 2, four.dry23);
        _mm_storeu_pd (wetMeans + k + 2, four.wet23);
    }
    dryMean = _mm_cvtsd_f64 (mean);
    wetMean = _mm_cvtsd_f64 (_mm_unpackhi_pd (mean, mean));
#endif

    // Scalar tail: with n = 10 the vector loop covers k = 0 to 7 and this loop handles 8 and 9.
    for (; k < n; ++k)
    {
        steps::meansSample (c, dryPowers[k], wetPowers[k], dryMean, wetMean, keeps[k], takes[k]);
        dryMeans[k] = dryMean;
        wetMeans[k] = wetMean;
    }
}

float smoothGains (const float* targets, const float* keeps, const float* takes, const float* amounts,
                   const float* outputs, float* gains, int n, float value) noexcept
{
    int k = 0;

#if KAVETA_AUTO_GAIN_SSE2
    __m128 current = _mm_set1_ps (value);
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps (gains + k, steps::smoothFour (_mm_loadu_ps (keeps + k), _mm_loadu_ps (takes + k), _mm_loadu_ps (targets + k),
                                                     _mm_loadu_ps (amounts + k), _mm_loadu_ps (outputs + k), current));
    value = _mm_cvtss_f32 (current);
#endif

    for (; k < n; ++k)
        gains[k] = steps::smoothSample (value, keeps[k], takes[k], targets[k], amounts[k], outputs[k]);

    return value;
}

float steadyAutoGain (const SteadyAutoGain& pass, double& dryMean, double& wetMean, float value) noexcept
{
    const steps::Constants c { pass.silentPower, pass.perChannel, pass.weight, pass.keep, pass.take, pass.floor };
    const int n = pass.n;
    int k = 0;

#if KAVETA_AUTO_GAIN_SSE2
    __m128d mean = _mm_set_pd (wetMean, dryMean);
    __m128 current = _mm_set1_ps (value);
    for (; k + 4 <= n; k += 4)
    {
        const auto four = steps::meansFour (c, _mm_loadu_ps (pass.dryPowers + k), _mm_loadu_ps (pass.wetPowers + k), mean);
        const __m128 targets = steps::targetsFour (four.dry01, four.dry23, four.wet01, four.wet23, c.floor);
        _mm_storeu_ps (pass.gains + k, steps::smoothFour (four.keeps, four.takes, targets, _mm_loadu_ps (pass.amounts + k),
                                                          _mm_loadu_ps (pass.outputs + k), current));
    }
    dryMean = _mm_cvtsd_f64 (mean);
    wetMean = _mm_cvtsd_f64 (_mm_unpackhi_pd (mean, mean));
    value = _mm_cvtss_f32 (current);
#endif

    for (; k < n; ++k)
    {
        // Start at 1 and 0, the smoothing for a sample that leaves the means alone, before
        // meansSample sets them.
        float keep = 1.0f, take = 0.0f;
        steps::meansSample (c, pass.dryPowers[k], pass.wetPowers[k], dryMean, wetMean, keep, take);
        const float target = steps::targetSample (dryMean, wetMean, c.floor);
        pass.gains[k] = steps::smoothSample (value, keep, take, target, pass.amounts[k], pass.outputs[k]);
    }

    return value;
}

SmootherSteps::SmootherSteps (float attackCoefficient, float releaseCoefficient) noexcept
    : attack (attackCoefficient), release (releaseCoefficient)
{
    // Products are kept in double and rounded once per power: attack 0.1 gives 0.9, 0.81, 0.729
    // and 0.6561.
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

        // Exact equality only: a gain close to its target but not equal keeps stepping.
        if (gain == target)
        {
            // Arrived: nothing moves while the target holds.
            while (k < n && gains[k] == target)
                gains[k++] = gain;
            continue;
        }

        // Four equal targets allow the closed form. For example gain 1, target 0.5 and attack 0.1
        // give 0.95, 0.905, 0.8645 and 0.82805.
        if (k + 4 <= n && gains[k + 1] == target && gains[k + 2] == target && gains[k + 3] == target)
        {
            // A gain above its target is falling, so it uses the attack powers.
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

        // One recursive step is taken when fewer than four samples remain or the next four targets
        // differ.
        gain += (target - gain) * (gain > target ? steps.attack : steps.release);
        gains[k++] = gain;
    }

    return gain;
}
} // namespace kaveta::recursions
