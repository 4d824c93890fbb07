/*
 * Supplies the editor's look-and-feel. It finds a typeface covering Latin and Japanese once per
 * process, first by installed family name from a preference list, otherwise by loading Noto CJK
 * collection files straight from the font folders. Fonts naming the default sans-serif typeface
 * are routed to that face, both by this class and by a process-wide default look-and-feel that the
 * constructor installs when a face exists. Labels draw their text with a font shrunk to fit, and
 * knobs draw as an arc track, a value arc, a shaded body and a pointer.
 */
#include "ui/KnobLookAndFeel.h"

namespace
{
// Either both faces are null or both are set; bold may be the same object as regular.
struct JapaneseTypefaces
{
    juce::Typeface::Ptr regular, bold;
};

/** Noto Sans CJK comes as font collections, which JUCE 7's Linux font scan
    skips (it reads .ttf and .otf only); the first face of each collection is
    the Japanese one, so the files are loaded directly. */
juce::File findFontFile (const juce::String& fileName)
{
    // System folders are searched before the per-user ones, recursively, and the first match wins;
    // an empty File comes back when nothing matches.
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    for (const auto& folder : { juce::File ("/usr/share/fonts"), juce::File ("/usr/local/share/fonts"),
                                home.getChildFile (".local/share/fonts"), home.getChildFile (".fonts") })
    {
        if (! folder.isDirectory())
            continue;

        const auto found = folder.findChildFiles (juce::File::findFiles, true, fileName);
        if (! found.isEmpty())
            return found.getFirst();
    }

    return {};
}

juce::Typeface::Ptr loadFirstFace (const juce::File& file)
{
    juce::MemoryBlock data;
    // A missing, unreadable or empty file gives null, so the empty File from findFontFile needs no
    // separate check.
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

/** Found once per process: scanning and loading fonts is slow. */
const JapaneseTypefaces& japaneseTypefaces()
{
    // A function-local static: the lambda runs on the first call only, and C++ makes that
    // initialisation safe across threads.
    static const JapaneseTypefaces faces = []
    {
        JapaneseTypefaces result;
        const auto family = KavetaKnobLookAndFeel::pickJapaneseTypeface (juce::Font::findAllTypefaceNames());

        // An installed family takes precedence over the collection files, and both weights are
        // built from it by name.
        if (family.isNotEmpty())
        {
            result.regular = juce::Typeface::createSystemTypefaceFor (juce::Font (family, 12.0f, juce::Font::plain));
            result.bold = juce::Typeface::createSystemTypefaceFor (juce::Font (family, 12.0f, juce::Font::bold));
            return result;
        }

        result.regular = loadFirstFace (findFontFile ("NotoSansCJK-Regular.ttc"));
        // Bold is only looked for once regular loaded; a missing bold then shares the regular
        // face.
        if (result.regular != nullptr)
            result.bold = loadFirstFace (findFontFile ("NotoSansCJK-Bold.ttc"));

        if (result.bold == nullptr)
            result.bold = result.regular;

        return result;
    }();

    return faces;
}

/** JUCE resolves every unnamed font through the process's default
    look-and-feel, not through the one a component uses. This one makes the
    default resolve to the Japanese-capable face, so that our text, tooltips
    and menus included, gets it; it changes nothing else. */
class TypefaceDefaultLookAndFeel : public juce::LookAndFeel_V4,
                                   private juce::DeletedAtShutdown
{
public:
    // The default is reset only while it is still this object, so a look-and-feel set as default
    // later is left alone. Clearing the instance lets install run again.
    ~TypefaceDefaultLookAndFeel() override
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        instance = nullptr;
    }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        if (auto face = KavetaKnobLookAndFeel::japaneseTypefaceFor (font))
            return face;

        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    }

    // Does nothing while an instance lives. DeletedAtShutdown deletes the object when the process
    // shuts down.
    static void install()
    {
        if (instance != nullptr)
            return;

        // The desktop must outlive this object, which it does when it exists first.
        juce::Desktop::getInstance();
        instance = new TypefaceDefaultLookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel (instance);
        // Typefaces already cached under the previous default would otherwise keep being used.
        juce::Typeface::clearTypefaceCache();
    }

private:
    // The single installed object; null before install and after destruction.
    static inline TypefaceDefaultLookAndFeel* instance = nullptr;
};
} // namespace

// Matching ignores case, and the installed list's own spelling is returned. For example, an
// installed "noto sans cjk jp" is returned as written.
juce::String KavetaKnobLookAndFeel::pickJapaneseTypeface (const juce::StringArray& installedFamilies)
{
    // Gothic faces with a complete Latin set, Japanese forms first; the last
    // ones are those Windows ships.
    static const char* const preferred[] { "Noto Sans CJK JP", "Noto Sans JP", "Source Han Sans JP",
                                           "IPAexGothic", "IPAGothic", "TakaoGothic", "VL Gothic",
                                           "Yu Gothic UI", "Meiryo UI", "Meiryo" };

    for (auto* family : preferred)
        if (installedFamilies.contains (family, true))
            return installedFamilies[installedFamilies.indexOf (family, true)];

    return {};
}

juce::String KavetaKnobLookAndFeel::getChosenTypefaceName()
{
    const auto& faces = japaneseTypefaces();
    return faces.regular != nullptr ? faces.regular->getName() : juce::String();
}

juce::Typeface::Ptr KavetaKnobLookAndFeel::japaneseTypefaceFor (const juce::Font& font)
{
    // Only fonts naming the default sans-serif placeholder are rerouted; any explicitly named
    // typeface falls through to the base class.
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return nullptr;

    const auto& faces = japaneseTypefaces();
    // May be null when no face was found, which sends the caller to the base class.
    return font.isBold() ? faces.bold : faces.regular;
}

juce::Typeface::Ptr KavetaKnobLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (auto face = japaneseTypefaceFor (font))
        return face;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

// Built on the dark scheme; only the colours below are changed.
KavetaKnobLookAndFeel::KavetaKnobLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffffffff));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2a2e36));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3a3f49));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff23262d));

    // With no such face installed nothing changes and Latin text still draws.
    if (japaneseTypefaces().regular != nullptr)
        TypefaceDefaultLookAndFeel::install();
}

// Returns the font unchanged for empty text or a non-positive width.
juce::Font KavetaKnobLookAndFeel::shrinkToFit (juce::Font font, const juce::String& text, float width)
{
    if (text.isEmpty() || width <= 0.0f)
        return font;

    // The height drops in 0.5 steps and stops at the first fit or once it is 9 or less. From 14 it
    // tries 13.5, 13 and so on down to 9. From 9.2 it ends at 8.7, so the result can be up to 0.5
    // below 9.
    while (font.getHeight() > 9.0f)
    {
        if (font.getStringWidthFloat (text) <= width)
            break;

        // The clamp keeps the height positive.
        font.setHeight (juce::jlimit (0.1f, 10000.0f, font.getHeight() - 0.5f));
    }

    return font;
}

void KavetaKnobLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the text editor is open, the base class draws the label.
    if (label.isBeingEdited())
    {
        juce::LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    // Disabled labels draw text and outline at half their alpha.
    const float factor = label.isEnabled() ? 1.0f : 0.5f;
    const auto border = label.getBorderSize();
    // The text area is the label's bounds minus its border.
    const juce::Rectangle<int> area (border.getLeft(), border.getTop(),
                                     label.getWidth() - border.getLeftAndRight(),
                                     label.getHeight() - border.getTopAndBottom());

    const auto text = label.getText();
    const auto font = shrinkToFit (getLabelFont (label), text, (float) area.getWidth());

    const auto scaledAlpha = [factor] (juce::Colour c)
    {
        return c.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (c.getAlpha() * factor)));
    };

    g.setColour (scaledAlpha (label.findColour (juce::Label::textColourId)));
    g.setFont (font);
    // Drawn on one line with no ellipsis; text still too wide after shrinking is simply cut off.
    g.drawText (text, area, label.getJustificationType(), false);

    g.setColour (scaledAlpha (label.findColour (juce::Label::outlineColourId)));
    g.drawRect (label.getLocalBounds(), 1);
}

void KavetaKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Inset 3 pixels on each side, with the radius half the smaller side. A 60×50 knob gives w =
    // 54, h = 44 and radius 22.
    const float w = (float) std::max (width - 6, 0);
    const float h = (float) std::max (height - 6, 0);
    const float radius = std::min (w, h) / 2.0f;
    const float cx = (float) x + 3.0f + w / 2.0f;
    const float cy = (float) y + 3.0f + h / 2.0f;
    // sliderPos from 0 to 1 maps linearly onto the rotary range.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    // The arc radius is 2 pixels in, so the 3-pixel stroke stays inside the inset square.
    track.addCentredArc (cx, cy, radius - 2.0f, radius - 2.0f, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xff31363f));
    g.strokePath (track, stroke);

    // A zero-length arc with round caps would still leave a dot at the start.
    if (angle != rotaryStartAngle)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, radius - 2.0f, radius - 2.0f, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (value, stroke);
    }

    // The body sits 6 pixels inside the radius, lit from above by the vertical gradient.
    const float r = radius - 6.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c424c), cx, cy - r,
                                             juce::Colour (0xff23272e), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // The rim is inset half a pixel so its 1-pixel line sits on the body's edge.
    const float rimSize = std::max (2.0f * r - 1.0f, 0.0f);
    g.setColour (juce::Colour (0x30ffffff));
    g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, rimSize, rimSize, 1.0f);

    juce::Path pointer;
    // The bar is built pointing straight up from the centre, starting 3 pixels inside the body's
    // edge, 0.55 r long. It is then rotated by the angle about the origin and moved to the centre.
    // With r = 16 it runs from y = −13 to y = −4.2.
    pointer.addRoundedRectangle (-1.2f, 3.0f - r, 2.4f, 0.55f * r, 1.2f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (juce::Colour (0xffffffff));
    g.fillPath (pointer);
}
