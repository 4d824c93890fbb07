#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace kaveta
{
/** Reads a parameter value kept in a tree, a preset file or a saved state.
    Returns false when it is not a finite number: hand-edited or damaged values
    must neither reach the audio path as NaN or infinity nor turn into the 0
    that a non-numeric text would convert to. */
inline bool readStoredValue (const juce::var& stored, float& value)
{
    double number = 0.0;

    if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
    {
        number = (double) stored;
    }
    else if (stored.isString())
    {
        const auto text = stored.toString().trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return false;

        number = text.getDoubleValue();
    }
    else
    {
        return false;
    }

    if (! std::isfinite (number) || ! std::isfinite ((float) number))
        return false;

    value = (float) number;
    return true;
}

/** The parameter's present value in its own units, on its legal grid. */
inline float presentRealValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue())));
}
} // namespace kaveta
