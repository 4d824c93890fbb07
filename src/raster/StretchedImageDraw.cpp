#include "raster/StretchedImageDraw.h"

#include "raster/PixelBlend.h"
#include "raster/SoftwareCanvas.h"

#include <array>
#include <type_traits>
#include <vector>

namespace
{
/** Source positions, in 1/256 pixel, along a run of destination pixels: the
    ends through the inverse transform, the pixels between spread evenly in
    integer steps, with the same arithmetic as the span interpolator inside
    JUCE's TransformedImageFill (offsets 0, as at low resampling quality). */
class SpanInterpolator
{
public:
    explicit SpanInterpolator (const juce::AffineTransform& transform) : inverse (transform.inverted()) {}

    void setStartOfLine (float x, float y, int numPixels) noexcept
    {
        float x1 = x, y1 = y, x2 = x + (float) numPixels, y2 = y;
        inverse.transformPoints (x1, y1, x2, y2);
        xSteps.set ((int) (x1 * 256.0f), (int) (x2 * 256.0f), numPixels);
        ySteps.set ((int) (y1 * 256.0f), (int) (y2 * 256.0f), numPixels);
    }

    void next (int& x, int& y) noexcept
    {
        x = xSteps.n;
        xSteps.stepToNext();
        y = ySteps.n;
        ySteps.stepToNext();
    }

private:
    struct Steps
    {
        void set (int n1, int n2, int steps) noexcept
        {
            numSteps = steps;
            step = (n2 - n1) / numSteps;
            remainder = modulo = (n2 - n1) % numSteps;
            n = n1;
            if (modulo <= 0)
            {
                modulo += numSteps;
                remainder += numSteps;
                --step;
            }
            modulo -= numSteps;
        }

        void stepToNext() noexcept
        {
            modulo += remainder;
            n += step;
            if (modulo > 0)
            {
                modulo -= numSteps;
                ++n;
            }
        }

        int n = 0, numSteps = 1, step = 0, modulo = 0, remainder = 0;
    };

    const juce::AffineTransform inverse;
    Steps xSteps, ySteps;
};

/** Draws a source image through an axis-aligned transform into the
    destination's pixels as JUCE's software renderer does at low resampling
    quality and full opacity (RenderingHelpers::EdgeTableFillers::
    TransformedImageFill), pixel for pixel. It saves the renderer's work on
    clear source pixels and on mapping the same run of columns row after row,
    and blends whole runs into ARGB four pixels at a time. */
template <class DestPixel>
class StretchedImageFill
{
public:
    StretchedImageFill (const juce::Image::BitmapData& destData, const juce::Image::BitmapData& srcData, const juce::AffineTransform& transform)
        : dest (destData), src (srcData), interpolator (transform)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        currentY = y;
        line = dest.getLinePointer (y);
    }

    // The renderer's alpha for each kind of call (its extra alpha is 256).
    void handleEdgeTablePixel (int x, int level) noexcept { blendRun (x, 1, level); }
    void handleEdgeTablePixelFull (int x) noexcept { blendRun (x, 1, full); }
    void handleEdgeTableLine (int x, int width, int level) noexcept { blendRun (x, width, level < 0xfe ? level : full); }
    void handleEdgeTableLineFull (int x, int width) noexcept { blendRun (x, width, full); }

private:
    static constexpr int full = 256;

    void blendRun (int x, int width, int level) noexcept
    {
        // Source positions in 1/256 pixel; the nearest pixel, clamped to the image.
        interpolator.setStartOfLine ((float) x, (float) currentY, width);
        int hiResX = 0, hiResY = 0;
        interpolator.next (hiResX, hiResY);
        const int row = juce::jlimit (0, src.height - 1, hiResY >> 8);

        // Without rotation a run's columns do not depend on its row: the long
        // run across the target is mapped once (single edge pixels need no map).
        const int* column = &singleColumn;
        singleColumn = juce::jlimit (0, src.width - 1, hiResX >> 8);
        if (width > 1)
        {
            if (x != runX || width != runWidth)
            {
                runX = x;
                runWidth = width;
                columns.resize ((size_t) width);
                columns[0] = singleColumn;
                for (size_t i = 1; i < (size_t) width; ++i)
                {
                    interpolator.next (hiResX, hiResY);
                    columns[i] = juce::jlimit (0, src.width - 1, hiResX >> 8);
                }
            }
            column = columns.data();
        }

        const auto* source = reinterpret_cast<const juce::PixelARGB*> (src.getLinePointer (row));
        auto* target = line + x * dest.pixelStride;
        const int stride = dest.pixelStride;

        if constexpr (std::is_same_v<DestPixel, juce::PixelARGB>)
        {
            if (level == full && stride == (int) sizeof (juce::PixelARGB))
            {
                kaveta::pixelblend::blendPicked (reinterpret_cast<juce::PixelARGB*> (target), source, column, width);
                return;
            }
        }

        auto& memo = level == full ? fullMemo : partMemo;
        if (level != full && level != memoLevel)
        {
            partMemo.fill ({});
            memoLevel = level;
        }

        for (int i = 0; i < width; ++i, target += stride)
        {
            // The images drawn hold a few colours (clear among them) over a
            // plain background: blends already worked out are looked up. An
            // unused entry (all zero) holds a true one: clear over black.
            const auto p = source[column[i]];
            const auto argb = p.getNativeARGB();
            auto* d = reinterpret_cast<DestPixel*> (target);
            const auto before = key (*d);
            auto& entry = memo[(size_t) ((argb ^ (before * 0x9e3779b1u)) >> 26)];
            if (entry.source == argb && entry.before == before)
            {
                *d = entry.after;
                continue;
            }

            if (level == full)
                d->blend (p);
            else
                d->blend (p, (juce::uint32) level);
            entry = { argb, before, *d };
        }
    }

    static juce::uint32 key (const juce::PixelARGB& p) noexcept { return p.getNativeARGB(); }
    static juce::uint32 key (const juce::PixelRGB& p) noexcept
    {
        return ((juce::uint32) p.getRed() << 16) | ((juce::uint32) p.getGreen() << 8) | p.getBlue();
    }

    struct Blend
    {
        juce::uint32 source = 0, before = 0;
        DestPixel after {};
    };

    std::array<Blend, 64> fullMemo {}, partMemo {};
    int memoLevel = -1;
    int singleColumn = 0;
    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    SpanInterpolator interpolator;
    std::vector<int> columns;
    int runX = -1, runWidth = -1;
    int currentY = 0;
    juce::uint8* line = nullptr;
};
} // namespace


namespace kaveta
{
bool drawImageStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> target)
{
    using Region = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::EdgeTableRegion;

    auto* state = kaveta::softwareState (g);
    if (state == nullptr || state->clip == nullptr || ! image.isValid() || state->fillType.colour.getAlpha() != 255
        || state->interpolationQuality != juce::Graphics::lowResamplingQuality || image.getFormat() != juce::Image::ARGB)
        return false;

    // What g.drawImage (image, target, stretchToFit) hands the renderer.
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                         .getTransformToFit (image.getBounds().toFloat(), target);
    const auto t = state->transform.getTransformWith (fit);

    // A plain copy (the renderer's own fast path) and rotations are left to it.
    const bool copy = std::abs (t.mat01) < 0.002f && std::abs (t.mat10) < 0.002f
                      && std::abs (t.mat00 - 1.0f) < 0.002f && std::abs (t.mat11 - 1.0f) < 0.002f;
    if (copy || t.mat01 != 0.0f || t.mat10 != 0.0f || t.isSingularity())
        return false;

    juce::Path outline;
    outline.addRectangle (image.getBounds());
    auto region = state->clip->clone()->clipToPath (outline, t);
    if (region == nullptr)
        return true; // all of it outside the clip

    auto* edges = dynamic_cast<Region*> (region.get());
    if (edges == nullptr)
        return false;

    const juce::Image::BitmapData destData (state->image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData srcData (image, juce::Image::BitmapData::readOnly);
    if (destData.pixelFormat == juce::Image::ARGB)
    {
        StretchedImageFill<juce::PixelARGB> fill (destData, srcData, t);
        edges->edgeTable.iterate (fill);
        return true;
    }
    if (destData.pixelFormat == juce::Image::RGB)
    {
        StretchedImageFill<juce::PixelRGB> fill (destData, srcData, t);
        edges->edgeTable.iterate (fill);
        return true;
    }
    return false;
}
} // namespace kaveta
