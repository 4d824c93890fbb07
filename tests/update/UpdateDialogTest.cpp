/*
 * Exercises the update prompt's dialog as a plain component with no window: the centred card's
 * size limits, where each child lands, what paint draws, the fixed bilingual texts, how setInfo
 * fills the version line and change log, and how Escape and the three buttons reach the onUpdate,
 * onSkip and onLater callbacks. Each test gets a fresh fixture, so the counters start at zero and
 * the callbacks stay empty unless the test assigns them. Layout tests call setSize first, since
 * that is what triggers the dialog's resized layout.
 */
#include <gtest/gtest.h>

#include "update/UpdateDialog.h"

namespace
{
// Literals are decoded as UTF-8 explicitly, so the full-width brackets, the arrow and the Japanese
// text compare as the same code points the dialog holds.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

struct Dialog : ::testing::Test
{
    KavetaUpdateDialog dialog;
    int updates = 0, skips = 0, laters = 0;

    // Routes each callback to its own counter, so a test can tell which one fired and how often.
    void connect()
    {
        dialog.onUpdate = [this] { ++updates; };
        dialog.onSkip = [this] { ++skips; };
        dialog.onLater = [this] { ++laters; };
    }
};

struct Placement
{
    const char* name;
    const juce::Component* component;
    juce::Rectangle<int> bounds;
};

TEST_F (Dialog, LayoutAtDesignSize)
{
    dialog.setSize (900, 480);
    // The expected card is centred: 0.86 × 900 = 774 is capped at 460 and 0.86 × 480 = 412.8 is
    // capped at 300, which gives x = 450 − 230 = 220 and y = 240 − 150 = 90.
    EXPECT_EQ (KavetaUpdateDialog::cardBounds (900, 480), juce::Rectangle<int> (220, 90, 460, 300));

    // Children sit 20 in from the card's sides and stack down from 20 below its top: title 24,
    // version 18, a 14 gap, caption 16, a 4 gap, the change log, a 12 gap, the Later/Skip row 30,
    // an 8 gap and Update 32, ending at 370, 20 above the bottom. The change log takes what is
    // left: 300 − 40 − 158 = 102.
    const Placement expected[] {
        { "title", &dialog.getTitleLabel(), { 240, 110, 420, 24 } },
        { "version", &dialog.getVersionLabel(), { 240, 134, 420, 18 } },
        { "caption", &dialog.getChangeLogCaption(), { 240, 166, 420, 16 } },
        { "changeLog", &dialog.getChangeLogBox(), { 240, 186, 420, 102 } },
        { "later", &dialog.getLaterButton(), { 240, 300, 157, 30 } },
        { "skip", &dialog.getSkipButton(), { 405, 300, 255, 30 } },
        { "update", &dialog.getUpdateButton(), { 240, 338, 420, 32 } },
    };

    for (const auto& p : expected)
        EXPECT_EQ (p.component->getBounds(), p.bounds) << p.name;
}

TEST_F (Dialog, LayoutAtASmallSizeKeepsTheMinimumCard)
{
    dialog.setSize (300, 200);
    // 258 x 172 raised to the minimum 280 x 210, reaching past the top and bottom.
    EXPECT_EQ (KavetaUpdateDialog::cardBounds (300, 200), juce::Rectangle<int> (10, -5, 280, 210));

    // The same stack in a card 210 high leaves the change log 210 − 40 − 158 = 12. The title
    // starts at −5 + 20 = 15, and Later and Skip share 240 − 8 = 232 as 88 and 144.
    const Placement expected[] {
        { "title", &dialog.getTitleLabel(), { 30, 15, 240, 24 } },
        { "version", &dialog.getVersionLabel(), { 30, 39, 240, 18 } },
        { "caption", &dialog.getChangeLogCaption(), { 30, 71, 240, 16 } },
        { "changeLog", &dialog.getChangeLogBox(), { 30, 91, 240, 12 } },
        { "later", &dialog.getLaterButton(), { 30, 115, 88, 30 } },
        { "skip", &dialog.getSkipButton(), { 126, 115, 144, 30 } },
        { "update", &dialog.getUpdateButton(), { 30, 153, 240, 32 } },
    };

    for (const auto& p : expected)
        EXPECT_EQ (p.component->getBounds(), p.bounds) << p.name;
}

TEST_F (Dialog, CardClampsToItsLimits)
{
    // 1170 × 624 hits both upper limits, 500 × 300 stays inside them (430 × 258, at 250 − 215 and
    // 150 − 129), and 0 × 0 centres the minimum card on the origin.
    const std::pair<juce::Point<int>, juce::Rectangle<int>> cases[] {
        { { 1170, 624 }, { 355, 162, 460, 300 } },
        { { 450, 240 }, { 32, 15, 387, 210 } },   // 387 = round (450 x 0.86); 225 - 193
        { { 500, 300 }, { 35, 21, 430, 258 } },
        { { 0, 0 }, { -140, -105, 280, 210 } },
    };

    for (const auto& [size, card] : cases)
        EXPECT_EQ (KavetaUpdateDialog::cardBounds (size.x, size.y), card) << size.toString();
}

TEST_F (Dialog, PaintsTheDimmedCoverTheCardAndTheSeparator)
{
    dialog.setSize (900, 480);
    juce::Image image (juce::Image::ARGB, 900, 480, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // A white background gives the cover's alpha blend a known colour to darken.
        g.fillAll (juce::Colours::white);
        dialog.paint (g);
    }

    // The expected cover is white under black at alpha 0xb0. The tolerance of 1 absorbs rounding
    // in the blend.
    const auto dimmedWhite = juce::Colours::white.overlaidWith (juce::Colour (0xb0000000));
    EXPECT_NEAR (image.getPixelAt (5, 5).getRed(), dimmedWhite.getRed(), 1);
    EXPECT_EQ (image.getPixelAt (450, 240), juce::Colour (0xff1b2130)) << "card";
    // The separator is one pixel high at y 156, four below the version label's bottom edge at 152,
    // with card colour directly above and below.
    EXPECT_EQ (image.getPixelAt (300, 156), juce::Colour (0xff3a4658)) << "separator row";
    EXPECT_EQ (image.getPixelAt (300, 155), juce::Colour (0xff1b2130));
    EXPECT_EQ (image.getPixelAt (300, 157), juce::Colour (0xff1b2130));
    EXPECT_EQ (image.getPixelAt (239, 156), juce::Colour (0xff1b2130)) << "the line starts 20 in";
    EXPECT_EQ (image.getPixelAt (660, 156), juce::Colour (0xff1b2130)) << "and ends 20 before the edge";
    // x 215 lies 5 left of the card's edge at 220, outside the card but inside its shadow.
    EXPECT_LT (image.getPixelAt (215, 240).getBrightness(), dimmedWhite.getBrightness()) << "shadow outside the card";
}

TEST_F (Dialog, FixedTextsAreEnglishThenJapanese)
{
    // English comes first, with the Japanese in full-width brackets. An empty Japanese part still
    // keeps the brackets.
    EXPECT_EQ (KavetaUpdateDialog::bilingualText (utf8 (u8"変更点"), "Change Log"), utf8 (u8"Change Log（変更点）"));
    EXPECT_EQ (KavetaUpdateDialog::bilingualText ({}, "Later"), utf8 (u8"Later（）"));

    EXPECT_EQ (dialog.getTitleLabel().getText(), utf8 (u8"A New Version Is Available（新しい版があります）"));
    EXPECT_EQ (dialog.getChangeLogCaption().getText(), utf8 (u8"Change Log（変更点）"));
    EXPECT_EQ (dialog.getUpdateButton().getButtonText(), utf8 (u8"Update（更新する）"));
    EXPECT_EQ (dialog.getSkipButton().getButtonText(), utf8 (u8"Skip This Version（この版は飛ばす）"));
    EXPECT_EQ (dialog.getLaterButton().getButtonText(), utf8 (u8"Later（あとで）"));

    EXPECT_TRUE (dialog.getUpdateButton().getTooltip().isEmpty());
    EXPECT_EQ (dialog.getSkipButton().getTooltip(), utf8 (u8"この版の知らせを二度と出しません（次の新しい版では また出ます）"));
    EXPECT_EQ (dialog.getLaterButton().getTooltip(), utf8 (u8"いまは閉じます。次に画面を開いたとき また出ます"));

    EXPECT_TRUE (dialog.getVersionLabel().getText().isEmpty()) << "until setInfo";
    EXPECT_TRUE (dialog.getChangeLogBox().getText().isEmpty());
    EXPECT_TRUE (dialog.getWantsKeyboardFocus());
    EXPECT_TRUE (dialog.getChangeLogBox().isReadOnly());
    EXPECT_TRUE (dialog.getChangeLogBox().isMultiLine());
}

TEST_F (Dialog, SetInfoShowsTheVersionStepAndTheTrimmedLog)
{
    const auto empty = utf8 (u8"No change log was provided.／変更点の記載はありません");
    EXPECT_EQ (KavetaUpdateDialog::emptyChangeLogText(), empty);

    // Leading and trailing blank lines and spaces are removed, while inner line breaks stay. Logs
    // that are empty or only whitespace fall back to the placeholder.
    const std::pair<juce::String, juce::String> cases[] {
        { utf8 (u8"・速くなりました\n・直しました"), utf8 (u8"・速くなりました\n・直しました") },
        { "\n\n  \n  First line\nSecond line\n\n", "First line\nSecond line" },
        { "\n \n\t\n", empty },
        { "   ", empty },
        { {}, empty },
    };

    for (const auto& [log, shown] : cases)
    {
        dialog.setInfo ("KAVETA CLIP", "1.0.0", "1.2.0", log);
        // The same dialog takes every case, so this also shows that each setInfo call replaces the
        // previous text instead of appending to it.
        EXPECT_EQ (dialog.getVersionLabel().getText(), utf8 (u8"KAVETA CLIP   v1.0.0 → v1.2.0"));
        EXPECT_EQ (dialog.getChangeLogBox().getText(), shown) << log;
        EXPECT_EQ (dialog.getChangeLogBox().getCaretPosition(), 0) << "shown from the first line";
    }
}

TEST_F (Dialog, EscapeWithoutModifiersTakesLater)
{
    connect();
    // Only Escape with no modifier counts. Escape with Shift, Ctrl or Alt, Return and a letter
    // must return false, so they go on to other key listeners.
    const std::pair<juce::KeyPress, bool> cases[] {
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
        { juce::KeyPress ('l'), false },
    };

    for (const auto& [key, takesLater] : cases)
    {
        laters = 0;
        EXPECT_EQ (dialog.keyPressed (key), takesLater) << key.getTextDescription();
        EXPECT_EQ (laters, takesLater ? 1 : 0) << key.getTextDescription();
    }

    EXPECT_EQ (updates + skips, 0);

    dialog.onLater = nullptr;
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "used, even with nobody listening";
}

/** Clicks the button the way the mouse does and lets the click message arrive. */
void click (juce::Button& button)
{
    // The click reaches the button through the message queue, so the loop runs for 20 ms to let it
    // arrive before the counters are read.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST_F (Dialog, EachButtonCallsItsOwnCallback)
{
    connect();
    click (dialog.getUpdateButton());
    EXPECT_EQ (std::make_tuple (updates, skips, laters), std::make_tuple (1, 0, 0));
    click (dialog.getSkipButton());
    EXPECT_EQ (std::make_tuple (updates, skips, laters), std::make_tuple (1, 1, 0));
    click (dialog.getLaterButton());
    EXPECT_EQ (std::make_tuple (updates, skips, laters), std::make_tuple (1, 1, 1));
}

TEST_F (Dialog, ButtonsWithoutCallbacksCallNothingElse)
{
    // Only onLater is set, so Update and Skip run with empty callbacks. They must neither crash
    // nor reach Later.
    dialog.onLater = [this] { ++laters; };
    click (dialog.getUpdateButton());
    click (dialog.getSkipButton());
    EXPECT_EQ (laters, 0);
    click (dialog.getLaterButton());
    EXPECT_EQ (laters, 1);
}

TEST_F (Dialog, ClicksOnTheDimmedAreaStayWithTheDialog)
{
    juce::Component below;
    below.setSize (900, 480);
    below.setVisible (true);
    below.addAndMakeVisible (dialog);
    dialog.setBounds (below.getLocalBounds());

    // (5, 5) lies in the dimmed area far from the card, so hit-testing must return the dialog
    // rather than the parent.
    EXPECT_EQ (below.getComponentAt (5, 5), &dialog) << "the cover takes the click";
    EXPECT_TRUE ((bool) dialog.getProperties()["kavetaHandlesRightClick"]) << "and no settings menu opens";
    // The dialog is detached before the local parent is destroyed, since the fixture's dialog
    // outlives it.
    below.removeChildComponent (&dialog);
}
} // namespace
