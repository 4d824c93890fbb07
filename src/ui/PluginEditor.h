#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KavetaClipAudioProcessor;

/** The plug-in's editor window. */
class KavetaClipAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KavetaClipAudioProcessorEditor (KavetaClipAudioProcessor& processor);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavetaClipAudioProcessorEditor)
};
