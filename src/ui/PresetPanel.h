#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/UserPresetStore.h"

/** The preset browser: an overlay over the whole editor with one tab per
    factory category and a last tab, "My Presets", whose cards load and delete
    user presets and whose add card saves the current setting under a new name.
    It is laid out in the editor's own pixels (it is not scaled) and reports
    every choice through its callbacks. Message thread only. */
class PresetPanel : public juce::Component
{
public:
    /** One clickable tile: a preset, or the add card. A user preset's tile
        deletes the preset when released in its top-right corner. */
    class Card : public juce::Component
    {
    public:
        juce::String text;
        juce::Colour accent { 0x00000000 };
        bool deletable = false;
        bool isAddCard = false;
        std::function<void()> onClick;
        std::function<void()> onDelete;

        /** The top-right 34 x 34 square of a card. */
        bool isInDeleteCorner (juce::Point<int> position) const;

        bool isHovered() const noexcept { return hover; }
        bool isDeleteHovered() const noexcept { return hoverDelete; }

        void paint (juce::Graphics& g) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

    private:
        bool hover = false;
        bool hoverDelete = false;
    };

    /** Where everything goes for a panel of size W x H with n tabs. */
    struct Geometry
    {
        juce::Rectangle<int> box, closeButton, viewport, nameEditor, saveButton, cancelButton;
        juce::Array<juce::Rectangle<int>> tabs;
        int top = 0, innerHeight = 0, headerHeight = 0;

        static Geometry forSize (int width, int height, int tabCount);
    };

    static constexpr const char* myPresetsTab = "My Presets";

    std::function<void()> onClose;
    std::function<void()> onUserPresetsChanged;
    std::function<void (int)> onFactoryPresetChosen;
    std::function<void (const juce::String&)> onUserPresetChosen;
    std::function<void (const juce::String&)> onUserPresetSaved;

    /** Shows a failure to the user; an asynchronous warning box unless a test
        replaces it. */
    std::function<void (const juce::String& title, const juce::String& message)> showError;

    explicit PresetPanel (UserPresetStore& store);
    ~PresetPanel() override;

    /** Shows the panel on the tab last used, with the cards, not the name entry. */
    void openPanel();
    void hidePanel();
    void showCategory (int tabIndex);
    void enterSaveMode();
    void leaveSaveMode();
    void commitSave();

    const juce::StringArray& getCategories() const noexcept { return categories; }
    int getCurrentTab() const noexcept { return currentTab; }
    bool isInSaveMode() const noexcept { return saveMode; }
    juce::TextButton* getTabButton (int index) const { return tabButtons[index]; }
    int getNumCards() const noexcept { return cards.size(); }
    Card* getCard (int index) const { return cards[index]; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void rebuildTabs();
    void layoutCards();
    void hideNameEntry();
    void showCardsAndTabs (bool visible);
    void deleteUserPreset (const juce::String& name);

    UserPresetStore& store;
    juce::StringArray categories;
    int currentTab = 0;
    juce::OwnedArray<juce::TextButton> tabButtons;
    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<Card> cards;
    juce::TextButton closeButton { "X" };
    juce::TextEditor nameEditor;
    juce::TextButton saveButton;
    juce::TextButton cancelButton { "X" };
    bool saveMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
