#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The preset selector: a combo box whose popup ticks the current item and
    tells a click on the item already selected apart from a new choice, so that
    choosing the current preset again reloads it. */
class PresetComboBox : public juce::ComboBox
{
public:
    /** Called when the user picks the item that is already selected. */
    std::function<void()> onReselect;

    void showPopup() override;

    /** What the popup does with the item id it closed with (0: dismissed). */
    void popupClosed (int result);
};
