#pragma once

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace juce
{
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ \"" << strings.joinIntoString ("\", \"") << "\" }";
}
} // namespace juce

inline void PrintTo (const PresetRef& ref, std::ostream* os)
{
    *os << "{" << ref.program << ", \"" << ref.user << "\"}";
}

namespace presettest
{
using Values = std::map<std::string, float>;

inline void setValue (KavetaClipAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline void setValues (KavetaClipAudioProcessor& processor, const Values& values)
{
    for (const auto& [id, value] : values)
        setValue (processor, id, value);
}

/** Every parameter's present value in its own units. */
inline Values valuesOf (KavetaClipAudioProcessor& processor)
{
    Values values;
    for (const auto& id : kaveta::allParameterIDs())
        values[id.toStdString()] = processor.apvts.getRawParameterValue (id)->load();
    return values;
}

/** The "value" of each "PARAM" child of a parameter tree (a slot, a preset). */
inline Values valuesOf (const juce::ValueTree& tree)
{
    Values values;
    for (const auto& child : tree)
        if (child.hasType ("PARAM"))
            values[child.getProperty ("id").toString().toStdString()] = (float) child.getProperty ("value");
    return values;
}

/** The "id" of each "PARAM" child, in the tree's order. */
inline juce::StringArray parameterIdsOf (const juce::ValueTree& tree)
{
    juce::StringArray ids;
    for (const auto& child : tree)
        if (child.hasType ("PARAM"))
            ids.add (child.getProperty ("id").toString());
    return ids;
}

inline juce::StringArray sorted (juce::StringArray strings)
{
    strings.sort (false);
    return strings;
}

inline Values without (Values values, const std::string& id)
{
    values.erase (id);
    return values;
}

/** Compares with a tolerance far below any parameter's step. */
inline void expectValues (const Values& actual, const Values& expected, const char* what = "")
{
    for (const auto& [id, value] : expected)
    {
        const auto found = actual.find (id);
        ASSERT_NE (found, actual.end()) << what << ": no " << id;
        EXPECT_NEAR (found->second, value, 1.0e-4f) << what << ": " << id;
    }
}

/** Two settings far from the defaults and from each other; every value sits on
    its parameter's grid. */
inline Values settingX()
{
    return { { "drive", 3.0f }, { "ceiling", -6.0f }, { "shape", 0.0f }, { "mix", 50.0f },
             { "out_gain", 6.0f }, { "auto_gain", 0.0f }, { "bypass", 0.0f }, { "oversample", 0.0f } };
}

inline Values settingY()
{
    return { { "drive", 15.0f }, { "ceiling", -12.0f }, { "shape", 2.0f }, { "mix", 25.0f },
             { "out_gain", -3.0f }, { "auto_gain", 1.0f }, { "bypass", 1.0f }, { "oversample", 1.0f } };
}

inline PresetRef presetRefOf (KavetaClipAudioProcessor& processor) { return readPresetRef (processor.apvts.state); }

/** Counts what the processor tells the host about changes that are not
    parameter values. */
class HostNotifications : private juce::AudioProcessorListener
{
public:
    explicit HostNotifications (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~HostNotifications() override { processor.removeListener (this); }

    int total = 0;
    int programChanges = 0;
    int stateChanges = 0;      // non-parameter state changed, with or without more
    int stateOnlyChanges = 0; // non-parameter state changed, nothing else flagged

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++total;
        programChanges += details.programChanged ? 1 : 0;
        stateChanges += details.nonParameterStateChanged ? 1 : 0;
        stateOnlyChanges += (details.nonParameterStateChanged && ! details.programChanged
                             && ! details.parameterInfoChanged && ! details.latencyChanged) ? 1 : 0;
    }

    juce::AudioProcessor& processor;
};

/** A folder of its own for one test, removed afterwards. Named uniquely, as
    CTest may run several test programs at once. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kaveta-presets-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }

private:
    const juce::File folder;
};

inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace presettest
