#include "ui/PluginEditor.h"
#include "plugin/PluginProcessor.h"

KavetaClipAudioProcessorEditor::KavetaClipAudioProcessorEditor (KavetaClipAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
{
    setResizable (true, true);
    setResizeLimits (450, 240, 1170, 624);
    getConstrainer()->setFixedAspectRatio (900.0 / 480.0);
    setSize (900, 480);
}

void KavetaClipAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15181d));
    g.setColour (juce::Colour (0xff7f8a9c));
    g.setFont ((float) getHeight() * 0.05f);
    g.drawText ("KAVETA CLIP", getLocalBounds(), juce::Justification::centred);
}
