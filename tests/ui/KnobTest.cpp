/*
 * Tests the labelled knob and its look-and-feel: where the caption and slider sit for a given cell
 * size, how the slider and caption are set up, and how the slider binds to a processor parameter
 * and its undo history. It also tests the look-and-feel's colours, which Japanese-capable font
 * family it picks, how it shrinks text to fit, and what it draws for labels and rotary knobs. For
 * the drawing tests, `inkColumns` and `maxAlpha` scan images rendered by `uitest::render`, and
 * `drawKnob` calls `drawRotarySlider` on a bare image.
 */
#include "UiTestSupport.h"

#include "params/Parameters.h"
#include "ui/KnobLookAndFeel.h"
#include "ui/LabeledKnob.h"

namespace
{
// One cell size and the bounds its caption and slider are expected to take, both relative to the
// knob component.
struct CellCase
{
    int w, h;
    juce::Rectangle<int> caption, slider;
};

// Each CellCase from the instantiation below runs as its own test instance.
class KnobCell : public ::testing::TestWithParam<CellCase> {};

// A fresh processor per instance gives the knob a real parameter to attach to, so layout is tested
// with a bound slider.
TEST_P (KnobCell, CaptionAboveKnobCentredInTheCell)
{
    KavetaClipAudioProcessor processor;
    LabeledKnob knob (processor.apvts, kaveta::ParamIDs::drive, "DRIVE", juce::Colour (0xffe0a13a));
    const auto& c = GetParam();
    knob.setSize (c.w, c.h);
    EXPECT_EQ (knob.getCaption().getBounds(), c.caption);
    EXPECT_EQ (knob.getSlider().getBounds(), c.slider);
}

// In every case the slider starts where the caption ends. In the tall case, the caption sits at y
// 46 and the slider at 46 + 13 = 59, 95 high, ending at 154. At height 40 the slider gets 40 - 13
// = 27. At height 10 the caption takes all 10 rows and the slider is left 0 high.
INSTANTIATE_TEST_SUITE_P (Cells, KnobCell,
    ::testing::Values (
        // The panel's cells: knob 76, block 104, caption 13, slider 91.
        CellCase { 124, 104, { 0, 0, 124, 13 }, { 0, 13, 124, 91 } },
        CellCase { 117, 104, { 0, 0, 117, 13 }, { 0, 13, 117, 91 } },
        CellCase { 150, 104, { 0, 0, 150, 13 }, { 0, 13, 150, 91 } },
        // Narrow and tall: knob = width 80, block 108, centred at (200 - 108) / 2.
        CellCase { 80, 200, { 0, 46, 80, 13 }, { 0, 59, 80, 95 } },
        // Lower than 52: knob 24, block = h, from the top.
        CellCase { 100, 40, { 0, 0, 100, 13 }, { 0, 13, 100, 27 } },
        CellCase { 100, 51, { 0, 0, 100, 13 }, { 0, 13, 100, 38 } },
        CellCase { 100, 10, { 0, 0, 100, 10 }, { 0, 10, 100, 0 } }));

// These settings do not depend on which parameter is bound. The rotary runs from 1.2π to 2.8π, a
// sweep of 1.6π, which leaves a 0.4π gap centred at the bottom in JUCE's clockwise-from-top
// angles.
TEST (LabeledKnob, SetsUpSliderAndCaption)
{
    KavetaClipAudioProcessor processor;
    LabeledKnob knob (processor.apvts, kaveta::ParamIDs::ceiling, "CEILING", juce::Colour (0xff4fbf6b));
    auto& slider = knob.getSlider();

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (slider.isTextBoxEditable());
    EXPECT_EQ (slider.getTextBoxWidth(), 62);
    EXPECT_EQ (slider.getTextBoxHeight(), 15);
    // The fill colour is the accent colour passed to the constructor.
    EXPECT_EQ (slider.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xff4fbf6b));
    EXPECT_FLOAT_EQ (slider.getRotaryParameters().startAngleRadians, 1.2f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (slider.getRotaryParameters().endAngleRadians, 2.8f * juce::MathConstants<float>::pi);

    auto& caption = knob.getCaption();
    EXPECT_EQ (caption.getText(), "CEILING");
    EXPECT_EQ (caption.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (caption.findColour (juce::Label::textColourId), juce::Colour (0xff7f8a9c));
    EXPECT_FLOAT_EQ (caption.getFont().getHeight(), 11.0f);
    EXPECT_FALSE (caption.getFont().isBold());
}

// Drive is used because its text form and default are known: "6.0 dB" and 6.0.
TEST (LabeledKnob, BoundToItsParameter)
{
    KavetaClipAudioProcessor processor;
    LabeledKnob knob (processor.apvts, kaveta::ParamIDs::drive, "DRIVE", juce::Colour (0xffe0a13a));
    auto& slider = knob.getSlider();
    auto* drive = processor.apvts.getRawParameterValue (kaveta::ParamIDs::drive);
    // Every later check needs the attachment, so an unbound knob stops the test here.
    ASSERT_TRUE (knob.isBound());

    // The value box speaks the parameter's text both ways.
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "6.0 dB");
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("12.5 dB"), 12.5);

    // Double click returns to the default.
    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    // The double-click value equals the parameter's default, the same 6.0 that a fresh processor
    // shows in the text check above.
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), 6.0);

    // A gesture reaches the parameter and the undo history.
    processor.undoManager.clearUndoHistory();
    {
        // The drag notification brackets the change as a begin/end gesture, the way the host and
        // undo manager see a user drag.
        const juce::Slider::ScopedDragNotification drag (slider); // as a mouse drag does
        slider.setValue (15.0, juce::sendNotificationSync);
    }
    EXPECT_FLOAT_EQ (drive->load(), 15.0f);

    // Closing the transaction makes the drag one undoable step, so a single undo returns drive to
    // 6.0.
    processor.undoManager.beginNewTransaction();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // the tree catches up on its timer
    ASSERT_TRUE (processor.undoManager.canUndo());
    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (drive->load(), 6.0f);
    // The parameter changes at once on undo, but the slider only follows once messages are
    // delivered, so the loop runs before the slider check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_DOUBLE_EQ (slider.getValue(), 6.0);
}

// An unknown parameter id must not throw or crash. The knob is simply left without an attachment.
TEST (LabeledKnob, UnknownParameterGivesAWorkingUnboundKnob)
{
    KavetaClipAudioProcessor processor;
    LabeledKnob knob (processor.apvts, "no_such_parameter", "NONE", juce::Colour (0xffffffff));
    EXPECT_FALSE (knob.isBound());

    // Without an attachment the slider has no parameter range, so the test gives it one before
    // setting a value.
    knob.getSlider().setRange (0.0, 10.0);
    knob.getSlider().setValue (4.0);
    EXPECT_DOUBLE_EQ (knob.getSlider().getValue(), 4.0);
}

// Only these six colour ids are overridden. The last check confirms that another id keeps the dark
// V4 scheme's value.
TEST (KnobLookAndFeel, Colours)
{
    KavetaKnobLookAndFeel lnf;
    // Pairs of colour id and expected ARGB. The text box outline has alpha 0, so it is fully
    // transparent.
    const std::pair<int, juce::uint32> expected[] {
        { juce::Slider::textBoxTextColourId, 0xffffffff },   { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::ComboBox::backgroundColourId, 0xff2a2e36 },  { juce::ComboBox::textColourId, 0xffffffff },
        { juce::ComboBox::outlineColourId, 0xff3a3f49 },     { juce::PopupMenu::backgroundColourId, 0xff23262d },
    };

    // The failing id is printed in hex so it can be matched against the JUCE colour id constants.
    for (const auto& [id, argb] : expected)
        EXPECT_EQ (lnf.findColour (id).getARGB(), argb) << std::hex << id;

    // Everything else stays the dark scheme's.
    EXPECT_EQ (lnf.findColour (juce::Label::textColourId),
               juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme()).findColour (juce::Label::textColourId));
}

// A list of installed family names and the name the picker should return, or empty for none.
struct TypefaceCase
{
    juce::StringArray installed;
    juce::String expected;
};

// Together the cases show three rules. A JP family beats an SC one. IPAexGothic beats IPAGothic
// when both are present. The match ignores case but returns the name spelled as installed.
TEST (KnobLookAndFeel, PicksAJapaneseCapableFamilyOrNone)
{
    const TypefaceCase cases[] {
        { { "DejaVu Sans", "Noto Sans CJK JP", "Noto Sans CJK SC" }, "Noto Sans CJK JP" },
        { { "DejaVu Sans", "IPAGothic", "IPAexGothic" }, "IPAexGothic" },
        { { "noto sans cjk jp" }, "noto sans cjk jp" },
        // No such font: JUCE's own default stays and Latin text still draws.
        { { "DejaVu Sans", "Liberation Sans" }, "" },
        { {}, "" },
    };

    // On failure the installed list is printed so the case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ (KavetaKnobLookAndFeel::pickJapaneseTypeface (c.installed), c.expected) << c.installed.joinIntoString (", ");
}

// The cases cover a width needing no shrink, two narrow boxes, a height that is already a half
// step, a long text, and a 5-pixel box that no height of 9 or more can satisfy.
TEST (KnobLookAndFeel, ShrinksInHalfPixelStepsNeverBelowNine)
{
    const juce::String longText = "-24.0 dB and then some more";

    struct Case
    {
        float startHeight;
        juce::String text;
        float width;
    };

    // Each Case gives a starting height, a text and an available width in pixels.
    for (const auto& c : { Case { 15.0f, "-0.3 dB", 200.0f }, Case { 15.0f, "-0.3 dB", 40.0f }, Case { 14.5f, "100 %", 30.0f },
                           Case { 20.0f, longText, 62.0f }, Case { 12.0f, longText, 5.0f } })
    {
        SCOPED_TRACE (c.text + " in " + juce::String (c.width) + " from " + juce::String (c.startHeight));
        const juce::Font start (c.startHeight);
        const auto fitted = KavetaKnobLookAndFeel::shrinkToFit (start, c.text, c.width);
        const float h = fitted.getHeight();

        // The drop from the start height must be a whole number of half-pixel steps. For example,
        // 15 to 12.5 is 5 steps.
        const float steps = (c.startHeight - h) / 0.5f;
        EXPECT_FLOAT_EQ (steps, std::round (steps)) << "shrinks in steps of 0.5";
        EXPECT_GE (h, 9.0f) << "a whole or half height never goes below 9";

        const bool fits = fitted.getStringWidthFloat (c.text) <= c.width;
        // Either the fitted text fits, or shrinking stopped at the floor of 9 and the text may
        // still overflow.
        EXPECT_TRUE (fits || h <= 9.0f);

        // When any shrinking happened, the next half step up must not fit. This makes the result
        // the largest fitting height, not just any smaller one.
        if (h < c.startHeight)
        {
            EXPECT_GT (fitted.withHeight (h + 0.5f).getStringWidthFloat (c.text), c.width) << "shrank one step too far";
        }
    }

    // Empty text or no width: untouched.
    EXPECT_FLOAT_EQ (KavetaKnobLookAndFeel::shrinkToFit (juce::Font (15.0f), "", 1.0f).getHeight(), 15.0f);
    // A width of zero is treated like empty text: the font comes back unchanged instead of
    // shrinking to the floor.
    EXPECT_FLOAT_EQ (KavetaKnobLookAndFeel::shrinkToFit (juce::Font (15.0f), longText, 0.0f).getHeight(), 15.0f);
    // Below 9 already: no step at all.
    EXPECT_FLOAT_EQ (KavetaKnobLookAndFeel::shrinkToFit (juce::Font (8.0f), longText, 5.0f).getHeight(), 8.0f);
}

/** Columns that hold any visible text pixel. */
std::pair<int, int> inkColumns (const juce::Image& image)
{
    // -1 means no inked column has been found yet. It is also what a blank image returns for both
    // ends.
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 40)
            {
                // The first inked column seen fixes the left edge. Because x runs upward, the last
                // one seen becomes the right edge.
                if (first < 0)
                    first = x;
                last = x;
                // One pixel above the alpha threshold of 40 settles a column, so the rest of that
                // column is skipped.
                break;
            }
    return { first, last };
}

// The highest alpha over all pixels, or 0 for a fully transparent image.
int maxAlpha (const juce::Image& image)
{
    int a = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            a = std::max (a, (int) image.getPixelAt (x, y).getAlpha());
    return a;
}

// The label's font is far too wide for the box on purpose, so JUCE's default drawing would have to
// clip or squash the text.
TEST (KnobLookAndFeel, DrawLabelShrinksLongTextInsteadOfCutting)
{
    KavetaKnobLookAndFeel lnf;
    juce::Label label;
    label.setLookAndFeel (&lnf);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setJustificationType (juce::Justification::centred);
    // A zero border makes the text area the full 62 pixels, so the ink checks measure against the
    // box itself.
    label.setBorderSize ({});
    label.setFont (juce::Font (24.0f));
    label.setText ("-24.0 dB", juce::dontSendNotification);
    label.setSize (62, 30);
    // Precondition: at 24 pixels the text is wider than 62, so the drawing has to shrink it.
    ASSERT_GT (label.getFont().getStringWidthFloat (label.getText()), 62.0f);

    const auto image = uitest::render (label);
    const auto [first, last] = inkColumns (image);
    ASSERT_GE (first, 0) << "text drawn";
    // The box covers columns 0 to 61. Ink in column 0 or 61 would mean the glyphs run into the
    // edge, so the test wants them strictly inside.
    EXPECT_GT (first, 0) << "whole text inside the box, not cut at the left";
    EXPECT_LT (last, 61) << "whole text inside the box, not cut at the right";
    // Detaches the stack-local look-and-feel from the label before the scope ends.
    label.setLookAndFeel (nullptr);
}

// Text and outline are both white, so the strongest pixel shows the alpha of whatever the drawing
// applies.
TEST (KnobLookAndFeel, DisabledLabelDrawsAtHalfAlpha)
{
    KavetaKnobLookAndFeel lnf;
    juce::Label label;
    label.setLookAndFeel (&lnf);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::outlineColourId, juce::Colours::white);
    label.setText ("MIX", juce::dontSendNotification);
    label.setSize (60, 20);

    const int enabled = maxAlpha (uitest::render (label));
    // The same label is rendered a second time, changed only in its enabled state.
    label.setEnabled (false);
    const int disabled = maxAlpha (uitest::render (label));
    label.setLookAndFeel (nullptr);

    EXPECT_EQ (enabled, 255);
    // 128 is half of 255. The tolerance of 2 allows for rounding in the alpha blend.
    EXPECT_NEAR (disabled, 128, 2);
}

/** Draws a bare knob through the look-and-feel at slider position p. */
juce::Image drawKnob (KavetaKnobLookAndFeel& lnf, float p, juce::Colour accent)
{
    // A default slider supplies the rotary angles and carries the accent colour that the
    // look-and-feel reads.
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    // A cleared 106 × 106 ARGB software image, so pixels can be read back and untouched areas stay
    // transparent.
    juce::Image image (juce::Image::ARGB, 106, 106, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto rotary = slider.getRotaryParameters();
    // p is the slider's position as a proportion from 0 to 1 along the rotary range.
    lnf.drawRotarySlider (g, 0, 0, 106, 106, p, rotary.startAngleRadians, rotary.endAngleRadians, slider);
    return image;
}

// The angles match the knob set up by LabeledKnob, checked in SetsUpSliderAndCaption.
TEST (KnobLookAndFeel, ValueArcFollowsThePosition)
{
    KavetaKnobLookAndFeel lnf;
    const juce::Colour accent (0xff00ff00);
    const float start = 1.2f * juce::MathConstants<float>::pi;
    const float end = 2.8f * juce::MathConstants<float>::pi;
    // Box 106: w' = 100, radius 50, centre (53, 53); the arcs run at radius 48.
    const auto arcPixel = [&] (const juce::Image& image, float t)
    {
        // t is a fraction of the sweep. JUCE angles run clockwise from 12 o'clock, hence x + sin
        // and y − cos. For example, t = 0.5 gives angle 2π, straight up, which is pixel (53, 5).
        const float a = start + t * (end - start);
        return image.getPixelAt (juce::roundToInt (53.0f + 48.0f * std::sin (a)), juce::roundToInt (53.0f - 48.0f * std::cos (a)));
    };

    struct Case
    {
        float p;
        float t;
        bool accented;
    };

    // At p = 0 no point of the arc is accented, and at p = 1 every point is. At p = 0.5, a point
    // before halfway (0.3) is accented and a point after it (0.7) is not.
    const Case cases[] { { 0.0f, 0.0f, false }, { 0.0f, 0.01f, false }, { 0.0f, 0.5f, false },  { 0.0f, 1.0f, false },
                         { 1.0f, 0.0f, true },  { 1.0f, 0.25f, true },  { 1.0f, 0.5f, true },   { 1.0f, 0.75f, true },
                         { 1.0f, 1.0f, true },  { 0.5f, 0.3f, true },   { 0.5f, 0.7f, false } };

    for (const auto& c : cases)
    {
        const auto image = drawKnob (lnf, c.p, accent);
        const auto pixel = arcPixel (image, c.t);
        SCOPED_TRACE ("p " + juce::String (c.p) + " at " + juce::String (c.t) + ": " + pixel.toDisplayString (true));
        // The accent may differ by up to 40 per channel, to allow for anti-aliasing on the sampled
        // pixel.
        EXPECT_EQ (uitest::near (pixel, accent, 40), c.accented);

        if (! c.accented)
        {
            // A point past the value must show the track colour, not a blank gap.
            EXPECT_TRUE (uitest::near (pixel, juce::Colour (0xff31363f), 12)) << "the track shows";
        }
    }

    // At p = 0 no accent pixel anywhere, not even a cap at the start.
    EXPECT_EQ (uitest::countNear (drawKnob (lnf, 0.0f, accent), { 0, 0, 106, 106 }, accent, 60), 0);
}
} // namespace
