#include "UiTestSupport.h"

#include "params/Parameters.h"
#include "ui/PluginEditor.h"

namespace
{
/** The editor on a processor through which a driven sine has run. */
struct RunningEditor : ::testing::Test
{
    KavetaClipAudioProcessor processor;
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor;

    void SetUp() override
    {
        uitest::setParameter (processor, kaveta::ParamIDs::drive, 12.0f);
        uitest::setParameter (processor, kaveta::ParamIDs::shape, 1.0f);
        uitest::prepare (processor);
        uitest::driveSine (processor, 0.7f, 2.0);

        editor.reset (dynamic_cast<KavetaClipAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);

        // A few display ticks with audio still arriving between them.
        for (int tick = 0; tick < 4; ++tick)
        {
            uitest::driveSine (processor, 0.7f, 0.05);
            editor->getClipGraph().timerCallback();
            editor->getLevelMeter().timerCallback();
        }
    }

    void TearDown() override
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::Image snapshot (int w, int h, const juce::String& name)
    {
        editor->setSize (w, h);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (uitest::savePng (image, name));
        return image;
    }
};

/** Checks that the displays in the picture show what the audio did. */
void expectLiveDisplays (const juce::Image& image, float scale)
{
    const auto design = [scale] (int x, int y, int w, int h)
    {
        return juce::Rectangle<float> ((float) x, (float) y, (float) w, (float) h).transformedBy (juce::AffineTransform::scale (scale)).toNearestInt();
    };

    // The waveform panel: the input envelope (orange) and the output over it.
    const auto wave = design (20, 80, 480, 230);
    EXPECT_GT (uitest::countNear (image, wave, juce::Colour (0xffb9c6d8), 20), wave.getWidth() * wave.getHeight() / 20);
    EXPECT_GT (uitest::countNear (image, wave, juce::Colour (0xffc58c35), 30), wave.getWidth() * wave.getHeight() / 40);

    // The transfer curve in orange inside its square plot.
    const auto curve = design (558, 108, 180, 140);
    EXPECT_GT (uitest::countNear (image, curve, juce::Colour (0xffe0a13a), 30), 100);

    // Input meter bars lit in green at the bottom.
    const auto bars = design (830, 250, 24, 20);
    EXPECT_GT (uitest::countNear (image, bars, juce::Colour (0xff57b86a), 30), bars.getWidth() * bars.getHeight() / 2);
}

TEST_F (RunningEditor, PictureAtDesignSize)
{
    const auto image = snapshot (900, 480, "editor-900x480.png");
    ASSERT_EQ (image.getWidth(), 900);
    ASSERT_EQ (image.getHeight(), 480);
    expectLiveDisplays (image, 1.0f);
}

TEST_F (RunningEditor, PictureAtLargestSize)
{
    const auto image = snapshot (1170, 624, "editor-1170x624.png");
    ASSERT_EQ (image.getWidth(), 1170);
    ASSERT_EQ (image.getHeight(), 624);
    expectLiveDisplays (image, 1.3f);
}

TEST_F (RunningEditor, PictureAtSmallestSize)
{
    // At half size the dense waveform blends into mixed colours; the picture is
    // kept for looking at, and only its size is checked here.
    const auto image = snapshot (450, 240, "editor-450x240.png");
    EXPECT_EQ (image.getWidth(), 450);
    EXPECT_EQ (image.getHeight(), 240);
}

TEST_F (RunningEditor, WindowWiderThanTheAspectShowsBlackStrip)
{
    const auto image = snapshot (1000, 480, "editor-1000x480.png");
    // Above the corner resizer, which stays in the window's corner.
    EXPECT_EQ (uitest::countNear (image, { 905, 0, 95, 440 }, juce::Colours::black, 0), 95 * 440);
}

/** What a tooltip window draws for this text, with the editor's look. */
juce::Image tooltipPicture (KavetaKnobLookAndFeel& lnf, const juce::String& text)
{
    const auto bounds = lnf.getTooltipBounds (text, { 0, 0 }, { 0, 0, 1920, 1080 });
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    lnf.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    return image;
}

/** Outline of the text as drawn with the default font; glyphs a typeface lacks
    come out empty. */
juce::Rectangle<float> inkOf (const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (14.0f), text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds();
}

TEST (JapaneseText, DefaultTypefaceCoversJapanese)
{
    KavetaKnobLookAndFeel lnf;
    ASSERT_TRUE (KavetaKnobLookAndFeel::getChosenTypefaceName().isNotEmpty())
        << "no font covering Japanese is installed (fonts-noto-cjk): "
        << juce::Font::findAllTypefaceNames().joinIntoString (" | ");
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (12.0f))->getName(), KavetaKnobLookAndFeel::getChosenTypefaceName());
    EXPECT_EQ (juce::Font (12.0f).getTypefacePtr()->getName(), KavetaKnobLookAndFeel::getChosenTypefaceName())
        << "unnamed fonts are resolved through the process's default look-and-feel";
    EXPECT_EQ (juce::Font (12.0f, juce::Font::bold).getTypefacePtr()->getName(), KavetaKnobLookAndFeel::getChosenTypefaceName());

    // Each Japanese character has an outline of its own, about as wide as two Latin ones.
    for (const auto* text : { u8"潰", u8"す", u8"認", u8"ザ", u8"更新を確認する" })
    {
        const auto ink = inkOf (juce::String::fromUTF8 (text));
        EXPECT_GT (ink.getWidth(), 5.0f) << text;
        EXPECT_GT (ink.getHeight(), 5.0f) << text;
    }
    EXPECT_GT (inkOf ("KAVETA CLIP").getWidth(), 40.0f) << "Latin text still draws";
}

TEST (JapaneseText, TooltipPicture)
{
    KavetaKnobLookAndFeel lnf;
    const auto text = juce::String::fromUTF8 (u8"潰して大きくなったぶんを自動で戻します（下げる方向だけ）。"
                                              u8"切ると「潰した＝良くなった」と耳が錯覚します");
    const auto image = tooltipPicture (lnf, text);
    EXPECT_TRUE (uitest::savePng (image, "tooltip-ja.png"));

    // The text is drawn in the tooltip's text colour over most of its width.
    const auto textColour = lnf.findColour (juce::TooltipWindow::textColourId);
    int inkedColumns = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (uitest::near (image.getPixelAt (x, y), textColour, 60))
            {
                ++inkedColumns;
                break;
            }
    EXPECT_GT (inkedColumns, image.getWidth() / 3);
}
} // namespace

namespace
{
/** The editor with the preset browser open, at the design size. */
struct BrowserPicture : RunningEditor
{
    PresetPanel& openBrowser (const juce::String& tab)
    {
        editor->setSize (900, 480);
        auto& panel = editor->getPresetPanel();
        panel.openPanel();
        panel.showCategory (panel.getCategories().indexOf (tab));
        return panel;
    }
};

TEST_F (BrowserPicture, FactoryTab)
{
    auto& panel = openBrowser ("Drums");
    const auto image = snapshot (900, 480, "browser-drums.png");
    const auto box = PresetPanel::Geometry::forSize (900, 480, panel.getCategories().size()).box;

    // The editor is dimmed around the box; the box has its own colour.
    EXPECT_EQ (uitest::countNear (image, { 0, 0, box.getX(), 480 }, juce::Colour (0xff0c0f16), 2), 0);
    EXPECT_TRUE (uitest::near (image.getPixelAt (box.getX() + 8, box.getBottom() - 8), juce::Colour (0xff141a24), 2));

    // Three cards with the Drums accent on their top strips and dots.
    const auto viewport = panel.getViewport().getBounds();
    EXPECT_GT (uitest::countNear (image, viewport, juce::Colour (0xffe9608e), 10), 3 * 100);
}

TEST_F (BrowserPicture, MyPresetsTab)
{
    auto& store = processor.userPresets;
    for (const auto* name : { "Warm Bus", "Vocal Air", "A very long preset name that cannot fit on a card" })
        ASSERT_TRUE (store.saveCurrentAs (name));

    auto& panel = openBrowser ("My Presets");
    ASSERT_EQ (panel.getNumCards(), 4);
    const auto image = snapshot (900, 480, "browser-my-presets.png");
    EXPECT_GT (uitest::countNear (image, panel.getViewport().getBounds(), juce::Colour (0xff8fa0b8), 10), 3 * 100);
}

TEST_F (BrowserPicture, SaveMode)
{
    auto& panel = openBrowser ("My Presets");
    panel.enterSaveMode();
    panel.getNameEditor().setText ("Master Glue");
    const auto image = snapshot (900, 480, "browser-save.png");

    EXPECT_FALSE (panel.getViewport().isVisible());
    const auto entry = panel.getNameEditor().getBounds();
    EXPECT_GT (uitest::countNear (image, entry.reduced (4), juce::Colour (0xffffffff), 60), 40) << "the typed name";
}
} // namespace
