#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kaveta
{
/** The parameter tree of the processor, with one rule JUCE's own lacks: a
    parameter's new value enters the undo history only when a change gesture
    touched that parameter since the tree last caught up. The editor's
    controls send gestures (JUCE's attachments begin one for every drag, click,
    wheel turn, key or typed value); changes that come from the host, automation
    playback among them, do not. Without the rule, automation piled up in one undo transaction without
    end (memory grew for as long as it played) and UNDO stepped back through
    the automation together with the user's last edit.

    The tree catches up on the message thread, ten times a second, under the
    lock given at construction; copyCurrentState() builds a saved state on any
    thread without writing the live tree. */
class ParameterState : public juce::AudioProcessorValueTreeState,
                       private juce::AudioProcessorParameter::Listener
{
public:
    ParameterState (juce::AudioProcessor& processor, juce::UndoManager* undoManager, const juce::Identifier& valueTreeType,
                    ParameterLayout parameterLayout, juce::CriticalSection& treeLock);
    ~ParameterState() override;

    /** Writes every parameter's current value into the live tree: into the
        undo history where a gesture touched it (or everywhere, for a change
        the user asked for as a whole, such as a preset), silently otherwise.
        Message thread. */
    void flushChangedParameters (bool recordEveryChange = false);

    /** A copy of the tree with every parameter's current value, for saving;
        the live tree and the undo history stay as they are. Any thread, with
        the tree lock held. */
    juce::ValueTree copyCurrentState() const;

    /** The lock given at construction, which guards the tree between threads. */
    juce::CriticalSection& getTreeLock() const noexcept { return lock; }

private:
    struct Entry
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* value = nullptr;
        std::atomic<int> gestures { 0 };   // gestures begun, ever
        std::atomic<bool> inGesture { false };
        int gesturesSeen = 0;              // message thread only
    };

    void timerCallback() override; // replaces the base class's own catching up
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::CriticalSection& lock;
    std::vector<std::unique_ptr<Entry>> entries;
};

/** The flush and the copy above for code that holds the base class: the
    plain JUCE behaviour (copyState) for a tree of another kind. The copy takes
    the tree lock: a host may replace the tree from its own thread meanwhile. */
void flushParameters (juce::AudioProcessorValueTreeState& parameters);
juce::ValueTree copyParameters (juce::AudioProcessorValueTreeState& parameters);
} // namespace kaveta
