#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace testsupport
{
/** The built VST3 bundle (KAVETA_VST3_BUNDLE), loaded through JUCE's own VST3
    hosting as a DAW loads it; null when it cannot be found. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KAVETA_VST3_BUNDLE);
    if (types.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

/** A hosted parameter by its name; JUCE's client adds parameters of its own,
    so indices alone do not say which is which. */
inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}
/** The texts of the eight parameters as the host sees them, in the plug-in's
    order: what a DAW's generic controls show. */
inline juce::StringArray hostTexts (juce::AudioPluginInstance& instance)
{
    juce::StringArray texts;
    for (const auto* name : { "Drive", "Ceiling", "Shape", "Mix", "Output", "Auto Gain", "Bypass", "Oversampling" })
    {
        auto* parameter = findParameter (instance, name);
        texts.add (parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String ("missing"));
    }
    return texts;
}

/** Counts the change notices (not parameter values) a hosted plug-in sends. */
class HostChangeNotices : private juce::AudioProcessorListener
{
public:
    explicit HostChangeNotices (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~HostChangeNotices() override { processor.removeListener (this); }

    std::atomic<int> total { 0 };

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++total; }

    juce::AudioProcessor& processor;
};
} // namespace testsupport
