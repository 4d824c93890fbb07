/*
 * Builds and lays out the update notice. The constructor styles the labels, the read-only
 * change-log box and the three buttons, and sends each button's click to its callback when one is
 * set. setInfo fills in the version step and the log text. resized and paint both get the card
 * from cardBounds, so the child components and the card drawn behind them always share one
 * rectangle for a given size.
 */
#include "update/UpdateDialog.h"

namespace
{
namespace Colours
{
// Packed ARGB values, the form juce::Colour takes from a uint32; each use wraps one in
// juce::Colour.
constexpr juce::uint32 dim = 0xb0000000;
constexpr juce::uint32 shadow = 0x99000000;
constexpr juce::uint32 card = 0xff1b2130;
constexpr juce::uint32 outline = 0xff3a4658;
constexpr juce::uint32 text = 0xffe6ebf2;
constexpr juce::uint32 secondaryText = 0xff7f8a9c;
constexpr juce::uint32 logBackground = 0xff141926;
constexpr juce::uint32 updateButton = 0xff5aa0ff;
constexpr juce::uint32 otherButton = 0xff2a3244;
constexpr juce::uint32 buttonText = 0xffffffff;
} // namespace Colours

// Decodes the bytes as UTF-8, which the non-ASCII literals in this file need to come out as the
// intended characters.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Labels don't intercept mouse clicks, so a click on text reaches the dialog underneath instead of
// stopping at the label.
void setUpLabel (juce::Label& label, juce::uint32 colour, juce::Font font)
{
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setFont (font);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);
}

// Only the off-state text colour is set, next to the fill colour each button is given.
void setUpButton (juce::TextButton& button, const juce::String& text, juce::uint32 colour)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (Colours::buttonText));
}

// Shared by the constructor's setFont and by setInfo's applyFontToAllText, so the font set on the
// box and the font re-applied after new text always match.
const juce::Font changeLogFont() { return juce::Font (12.5f); }
} // namespace

KavetaUpdateDialog::KavetaUpdateDialog()
{
    setUpLabel (titleLabel, Colours::text, juce::Font (17.0f, juce::Font::bold));
    titleLabel.setText (bilingualText (utf8 (u8"新しい版があります"), "A New Version Is Available"), juce::dontSendNotification);

    setUpLabel (versionLabel, Colours::secondaryText, juce::Font (13.0f));

    setUpLabel (changeLogCaption, Colours::secondaryText, juce::Font (12.0f, juce::Font::bold));
    changeLogCaption.setText (bilingualText (utf8 (u8"変更点"), "Change Log"), juce::dontSendNotification);

    // Word-wrapped, read-only, with no caret and no popup menu: the box only shows the log and can
    // be scrolled.
    changeLogBox.setMultiLine (true, true);
    changeLogBox.setReadOnly (true);
    changeLogBox.setScrollbarsShown (true);
    changeLogBox.setCaretVisible (false);
    changeLogBox.setPopupMenuEnabled (false);
    changeLogBox.setFont (changeLogFont());
    changeLogBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (Colours::logBackground));
    changeLogBox.setColour (juce::TextEditor::outlineColourId, juce::Colour (Colours::outline));
    changeLogBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (Colours::outline));
    changeLogBox.setColour (juce::TextEditor::textColourId, juce::Colour (Colours::text));

    setUpButton (updateButton, bilingualText (utf8 (u8"更新する"), "Update"), Colours::updateButton);
    setUpButton (skipButton, bilingualText (utf8 (u8"この版は飛ばす"), "Skip This Version"), Colours::otherButton);
    skipButton.setTooltip (utf8 (u8"この版の知らせを二度と出しません（次の新しい版では また出ます）"));
    setUpButton (laterButton, bilingualText (utf8 (u8"あとで"), "Later"), Colours::otherButton);
    laterButton.setTooltip (utf8 (u8"いまは閉じます。次に画面を開いたとき また出ます"));

    // Each lambda checks its std::function first, so a click before the editor assigns a callback
    // does nothing instead of calling an empty function.
    updateButton.onClick = [this] { if (onUpdate) onUpdate(); };
    skipButton.onClick = [this] { if (onSkip) onSkip(); };
    laterButton.onClick = [this] { if (onLater) onLater(); };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &versionLabel, &changeLogCaption, &changeLogBox,
                                                                 &updateButton, &skipButton, &laterButton })
        addAndMakeVisible (child);

    // The notice covers the editor: a click on the dimmed area, right button
    // included, does nothing, and the editor's settings menu stays shut.
    getProperties().set ("kavetaHandlesRightClick", true);

    // Needed for keyPressed to see Escape while the dialog has focus.
    setWantsKeyboardFocus (true);
}

// The English comes first and the Japanese follows in full-width parentheses: english "Later" with
// japanese j gives "Later（j）".
juce::String KavetaUpdateDialog::bilingualText (const juce::String& japanese, const juce::String& english)
{
    return english + utf8 (u8"（") + japanese + utf8 (u8"）");
}

juce::String KavetaUpdateDialog::emptyChangeLogText()
{
    // English, a full-width slash, then the Japanese, with no spaces between them.
    return "No change log was provided." + utf8 (u8"／") + utf8 (u8"変更点の記載はありません");
}

void KavetaUpdateDialog::setInfo (const juce::String& productName, const juce::String& currentVersion,
                                  const juce::String& latestVersion, const juce::String& changeLog)
{
    // For example, product "P", current "1.2.0" and latest "1.3.0" give "P   v1.2.0 → v1.3.0".
    versionLabel.setText (productName + "   v" + currentVersion + utf8 (u8" → v") + latestVersion,
                          juce::dontSendNotification);

    // Trimming first means a log of only spaces or newlines also gets the empty-log note;
    // setText's false sends no change message.
    const auto trimmed = changeLog.trim();
    changeLogBox.setText (trimmed.isNotEmpty() ? trimmed : emptyChangeLogText(), false);
    // Sets the log font on all of the new text; the caret then goes to 0 so the box shows the log
    // from its first line.
    changeLogBox.applyFontToAllText (changeLogFont());
    changeLogBox.setCaretPosition (0);
}

juce::Rectangle<int> KavetaUpdateDialog::cardBounds (int width, int height)
{
    // At 600 x 300, 86 % is 516 x 258; the width is clamped to 460, so the card is 460 x 258 at
    // (70, 21). Below 280 x 210 the card is larger than the dialog and its origin goes negative.
    const int cardW = juce::jlimit (280, 460, juce::roundToInt (width * 0.86));
    const int cardH = juce::jlimit (210, 300, juce::roundToInt (height * 0.86));
    return { width / 2 - cardW / 2, height / 2 - cardH / 2, cardW, cardH };
}

void KavetaUpdateDialog::resized()
{
    // Inside a 20-pixel margin, rows come off the top (title 24, version 18, gap 14) and off the
    // bottom (Update 32, gap 8, button row 30, gap 12); the caption and the box get what remains.
    // For the 460 x 258 card the area is 420 x 218, leaving a 60-pixel-high box.
    const auto card = cardBounds (getWidth(), getHeight());
    auto area = card.reduced (20);
    const int contentWidth = area.getWidth();

    titleLabel.setBounds (area.removeFromTop (24));
    versionLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (14);

    updateButton.setBounds (area.removeFromBottom (32));
    area.removeFromBottom (8);

    auto buttonRow = area.removeFromBottom (30);
    // Later takes 38 % of the row minus the 8-pixel gap: for a content width of 420, 412 × 0.38
    // rounds to 157, and Skip gets the other 255.
    laterButton.setBounds (buttonRow.removeFromLeft (std::min (contentWidth, juce::roundToInt ((contentWidth - 8) * 0.38))));
    buttonRow.removeFromLeft (std::min (buttonRow.getWidth(), 8));
    skipButton.setBounds (buttonRow);
    area.removeFromBottom (12);

    changeLogCaption.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    changeLogBox.setBounds (area);
}

void KavetaUpdateDialog::paint (juce::Graphics& g)
{
    // The dim fills the whole component, not just the card.
    g.fillAll (juce::Colour (Colours::dim));

    const auto card = cardBounds (getWidth(), getHeight());
    // The shadow is drawn before the card, so the card covers the shadow's inner part.
    juce::DropShadow (juce::Colour (Colours::shadow), 18, {}).drawForRectangle (g, card);

    g.setColour (juce::Colour (Colours::card));
    g.fillRoundedRectangle (card.toFloat(), 10.0f);

    g.setColour (juce::Colour (Colours::outline));
    // The colour stays at outline for the separator drawn next, at y + 66: between the version
    // label's bottom at 62 and the caption's top at 76.
    g.drawRoundedRectangle (card.toFloat(), 10.0f, 1.0f);

    // Between the version step and the change log, one pixel high.
    g.fillRect (card.getX() + 20, card.getY() + 66, std::max (card.getWidth() - 40, 0), 1);
}

bool KavetaUpdateDialog::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Shift, Ctrl and Alt rule the key out; other modifiers are not checked.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        if (onLater)
            onLater();
        // Escape is consumed even when no onLater callback is set.
        return true;
    }

    // Every other key is left for the parent components.
    return false;
}
