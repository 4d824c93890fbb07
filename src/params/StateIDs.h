#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kaveta
{
/** Names inside the parameter tree, as JUCE's AudioProcessorValueTreeState
    writes it and as saved states, A/B slots and preset files carry it: one
    "PARAM" child per parameter with its "id" and unnormalised "value". */
namespace StateIDs
{
    inline const juce::Identifier paramType { "PARAM" };
    inline const juce::Identifier idProperty { "id" };
    inline const juce::Identifier valueProperty { "value" };
}
} // namespace kaveta
