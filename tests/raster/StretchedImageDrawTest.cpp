// The stretched-image draw writes the software renderer's pixels itself: for
// each case it must give exactly what Graphics::drawImage gives.
#include "../ui/UiTestSupport.h"

#include "raster/StretchedImageDraw.h"

namespace
{
/** An image of clear, opaque and translucent premultiplied pixels. */
juce::Image sourceImage (int w, int h)
{
    // The image is created cleared, so a pixel that the loop skips stays fully transparent.
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    // A fixed seed gives every run the same pixels, so a failure repeats exactly.
    juce::Random random (7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Kind 0 leaves the pixel clear and kind 1 makes it opaque; kinds 2 and 3 give it a
            // random alpha. About a quarter of the pixels are clear, a quarter opaque and half
            // translucent.
            const int kind = random.nextInt (4);
            if (kind == 0)
                continue;
            const auto alpha = (juce::uint8) (kind == 1 ? 255 : random.nextInt (256));
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                  (juce::uint8) random.nextInt (256), alpha));
        }
    return image;
}

struct StretchCase
{
    const char* name;
    juce::Image::PixelFormat format;
    float scale;
    juce::Rectangle<float> target;
    int clip; // 0 none, 1 rectangles, 2 an ellipse (soft edges)
    // Whether kaveta::drawImageStretched is expected to take the case itself (true) or return
    // false and leave it to Graphics::drawImage.
    bool drawnDirectly;
};

class StretchedImage : public ::testing::TestWithParam<StretchCase> {};

TEST_P (StretchedImage, SamePixelsAsTheRenderer)
{
    // For editorScaleArgb the source is ceil (204 × 1.3) = ceil (265.2) = 266 by ceil (151 × 1.3)
    // = ceil (196.3) = 197 pixels.
    const auto& c = GetParam();
    // Sized as the envelope raster is: whole screen pixels over the target.
    const auto source = sourceImage ((int) std::ceil (c.target.getWidth() * c.scale), (int) std::ceil (c.target.getHeight() * c.scale));

    // Both passes build the same graphics state on a fresh backdrop, so the pixels can differ only
    // in who wrote them; with ours false the image always goes through Graphics::drawImage.
    const auto draw = [&] (bool ours)
    {
        auto dest = uitest::backdrop (c.format);
        juce::Graphics g (dest);
        g.addTransform (juce::AffineTransform::scale (c.scale));
        // The origin is set after the scale, so it moves the drawing by 3.9 and 6.5 screen pixels
        // at scale 1.3, off the pixel grid.
        g.setOrigin ({ 3, 5 });
        if (c.clip == 1)
        {
            g.reduceClipRegion (10, 10, 150, 120);
            // The hole makes the clip a set of several rectangles rather than one.
            g.excludeClipRegion ({ 40, 40, 20, 20 });
        }
        if (c.clip == 2)
        {
            juce::Path ellipse;
            // The ellipse lies inside the target, so its anti-aliased edge crosses the image and
            // gives a soft-edged mask.
            ellipse.addEllipse (c.target.reduced (7.3f));
            g.reduceClipRegion (ellipse);
        }

        g.setOpacity (1.0f);
        // Opacity and resampling quality are pinned so that both passes sample the same way.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        bool direct = false;
        if (ours)
            direct = kaveta::drawImageStretched (g, source, c.target);
        // When drawImageStretched declines, the renderer draws instead. The images then still
        // match, and only the returned flag shows the decline.
        if (! direct)
            g.drawImage (source, c.target, juce::RectanglePlacement::stretchToFit);
        return std::make_pair (dest, direct);
    };

    // The renderer's own result is the reference.
    const auto [expected, unused] = draw (false);
    const auto [actual, direct] = draw (true);
    EXPECT_EQ (direct, c.drawnDirectly);

    // Any differing pixel fails the case: the match must be exact.
    EXPECT_EQ (uitest::differingPixels (expected, actual), 0);
}

// The last case draws at scale 1.0, a plain copy, which drawImageStretched is expected to decline.
INSTANTIATE_TEST_SUITE_P (Cases, StretchedImage,
    ::testing::Values (StretchCase { "editorScaleArgb", juce::Image::ARGB, 1.3f, { 2.0f, 19.0f, 204.0f, 151.0f }, 0, true },
                       StretchCase { "editorScaleRgb", juce::Image::RGB, 1.3f, { 2.0f, 19.0f, 204.0f, 151.0f }, 0, true },
                       StretchCase { "fractionalTarget", juce::Image::ARGB, 1.17f, { 2.6f, 19.3f, 180.7f, 131.2f }, 0, true },
                       StretchCase { "shrunk", juce::Image::ARGB, 0.55f, { 12.0f, 9.0f, 301.0f, 203.0f }, 0, true },
                       StretchCase { "clipRectangles", juce::Image::ARGB, 1.3f, { 2.0f, 19.0f, 204.0f, 151.0f }, 1, true },
                       StretchCase { "clipSoftEdges", juce::Image::ARGB, 1.3f, { 2.0f, 19.0f, 204.0f, 151.0f }, 2, true },
                       StretchCase { "plainCopyLeftToTheRenderer", juce::Image::ARGB, 1.0f, { 2.0f, 19.0f, 205.0f, 151.0f }, 0, false }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
