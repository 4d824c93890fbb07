/*
 * Tests the editor's right-click settings menu. The menu holds a single update-check item built
 * from a settings tree, and choosing it flips the tree's updateCheckOff property. Some tests call
 * the static build and handle functions directly, with no window. The others drive a shown editor
 * through mouseDown, through the window's peer or with the keyboard, then count or close whatever
 * menu windows opened. They also cover editors whose own settings tree is invalid, and a menu that
 * outlives its editor.
 */
#include "EditorTestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
using testsupport::ScopedEnvironment;
using uitest::dismissMenus;
using uitest::OpenEditor;
using uitest::pressOn;

// Builds the string from UTF-8 bytes, so the u8 literals with Japanese text compare equal to the
// menu's own text.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// An absent property reads as "check on"; only true means off.
const juce::Identifier checkOff { "updateCheckOff" };

TEST (SettingsMenu, ItemTickedWhileTheCheckIsOnAndFlipped)
{
    juce::ValueTree settings ("PARAMS");

    // Builds a fresh menu from the tree each time and insists it has exactly one item, so every
    // check below looks at that item.
    const auto item = [] (const juce::ValueTree& tree)
    {
        const auto menu = KavetaScaledEditor::buildSettingsMenu (tree);
        juce::PopupMenu::MenuItemIterator items (menu);
        EXPECT_TRUE (items.next());
        const auto found = items.getItem();
        EXPECT_FALSE (items.next()) << "one item only";
        return found;
    };

    const auto first = item (settings);
    EXPECT_EQ (first.itemID, 1);
    EXPECT_EQ (first.text, utf8 (u8"Check for updates（更新を確認する）"));
    EXPECT_TRUE (first.isEnabled);
    // A new tree has no updateCheckOff property, yet the item shows as ticked.
    EXPECT_TRUE (first.isTicked) << "absent counts as on";

    struct Step
    {
        int result;
        bool offAfter;
    };

    // Traced: 0 (nothing chosen) leaves it absent (false); 1 sets off; 2, which is not the item's
    // ID, changes nothing (still true); 1 flips back to false; 1 again gives true. So only ID 1
    // toggles, and it toggles both ways.
    for (const auto step : { Step { 0, false }, Step { 1, true }, Step { 2, true }, Step { 1, false }, Step { 1, true } })
    {
        KavetaScaledEditor::handleSettingsMenuResult (settings, step.result);
        // The default of false makes an absent property compare as not off. The streamed result
        // tells which step failed.
        EXPECT_EQ ((bool) settings.getProperty (checkOff, false), step.offAfter) << step.result;
        // The tick always mirrors the setting, recomputed from the tree after each step.
        EXPECT_EQ (item (settings).isTicked, ! step.offAfter);
    }

    // A default-constructed ValueTree is invalid, and the handler must simply return.
    KavetaScaledEditor::handleSettingsMenuResult ({}, 1); // no tree: nothing to flip, no crash
}

/** A shell with no settings tree. */
struct BareEditor : KavetaScaledEditor
{
    // Calls finishSetup in the constructor with empty layout and a plain fill, so the editor is
    // usable with no content of its own.
    explicit BareEditor (juce::AudioProcessor& p) : KavetaScaledEditor (p) { finishSetup (0.85); }
    void layoutContent() override {}
    void paintContent (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

// An editor without a valid settings tree still starts the update check, but never shows the
// notice or the menu.
TEST (SettingsMenu, InvalidTreeMeansNoMenuAndNoNoticeButACheck)
{
    if (! uitest::hasDisplay())
        GTEST_SKIP() << "needs an X display";

    KavetaClipAudioProcessor processor;
    // Offers 1.2.0 through the update test mode for the rest of this scope, a version that gives
    // an ordinary editor the notice.
    ScopedEnvironment version ("KAVETA_UPDATE_TEST", std::string ("1.2.0"));
    BareEditor editor (processor);

    EXPECT_TRUE (editor.getUpdateChecker().hasStarted()) << "absent setting counts as on";
    // One timer tick is what would show the notice; here it must stay absent.
    editor.timerCallback();
    EXPECT_EQ (editor.getUpdateNotice(), nullptr);

    editor.mouseDown (pressOn (editor, { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    // dismissMenus reports whether a menu was open, so false means the right click opened none.
    EXPECT_FALSE (dismissMenus());

    // Tells the processor its editor is going before the stack object is destroyed.
    processor.editorBeingDeleted (&editor);
}

struct MenuOnScreen : uitest::EditorOnScreen {};

/** A right button pressed and released through the window, as the mouse does:
    how many windows (menus) it opened. */
int windowsOpenedByARealRightClick (juce::ComponentPeer& peer, juce::Point<float> at)
{
    // Counts top-level desktop windows before and after. One press, then a release 50 ms later,
    // pass through the window's peer rather than straight to mouseDown. The dispatch loop runs 30
    // ms so that a menu shown asynchronously has appeared. A return of 1 means one menu; 2 would
    // mean two menus opened for one click.
    const auto before = juce::Desktop::getInstance().getNumComponents();
    const auto time = juce::Time::currentTimeMillis();
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::rightButtonModifier,
                           juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, 0.0f, time + 50);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    return juce::Desktop::getInstance().getNumComponents() - before;
}

TEST_F (MenuOnScreen, RightClickOnAnyDescendantOpensTheMenuAtTheMouse)
{
    // A right click on a nested child, not on the editor itself, must still open the menu at the
    // click.
    auto& knob = (*editor)->getDriveKnob();
    auto& slider = knob.getSlider();

    (*editor)->mouseDown (pressOn (slider, { 10.0f, 12.0f }, juce::ModifierKeys::rightButtonModifier));
    auto* menu = newestDesktopWindow();
    ASSERT_NE (menu, nullptr);

    // The click in screen pixels: through the canvas's scale of 0.85.
    const auto design = knob.getPosition() + slider.getPosition() + juce::Point<int> (10, 12);
    const auto expected = (*editor)->getScreenPosition() + (design.toFloat() * 0.85f).roundToInt();
    // Allows 3 pixels for rounding and for where the menu places its corner.
    EXPECT_LE (std::abs (menu->getScreenX() - expected.x), 3) << menu->getScreenBounds().toString() << " for " << expected.toString();
    EXPECT_LE (std::abs (menu->getScreenY() - expected.y), 3) << menu->getScreenBounds().toString() << " for " << expected.toString();
    EXPECT_TRUE (dismissMenus());

    (*editor)->mouseDown (pressOn ((*editor)->getCanvas(), { 450.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (dismissMenus()) << "on the canvas background";
}

TEST_F (MenuOnScreen, LeftAndMiddleClicksNeverOpenIt)
{
    auto& slider = (*editor)->getDriveKnob().getSlider();

    // Only the right button may open the menu, whatever child is pressed.
    for (const auto button : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::middleButtonModifier })
    {
        (*editor)->mouseDown (pressOn (slider, { 10.0f, 10.0f }, juce::ModifierKeys (button)));
        EXPECT_FALSE (dismissMenus()) << button;
    }
}

TEST_F (MenuOnScreen, AComponentCanKeepRightClicksToItself)
{
    auto& knob = (*editor)->getDriveKnob();
    // With this property true, right clicks on the component and on anything inside it are left to
    // the component.
    knob.getProperties().set ("kavetaHandlesRightClick", true);

    (*editor)->mouseDown (pressOn (knob, { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (dismissMenus()) << "the component itself";
    (*editor)->mouseDown (pressOn (knob.getSlider(), { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (dismissMenus()) << "its descendant";
    (*editor)->mouseDown (pressOn ((*editor)->getMixKnob().getSlider(), { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    // The property only affects its own subtree: the mix knob has none.
    EXPECT_TRUE (dismissMenus()) << "others still open the menu";

    // The value counts, not the property's presence: false, though still set, opens the menu
    // again.
    knob.getProperties().set ("kavetaHandlesRightClick", false);
    (*editor)->mouseDown (pressOn (knob.getSlider(), { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (dismissMenus()) << "false opts back in";
}

TEST_F (MenuOnScreen, ARealRightClickOpensOneMenu)
{
    // Through the window, as the mouse does, on the knob and on the black
    // strip that the editor itself paints beside a wide window.
    (*editor)->setSize (1000, 480);
    auto* peer = (*editor)->getPeer();
    ASSERT_NE (peer, nullptr);

    for (const auto at : { juce::Point<float> (60.0f, 400.0f), juce::Point<float> (950.0f, 200.0f) })
    {
        const int opened = windowsOpenedByARealRightClick (*peer, at);
        EXPECT_EQ (opened, 1) << at.toString();
        EXPECT_TRUE (dismissMenus());
    }
}

// A text field has a Cut/Copy/Paste menu of its own: a right click there opens
// that one alone, not the settings menu as well.
TEST_F (MenuOnScreen, ARightClickInATextFieldOpensOnlyItsOwnMenu)
{
    auto& slider = (*editor)->getDriveKnob().getSlider();
    // Opening the slider's text box creates its TextEditor, two levels down: slider, then a child,
    // then the field.
    slider.showTextBox(); // the knob's value being typed
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

    auto& panel = (*editor)->getPresetPanel();

    std::vector<std::pair<const char*, juce::TextEditor*>> fields;
    for (auto* child : slider.getChildren())
        for (auto* grandChild : child->getChildren())
            if (auto* field = dynamic_cast<juce::TextEditor*> (grandChild))
                fields.emplace_back ("knob value", field);
    fields.emplace_back ("preset name", &panel.getNameEditor());
    // Exactly two fields are expected: the knob's value editor and the preset name editor.
    ASSERT_EQ (fields.size(), 2u) << "the knob's value editor did not open";

    auto* peer = (*editor)->getPeer();
    ASSERT_NE (peer, nullptr);

    for (const auto& [what, field] : fields)
    {
        // The preset name field is only on screen once the panel is open in save mode.
        if (what == std::string ("preset name"))
        {
            panel.openPanel();
            panel.enterSaveMode();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

        // The field's centre is converted into the editor's coordinates, the space the click
        // helper is given.
        const auto at = (*editor)->getLocalPoint (field, field->getLocalBounds().getCentre().toFloat());
        const int opened = windowsOpenedByARealRightClick (*peer, at);
        // The one window must be the field's own menu; a second would mean the settings menu
        // opened as well.
        EXPECT_EQ (opened, 1) << what;
        dismissMenus();
    }
}

TEST_F (MenuOnScreen, ChoosingTheItemFlipsTheSettingAndAClosedEditorLeavesItAlone)
{
    // Shows the menu and waits for it to appear. The SafePointer goes null when the menu window is
    // deleted, so later checks never touch a freed window.
    const auto openMenu = [this]
    {
        (*editor)->showSettingsMenu ((*editor)->getCanvas(), (*editor)->getScreenPosition() + juce::Point<int> (20, 20));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        return juce::Component::SafePointer<juce::Component> (newestDesktopWindow());
    };

    auto menu = openMenu();
    ASSERT_NE (menu, nullptr);
    // The one item, chosen with the keyboard.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty (checkOff, false));

    // A menu that outlives its editor answers with nothing chosen, and the
    // answer must not reach for the closed editor.
    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    // The editor closes while its menu is still up. Dismissing then answers with nothing chosen,
    // so the setting keeps the value it had.
    close();
    dismissMenus();
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty (checkOff, false));
}
} // namespace
