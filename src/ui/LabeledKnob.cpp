/*
 * Builds a caption-over-knob control. The constructor styles a rotary slider with its value box
 * below and a small centred caption, then binds the slider only if the state holds the parameter.
 * resized stacks the caption above the knob and centres the pair vertically in the cell.
 */
#include "ui/LabeledKnob.h"
#include "ui/Palette.h"

LabeledKnob::LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                          const juce::String& captionText, juce::Colour accent)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 62, 15);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    addAndMakeVisible (slider);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, juce::Colour (kaveta::Palette::secondaryText));
    caption.setFont (juce::Font (11.0f, juce::Font::plain));
    addAndMakeVisible (caption);

    // Binding only when the parameter exists leaves attachment null for an unknown ID, which
    // isBound reports.
    if (state.getParameter (parameterID) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);
}

void LabeledKnob::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // Below 52 pixels the knob keeps a 24-pixel minimum and the block fills the cell.
    const int knob = h - 28 < 24 ? 24 : std::min (w, h - 28);
    // The block is the caption strip plus the knob, centred by top; for an 80 x 150 cell, knob =
    // min (80, 122) = 80, block = 108, top = 21.
    const int block = std::min (knob + 28, h);
    const int top = (h - block) / 2;
    const int captionHeight = std::min (13, block);

    caption.setBounds (0, top, w, captionHeight);
    slider.setBounds (0, top + captionHeight, w, block - captionHeight);
}
