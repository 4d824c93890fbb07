// The outline fill writes the software renderer's pixels itself: for each case
// it must give exactly what Graphics::fillPath gives.
#include "../ui/UiTestSupport.h"

#include "raster/OutlineFill.h"
#include "ui/ClipGraph.h"

namespace
{
enum class Shape { raggedEnvelope, smoothEnvelope, thinEnvelope, star, curves, beyondTheImage, meterBar };
enum class Fill { colour, meterGradient, translucentGradient, diagonalGradient, radialGradient };
// Clip::whole leaves the clip as the backdrop gives it; the other three narrow it before filling,
// and in the cases below only the hole and the ellipse are expected to make OutlineFill decline.
enum class Clip { whole, rectangle, rectangleWithHole, ellipse };

/** A waveform envelope as the graph outlines it. Ragged: each column a
    random span, as a low tone gives. */
juce::Path envelope (juce::Rectangle<float> plot, int columns, Shape shape)
{
    // A fixed seed gives the same ragged spans on every run, so a failing case can be reproduced.
    juce::Random random (11);
    std::vector<DisplayRecord> records ((size_t) columns);
    for (int j = 0; j < columns; ++j)
    {
        float a = 0.0f, b = 0.0f;
        if (shape == Shape::raggedEnvelope || shape == Shape::beyondTheImage)
        {
            // nextFloat lies in [0, 1), so each end falls in [-1.1, 1.1) and sometimes lies past
            // full scale, where the graph's outline has to limit it.
            a = random.nextFloat() * 2.2f - 1.1f; // beyond full scale at times: limited
            b = random.nextFloat() * 2.2f - 1.1f;
        }
        else if (shape == Shape::smoothEnvelope)
        {
            a = 0.8f * std::sin ((float) j * 0.03f);
            b = a - 0.3f * std::abs (std::cos ((float) j * 0.011f));
        }
        else if (shape == Shape::thinEnvelope)
        {
            a = 0.3f * std::sin ((float) j * 0.05f);
            // The span is 0.004 high; with the 190-pixel plot this is well under one pixel, so the
            // fill must handle coverage that never reaches a whole pixel.
            b = a - 0.004f; // less than a pixel high
        }
        // Storing the larger end as inMax keeps inMax >= inMin in every record, whichever of a and
        // b came out higher.
        records[(size_t) j].inMax = std::max (a, b);
        records[(size_t) j].inMin = std::min (a, b);
    }

    // The member pointers choose which fields of each record trace the top and the bottom edges of
    // the outline.
    return ClipGraph::envelopeOutline (plot, records.data(), columns, &DisplayRecord::inMax, &DisplayRecord::inMin);
}

juce::Path shapeFor (Shape shape, bool nonZero)
{
    juce::Path path;
    if (shape == Shape::star)
        path.addStar ({ 150.0f, 110.0f }, 9, 20.3f, 95.7f, 0.4f);
    else if (shape == Shape::curves)
    {
        path.addEllipse (20.3f, 14.8f, 190.1f, 120.6f);
        path.addRoundedRectangle (90.5f, 60.2f, 170.0f, 130.0f, 25.0f);
    }
    else if (shape == Shape::meterBar)
        path.addRoundedRectangle (juce::Rectangle<float> (40.3f, 61.7f, 11.0f, 150.97f), 2.0f); // bottom row 97 % covered
    else if (shape == Shape::beyondTheImage)
        path = envelope ({ -40.0f, -30.0f, 420.0f, 300.0f }, 450, shape);
    else
        path = envelope ({ 8.0f, 12.0f, 290.0f, 190.0f }, 600, shape);

    // The winding rule is set last because assigning the result of envelope() replaces the whole
    // path, which would discard a rule set earlier.
    path.setUsingNonZeroWinding (nonZero);
    return path;
}

struct OutlineCase
{
    const char* name;
    Shape shape;
    bool nonZero;
    juce::Image::PixelFormat format;
    juce::AffineTransform transform;
    Clip clip;
    juce::Colour colour;
    bool drawnDirectly;
    Fill fill = Fill::colour;
};

/** The meter's bar colours: green at the bottom, amber, red at the top. */
void setFill (juce::Graphics& g, const OutlineCase& c)
{
    // A plain colour returns before any gradient is built; the meter and translucent fills share
    // the vertical gradient that runs up the meter bar from y 212.3 to y 61.7.
    juce::ColourGradient gradient;
    if (c.fill == Fill::colour)
    {
        g.setColour (c.colour);
        return;
    }
    if (c.fill == Fill::radialGradient)
        gradient = juce::ColourGradient (juce::Colours::green, 150.0f, 110.0f, juce::Colours::red, 250.0f, 110.0f, true);
    else if (c.fill == Fill::diagonalGradient)
        gradient = juce::ColourGradient (juce::Colours::green, 10.0f, 200.0f, juce::Colours::red, 250.0f, 20.0f, false);
    else
        gradient = juce::ColourGradient (juce::Colours::green, 40.3f, 212.3f, juce::Colours::red, 40.3f, 61.7f, false);
    // These stops apply to every gradient kind. On the meter gradient, which is 150.6 long, the
    // colour stays green up to y ≈ 129.5 (0.55 of the way), is amber at y ≈ 94.8 (0.78), and
    // reaches red at the top.
    gradient.addColour (0.55, juce::Colours::green);
    gradient.addColour (0.78, c.fill == Fill::translucentGradient ? juce::Colour (0x80ffbf00) : juce::Colour (0xffffbf00));
    g.setGradientFill (gradient);
}

// Lets googletest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo (const OutlineCase& c, std::ostream* os) { *os << c.name; }

class OutlineFillCases : public ::testing::TestWithParam<OutlineCase> {};

TEST_P (OutlineFillCases, SamePixelsAsTheRenderer)
{
    const auto& c = GetParam();
    const auto path = shapeFor (c.shape, c.nonZero);
    kaveta::OutlineFill outlineFill;

    // Both pictures are built identically: a fresh backdrop, the same transform, origin and clip,
    // and the same fill. Only the final call differs, so any pixel difference comes from
    // OutlineFill. The renderer's run leaves direct false.
    const auto draw = [&] (bool ours)
    {
        auto dest = uitest::backdrop (c.format);
        juce::Graphics g (dest);
        g.addTransform (c.transform);
        g.setOrigin ({ 3, 5 });
        if (c.clip == Clip::rectangle)
            g.reduceClipRegion (10, 7, 250, 180);
        if (c.clip == Clip::rectangleWithHole)
        {
            g.reduceClipRegion (10, 7, 250, 180);
            g.excludeClipRegion ({ 40, 40, 20, 20 });
        }
        if (c.clip == Clip::ellipse)
        {
            juce::Path ellipse;
            ellipse.addEllipse (30.0f, 20.0f, 230.0f, 160.0f);
            g.reduceClipRegion (ellipse);
        }

        setFill (g, c);
        bool direct = false;
        if (ours)
            direct = outlineFill.fill (g, path);
        else
            g.fillPath (path);
        return std::make_pair (dest, direct);
    };

    // The renderer's picture comes first; its flag carries no information and is not used.
    const auto [expected, unused] = draw (false);
    const auto [actual, direct] = draw (true);
    // Even when the fill reports false, the pixel check below still has to pass, so a declined
    // case must still end up with the renderer's pixels.
    EXPECT_EQ (direct, c.drawnDirectly);

    EXPECT_EQ (uitest::differingPixels (expected, actual), 0);
    // Without this check, a path that fell wholly outside the clip or the image would leave both
    // pictures equal to the backdrop, and the first comparison would pass without testing
    // anything.
    EXPECT_GT (uitest::differingPixels (expected, uitest::backdrop (c.format)), 300); // something worth comparing was drawn
}

// A scale of 1.3 plus a 0.4-pixel shift puts most edges at fractional pixel positions, as the
// editor's scaled drawing does.
const auto editorScale = juce::AffineTransform::scale (1.3f).translated (0.4f, 0.0f);
// An alpha of 0xbf makes the orange blend with the backdrop, while opaque has full alpha and
// overwrites it.
const juce::Colour orange = juce::Colours::orange.withAlpha ((juce::uint8) 0xbf);
const juce::Colour opaque (0xffb0c4de);

// Four cases expect the fill to decline: a radial gradient, a gradient into an RGB image, a clip
// with a hole, and an elliptical clip. A plain colour into RGB (raggedEnvelopeRgb) is still
// expected to be drawn directly.
INSTANTIATE_TEST_SUITE_P (Cases, OutlineFillCases,
    ::testing::Values (
        OutlineCase { "raggedEnvelope", Shape::raggedEnvelope, true, juce::Image::ARGB, editorScale, Clip::whole, orange, true },
        OutlineCase { "raggedEnvelopeOpaque", Shape::raggedEnvelope, true, juce::Image::ARGB, editorScale, Clip::rectangle, opaque, true },
        OutlineCase { "raggedEnvelopeRgb", Shape::raggedEnvelope, true, juce::Image::RGB, editorScale, Clip::whole, orange, true },
        OutlineCase { "smoothEnvelope", Shape::smoothEnvelope, true, juce::Image::ARGB, juce::AffineTransform::scale (1.17f), Clip::rectangle, orange, true },
        OutlineCase { "thinEnvelope", Shape::thinEnvelope, true, juce::Image::ARGB, editorScale, Clip::whole, opaque, true },
        OutlineCase { "beyondTheImage", Shape::beyondTheImage, true, juce::Image::ARGB, editorScale, Clip::rectangle, orange, true },
        OutlineCase { "starNonZero", Shape::star, true, juce::Image::ARGB, editorScale, Clip::whole, orange, true },
        OutlineCase { "starEvenOdd", Shape::star, false, juce::Image::ARGB, editorScale, Clip::whole, orange, true },
        OutlineCase { "curvesRotated", Shape::curves, false, juce::Image::ARGB, juce::AffineTransform::rotation (0.3f).translated (60.0f, -20.0f), Clip::whole, orange, true },
        OutlineCase { "meterBarGradient", Shape::meterBar, true, juce::Image::ARGB, editorScale, Clip::whole, {}, true, Fill::meterGradient },
        OutlineCase { "translucentGradient", Shape::smoothEnvelope, true, juce::Image::ARGB, editorScale, Clip::rectangle, {}, true, Fill::translucentGradient },
        OutlineCase { "diagonalGradient", Shape::raggedEnvelope, true, juce::Image::ARGB, juce::AffineTransform::scale (1.17f), Clip::whole, {}, true, Fill::diagonalGradient },
        OutlineCase { "gradientRotated", Shape::curves, false, juce::Image::ARGB, juce::AffineTransform::rotation (0.3f).translated (60.0f, -20.0f), Clip::whole, {}, true, Fill::meterGradient },
        OutlineCase { "radialGradientLeftToTheRenderer", Shape::curves, true, juce::Image::ARGB, editorScale, Clip::whole, {}, false, Fill::radialGradient },
        OutlineCase { "gradientOnRgbLeftToTheRenderer", Shape::meterBar, true, juce::Image::RGB, editorScale, Clip::whole, {}, false, Fill::meterGradient },
        OutlineCase { "clipWithAHoleLeftToTheRenderer", Shape::raggedEnvelope, true, juce::Image::ARGB, editorScale, Clip::rectangleWithHole, orange, false },
        OutlineCase { "softClipLeftToTheRenderer", Shape::raggedEnvelope, true, juce::Image::ARGB, editorScale, Clip::ellipse, orange, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// Random polygons, some reaching past the image, with flat, steep and
// vertical edges, both winding rules and sub-pixel offsets, through one fill
// object whose buffers are reused from one size to the next.
TEST (OutlineFill, RandomPolygonsGiveTheRenderersPixels)
{
    juce::Random random (11);
    kaveta::OutlineFill outlineFill;
    const auto coordinate = [&random] (float low, float high)
    {
        const float v = low + (high - low) * random.nextFloat();
        // One coordinate in four is rounded, so vertices and edges often lie exactly on pixel
        // boundaries.
        return random.nextInt (4) == 0 ? std::round (v) : v; // some on whole pixels
    };

    for (int polygon = 0; polygon < 200; ++polygon)
    {
        juce::Path path;
        // Each polygon has between 3 and 12 corners.
        const int corners = 3 + random.nextInt (10);
        float x = coordinate (-40.0f, 460.0f), y = coordinate (-40.0f, 340.0f);
        path.startNewSubPath (x, y);
        for (int i = 1; i < corners; ++i)
        {
            // Kind 0 moves both coordinates freely. Kind 1 keeps y within ±0.6, giving a flat
            // edge. Kind 2 keeps x within ±2, giving a steep edge. Kind 3 keeps x unchanged,
            // giving a vertical edge.
            const int kind = random.nextInt (4); // free, flat, steep, vertical
            x = kind == 3 ? x : (kind == 2 ? x + coordinate (-2.0f, 2.0f) : coordinate (-40.0f, 460.0f));
            y = kind == 1 ? y + coordinate (-0.6f, 0.6f) : coordinate (-40.0f, 340.0f);
            path.lineTo (x, y);
        }
        path.closeSubPath();
        path.setUsingNonZeroWinding (random.nextBool());
        // The OR forces the alpha to 0xff half the time; otherwise it only sets bit 0x40, so the
        // alpha is random but never below 0x40.
        const auto colour = juce::Colour (random.nextInt() | (random.nextBool() ? 0xff000000 : 0x40000000));

        const auto draw = [&] (bool ours)
        {
            auto dest = uitest::backdrop (juce::Image::ARGB);
            juce::Graphics g (dest);
            g.addTransform (juce::AffineTransform::scale (1.3f).translated (0.4f, 0.2f));
            g.setColour (colour);
            if (ours)
                EXPECT_TRUE (outlineFill.fill (g, path));
            else
                g.fillPath (path);
            return dest;
        };

        // ASSERT stops at the first mismatch and reports its polygon index, which, given the fixed
        // seed, identifies the exact path.
        ASSERT_EQ (uitest::differingPixels (draw (false), draw (true)), 0) << "polygon " << polygon;
    }
}
} // namespace
