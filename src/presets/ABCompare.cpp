/*
 * Keeps two complete settings: one live in the parameters, the other held aside as a copy of the
 * parameter tree. capture() snapshots the live setting and applySlot() pushes a held slot back
 * into the parameters. toggle() chains the two to swap the settings and flips activeSlot, and the
 * undo actions wrap toggle() and the copy. writeState() and readState() persist the active index
 * and the held-aside slot under an "ABInactive" child. Every read or write of the held-aside slot
 * goes through slotLock.
 */
#include "presets/ABCompare.h"
#include "params/StateIDs.h"
#include "presets/PresetRef.h"
#include "presets/StoredValues.h"

namespace kaveta
{
namespace
{
using kaveta::StateIDs::paramType;
using kaveta::StateIDs::idProperty;
using kaveta::StateIDs::valueProperty;
const juce::Identifier abSlotProperty { "abSlot" };
const juce::Identifier abInactiveType { "ABInactive" };
} // namespace

bool ABCompare::ToggleAction::perform()
{
    // The swap is its own inverse, so perform and undo make the same call.
    owner.toggle();
    return true;
}

bool ABCompare::ToggleAction::undo()
{
    owner.toggle();
    return true;
}

bool ABCompare::CopyAction::perform()
{
    // Redo lands here too: it copies the live setting as it is at that moment.
    previous = owner.getOtherSlot();
    // The earlier slot is kept in previous before it is replaced, so undo can restore it.
    owner.setOtherSlot (owner.capture());
    owner.notifySlotsChanged();
    return true;
}

bool ABCompare::CopyAction::undo()
{
    owner.setOtherSlot (previous);
    owner.notifySlotsChanged();
    return true;
}

//==============================================================================
ABCompare::ABCompare (juce::AudioProcessorValueTreeState& parametersToUse, juce::StringArray excluded)
    : parameters (parametersToUse), excludedIds (std::move (excluded))
{
}

juce::ValueTree ABCompare::capture() const
{
    // The copy is edited below, so the live tree itself is left untouched.
    auto copy = parameters.state.createCopy();

    for (auto child : copy)
    {
        if (! child.hasType (paramType))
            continue;

        // Children whose id names no parameter keep the value already in the tree.
        if (auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, (double) presentRealValue (*parameter), nullptr);
    }

    return copy;
}

void ABCompare::applySlot (const juce::ValueTree& slot)
{
    if (! slot.isValid())
        return;

    for (const auto& child : slot)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idProperty).toString();
        // Excluded parameters keep their live value whatever the slot holds.
        if (excludedIds.contains (id))
            continue;

        auto live = parameters.state.getChildWithProperty (idProperty, id);
        if (! live.isValid())
            continue;

        float value = 0.0f;
        // A non-numeric or non-finite stored value is skipped and leaves the live value as it is.
        if (! readStoredValue (child.getProperty (valueProperty), value))
            continue;

        // Written into the tree without undo, so that the periodic flush finds
        // nothing to record: the switch is one step in the undo history.
        live.setProperty (valueProperty, (double) value, nullptr);

        if (auto* parameter = parameters.getParameter (id))
        {
            const float normalised = parameter->convertTo0to1 (value);
            // An unchanged value sends the host no notification.
            if (! juce::approximatelyEqual (normalised, parameter->getValue()))
                parameter->setValueNotifyingHost (normalised);
        }
    }

    // A slot without preset bookkeeping reads as the default { -2, {} }, so the live tree then
    // records no known preset.
    writePresetRef (readPresetRef (slot), parameters.state, nullptr);
}

void ABCompare::toggle()
{
    // Captured before applySlot, which overwrites the live values this snapshot must hold.
    const auto current = capture();
    applySlot (getOtherSlot());
    setOtherSlot (current);
    // Flips between 0 and 1.
    activeSlot.store (1 - activeSlot.load());
    notifySlotsChanged();
}

void ABCompare::copyToOther()
{
    // Without an undo manager the copy happens directly and leaves no undo step.
    if (auto* undoManager = parameters.undoManager)
    {
        undoManager->beginNewTransaction ("A>B");
        undoManager->perform (new CopyAction (*this));
        return;
    }

    setOtherSlot (capture());
    notifySlotsChanged();
}

juce::ValueTree ABCompare::getOtherSlot() const
{
    const juce::ScopedLock lock (slotLock);
    return otherSlot;
}

void ABCompare::setOtherSlot (const juce::ValueTree& slot)
{
    const juce::ScopedLock lock (slotLock);
    otherSlot = slot;
}

void ABCompare::notifySlotsChanged()
{
    if (onSlotsChanged)
        onSlotsChanged();
}

void ABCompare::writeState (juce::ValueTree& root) const
{
    root.setProperty (abSlotProperty, activeSlot.load(), nullptr);

    juce::ValueTree inactive (abInactiveType);
    const auto slot = getOtherSlot();

    // An invalid slot leaves the "ABInactive" element empty, which readState treats as absent.
    if (slot.isValid())
        inactive.appendChild (slot.createCopy(), nullptr);

    root.appendChild (inactive, nullptr);
}

void ABCompare::readState (const juce::ValueTree& root)
{
    // A missing property reads as 0, and any other value is clamped into 0..1, so 5 becomes 1.
    activeSlot.store (juce::jlimit (0, 1, (int) root.getProperty (abSlotProperty, 0)));

    const auto inactive = root.getChildWithName (abInactiveType);
    // An empty "ABInactive" element falls back to a copy of the now-live setting.
    auto slot = inactive.getNumChildren() > 0 ? inactive.getChild (0).createCopy() : capture();

    if (! hasPresetRef (slot))
        writePresetRef ({ -2, {} }, slot, nullptr);

    setOtherSlot (slot);
}

void ABCompare::resetToLive()
{
    // A becomes live and B mirrors it, so a toggle changes nothing audible.
    activeSlot.store (0);
    setOtherSlot (capture());
}
} // namespace kaveta
