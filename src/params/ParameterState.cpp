#include "params/ParameterState.h"
#include "params/StateIDs.h"

namespace kaveta
{
namespace
{
juce::ValueTree childFor (const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty (StateIDs::idProperty, id);
}

bool differs (const juce::ValueTree& child, float value)
{
    const auto* stored = child.getPropertyPointer (StateIDs::valueProperty);
    return stored == nullptr || (float) *stored != value;
}
} // namespace

ParameterState::ParameterState (juce::AudioProcessor& processorToConnectTo, juce::UndoManager* undoManagerToUse,
                                const juce::Identifier& valueTreeType, ParameterLayout parameterLayout,
                                juce::CriticalSection& treeLock)
    : juce::AudioProcessorValueTreeState (processorToConnectTo, undoManagerToUse, valueTreeType, std::move (parameterLayout)),
      lock (treeLock)
{
    for (auto* processorParameter : processorToConnectTo.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processorParameter);
        if (ranged == nullptr)
            continue;

        auto entry = std::make_unique<Entry>();
        entry->parameter = ranged;
        entry->value = getRawParameterValue (ranged->paramID);
        entries.push_back (std::move (entry));
        ranged->addListener (this);
    }
}

ParameterState::~ParameterState()
{
    for (auto& entry : entries)
        entry->parameter->removeListener (this);
}

void ParameterState::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    for (auto& entry : entries)
    {
        if (entry->parameter->getParameterIndex() != parameterIndex)
            continue;

        if (gestureIsStarting)
            entry->gestures.fetch_add (1);
        entry->inGesture.store (gestureIsStarting);
        return;
    }
}

void ParameterState::timerCallback()
{
    flushChangedParameters();
}

void ParameterState::flushChangedParameters (bool recordEveryChange)
{
    const juce::ScopedLock sl (lock);

    // The base class listens to the tree and sets a parameter whose tree value
    // differs from it. Here the tree follows the parameters: were the host to
    // move one between the read below and that listener, the listener would
    // set it back to the value read and send that to the host as an edit. So
    // the base class does not listen while the tree catches up. (It is a
    // private base of JUCE's class; the C-style cast is the one way to name it.)
    auto* treeListener = (juce::ValueTree::Listener*) (juce::AudioProcessorValueTreeState*) this;
    bool listening = true;

    for (auto& entry : entries)
    {
        // Read the gesture count before the value: a gesture that starts
        // after this read is seen by the next flush.
        const int gestures = entry->gestures.load();
        const bool touched = recordEveryChange || gestures != entry->gesturesSeen || entry->inGesture.load();
        const float value = entry->value->load();

        auto child = childFor (state, entry->parameter->paramID);
        if (child.isValid() && differs (child, value))
        {
            if (listening)
            {
                state.removeListener (treeListener);
                listening = false;
            }

            child.setProperty (StateIDs::valueProperty, value, touched ? undoManager : nullptr);
        }

        entry->gesturesSeen = gestures;
    }

    if (! listening)
        state.addListener (treeListener);
}

juce::ValueTree ParameterState::copyCurrentState() const
{
    auto copy = state.createCopy();

    for (auto& entry : entries)
    {
        const float value = entry->value->load();
        auto child = childFor (copy, entry->parameter->paramID);
        if (child.isValid() && differs (child, value))
            child.setProperty (StateIDs::valueProperty, value, nullptr);
    }

    return copy;
}

void flushParameters (juce::AudioProcessorValueTreeState& parameters)
{
    if (auto* ours = dynamic_cast<ParameterState*> (&parameters))
        ours->flushChangedParameters();
    else
        parameters.copyState();
}

juce::ValueTree copyParameters (juce::AudioProcessorValueTreeState& parameters)
{
    if (auto* ours = dynamic_cast<ParameterState*> (&parameters))
    {
        const juce::ScopedLock sl (ours->getTreeLock());
        return ours->copyCurrentState();
    }
    return parameters.copyState();
}
} // namespace kaveta
