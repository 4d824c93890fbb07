#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The notice of a newer version: a dimmed cover over the whole editor with a
    centred card that shows the version step, the change log and three
    buttons. It decides nothing itself; each button calls the matching
    callback, which the editor sets. Escape without Shift, Ctrl or Alt counts
    as Later. Message thread only. */
class KavetaUpdateDialog : public juce::Component
{
public:
    KavetaUpdateDialog();

    std::function<void()> onUpdate;
    std::function<void()> onSkip;
    std::function<void()> onLater;

    /** Fills in the version step and the change log (trimmed; a note of its
        own when nothing is left), showing the log from its first line. */
    void setInfo (const juce::String& productName, const juce::String& currentVersion,
                  const juce::String& latestVersion, const juce::String& changeLog);

    /** English followed by the Japanese in full-width parentheses. */
    static juce::String bilingualText (const juce::String& japanese, const juce::String& english);

    /** The card for a dialog of that size: 86 % of it, within 280..460 by
        210..300, centred. */
    static juce::Rectangle<int> cardBounds (int width, int height);

    /** The text shown in place of an empty change log. */
    static juce::String emptyChangeLogText();

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    const juce::Label& getVersionLabel() const noexcept { return versionLabel; }
    const juce::Label& getChangeLogCaption() const noexcept { return changeLogCaption; }
    const juce::TextEditor& getChangeLogBox() const noexcept { return changeLogBox; }
    juce::TextEditor& getChangeLogBox() noexcept { return changeLogBox; }
    juce::TextButton& getUpdateButton() noexcept { return updateButton; }
    juce::TextButton& getSkipButton() noexcept { return skipButton; }
    juce::TextButton& getLaterButton() noexcept { return laterButton; }

private:
    juce::Label titleLabel;
    juce::Label versionLabel;
    juce::Label changeLogCaption;
    juce::TextEditor changeLogBox;
    juce::TextButton updateButton;
    juce::TextButton skipButton;
    juce::TextButton laterButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavetaUpdateDialog)
};
