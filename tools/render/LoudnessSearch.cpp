/*
 * Sets and reads processor parameters in their own units, and finds the drive setting at which a
 * render of an in-memory input reaches a loudness target. searchDrive renders the whole input once
 * per drive step it tries, remembering each result by step. It checks that the two ends of the
 * range bracket the target, then halves the interval, relying on loudness rising with drive.
 */
#include "LoudnessSearch.h"

#include "ProcessorPass.h"
#include "SignalStatistics.h"
#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <map>

namespace render
{
namespace
{
// The allowed miss, in LU, at both the range check and the final check.
constexpr double targetTolerance = 0.1;
} // namespace

void setParameter (KavetaClipAudioProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float parameterValue (KavetaClipAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.apvts.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

Search searchDrive (KavetaClipAudioProcessor& processor, const std::vector<float>& frames, int channels, int rate,
                    int block, double target)
{
    auto* drive = processor.apvts.getParameter (kaveta::ParamIDs::drive);
    const auto& range = drive->getNormalisableRange();
    // Counts the parameter's steps across its range, treating an interval under 0.01 as 0.01. For
    // example, a range from -12 to 24 with a 0.5 interval gives 72 steps, and driveAt(36) is 6.0.
    const int steps = juce::roundToInt ((range.end - range.start) / std::max (range.interval, 0.01f));
    const auto driveAt = [&] (int step) { return (double) range.start + (range.end - range.start) * step / steps; };

    Search search;
    LoudnessTarget result;
    result.targetLufs = target;

    std::map<int, double> measured;
    // Each new step costs a full render through the processor. The map lets the ends and any
    // repeated step reuse their earlier result.
    const auto loudnessAt = [&] (int step)
    {
        if (auto known = measured.find (step); known != measured.end())
            return known->second;

        setParameter (processor, kaveta::ParamIDs::drive, (float) driveAt (step));
        SignalStatistics meter (channels, rate, SignalStatistics::loudnessOnly);
        runProcessor (processor, channels, rate, block, memorySource (frames, channels),
                      [&meter] (const float* out, int n) { meter.add (out, n); return true; }, nullptr, nullptr);
        ++result.renders;
        return measured[step] = meter.loudnessLufs();
    };

    const double quietest = loudnessAt (0), loudest = loudnessAt (steps);
    // The target is out of reach if the lowest drive is already more than 0.1 LU too loud, or the
    // highest drive more than 0.1 LU too quiet. Silence below the gate, measured as a non-finite
    // value, is printed as "silent".
    if (! (quietest <= target + targetTolerance && loudest >= target - targetTolerance))
    {
        const auto lufs = [] (double v) { return std::isfinite (v) ? juce::String (v, 2) + " LUFS" : juce::String ("silent (below the gate)"); };
        search.error = "--target-lufs " + juce::String (target, 1) + " is out of reach: " + lufs (quietest) + " at drive "
                     + juce::String (driveAt (0), 1) + " dB, " + lufs (loudest) + " at drive " + juce::String (driveAt (steps), 1)
                     + " dB";
        return search;
    }

    // Loudness rises with drive: halve the interval that holds the target.
    int low = 0, high = steps;
    // The middle step becomes the new low when it is quieter than the target and the new high
    // otherwise. The loop ends when the two are adjacent, taking about log2(steps) renders: about
    // 7 for 72 steps.
    while (high - low > 1)
    {
        const int middle = (low + high) / 2;
        (loudnessAt (middle) < target ? low : high) = middle;
    }

    // Of the two neighbouring steps, the one closer to the target wins, with a tie going to the
    // lower drive.
    const int best = std::abs (measured[low] - target) <= std::abs (measured[high] - target) ? low : high;
    result.driveDb = driveAt (best);
    result.reachedLufs = measured[best];

    // Even the closer step can miss the target when one step changes the loudness by more than 0.2
    // LU.
    if (std::abs (result.reachedLufs - target) > targetTolerance)
    {
        search.error = "--target-lufs " + juce::String (target, 1) + ": the closest the drive's " + juce::String (range.interval, 1)
                     + " dB steps reach is " + juce::String (result.reachedLufs, 2) + " LUFS (drive " + juce::String (result.driveDb, 1) + " dB)";
        return search;
    }

    // The last render may have left the processor at a different step, so the drive that was
    // chosen is set again.
    setParameter (processor, kaveta::ParamIDs::drive, (float) result.driveDb);
    search.found = result;
    return search;
}
} // namespace render
