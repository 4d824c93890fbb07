/*
 * Tests the preset browser panel through the editor that PanelFixture builds, over a processor
 * whose user presets live in a temporary file. The Browser fixture performs user actions: it opens
 * the panel with the editor's "presets" button, switches tabs, types into the save field and
 * releases the mouse on cards. After each action it runs the message loop so that posted work can
 * run. The two geometry tests call PresetPanel::Geometry::forSize directly. The other tests check
 * the cards, tabs and selector items, the processor's parameters, preset names and preset
 * reference, and the file on disk, with error boxes collected in the fixture's errors list.
 */
#include "PanelFixture.h"

#include "params/Parameters.h"

namespace
{
using uitest::PanelFixture;

// Each helper either performs one action on the panel or reads a list back from it. Their ASSERTs
// return only from the helper, so after a failed step the test goes on.
struct Browser : PanelFixture
{
    void open()
    {
        // The 20 ms loop gives anything the click posts time to run before visibility is checked.
        control<juce::Button> ("presets").triggerClick();
        runMessageLoop (20);
        ASSERT_TRUE (panel().isVisible());
    }

    // The captions are read again on every call, so they reflect cards rebuilt after a save or
    // delete.
    juce::StringArray cardTexts()
    {
        juce::StringArray texts;
        for (int i = 0; i < panel().getNumCards(); ++i)
            texts.add (panel().getCard (i)->text);
        return texts;
    }

    // Lists the texts of all selector entries, factory programs first, as userPresetsInSelector
    // relies on.
    juce::StringArray selectorItems()
    {
        juce::StringArray items;
        for (int i = 0; i < selector().getNumItems(); ++i)
            items.add (selector().getItemText (i));
        return items;
    }

    void chooseTab (const juce::String& name)
    {
        // A tab's index in getCategories is also its index for getTabButton; with the order
        // asserted below, "Voice" is 3.
        const int index = panel().getCategories().indexOf (name);
        ASSERT_GE (index, 0) << name;
        panel().getTabButton (index)->triggerClick();
        runMessageLoop (20);
    }

    void typeNameAndPressReturn (const juce::String& name)
    {
        // Sets the text directly instead of typing it, then sends Return as a key press.
        auto& entry = panel().getNameEditor();
        ASSERT_TRUE (entry.isVisible());
        entry.setText (name);
        entry.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runMessageLoop (20); // the text editor posts its Return
    }

    /** Releases the mouse on the card, in its delete corner or in its middle. */
    void releaseOnCard (const juce::String& text, bool inDeleteCorner)
    {
        // The card is looked up by caption on each call, so a card already removed fails the
        // ASSERT instead of being reached through a stale index.
        const int index = cardTexts().indexOf (text);
        ASSERT_GE (index, 0) << text;
        auto& card = *panel().getCard (index);
        // The delete corner is 10 px in from the top-right corner; on a 156-wide card that is the
        // point (146, 10).
        release (card, inDeleteCorner ? juce::Point<int> (card.getWidth() - 10, 10) : card.getLocalBounds().getCentre());
    }

    juce::StringArray userPresetsInSelector()
    {
        auto items = selectorItems();
        // Drops the first getNumPrograms entries, the factory programs, leaving only user presets.
        items.removeRange (0, processor->getNumPrograms());
        return items;
    }
};

TEST (BrowserGeometry, At765By408)
{
    // Seven tabs in the 765 x 408 editor. The box is inset 30 px on each side (765 - 60 = 705, 408
    // - 60 = 348). Tabs are 30 high on a 34 px pitch from y 94. Name, save and cancel share the
    // row at y 186, 4 px apart (164 + 330 + 4 = 498, 498 + 62 + 4 = 564).
    const auto g = PresetPanel::Geometry::forSize (765, 408, 7);
    EXPECT_EQ (g.box, juce::Rectangle<int> (30, 30, 705, 348));
    EXPECT_EQ (g.closeButton, juce::Rectangle<int> (695, 42, 28, 28));
    EXPECT_EQ (g.viewport, juce::Rectangle<int> (213, 94, 502, 264));
    ASSERT_EQ (g.tabs.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (g.tabs[i], juce::Rectangle<int> (50, 94 + i * 34, 150, 30)) << i;
    EXPECT_EQ (g.nameEditor, juce::Rectangle<int> (164, 186, 330, 36));
    EXPECT_EQ (g.saveButton, juce::Rectangle<int> (498, 186, 62, 36));
    EXPECT_EQ (g.cancelButton, juce::Rectangle<int> (564, 186, 36, 36));
}

TEST (BrowserGeometry, TabsNeverLowerThan18EvenWhenTheyOverflow)
{
    // The tab height is clamped at 18 while the pitch stays height + 4, so at small heights the
    // tabs may run past the box. At height 100 the clamp is hit exactly, and zero categories give
    // zero tabs.
    for (const int height : { 240, 150, 100, 60 })
    {
        const auto g = PresetPanel::Geometry::forSize (450, height, 7);
        ASSERT_EQ (g.tabs.size(), 7);
        EXPECT_GE (g.tabs[0].getHeight(), 18) << height;
        EXPECT_EQ (g.tabs[1].getY() - g.tabs[0].getY(), g.tabs[0].getHeight() + 4);
    }
    EXPECT_EQ (PresetPanel::Geometry::forSize (450, 100, 7).tabs[0].getHeight(), 18);
    EXPECT_EQ (PresetPanel::Geometry::forSize (765, 408, 0).tabs.size(), 0);
}

TEST_F (Browser, OpensOverTheWholeEditorWithCardsInThreeColumns)
{
    ASSERT_EQ (editor->getWidth(), 765);
    open();
    EXPECT_EQ (panel().getBounds(), editor->getLocalBounds());
    EXPECT_EQ (panel().getViewport().getBounds(), juce::Rectangle<int> (213, 94, 502, 264));
    // Three 156-wide cards with 10 px gaps take 3 * 156 + 20 = 488 of the viewport's 502 px, so no
    // horizontal scroll bar appears and card 1 starts at 156 + 10 = 166.
    EXPECT_FALSE (panel().getViewport().isHorizontalScrollBarShown());

    ASSERT_GE (panel().getNumCards(), 2);
    EXPECT_EQ (panel().getCard (0)->getBounds(), juce::Rectangle<int> (0, 0, 156, 86));
    EXPECT_EQ (panel().getCard (1)->getX(), 166);
    for (int i = 0; i < panel().getCategories().size(); ++i)
        EXPECT_EQ (panel().getTabButton (i)->getHeight(), 30);
}

// Hovering lifts a card's body by the framework's brighter (0.1f).
TEST_F (Browser, HoveredCardsBrightenAsTheFrameworkDoes)
{
    open();

    // Hover is simulated by calling mouseEnter or mouseExit directly. The colour is read at the
    // same point from a snapshot of the card alone. std::max keeps a missing card, already
    // reported by the EXPECT, from being fetched at index -1.
    const auto bodyColourOf = [&] (const juce::String& text, bool hovered)
    {
        const int index = cardTexts().indexOf (text);
        EXPECT_GE (index, 0) << text;
        auto& card = *panel().getCard (std::max (index, 0));
        if (hovered)
            card.mouseEnter (uitest::mouseEventAt (card, { 120, 45 }));
        else
            card.mouseExit (uitest::mouseEventAt (card, { 120, 45 }));
        const auto image = card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (120, 45);
    };

    EXPECT_EQ (bodyColourOf ("Init", false), juce::Colour (35, 42, 56));
    EXPECT_EQ (bodyColourOf ("Init", true), juce::Colour (55, 61, 74));

    chooseTab ("My Presets");
    // The "+ Save Current" card starts from a body darker than a preset card's, and both lighten
    // by the same step.
    EXPECT_EQ (bodyColourOf ("+ Save Current", false), juce::Colour (28, 36, 49));
    EXPECT_EQ (bodyColourOf ("+ Save Current", true), juce::Colour (48, 55, 67));
}

TEST_F (Browser, TabsAreTheFactoryCategoriesThenMyPresets)
{
    open();
    EXPECT_EQ (panel().getCategories(), (juce::StringArray { "Basic", "Drums", "Low", "Voice", "Mix", "Effect", "My Presets" }));
    for (int i = 0; i < panel().getCategories().size(); ++i)
        EXPECT_EQ (panel().getTabButton (i)->getButtonText(), panel().getCategories()[i]);

    chooseTab ("Drums");
    juce::StringArray drums;
    // The expected cards come from getFactoryPresets in its order, so the cards must follow the
    // factory list's order.
    for (const auto& preset : getFactoryPresets())
        if (preset.category == "Drums")
            drums.add (preset.name);
    EXPECT_EQ (drums.size(), 3);
    EXPECT_EQ (cardTexts(), drums);
    EXPECT_EQ (panel().getCard (0)->accent, juce::Colour (0xffe9608e));
    EXPECT_TRUE (panel().getTabButton (1)->getToggleState());
    EXPECT_FALSE (panel().getTabButton (0)->getToggleState());
}

TEST_F (Browser, ReopensOnTheTabLastUsed)
{
    open();
    EXPECT_EQ (panel().getCurrentTab(), 0);
    chooseTab ("Voice");
    // The tab index must survive closing and reopening; 3 is "Voice".
    panel().getCloseButton().triggerClick();
    runMessageLoop (20);
    EXPECT_FALSE (panel().isVisible());

    open();
    EXPECT_EQ (panel().getCurrentTab(), 3);
    EXPECT_TRUE (panel().getTabButton (3)->getToggleState());
}

TEST_F (Browser, FactoryCardSetsTheProgramClosesAndTheSelectorShowsIt)
{
    open();
    chooseTab ("Low");
    const auto name = cardTexts()[0];
    releaseOnCard (name, false);

    EXPECT_FALSE (panel().isVisible());
    // The program is checked by name against the card's caption.
    EXPECT_EQ (processor->getProgramName (processor->getCurrentProgram()), name);
    EXPECT_EQ (selector().getText(), name);
}

TEST_F (Browser, ReleasesOutsideTheBoxCloseAndInsideDoNot)
{
    open();
    // (40, 40) lies inside the box, which starts at (30, 30); (10, 10) lies in the 30 px margin
    // outside it.
    release (panel(), juce::Point<int> (40, 40));
    EXPECT_TRUE (panel().isVisible());
    release (panel(), juce::Point<int> (10, 10));
    EXPECT_FALSE (panel().isVisible());
}

TEST_F (Browser, SaveLoadAndDeleteAUserPreset)
{
    open();
    chooseTab ("My Presets");
    EXPECT_EQ (cardTexts(), juce::StringArray { "+ Save Current" });

    // Only spaces: nothing saved, nothing said, back to the cards.
    releaseOnCard ("+ Save Current", false);
    EXPECT_TRUE (panel().isInSaveMode());
    EXPECT_FALSE (panel().getViewport().isVisible());
    EXPECT_EQ (panel().getNameEditor().getTextToShowWhenEmpty(), "Enter preset name");
    EXPECT_EQ (panel().getSaveButton().getButtonText(), "Save");
    typeNameAndPressReturn ("   ");
    EXPECT_FALSE (panel().isInSaveMode());
    EXPECT_TRUE (panel().getViewport().isVisible());
    EXPECT_TRUE (processor->userPresets.getPresetNames().isEmpty());
    EXPECT_FALSE (presetFile.exists());
    EXPECT_TRUE (errors.empty());

    // Drive is set to 4.5 before saving and to 12 before loading, so the loaded value shows that
    // the preset's own parameters came back.
    uitest::setParameter (*processor, kaveta::ParamIDs::drive, 4.5f);
    releaseOnCard ("+ Save Current", false);
    // Surrounding spaces are trimmed from the saved name.
    typeNameAndPressReturn ("  Crunch ");
    EXPECT_EQ (processor->userPresets.getPresetNames(), juce::StringArray { "Crunch" });
    EXPECT_TRUE (presetFile.loadFileAsString().contains ("Crunch"));
    EXPECT_EQ (presetRef(), (PresetRef { -1, "Crunch" }));
    // A new preset's card comes before the "+ Save Current" card.
    EXPECT_EQ (cardTexts(), (juce::StringArray { "Crunch", "+ Save Current" }));
    EXPECT_EQ (userPresetsInSelector(), juce::StringArray { "Crunch" });
    EXPECT_EQ (selector().getText(), "Crunch");
    EXPECT_TRUE (errors.empty());

    // A card loads its preset and closes the browser.
    uitest::setParameter (*processor, kaveta::ParamIDs::drive, 12.0f);
    releaseOnCard ("Crunch", false);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (value (kaveta::ParamIDs::drive), 4.5f);

    // The delete corner deletes at once, after the click has been handled.
    open();
    EXPECT_EQ (panel().getCategories()[panel().getCurrentTab()], "My Presets");
    releaseOnCard ("Crunch", true);
    // The deletion is posted rather than run inside the card's mouse handler, so the preset still
    // exists here; the 50 ms loop then runs it.
    EXPECT_EQ (processor->userPresets.getPresetNames().size(), 1) << "not inside the card's own handler";
    runMessageLoop (50);
    EXPECT_TRUE (processor->userPresets.getPresetNames().isEmpty());
    EXPECT_FALSE (presetFile.loadFileAsString().contains ("Crunch"));
    EXPECT_EQ (cardTexts(), juce::StringArray { "+ Save Current" });
    EXPECT_TRUE (userPresetsInSelector().isEmpty());
    // Unlike loading, deleting leaves the browser open.
    EXPECT_TRUE (panel().isVisible());
    EXPECT_TRUE (errors.empty());
}

TEST_F (Browser, EscapeAndCancelLeaveTheNameEntryWithoutSaving)
{
    open();
    chooseTab ("My Presets");
    releaseOnCard ("+ Save Current", false);
    panel().getNameEditor().setText ("Draft");
    panel().getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessageLoop (20);
    EXPECT_FALSE (panel().isInSaveMode());

    releaseOnCard ("+ Save Current", false);
    // The name field starts empty again after an Escape.
    EXPECT_TRUE (panel().getNameEditor().isEmpty());
    panel().getNameEditor().setText ("Draft");
    panel().getCancelButton().triggerClick();
    runMessageLoop (20);
    EXPECT_FALSE (panel().isInSaveMode());
    EXPECT_TRUE (processor->userPresets.getPresetNames().isEmpty());
}

TEST_F (Browser, FailedSaveAndFailedDeleteSayWhatFailedAndShowWhatIsOnDisk)
{
    // A file whose temporary sibling (its name plus a suffix) is longer than
    // the file system allows: readable, never rewritable, even by root.
    const auto file = folder.get().getChildFile (juce::String::repeatedString ("p", 248) + ".xml");
    {
        // Written in place: the usual safe replace needs that temporary sibling too.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.writeText ("<UserPresets><Preset name=\"Old\"><PARAMS/></Preset></UserPresets>", false, false, nullptr);
    }
    // openProcessor closes the current editor first, then builds the processor and editor over the
    // file that cannot be rewritten.
    openProcessor (file);
    // This snapshot lets the test prove that neither the failed save nor the failed delete changed
    // the file.
    const auto onDisk = file.loadFileAsString();

    open();
    chooseTab ("My Presets");
    releaseOnCard ("+ Save Current", false);
    typeNameAndPressReturn ("New");

    ASSERT_EQ (errors.size(), 1u);
    EXPECT_EQ (errors[0].first, "Could not save presets");
    EXPECT_TRUE (errors[0].second.contains ("\"New\" was not saved"));
    // After the failure the cards and selector still show what is on disk, and the preset
    // reference has not switched to "New".
    EXPECT_EQ (cardTexts(), (juce::StringArray { "Old", "+ Save Current" }));
    EXPECT_EQ (userPresetsInSelector(), juce::StringArray { "Old" });
    EXPECT_FALSE (presetRef() == (PresetRef { -1, "New" }));
    EXPECT_EQ (file.loadFileAsString(), onDisk);

    releaseOnCard ("Old", true);
    // The delete is posted, so its error only appears after the loop runs.
    runMessageLoop (50);
    ASSERT_EQ (errors.size(), 2u);
    EXPECT_EQ (errors[1].first, "Could not delete the preset");
    EXPECT_TRUE (errors[1].second.contains ("\"Old\" was not deleted"));
    EXPECT_EQ (cardTexts(), (juce::StringArray { "Old", "+ Save Current" }));
    EXPECT_EQ (userPresetsInSelector(), juce::StringArray { "Old" });
    EXPECT_EQ (file.loadFileAsString(), onDisk);
}

TEST_F (Browser, ADeletionPostedBeforeTheEditorClosedDoesNothing)
{
    // The preset is saved without the UI; the editor is then reopened, so its panel is created
    // after the save.
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("Keep"));
    closeEditor();
    openEditor();
    open();
    chooseTab ("My Presets");
    releaseOnCard ("Keep", true);

    // The editor is destroyed after the deletion has been posted but before the loop runs it, so
    // the posted deletion must find nothing to act on.
    closeEditor();
    runMessageLoop (50);
    EXPECT_EQ (processor->userPresets.getPresetNames(), juce::StringArray { "Keep" });
}
} // namespace
