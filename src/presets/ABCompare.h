#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace kaveta
{
/** Two complete settings, A and B: one is live in the parameters, the other is
    held aside as a copy of the parameter tree (with its preset bookkeeping).

    Switching and copying run on the message thread. writeState may run on
    whatever thread the host saves on, so the slot held aside is guarded by its
    own lock and is never modified once stored. */
class ABCompare
{
public:
    /** Swaps the live setting with the one held aside; undoing swaps back. */
    class ToggleAction : public juce::UndoableAction
    {
    public:
        explicit ToggleAction (ABCompare& ownerToUse) : owner (ownerToUse) {}

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 64; }

    private:
        ABCompare& owner;
    };

    /** Copies the live setting over the one held aside; undoing puts the
        earlier content back. */
    class CopyAction : public juce::UndoableAction
    {
    public:
        explicit CopyAction (ABCompare& ownerToUse) : owner (ownerToUse) {}

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 64; }

    private:
        ABCompare& owner;
        juce::ValueTree previous;
    };

    ABCompare (juce::AudioProcessorValueTreeState& parameters, juce::StringArray excludedIds);

    /** A copy of the live parameter tree whose values are read back from the
        parameters themselves, so values not yet flushed into the tree count. */
    juce::ValueTree capture() const;

    /** Pushes a slot into the live parameters (all but the excluded ones) and
        its preset bookkeeping into the live tree, without undo. */
    void applySlot (const juce::ValueTree& slot);

    /** Makes the other slot live. Not undoable by itself. */
    void toggle();

    /** Copies the live setting into the other slot, as an "A>B" undo step when
        the parameters have an undo manager. */
    void copyToOther();

    /** 0 while A is live, 1 while B is live. Safe from any thread. */
    int getActiveSlot() const noexcept { return activeSlot.load(); }

    /** A copy of the slot held aside; invalid until it is first filled. */
    juce::ValueTree getOtherSlot() const;

    /** Adds "abSlot" and the "ABInactive" element to a state being saved. */
    void writeState (juce::ValueTree& root) const;

    /** Takes the A/B part from a restored state, after its parameter tree has
        become live. */
    void readState (const juce::ValueTree& root);

    /** A live, B a copy of the live parameters: used when a restored state
        carries no A/B part at all. */
    void resetToLive();

    std::function<void()> onSlotsChanged;

private:
    void setOtherSlot (const juce::ValueTree& slot);
    void notifySlotsChanged();

    juce::AudioProcessorValueTreeState& parameters;
    const juce::StringArray excludedIds;
    juce::CriticalSection slotLock;
    juce::ValueTree otherSlot;
    std::atomic<int> activeSlot { 0 };

    JUCE_DECLARE_NON_COPYABLE (ABCompare)
};
} // namespace kaveta
