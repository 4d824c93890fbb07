#include <gtest/gtest.h>

#include "params/Parameters.h"
#include "params/StateIDs.h"
#include "plugin/PluginProcessor.h"

#include <utility>

namespace
{
using kaveta::StateIDs::idProperty;
using kaveta::StateIDs::valueProperty;

float treeValue (const juce::ValueTree& tree, const juce::String& id)
{
    return (float) tree.getChildWithProperty (idProperty, id).getProperty (valueProperty);
}

float value (KavetaClipAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void automate (KavetaClipAudioProcessor& processor, const juce::String& id, float normalised)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

// A user's edit as the editor's controls make it: a new step, then a gesture.
void edit (KavetaClipAudioProcessor& processor, const juce::String& id, float normalised)
{
    auto* parameter = processor.apvts.getParameter (id);
    processor.undoManager.beginNewTransaction();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

class AutomationUndo : public ::testing::Test
{
protected:
    void SetUp() override { processor.undoManager.clearUndoHistory(); }

    KavetaClipAudioProcessor processor;
    const juce::StringArray ids = kaveta::allParameterIDs();
};

// Ten minutes of automation at 48 kHz / 512, every parameter moving in every
// block and the tree catching up ten times a second: the tree follows, the
// undo history stays empty (it used to grow by one action per change).
TEST_F (AutomationUndo, PlaybackFollowsTheTreeWithoutEnteringTheUndoHistory)
{
    const int blocks = 10 * 60 * 48000 / 512;
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < ids.size(); ++i)
            automate (processor, ids[i], (float) ((block * 7 + i * 3) % 100) / 100.0f);

        if (block % 9 == 0)
            processor.apvts.flushChangedParameters();
    }
    processor.apvts.flushChangedParameters();

    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (processor.undoManager.getNumActionsInCurrentTransaction(), 0);
    for (const auto& id : ids)
        EXPECT_EQ (treeValue (processor.apvts.state, id), value (processor, id)) << id;
}

// A user's edit is one undo step even with automation of other parameters
// around it, and undoing it leaves the automated values alone.
TEST_F (AutomationUndo, UserEditsAreStepsOfTheirOwn)
{
    using namespace kaveta::ParamIDs;
    const float driveBefore = value (processor, drive);

    automate (processor, mix, 0.3f);
    edit (processor, drive, 0.8f);
    automate (processor, ceiling, 0.2f);
    processor.apvts.flushChangedParameters();
    automate (processor, mix, 0.6f);
    processor.apvts.flushChangedParameters();

    ASSERT_TRUE (processor.undoManager.canUndo());
    const float mixAutomated = value (processor, mix), ceilingAutomated = value (processor, ceiling);

    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (value (processor, drive), driveBefore);
    EXPECT_FLOAT_EQ (value (processor, mix), mixAutomated);
    EXPECT_FLOAT_EQ (value (processor, ceiling), ceilingAutomated);
    EXPECT_FALSE (processor.undoManager.canUndo());

    // A drag still going on at a catching up is recorded, and its later
    // values join the same step.
    auto* output = processor.apvts.getParameter (outGain);
    const float outputBefore = value (processor, outGain);
    processor.undoManager.beginNewTransaction();
    output->beginChangeGesture();
    output->setValueNotifyingHost (0.9f);
    processor.apvts.flushChangedParameters();
    output->setValueNotifyingHost (0.7f);
    processor.apvts.flushChangedParameters();
    output->endChangeGesture();
    processor.apvts.flushChangedParameters();

    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (value (processor, outGain), outputBefore);
}

// The host moves a parameter while the tree is catching up with its previous
// value (here from inside the tree's own notification, which runs before the
// parameter tree's listener on the parent): the host's newer value stays,
// and the tree takes it on the next catching up; nothing is sent back.
TEST_F (AutomationUndo, CatchingUpNeverMovesAParameterBack)
{
    using namespace kaveta::ParamIDs;
    auto* parameter = processor.apvts.getParameter (drive);

    struct HostMovesItMeanwhile : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            if (std::exchange (armed, false))
                target->setValueNotifyingHost (0.9f);
        }

        juce::AudioProcessorParameter* target = nullptr;
        bool armed = true;
    } host;
    host.target = parameter;

    auto child = processor.apvts.state.getChildWithProperty (idProperty, juce::String (drive));
    child.addListener (&host);

    automate (processor, drive, 0.2f);
    processor.apvts.flushChangedParameters();
    child.removeListener (&host);

    EXPECT_FLOAT_EQ (parameter->getValue(), 0.9f);
    processor.apvts.flushChangedParameters();
    EXPECT_EQ (treeValue (processor.apvts.state, drive), value (processor, drive));
    EXPECT_FALSE (processor.undoManager.canUndo());
}

// A saved state carries automated values the tree has not caught up with,
// without writing the live tree or the undo history from the saving thread.
TEST_F (AutomationUndo, SavedStateHoldsValuesNotYetInTheTree)
{
    using namespace kaveta::ParamIDs;
    processor.apvts.flushChangedParameters();
    const float inTree = treeValue (processor.apvts.state, drive);

    automate (processor, drive, 0.9f);
    edit (processor, mix, 0.1f);
    const auto saved = processor.apvts.copyCurrentState();

    EXPECT_EQ (treeValue (saved, drive), value (processor, drive));
    EXPECT_EQ (treeValue (saved, mix), value (processor, mix));
    EXPECT_EQ (treeValue (processor.apvts.state, drive), inTree);
    EXPECT_FALSE (processor.undoManager.canUndo());

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    KavetaClipAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (value (restored, drive), value (processor, drive));
    EXPECT_FLOAT_EQ (value (restored, mix), value (processor, mix));
}
} // namespace
