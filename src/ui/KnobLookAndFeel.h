#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look: a few colours for text boxes, combo boxes and menus, the
    product's rotary knob, and labels whose text shrinks to fit instead of
    wrapping or being cut with an ellipsis.

    The default typeface is one that covers Latin and Japanese, because the
    tooltips are Japanese and JUCE 7 on Linux draws no glyph from a second font:
    a Latin-only face would show them as blanks. */
class KavetaKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KavetaKnobLookAndFeel();

    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    /** Unnamed fonts get the Japanese-capable face, bold or regular. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** The first installed family of our preference list that covers Latin and
        Japanese, or an empty string when none is installed. */
    static juce::String pickJapaneseTypeface (const juce::StringArray& installedFamilies);

    /** The typeface family the editor's text is drawn with; empty when no
        Japanese-capable face was found and JUCE's own default is used. */
    static juce::String getChosenTypefaceName();

    /** The Japanese-capable face for a font of the default typeface, or null
        when the font names another typeface or no such face is installed. */
    static juce::Typeface::Ptr japaneseTypefaceFor (const juce::Font& font);

    /** Shrinks the font in steps of 0.5 pixels until the text fits the width on
        one line, but not once its height is 9 or less. */
    static juce::Font shrinkToFit (juce::Font font, const juce::String& text, float width);
};
