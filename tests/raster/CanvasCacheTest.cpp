// The editor's canvas keeps its static picture in an image and draws only the
// live layers over it: every picture it gives must be the one the canvas draws
// without the image, after changes to the controls, the audio or the size.
#include "../ui/UiTestSupport.h"

#include "params/Parameters.h"
#include "raster/CanvasLayerCache.h"
#include "ui/PluginEditor.h"

namespace
{
struct CachedCanvas : ::testing::Test
{
    KavetaClipAudioProcessor processor;
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor;

    void SetUp() override
    {
        uitest::setParameter (processor, kaveta::ParamIDs::drive, 12.0f);
        uitest::prepare (processor);
        uitest::driveSine (processor, 0.7f, 1.0);
        editor.reset (dynamic_cast<KavetaClipAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        tick();
    }

    void TearDown() override
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void tick()
    {
        editor->getClipGraph().timerCallback();
        editor->getLevelMeter().timerCallback();
    }

    CanvasLayerCache* cache() { return dynamic_cast<CanvasLayerCache*> (editor->getCanvas().getCachedComponentImage()); }

    /** The editor as the screen gets it, with the canvas's image or without. */
    juce::Image picture (bool withCache, juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        auto& canvas = editor->getCanvas();
        std::unique_ptr<juce::CachedComponentImage> kept;
        if (! withCache)
            canvas.setCachedComponentImage (nullptr);

        juce::Image image (format, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }

        if (! withCache)
            canvas.setCachedComponentImage (new CanvasLayerCache (canvas));
        return image;
    }

    /** Pixels that differ between the picture through the image and the one without. */
    int differingPixels (juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        return uitest::differingPixels (picture (true, format), picture (false, format));
    }
};

TEST_F (CachedCanvas, SamePictureAsWithoutTheImage)
{
    // Each change below is followed by a picture through the image the
    // previous picture left, against a fresh picture without it.
    const std::pair<const char*, std::function<void()>> changes[] {
        { "opened at the largest size", [this] { editor->setSize (1170, 624); } },
        { "drawn again unchanged", [] {} },
        { "audio moved the displays", [this] { uitest::driveSine (processor, 0.5f, 0.2, 1000.0f); tick(); } },
        { "a knob turned (control and flash)", [this] { uitest::setParameter (processor, kaveta::ParamIDs::ceiling, -4.0f); tick(); } },
        { "a switch toggled", [this] { uitest::setParameter (processor, kaveta::ParamIDs::autoGain, 0.0f); tick(); } },
        { "resized to the design size", [this] { editor->setSize (900, 480); } },
        { "silence", [this] { uitest::driveSine (processor, 0.0f, 1.0); for (int i = 0; i < 70; ++i) tick(); } },
    };

    for (const auto& [name, change] : changes)
    {
        change();
        EXPECT_EQ (differingPixels(), 0) << name;
    }
    EXPECT_EQ (differingPixels (juce::Image::RGB), 0) << "into an opaque image";
}

TEST_F (CachedCanvas, LiveChangesKeepTheStaticImage)
{
    editor->setSize (1170, 624);
    picture (true);
    const int drawn = cache()->getStaticDraws();

    // The waveform, the curve's figures and the meter move: their live layers only.
    uitest::driveSine (processor, 0.3f, 0.3, 220.0f);
    tick();
    picture (true);
    EXPECT_EQ (cache()->getStaticDraws(), drawn);

    // A control that moves is part of the static picture.
    uitest::setParameter (processor, kaveta::ParamIDs::mix, 40.0f);
    picture (true);
    EXPECT_EQ (cache()->getStaticDraws(), drawn + 1);
}
} // namespace
