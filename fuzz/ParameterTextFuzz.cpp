// Texts a host or the user types into a parameter: every parameter must turn
// any text into a normalised value in 0..1, and a discrete parameter's value
// must read back from its own text.
#include "FuzzSupport.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static KavetaClipAudioProcessor processor (fuzzsupport::environment().getFolder().getChildFile ("TextPresets.xml"));

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) std::min<size_t> (size, 4096));

    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValueForText (text);
        fuzzsupport::require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "a text gives a normalised value");

        const auto shown = parameter->getText (value, 1024);
        if (parameter->isDiscrete())
            fuzzsupport::require (parameter->getValueForText (shown) == value, "a discrete value reads back from its text");

        // The value as the host would set it, and the text the editor then shows.
        parameter->setValueNotifyingHost (value);
        fuzzsupport::require (std::isfinite (parameter->getValue()), "a set value stays finite");
        juce::ignoreUnused (parameter->getCurrentValueAsText());
    }

    return 0;
}
