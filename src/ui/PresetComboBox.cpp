#include "ui/PresetComboBox.h"

void PresetComboBox::showPopup()
{
    auto menu = *getRootMenu();
    const int selectedId = getSelectedId();

    for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
    {
        auto& item = iterator.getItem();
        if (item.itemID != 0)
            item.isTicked = item.itemID == selectedId;
    }

    auto& lookAndFeel = getLookAndFeel();
    menu.setLookAndFeel (&lookAndFeel);

    // The options take their item height from a label; one as tall as the
    // whole box gives the rows the box's own height.
    juce::Label sizeReference;
    sizeReference.setBounds (getLocalBounds());
    const auto options = lookAndFeel.getOptionsForComboBoxPopupMenu (*this, sizeReference);

    menu.showMenuAsync (options, [safeThis = juce::Component::SafePointer<PresetComboBox> (this)] (int result)
    {
        if (safeThis != nullptr)
            safeThis->popupClosed (result);
    });
}

void PresetComboBox::popupClosed (int result)
{
    hidePopup();

    if (result == 0)
        return;

    if (result == getSelectedId())
    {
        if (onReselect)
            onReselect();
    }
    else
    {
        setSelectedId (result, juce::sendNotificationSync);
    }
}
