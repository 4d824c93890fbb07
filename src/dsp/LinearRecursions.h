#pragma once

namespace kaveta
{
/** First-order recursions y[k] = a[k] * y[k-1] + b[k] of the auto gain, run
    four samples per step: each step works out how four samples combine (the
    products of their a and the sums of their b) away from the running value,
    so the value itself passes through one multiply and one add per four
    samples instead of per sample. The results equal the sample-by-sample
    recursion up to rounding (a few units in the last place of the type). */
namespace recursions
{
/** The running means of dry and mixed power while the averaging window is
    full. A sample whose two powers are both at most `silentPower` leaves the
    means alone; any other moves them by `weight` towards its powers times
    perChannel. Writes each sample's means, and the smoothing the auto gain
    factor gets at that sample: `keep` and `take` when the sample moved the
    means, 1 and 0 when it did not. */
void runningMeans (const float* dryPowers, const float* wetPowers, int n, float silentPower, double perChannel,
                   double weight, double& dryMean, double& wetMean, double* dryMeans, double* wetMeans,
                   float keep, float take, float* keeps, float* takes) noexcept;

/** value = keeps[k] * value + takes[k] * targets[k], then
    gains[k] = ((value - 1) * amounts[k] + 1) * outputs[k]. Returns the last value. */
float smoothGains (const float* targets, const float* keeps, const float* takes, const float* amounts,
                   const float* outputs, float* gains, int n, float value) noexcept;
/** The three stages of the auto gain while its averaging window is full, in
    one pass: for each sample the running means (as runningMeans), the factor
    they ask for (as kernels::autoGainTargets, limited to floor ... 1) and the
    smoothed factor and gain (as smoothGains), with the same arithmetic, so
    the same gains as the three passes. Writes n gains; updates the means and
    returns the last value. */
struct SteadyAutoGain
{
    const float* dryPowers;
    const float* wetPowers;
    const float* amounts;
    const float* outputs;
    float* gains;
    int n;
    float silentPower;
    double perChannel, weight;
    float keep, take, floor;
};

float steadyAutoGain (const SteadyAutoGain& pass, double& dryMean, double& wetMean, float value) noexcept;

/** The lookahead gain's smoother: each sample the gain moves towards that
    sample's target by `attack` of the distance when it is above the target,
    by `release` when not; gains[k] holds the target on entry and the gain on
    return. Where four samples share a target the gain cannot cross it, so
    their steps are one closed form, gain = target + (gain - target) * c^j,
    with c^j worked out at prepare time (`steps`); a gain that reaches its
    target stays there without further steps while the target holds.
    Returns the last gain. */
struct SmootherSteps
{
    explicit SmootherSteps (float attack = 0.0f, float release = 0.0f) noexcept;

    float attack, release;
    float attackPowers[4], releasePowers[4]; // (1 - coefficient)^1..4
};

float smoothTowardTargets (float* gains, int n, float gain, const SmootherSteps& steps) noexcept;
} // namespace recursions
} // namespace kaveta
