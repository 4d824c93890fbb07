#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** A caption above a rotary knob with an editable value box, bound to one
    parameter: gestures go through the parameter tree's undo manager, the value
    box shows and accepts the parameter's own text, and a double click returns
    the knob to the parameter's default. With an unknown ID the knob works but
    stays unbound. */
class LabeledKnob : public juce::Component
{
public:
    LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                 const juce::String& captionText, juce::Colour accent);

    void resized() override;

    juce::Slider& getSlider() noexcept { return slider; }
    juce::Label& getCaption() noexcept { return caption; }
    bool isBound() const noexcept { return attachment != nullptr; }

private:
    juce::Slider slider;
    juce::Label caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};
