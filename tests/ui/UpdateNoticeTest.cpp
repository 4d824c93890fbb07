#include "UiTestSupport.h"

#include "../support/ScopedEnvironment.h"

#include "ui/PluginEditor.h"
#include "update/ReleaseInfo.h"
#include "update/UpdateChecker.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
using testsupport::ScopedEnvironment;

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

const juce::Identifier checkOff { "updateCheckOff" };
const juce::Identifier dismissed { "updateDismissed" };

/** An editor opened on a processor while the test mode offers a version,
    closed the way a host closes it. */
struct OpenEditor
{
    OpenEditor (KavetaClipAudioProcessor& p, const char* offeredVersion, std::optional<std::string> notes = std::nullopt)
        : processor (p)
    {
        ScopedEnvironment version ("KAVETA_UPDATE_TEST", std::string (offeredVersion));
        ScopedEnvironment log ("KAVETA_UPDATE_TEST_NOTES", notes);
        editor.reset (dynamic_cast<KavetaClipAudioProcessorEditor*> (processor.createEditor()));
    }

    ~OpenEditor()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    KavetaUpdateDialog* notice() const { return editor->getUpdateNotice(); }
    KavetaClipAudioProcessorEditor* operator->() const { return editor.get(); }

    KavetaClipAudioProcessor& processor;
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor;
};

/** Clicks the button the way the mouse does and lets the click message arrive. */
void click (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (UpdateNotice, ShownOverTheWholeEditorWhenANewerVersionIsOffered)
{
    KavetaClipAudioProcessor processor;
    OpenEditor editor (processor, "1.2.0");

    EXPECT_TRUE (editor->getUpdateChecker().hasStarted());
    EXPECT_EQ (editor.notice(), nullptr) << "the timer shows it";

    editor.tick();
    auto* notice = editor.notice();
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getParentComponent(), editor.editor.get()) << "unscaled, not on the canvas";
    EXPECT_EQ (notice->getBounds(), editor->getLocalBounds());
    // In front of the content and the resizer; only always-on-top children
    // (the tooltip window) stay above it.
    const auto& children = editor->getChildren();
    for (int i = children.indexOf (notice) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop()) << i;
    EXPECT_TRUE (editor->getCanvas().getParentComponent() == editor.editor.get()
                 && children.indexOf (&editor->getCanvas()) < children.indexOf (notice));
    EXPECT_TRUE (notice->isVisible());
    EXPECT_FALSE (notice->hasKeyboardFocus (true)) << "shown without taking the focus";

    EXPECT_EQ (notice->getVersionLabel().getText(), utf8 (u8"KAVETA CLIP   v1.0.0 → v1.2.0"));
    EXPECT_EQ (notice->getChangeLogBox().getText(),
               utf8 (u8"・これは表示の確認用です（通信していません）\n・KAVETA_UPDATE_TEST を外せば出なくなります"));

    editor.tick (3);
    EXPECT_EQ (editor.notice(), notice) << "kept while the rule holds";

    for (const auto size : { juce::Point<int> (1170, 624), juce::Point<int> (450, 240) })
    {
        editor->setSize (size.x, size.y);
        EXPECT_EQ (notice->getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
        editor->applyScale();
        EXPECT_EQ (notice->getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
    }
}

TEST (UpdateNotice, BlankTestLogShowsTheEmptyLogText)
{
    KavetaClipAudioProcessor processor;
    OpenEditor editor (processor, "1.2.0", std::string ("  \n  "));
    editor.tick();
    ASSERT_NE (editor.notice(), nullptr);
    EXPECT_EQ (editor.notice()->getChangeLogBox().getText(), utf8 (u8"No change log was provided.／変更点の記載はありません"));
}

TEST (UpdateNotice, NotShownWithoutANewerVersion)
{
    KavetaClipAudioProcessor processor;

    for (const char* offered : { "1.0.0", "0.9.9", "1.0.0.5" })
    {
        OpenEditor editor (processor, offered);
        editor.tick (3);
        EXPECT_EQ (editor.notice(), nullptr) << offered;
    }
}

TEST (UpdateNotice, SkipHidesThatVersionForGoodButNotALaterOne)
{
    KavetaClipAudioProcessor processor;
    juce::MemoryBlock savedState;
    {
        OpenEditor editor (processor, "1.2.0");
        editor.tick();
        ASSERT_NE (editor.notice(), nullptr);

        click (editor.notice()->getSkipButton());
        EXPECT_EQ (editor.notice(), nullptr) << "gone at once";
        EXPECT_EQ (processor.apvts.state.getProperty (dismissed).toString(), "1.2.0");
        EXPECT_FALSE (processor.undoManager.canUndo()) << "not an undoable change";

        editor.tick (3);
        EXPECT_EQ (editor.notice(), nullptr);
    }

    {
        OpenEditor editor (processor, "1.2.0");
        editor.tick (3);
        EXPECT_EQ (editor.notice(), nullptr) << "skipped in a later opening too";
    }

    // The choice travels with the project.
    processor.getStateInformation (savedState);
    KavetaClipAudioProcessor restored;
    restored.setStateInformation (savedState.getData(), (int) savedState.getSize());
    EXPECT_EQ (restored.apvts.state.getProperty (dismissed).toString(), "1.2.0");
    {
        OpenEditor editor (restored, "1.2.0");
        editor.tick (3);
        EXPECT_EQ (editor.notice(), nullptr) << "skipped after the state was restored";
    }
    {
        OpenEditor editor (restored, "1.2.1");
        editor.tick();
        ASSERT_NE (editor.notice(), nullptr) << "a newer version is offered again";
        EXPECT_EQ (editor.notice()->getVersionLabel().getText(), utf8 (u8"KAVETA CLIP   v1.0.0 → v1.2.1"));
    }
}

TEST (UpdateNotice, SkipWritesToTheTreeTheProcessorHoldsNow)
{
    KavetaClipAudioProcessor processor;
    OpenEditor editor (processor, "1.2.0");
    editor.tick();
    ASSERT_NE (editor.notice(), nullptr);

    // A host restores a project while the notice is open.
    juce::MemoryBlock state;
    KavetaClipAudioProcessor().getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    click (editor.notice()->getSkipButton());
    EXPECT_EQ (processor.apvts.state.getProperty (dismissed).toString(), "1.2.0");
}

TEST (UpdateNotice, LaterHidesItForThisEditorOnly)
{
    KavetaClipAudioProcessor processor;
    {
        OpenEditor editor (processor, "1.2.0");
        editor.tick();
        ASSERT_NE (editor.notice(), nullptr);

        click (editor.notice()->getLaterButton());
        EXPECT_EQ (editor.notice(), nullptr);
        editor.tick (5);
        EXPECT_EQ (editor.notice(), nullptr) << "not again in this editor";
        EXPECT_FALSE (processor.apvts.state.hasProperty (dismissed));
    }

    OpenEditor reopened (processor, "1.2.0");
    reopened.tick();
    EXPECT_NE (reopened.notice(), nullptr) << "again in the next editor";
}

TEST (UpdateNotice, EscapeTakesLater)
{
    KavetaClipAudioProcessor processor;
    OpenEditor editor (processor, "1.2.0");
    editor.tick();
    ASSERT_NE (editor.notice(), nullptr);

    EXPECT_FALSE (editor.notice()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NE (editor.notice(), nullptr);

    EXPECT_TRUE (editor.notice()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (editor.notice(), nullptr);
    editor.tick (3);
    EXPECT_EQ (editor.notice(), nullptr);
}

TEST (UpdateNotice, UpdateOpensTheDownloadAddressAndStays)
{
    KavetaClipAudioProcessor processor;
    OpenEditor editor (processor, "1.2.0");
    std::vector<juce::String> opened;
    editor->setDownloadLauncher ([&opened] (const juce::URL& url) { opened.push_back (url.toString (true)); });

    editor.tick();
    ASSERT_NE (editor.notice(), nullptr);
    click (editor.notice()->getUpdateButton());

    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened.front(), juce::String (kaveta::Release::downloadPage));
    EXPECT_NE (editor.notice(), nullptr) << "the notice stays";
}

TEST (UpdateNotice, NeverWhenTheCheckWasOffAtOpening)
{
    KavetaClipAudioProcessor processor;
    processor.apvts.state.setProperty (checkOff, true, nullptr);

    OpenEditor editor (processor, "1.2.0");
    EXPECT_FALSE (editor->getUpdateChecker().hasStarted());
    editor.tick (3);
    EXPECT_EQ (editor.notice(), nullptr);

    // Switching it back on counts from the next opening.
    KavetaScaledEditor::handleSettingsMenuResult (processor.apvts.state, 1);
    EXPECT_FALSE ((bool) processor.apvts.state.getProperty (checkOff));
    editor.tick (3);
    EXPECT_EQ (editor.notice(), nullptr);
    EXPECT_FALSE (editor->getUpdateChecker().hasStarted());

    OpenEditor next (processor, "1.2.0");
    next.tick();
    EXPECT_NE (next.notice(), nullptr);
}

TEST (UpdateNotice, SwitchingTheCheckOffKeepsAShownNotice)
{
    KavetaClipAudioProcessor processor;
    OpenEditor editor (processor, "1.2.0");
    editor.tick();
    ASSERT_NE (editor.notice(), nullptr);

    KavetaScaledEditor::handleSettingsMenuResult (processor.apvts.state, 1);
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty (checkOff));
    editor.tick (3);
    EXPECT_NE (editor.notice(), nullptr);
}

TEST (SettingsMenu, ItemTickedWhileTheCheckIsOnAndFlipped)
{
    juce::ValueTree settings ("PARAMS");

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
    EXPECT_TRUE (first.isTicked) << "absent counts as on";

    struct Step
    {
        int result;
        bool offAfter;
    };

    for (const auto step : { Step { 0, false }, Step { 1, true }, Step { 2, true }, Step { 1, false }, Step { 1, true } })
    {
        KavetaScaledEditor::handleSettingsMenuResult (settings, step.result);
        EXPECT_EQ ((bool) settings.getProperty (checkOff, false), step.offAfter) << step.result;
        EXPECT_EQ (item (settings).isTicked, ! step.offAfter);
    }

    KavetaScaledEditor::handleSettingsMenuResult ({}, 1); // no tree: nothing to flip, no crash
}

/** A shell with no settings tree. */
struct BareEditor : KavetaScaledEditor
{
    explicit BareEditor (juce::AudioProcessor& p) : KavetaScaledEditor (p) { finishSetup (0.85); }
    void layoutContent() override {}
    void paintContent (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

/** The popup menus open now; closes them and says whether there were any. */
bool dismissMenus()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    const bool any = juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    return any;
}

juce::MouseEvent pressOn (juce::Component& target, juce::Point<float> at, juce::ModifierKeys buttons)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, buttons, juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, at, now, 1, false };
}

TEST (SettingsMenu, InvalidTreeMeansNoMenuAndNoNoticeButACheck)
{
    if (! uitest::hasDisplay())
        GTEST_SKIP() << "needs an X display";

    KavetaClipAudioProcessor processor;
    ScopedEnvironment version ("KAVETA_UPDATE_TEST", std::string ("1.2.0"));
    BareEditor editor (processor);

    EXPECT_TRUE (editor.getUpdateChecker().hasStarted()) << "absent setting counts as on";
    editor.timerCallback();
    EXPECT_EQ (editor.getUpdateNotice(), nullptr);

    editor.mouseDown (pressOn (editor, { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (dismissMenus());

    processor.editorBeingDeleted (&editor);
}

/** An editor on the screen at a known place. */
struct EditorOnScreen : ::testing::Test
{
    KavetaClipAudioProcessor processor;
    std::unique_ptr<OpenEditor> editor;

    void SetUp() override
    {
        if (! uitest::hasDisplay())
            GTEST_SKIP() << "needs an X display";

        show ("1.0.0");
    }

    void show (const char* offeredVersion)
    {
        close();
        editor = std::make_unique<OpenEditor> (processor, offeredVersion);
        (*editor)->setTopLeftPosition (100, 80);
        (*editor)->addToDesktop (0);
        (*editor)->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    void close()
    {
        if (editor == nullptr)
            return;

        // Hosts let an editor live a moment before closing it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        (*editor)->removeFromDesktop();
        editor.reset();
    }

    void TearDown() override
    {
        dismissMenus();
        close();
    }

    juce::Component* newestDesktopWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); editor == nullptr || c != editor->editor.get())
                return c;
        return nullptr;
    }
};

TEST_F (EditorOnScreen, RightClickOnAnyDescendantOpensTheMenuAtTheMouse)
{
    auto& knob = (*editor)->getDriveKnob();
    auto& slider = knob.getSlider();

    (*editor)->mouseDown (pressOn (slider, { 10.0f, 12.0f }, juce::ModifierKeys::rightButtonModifier));
    auto* menu = newestDesktopWindow();
    ASSERT_NE (menu, nullptr);

    // The click in screen pixels: through the canvas's scale of 0.85.
    const auto design = knob.getPosition() + slider.getPosition() + juce::Point<int> (10, 12);
    const auto expected = (*editor)->getScreenPosition() + (design.toFloat() * 0.85f).roundToInt();
    EXPECT_LE (std::abs (menu->getScreenX() - expected.x), 3) << menu->getScreenBounds().toString() << " for " << expected.toString();
    EXPECT_LE (std::abs (menu->getScreenY() - expected.y), 3) << menu->getScreenBounds().toString() << " for " << expected.toString();
    EXPECT_TRUE (dismissMenus());

    (*editor)->mouseDown (pressOn ((*editor)->getCanvas(), { 450.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (dismissMenus()) << "on the canvas background";
}

TEST_F (EditorOnScreen, LeftAndMiddleClicksNeverOpenIt)
{
    auto& slider = (*editor)->getDriveKnob().getSlider();

    for (const auto button : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::middleButtonModifier })
    {
        (*editor)->mouseDown (pressOn (slider, { 10.0f, 10.0f }, juce::ModifierKeys (button)));
        EXPECT_FALSE (dismissMenus()) << button;
    }
}

TEST_F (EditorOnScreen, AComponentCanKeepRightClicksToItself)
{
    auto& knob = (*editor)->getDriveKnob();
    knob.getProperties().set ("kavetaHandlesRightClick", true);

    (*editor)->mouseDown (pressOn (knob, { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (dismissMenus()) << "the component itself";
    (*editor)->mouseDown (pressOn (knob.getSlider(), { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (dismissMenus()) << "its descendant";
    (*editor)->mouseDown (pressOn ((*editor)->getMixKnob().getSlider(), { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (dismissMenus()) << "others still open the menu";

    knob.getProperties().set ("kavetaHandlesRightClick", false);
    (*editor)->mouseDown (pressOn (knob.getSlider(), { 10.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (dismissMenus()) << "false opts back in";
}

TEST_F (EditorOnScreen, ARealRightClickOpensOneMenu)
{
    // Through the window, as the mouse does, on the knob and on the black
    // strip that the editor itself paints beside a wide window.
    (*editor)->setSize (1000, 480);
    auto* peer = (*editor)->getPeer();
    ASSERT_NE (peer, nullptr);

    for (const auto at : { juce::Point<float> (60.0f, 400.0f), juce::Point<float> (950.0f, 200.0f) })
    {
        const auto before = juce::Desktop::getInstance().getNumComponents();
        auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::rightButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time + 50);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents() - before, 1) << at.toString();
        EXPECT_TRUE (dismissMenus());
    }
}

TEST_F (EditorOnScreen, NoMenuFromTheNotice)
{
    show ("1.2.0");
    editor->tick();
    auto* notice = editor->notice();
    ASSERT_NE (notice, nullptr);

    (*editor)->mouseDown (pressOn (*notice, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (dismissMenus()) << "the dimmed area";
    (*editor)->mouseDown (pressOn (notice->getSkipButton(), { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (dismissMenus()) << "a button on the card";
}

TEST_F (EditorOnScreen, EscapeFromTheKeyboardTakesLaterEvenFromTheChangeLog)
{
    show ("1.2.0");
    editor->tick();
    auto* notice = editor->notice();
    ASSERT_NE (notice, nullptr);
    auto* peer = (*editor)->getPeer();
    ASSERT_NE (peer, nullptr);

    notice->getChangeLogBox().grabKeyboardFocus();
    ASSERT_TRUE (notice->getChangeLogBox().hasKeyboardFocus (false));

    for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, modifier, 0));
        EXPECT_EQ (editor->notice(), notice) << modifier;
    }

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (editor->notice(), nullptr);
}

TEST_F (EditorOnScreen, ChoosingTheItemFlipsTheSettingAndAClosedEditorLeavesItAlone)
{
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
    close();
    dismissMenus();
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty (checkOff, false));
}

TEST (UpdateNoticePicture, EditorWithTheNoticeAtDesignSize)
{
    KavetaClipAudioProcessor processor;

    for (const auto size : { juce::Point<int> (900, 480), juce::Point<int> (450, 240) })
    {
        OpenEditor editor (processor, "1.2.0");
        editor->setSize (size.x, size.y);
        editor.tick();
        ASSERT_NE (editor.notice(), nullptr);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto name = "editor-update-notice-" + juce::String (size.x) + "x" + juce::String (size.y) + ".png";
        EXPECT_TRUE (uitest::savePng (image, name));

        const auto card = KavetaUpdateDialog::cardBounds (size.x, size.y);
        const auto& title = editor.notice()->getTitleLabel();

        // Title text drawn in its colour, well into the Japanese part on the right.
        const auto titleArea = title.getBounds();
        const auto rightHalf = titleArea.withTrimmedLeft (titleArea.getWidth() / 2);
        EXPECT_GT (uitest::countNear (image, titleArea, juce::Colour (0xffe6ebf2), 40), 60) << name;
        EXPECT_GT (uitest::countNear (image, rightHalf, juce::Colour (0xffe6ebf2), 40), 20) << name;

        // The dimmed editor around the card: darker than the card itself.
        EXPECT_LT (image.getPixelAt (2, size.y / 2).getBrightness(), 0.15f) << name;
        EXPECT_TRUE (uitest::near (image.getPixelAt (card.getX() + 4, card.getCentreY()), juce::Colour (0xff1b2130), 4)) << name;

        // The update button's blue.
        EXPECT_GT (uitest::countNear (image, editor.notice()->getUpdateButton().getBounds(), juce::Colour (0xff5aa0ff), 40), 500) << name;
    }
}
} // namespace
