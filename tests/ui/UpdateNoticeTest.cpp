/*
 * Tests the update notice: a full-editor overlay the editor's timer shows when the update test
 * mode offers a version newer than the running one. OpenEditor opens an editor with an offered
 * version and, optionally, change-log text; tick runs the timer, and notice returns the overlay or
 * null. Skip stores the offered version in the processor's state, so that version stays hidden
 * there and in saved projects. Later and Escape hide it for the current editor only, Update hands
 * the download page to a launcher, and the updateCheckOff setting is read only when an editor
 * opens. The last test saves pictures and checks chosen pixels.
 */
#include "EditorTestSupport.h"

#include "update/ReleaseInfo.h"

#include <vector>

namespace
{
using testsupport::ScopedEnvironment;
using uitest::click;
using uitest::OpenEditor;

// Compares u8 literals with Japanese text as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

const juce::Identifier checkOff { "updateCheckOff" };
// Holds the version string that Skip stored.
const juce::Identifier dismissed { "updateDismissed" };

TEST (UpdateNotice, ShownOverTheWholeEditorWhenANewerVersionIsOffered)
{
    KavetaClipAudioProcessor processor;
    OpenEditor editor (processor, "1.2.0");

    // The check starts when the editor is built, but only a timer tick puts the notice up.
    EXPECT_TRUE (editor->getUpdateChecker().hasStarted());
    EXPECT_EQ (editor.notice(), nullptr) << "the timer shows it";

    editor.tick();
    auto* notice = editor.notice();
    ASSERT_NE (notice, nullptr);
    // The notice is a direct child of the editor, not of the scaled canvas, so its bounds are in
    // unscaled editor pixels.
    EXPECT_EQ (notice->getParentComponent(), editor.editor.get()) << "unscaled, not on the canvas";
    EXPECT_EQ (notice->getBounds(), editor->getLocalBounds());
    // In front of the content and the resizer; only always-on-top children
    // (the tooltip window) stay above it.
    const auto& children = editor->getChildren();
    // Every child after the notice in z-order must be always-on-top. The notice therefore covers
    // the content and the resizer, with only always-on-top children above it.
    for (int i = children.indexOf (notice) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop()) << i;
    EXPECT_TRUE (editor->getCanvas().getParentComponent() == editor.editor.get()
                 && children.indexOf (&editor->getCanvas()) < children.indexOf (notice));
    EXPECT_TRUE (notice->isVisible());
    EXPECT_FALSE (notice->hasKeyboardFocus (true)) << "shown without taking the focus";

    // The left version is the running one and the right version is the one offered by the test
    // mode.
    EXPECT_EQ (notice->getVersionLabel().getText(), utf8 (u8"KAVETA CLIP   v1.0.0 → v1.2.0"));
    // With no notes variable set, the test mode supplies this fixed two-line change log.
    EXPECT_EQ (notice->getChangeLogBox().getText(),
               utf8 (u8"・これは表示の確認用です（通信していません）\n・KAVETA_UPDATE_TEST を外せば出なくなります"));

    // Further ticks must keep the same notice object, not rebuild it.
    editor.tick (3);
    EXPECT_EQ (editor.notice(), notice) << "kept while the rule holds";

    // At 1170 x 624 and at 450 x 240 the notice must fill the editor, both straight after setSize
    // and after applyScale.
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
    // Notes made only of spaces and a newline count as no change log.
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

        // Skip closes the notice at once and writes "1.2.0" into the processor's tree. It leaves
        // no undo step, so an undo in the host cannot bring back a skipped version.
        click (editor.notice()->getSkipButton());
        EXPECT_EQ (editor.notice(), nullptr) << "gone at once";
        EXPECT_EQ (processor.apvts.state.getProperty (dismissed).toString(), "1.2.0");
        EXPECT_FALSE (processor.undoManager.canUndo()) << "not an undoable change";

        editor.tick (3);
        EXPECT_EQ (editor.notice(), nullptr);
    }

    {
        // A new editor on the same processor reads the stored version and stays quiet.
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
        // The stored version hides only that exact version; 1.2.1 brings the notice back.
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
    // Replaces the processor's state with a fresh processor's state while the notice is up. Skip
    // must then write into the tree the processor holds after the restore, not one seen when the
    // editor opened.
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

        // Later hides the notice for this editor and writes nothing to the state, so the next
        // editor shows it again.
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

    // Shift+Escape is not taken (keyPressed returns false) and the notice stays. Only plain Escape
    // acts as Later.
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
    // Replaces how the download address is opened, so the test records the URL instead of
    // launching anything.
    editor->setDownloadLauncher ([&opened] (const juce::URL& url) { opened.push_back (url.toString (true)); });

    editor.tick();
    ASSERT_NE (editor.notice(), nullptr);
    click (editor.notice()->getUpdateButton());

    // One click must open exactly the download page once, and the notice stays up.
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened.front(), juce::String (kaveta::Release::downloadPage));
    EXPECT_NE (editor.notice(), nullptr) << "the notice stays";
}

TEST (UpdateNotice, NeverWhenTheCheckWasOffAtOpening)
{
    KavetaClipAudioProcessor processor;
    // Switching the check off before the editor opens means the checker never starts.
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

    // Switching the check off after the notice is shown must not take it down.
    KavetaScaledEditor::handleSettingsMenuResult (processor.apvts.state, 1);
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty (checkOff));
    editor.tick (3);
    EXPECT_NE (editor.notice(), nullptr);
}

struct NoticeOnScreen : uitest::EditorOnScreen {};

TEST_F (NoticeOnScreen, NoMenuFromTheNotice)
{
    show ("1.2.0");
    editor->tick();
    auto* notice = editor->notice();
    ASSERT_NE (notice, nullptr);

    (*editor)->mouseDown (uitest::pressOn (*notice, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (uitest::dismissMenus()) << "the dimmed area";
    (*editor)->mouseDown (uitest::pressOn (notice->getSkipButton(), { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (uitest::dismissMenus()) << "a button on the card";
}

TEST_F (NoticeOnScreen, EscapeFromTheKeyboardTakesLaterEvenFromTheChangeLog)
{
    show ("1.2.0");
    editor->tick();
    auto* notice = editor->notice();
    ASSERT_NE (notice, nullptr);
    auto* peer = (*editor)->getPeer();
    ASSERT_NE (peer, nullptr);

    // Focus sits in the change-log box, and Escape arrives through the peer as from a keyboard.
    notice->getChangeLogBox().grabKeyboardFocus();
    ASSERT_TRUE (notice->getChangeLogBox().hasKeyboardFocus (false));

    // Escape with Shift, Ctrl or Alt each leave the notice up; only plain Escape closes it.
    for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, modifier, 0));
        EXPECT_EQ (editor->notice(), notice) << modifier;
    }

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (editor->notice(), nullptr);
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

        // Takes a snapshot at the design size and at half of it, and saves each as a PNG for
        // inspection.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto name = "editor-update-notice-" + juce::String (size.x) + "x" + juce::String (size.y) + ".png";
        EXPECT_TRUE (uitest::savePng (image, name));

        // cardBounds gives the card's rectangle for an editor of this size, used to pick a pixel
        // inside the card.
        const auto card = KavetaUpdateDialog::cardBounds (size.x, size.y);
        const auto& title = editor.notice()->getTitleLabel();

        // Title text drawn in its colour, well into the Japanese part on the right.
        const auto titleArea = title.getBounds();
        const auto rightHalf = titleArea.withTrimmedLeft (titleArea.getWidth() / 2);
        // More than 60 title-coloured pixels across the title, with more than 20 in its right
        // half, show the Japanese part is drawn too.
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
