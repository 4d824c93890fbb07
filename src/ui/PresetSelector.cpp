/*
 * Keeps the editor's preset combo box in step with the processor. populatePresetSelector rebuilds
 * the items, and refreshPresetSelector shows the processor's current preset reference.
 * applyPresetSelection turns the selected id into a program or user-preset load and then
 * refreshes. stepPreset moves to a neighbouring item, wrapping around at either end.
 */
#include "ui/PluginEditor.h"

#include "plugin/PluginProcessor.h"

// The editor's preset selector: factory programs as items 1..n, then, below a
// separator, the user presets as items 1000 + their place in the store's list.
namespace
{
constexpr int firstUserItemId = 1000;
}

void KavetaClipAudioProcessorEditor::populatePresetSelector()
{
    presetSelector.clear (juce::dontSendNotification);

    for (int i = 0; i < clipProcessor.getNumPrograms(); ++i)
        presetSelector.addItem (clipProcessor.getProgramName (i), i + 1);

    const auto names = clipProcessor.userPresets.getPresetNames();
    if (! names.isEmpty())
    {
        presetSelector.addSeparator();
        for (int j = 0; j < names.size(); ++j)
            if (names[j].isNotEmpty())
                presetSelector.addItem (names[j], firstUserItemId + j);
    }

    // The remembered preset is cleared before refreshPresetSelector records it anew.
    lastProgram = -99;
    lastUser = {};
    refreshPresetSelector();
}

void KavetaClipAudioProcessorEditor::refreshPresetSelector()
{
    const auto ref = clipProcessor.getPresetRef();
    lastProgram = ref.program;
    lastUser = ref.user;

    if (ref.program >= 0)
    {
        presetSelector.setSelectedId (ref.program + 1, juce::dontSendNotification);
        return;
    }

    if (ref.program == -1)
    {
        const int index = clipProcessor.userPresets.getPresetNames().indexOf (ref.user);
        if (index >= 0)
            presetSelector.setSelectedId (firstUserItemId + index, juce::dontSendNotification);
        else
            presetSelector.setText (ref.user, juce::dontSendNotification);
        return;
    }

    // Any other program value leaves nothing selected.
    presetSelector.setSelectedId (0, juce::dontSendNotification);
}

void KavetaClipAudioProcessorEditor::applyPresetSelection()
{
    const int id = presetSelector.getSelectedId();

    if (id >= firstUserItemId)
    {
        const auto names = clipProcessor.userPresets.getPresetNames();
        const int index = id - firstUserItemId;
        // The id is checked against the store's current list, which may have changed since the
        // items were built.
        if (juce::isPositiveAndBelow (index, names.size()))
            clipProcessor.loadUserPreset (names[index]);
    }
    else if (id >= 1)
    {
        clipProcessor.selectProgram (id - 1);
    }

    refreshPresetSelector();
}

void KavetaClipAudioProcessorEditor::stepPreset (int delta)
{
    const int count = presetSelector.getNumItems();
    if (count == 0)
        return;

    const int current = std::max (0, presetSelector.getSelectedItemIndex());
    // The double modulo wraps both ways. With 5 items, current 0 and delta -1, the result is 4,
    // the last item. When nothing is selected, the index of -1 is clamped to 0 first.
    const int next = ((count + current + delta) % count + count) % count;
    presetSelector.setSelectedId (presetSelector.getItemId (next), juce::sendNotificationSync);
}
