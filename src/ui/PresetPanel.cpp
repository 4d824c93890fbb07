/*
 * Runs the preset overlay. Geometry::forSize computes every rectangle from the panel size, and
 * paint, resized and mouseUp each call it again instead of storing it, so they agree at any size.
 * openPanel rebuilds the tabs from the factory categories followed by "My Presets", which is
 * always last. showCategory then refills the cards of one tab into a content component that the
 * viewport scrolls. Save mode hides the cards and tabs and shows the name editor and its buttons.
 * commitSave and deleteUserPreset write through the store, report failures through showError and
 * rebuild the current tab.
 */
#include "ui/PresetPanel.h"
#include "params/StorableText.h"

#include "presets/FactoryPresets.h"

namespace
{
// There are 11 accent colours, chosen by tab index modulo the table size, so the twelfth tab takes
// the first colour again.
const juce::uint32 categoryPalette[] { 0xff9aa6b8, 0xffe9608e, 0xffe0a13a, 0xffc069e0, 0xff8b7bf0, 0xff4fbf6b,
                                       0xff4a90e2, 0xffa9cf4a, 0xff45c0b0, 0xff33c1c9, 0xffe0565f };
constexpr juce::uint32 userPresetAccent = 0xff8fa0b8;
// layoutCards also reserves this width so the vertical scroll bar does not cover the right-hand
// column of cards.
constexpr int scrollBarThickness = 10;

const char* const titleText = "Presets";
const char* const namePromptText = "Enter preset name";
const char* const saveText = "Save";
const char* const addCardText = "+ Save Current";
const char* const writeFailedText =
    "Writing to the file failed. Please check the free disk space and the write permission for the folder.";

void showWarningBox (juce::Component* owner, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK", owner);
}
} // namespace

PresetPanel::Geometry PresetPanel::Geometry::forSize (int W, int H, int tabCount)
{
    Geometry g;
    const int cx = W / 2;
    const int cy = H / 2;
    // The box is centred and at most 940 x 600, with a 30-pixel margin per side at smaller sizes
    // and never a negative size. A 1000 x 700 panel gives a 940 x 600 box at (30, 50).
    const int w = std::max (0, std::min (W - 60, 940));
    const int h = std::max (0, std::min (H - 60, 600));
    g.box = { cx - w / 2, cy - h / 2, w, h };
    g.closeButton = { g.box.getRight() - 40, g.box.getY() + 12, 28, 28 };

    const int left = g.box.getX() + 20;
    g.top = g.box.getY() + 20;
    const int innerW = std::max (w - 40, 0);
    g.innerHeight = std::max (h - 40, 0);

    const int tabWidth = std::min (innerW, 150);
    g.headerHeight = std::min (g.innerHeight, 44);
    // The gap shrinks, down to none, when the inner width cannot hold the 150-pixel tab column
    // plus 13.
    const int gap = std::min (innerW - tabWidth, 13);
    g.viewport = { left + tabWidth + gap, g.top + g.headerHeight, innerW - tabWidth - gap, g.innerHeight - g.headerHeight };

    int tabHeight = 30;
    if (tabCount > 0)
    {
        // Too many tabs for the height: they stay readable and overflow instead.
        const int fit = (g.innerHeight - g.headerHeight - 4 * tabCount + 4) / tabCount;
        tabHeight = fit < 18 ? 18 : std::min (fit, 30);
    }

    for (int i = 0; i < tabCount; ++i)
        g.tabs.add ({ left, g.top + g.headerHeight + i * (tabHeight + 4), tabWidth, tabHeight });

    // The name-entry row is centred on the panel, not on the box. The editor spans cx-218..cx+112,
    // Save spans cx+116..cx+178 and cancel spans cx+182..cx+218, with 4-pixel gaps between them.
    g.cancelButton = { cx + 182, cy - 18, 36, 36 };
    g.saveButton = { cx + 116, cy - 18, 62, 36 };
    g.nameEditor = { cx - 218, cy - 18, 330, 36 };
    return g;
}

PresetPanel::PresetPanel (UserPresetStore& storeToUse) : store (storeToUse)
{
    // This is the default error report; replacing showError changes how every failure below is
    // shown.
    showError = [this] (const juce::String& title, const juce::String& message) { showWarningBox (this, title, message); };

    addAndMakeVisible (closeButton);

    // false means the viewport does not delete content, which is a member of the panel.
    viewport.setViewedComponent (&content, false);
    // Only a vertical scroll bar is shown; cards never scroll sideways.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);

    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0f141c));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2f3742));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff4a90e2));
    nameEditor.onReturnKey = [this] { commitSave(); };
    nameEditor.onEscapeKey = [this] { leaveSaveMode(); };
    saveButton.onClick = [this] { commitSave(); };
    cancelButton.onClick = [this] { leaveSaveMode(); };
    closeButton.onClick = [this] { hidePanel(); };

    // These stay hidden until enterSaveMode.
    addChildComponent (nameEditor);
    addChildComponent (saveButton);
    addChildComponent (cancelButton);

    // The panel starts hidden; openPanel shows it.
    setVisible (false);
}

PresetPanel::~PresetPanel()
{
    // The cards live in the content component, which the viewport only views.
    viewport.setViewedComponent (nullptr, false);
}

void PresetPanel::hidePanel()
{
    setVisible (false);

    // onClose runs after hiding, for card choices, the close button and clicks outside the box
    // alike.
    if (onClose)
        onClose();
}

void PresetPanel::hideNameEntry()
{
    // Clearing saveMode makes resized stop placing the name row and paint stop drawing its cover.
    saveMode = false;
    nameEditor.setVisible (false);
    saveButton.setVisible (false);
    cancelButton.setVisible (false);
}

void PresetPanel::showCardsAndTabs (bool visible)
{
    viewport.setVisible (visible);
    // The tab buttons are children of the panel itself, not of the viewport, so they are hidden
    // separately.
    for (auto* tab : tabButtons)
        tab->setVisible (visible);
}

void PresetPanel::openPanel()
{
    hideNameEntry();
    // The tabs are rebuilt on every opening. The remembered tab survives only while it is still a
    // valid index.
    rebuildTabs();

    if (! juce::isPositiveAndBelow (currentTab, categories.size()))
        currentTab = 0;

    showCardsAndTabs (true);
    showCategory (currentTab);

    setVisible (true);
    toFront (true);
    // The freshly built tabs have no bounds until resized places them.
    resized();
}

void PresetPanel::rebuildTabs()
{
    // Each tab is detached before clear, because the OwnedArray deletes the buttons.
    for (auto* tab : tabButtons)
        removeChildComponent (tab);
    tabButtons.clear();

    categories = getFactoryCategories();
    // showCategory recognises the user tab only by its being at index size() - 1.
    categories.add (myPresetsTab);

    for (int i = 0; i < categories.size(); ++i)
    {
        auto* tab = tabButtons.add (new juce::TextButton (categories[i]));
        tab->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b2330));
        tab->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2c3646));
        tab->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff7f8a9c));
        tab->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        // The toggle state is set only by showCategory, so a click does not flip it.
        tab->setClickingTogglesState (false);
        tab->onClick = [this, i]
        {
            // The index captured when the button was built is checked against the current category
            // list before use.
            if (juce::isPositiveAndBelow (i, categories.size()))
                showCategory (i);
            repaint();
        };
        addAndMakeVisible (tab);
    }
}

void PresetPanel::showCategory (int tabIndex)
{
    currentTab = tabIndex;
    // Deleting the old cards also takes them out of content.
    cards.clear();

    const auto addCard = [this] (const juce::String& text, juce::Colour accent)
    {
        auto* card = cards.add (new Card());
        card->text = text;
        card->accent = accent;
        return card;
    };

    if (tabIndex == categories.size() - 1)
    {
        for (const auto& name : store.getPresetNames())
        {
            auto* card = addCard (name, juce::Colour (userPresetAccent));
            card->deletable = true;
            // The name is captured by value, so the click loads the preset by that name.
            card->onClick = [this, name]
            {
                if (onUserPresetChosen)
                    onUserPresetChosen (name);
                hidePanel();
            };
            // Deleting rebuilds every card, this one included, so it must not
            // run inside the card's own mouse handler.
            card->onDelete = [safeThis = juce::Component::SafePointer<PresetPanel> (this), name]
            {
                juce::MessageManager::callAsync ([safeThis, name]
                {
                    // The SafePointer skips the queued deletion if the panel is gone before it
                    // runs.
                    if (safeThis != nullptr)
                        safeThis->deleteUserPreset (name);
                });
            };
        }

        // The add card always comes after every user preset. Its transparent accent is never
        // drawn, because paint does not use accent for an add card.
        auto* add = addCard (addCardText, juce::Colour (0x00000000));
        add->isAddCard = true;
        add->onClick = [this] { enterSaveMode(); };
    }
    else
    {
        const auto& presets = getFactoryPresets();
        // jmax keeps a negative index from producing a negative modulo.
        const auto accent = juce::Colour (categoryPalette[juce::jmax (0, tabIndex) % juce::numElementsInArray (categoryPalette)]);

        for (int index = 0; index < (int) presets.size(); ++index)
        {
            // The factory list is filtered by category name. index stays the preset's place in the
            // whole factory list, which is what onFactoryPresetChosen receives.
            if (presets[(size_t) index].category != categories[tabIndex])
                continue;

            auto* card = addCard (presets[(size_t) index].name, accent);
            card->onClick = [this, index]
            {
                if (onFactoryPresetChosen)
                    onFactoryPresetChosen (index);
                hidePanel();
            };
        }
    }

    for (auto* card : cards)
        content.addAndMakeVisible (card);

    for (int i = 0; i < tabButtons.size(); ++i)
        tabButtons[i]->setToggleState (i == tabIndex, juce::dontSendNotification);

    // Each category opens scrolled to the top.
    viewport.setViewPosition (0, 0);
    layoutCards();
}

void PresetPanel::deleteUserPreset (const juce::String& name)
{
    // Even on failure the owner is notified and the cards are rebuilt, so the tab shows what the
    // store actually holds.
    if (! store.removePreset (name))
        showError ("Could not delete the preset",
                   "\"" + name + "\" was not deleted. " + writeFailedText);

    if (onUserPresetsChanged)
        onUserPresetsChanged();

    showCategory (currentTab);
}

void PresetPanel::enterSaveMode()
{
    saveMode = true;
    showCardsAndTabs (false);

    // The text from any earlier attempt is cleared.
    nameEditor.clear();
    nameEditor.setTextToShowWhenEmpty (namePromptText, juce::Colour (0xff7f8a9c));
    saveButton.setButtonText (saveText);

    nameEditor.setVisible (true);
    saveButton.setVisible (true);
    cancelButton.setVisible (true);
    // The name row needs this call, because resized only places it while saveMode is set.
    resized();
    nameEditor.toFront (false);
    nameEditor.grabKeyboardFocus();
    repaint();
}

void PresetPanel::leaveSaveMode()
{
    hideNameEntry();
    showCardsAndTabs (true);
    repaint();
}

void PresetPanel::commitSave()
{
    // When storableName yields an empty string, nothing is saved, but the panel still returns to
    // the cards.
    const auto name = kaveta::storableName (nameEditor.getText());
    // The name entry closes before the store is touched, whatever the outcome.
    hideNameEntry();

    if (name.isNotEmpty())
    {
        if (store.saveCurrentAs (name))
        {
            if (onUserPresetSaved)
                onUserPresetSaved (name);
        }
        else
        {
            showError ("Could not save presets", "\"" + name + "\" was not saved. " + writeFailedText);
        }

        // The owner is notified whether or not the save succeeded.
        if (onUserPresetsChanged)
            onUserPresetsChanged();
    }

    showCardsAndTabs (true);
    // The tab is rebuilt, so a new preset appears as a card on My Presets.
    showCategory (currentTab);
    resized();
    repaint();
}

void PresetPanel::resized()
{
    const auto g = Geometry::forSize (getWidth(), getHeight(), tabButtons.size());

    closeButton.setBounds (g.closeButton);
    viewport.setBounds (g.viewport);

    for (int i = 0; i < tabButtons.size(); ++i)
        tabButtons[i]->setBounds (g.tabs[i]);

    // This must come after the viewport's bounds are set, because card width derives from the
    // viewport's width.
    layoutCards();

    if (saveMode)
    {
        cancelButton.setBounds (g.cancelButton);
        saveButton.setBounds (g.saveButton);
        nameEditor.setBounds (g.nameEditor);
    }
}

void PresetPanel::layoutCards()
{
    // The width is the viewport's width minus the scroll bar and 2 pixels, with a floor of 120. A
    // 747-wide viewport gives 735, so cards are (735 - 20) / 3 = 238 wide at x = 0, 248 and 496.
    const int available = std::max (viewport.getWidth() - scrollBarThickness - 2, 120);
    const int cardWidth = (available - 20) / 3;

    for (int i = 0; i < cards.size(); ++i)
        cards[i]->setBounds ((cardWidth + 10) * (i % 3), (i / 3) * 96, cardWidth, 86);

    // Rows are 96 pixels apart: an 86-pixel card plus a 10-pixel gap. (n + 2) / 3 rounds up, so 7
    // cards need 3 rows and 288 pixels. The content is never shorter than the viewport.
    content.setSize (available, std::max (viewport.getHeight(), ((cards.size() + 2) / 3) * 96));
}

void PresetPanel::paint (juce::Graphics& g)
{
    const auto geometry = Geometry::forSize (getWidth(), getHeight(), tabButtons.size());
    const auto box = geometry.box;
    const auto boxF = box.toFloat();

    // A translucent black layer dims the whole editor around the box.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 158));

    g.setColour (juce::Colour (0xff141a24));
    g.fillRoundedRectangle (boxF, 12.0f);
    g.setColour (juce::Colour (0xff2f3742));
    g.drawRoundedRectangle (boxF.getX() + 0.5f, boxF.getY() + 0.5f, std::max (boxF.getWidth() - 1.0f, 0.0f),
                            std::max (boxF.getHeight() - 1.0f, 0.0f), 12.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText (titleText, box.getX() + 20, box.getY() + 14, 300, 26, juce::Justification::centredLeft, true);

    if (! saveMode)
    {
        g.setColour (juce::Colour (0xff232c38));
        // The divider sits in the gap between the 20 + 150 pixel tab column and the viewport.
        g.fillRect (box.getX() + 176, geometry.top + geometry.headerHeight, 1, geometry.innerHeight - geometry.headerHeight);
        return;
    }

    // In save mode, a nearly opaque cover hides the box below its title strip.
    g.setColour (juce::Colour (0xff141a24).withAlpha ((juce::uint8) 240));
    g.fillRect (box.getX() + 2, box.getY() + 50, std::max (box.getWidth() - 4, 0),
                std::max (std::max (box.getHeight() - 48, 0) - 4, 0));

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // The prompt ends 8 pixels above the name editor (cy-26 against cy-18), and its left edge is 2
    // pixels left of the editor's.
    g.drawText (namePromptText, getWidth() / 2 - 220, getHeight() / 2 - 48, 440, 22, juce::Justification::centredLeft, true);
}

void PresetPanel::mouseUp (const juce::MouseEvent& e)
{
    // Only releases on the dimmed surround itself arrive here, not on children.
    if (e.eventComponent != this)
        return;

    // A release outside the box, on the dimmed surround, closes the panel.
    const auto box = Geometry::forSize (getWidth(), getHeight(), tabButtons.size()).box;
    if (! box.contains (e.getPosition()))
        hidePanel();
}
