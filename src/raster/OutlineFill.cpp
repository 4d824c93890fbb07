#include "raster/OutlineFill.h"

#include "raster/PixelBlend.h"
#include "raster/SoftwareCanvas.h"

#include <algorithm>
#include <cmath>

namespace kaveta
{
namespace
{
constexpr int subPixels = 256; // the renderer's edge table works in 1/256 pixel

/** Sorts a nearly ordered run of crossings by x; hands it to std::sort when
    it turns out to be far from ordered. */
void sortCrossings (OutlineFill::Crossing* begin, OutlineFill::Crossing* end)
{
    const auto n = end - begin;
    std::ptrdiff_t moves = 0;
    const std::ptrdiff_t moveLimit = 8 * n + 64;

    for (auto* i = begin + 1; i < end; ++i)
    {
        const auto item = *i;
        auto* j = i;
        while (j > begin && (j - 1)->x > item.x)
        {
            *j = *(j - 1);
            --j;
            if (++moves > moveLimit)
            {
                *j = item;
                std::sort (begin, end, [] (const auto& a, const auto& b) { return a.x < b.x; });
                return;
            }
        }
        *j = item;
    }
}
} // namespace

/** The rows of crossings as the renderer's edge table would hold them after
    its sort, walked with the arithmetic of EdgeTable::iterate. */
class OutlineRows
{
public:
    OutlineRows (OutlineFill& f, juce::Rectangle<int> b, bool nonZero) : fill (f), bounds (b), nonZeroWinding (nonZero) {}

    template <class Callback>
    void iterate (Callback& callback)
    {
        for (int row = fill.firstRow; row < fill.firstRow + fill.rowCount; ++row)
        {
            auto* rightward = fill.sorted.data() + fill.rowStarts[(size_t) (2 * row)];
            auto* leftward = fill.sorted.data() + fill.rowStarts[(size_t) (2 * row + 1)];
            auto* end = fill.sorted.data() + fill.rowStarts[(size_t) (2 * row + 2)];
            if (end - rightward < 2)
                continue;

            sortCrossings (rightward, leftward);
            sortCrossings (leftward, end);
            auto& merged = fill.merged;
            merged.resize ((size_t) (end - rightward));
            std::merge (rightward, leftward, leftward, end, merged.begin(),
                        [] (const auto& a, const auto& b) { return a.x < b.x; });

            iterateRow (callback, bounds.getY() + row, merged.data(), (int) merged.size());
        }
    }

private:
    /** One row: crossings at the same x merged, the running sum of levels
        turned into coverage (EdgeTable::sanitiseLevels), then the pixels and
        runs between crossings (EdgeTable::iterate). */
    template <class Callback>
    void iterateRow (Callback& callback, int y, const OutlineFill::Crossing* items, int num) const
    {
        int winding = 0;
        int x = 0, level = 0;
        int accumulator = 0;
        bool started = false, lineSet = false;

        for (int i = 0; i < num;)
        {
            const int endX = items[i].x;
            while (i < num && items[i].x == endX)
                winding += items[i++].level;

            int corrected = std::abs (winding);
            if (corrected / subPixels)
            {
                if (nonZeroWinding)
                {
                    corrected = 255;
                }
                else
                {
                    corrected &= 511;
                    if (corrected / subPixels)
                        corrected = 511 - corrected;
                }
            }

            if (! started)
            {
                started = true;
                x = endX;
                level = corrected;
                continue;
            }

            if (! lineSet)
            {
                callback.setEdgeTableYPos (y);
                lineSet = true;
            }

            const int endOfRun = endX / subPixels;
            if (endOfRun == x / subPixels)
            {
                accumulator += (endX - x) * level;
            }
            else
            {
                accumulator += (0x100 - (x & 0xff)) * level;
                accumulator /= subPixels;
                x /= subPixels;

                if (accumulator > 0)
                {
                    if (accumulator >= 255)
                        callback.handleEdgeTablePixelFull (x);
                    else
                        callback.handleEdgeTablePixel (x, accumulator);
                }

                if (level > 0)
                {
                    const int numPix = endOfRun - ++x;
                    if (numPix > 0)
                        callback.handleEdgeTableLine (x, numPix, level);
                }

                accumulator = (endX & 0xff) * level;
            }

            x = endX;
            level = corrected;
        }

        if (! lineSet)
            return;

        accumulator /= subPixels;
        if (accumulator > 0)
        {
            x /= subPixels;
            if (accumulator >= 255)
                callback.handleEdgeTablePixelFull (x);
            else
                callback.handleEdgeTablePixel (x, accumulator);
        }
    }

    OutlineFill& fill;
    const juce::Rectangle<int> bounds;
    const bool nonZeroWinding;
};

namespace
{
/** The renderer's linear gradient filler, except that a run of whole pixels
    in a row whose colour is opaque is written, not blended: blending an
    opaque colour gives the colour itself. */
class LinearGradientRuns : public juce::RenderingHelpers::EdgeTableFillers::Gradient<juce::PixelARGB, juce::RenderingHelpers::GradientPixelIterators::Linear>
{
public:
    using Base = juce::RenderingHelpers::EdgeTableFillers::Gradient<juce::PixelARGB, juce::RenderingHelpers::GradientPixelIterators::Linear>;

    LinearGradientRuns (const juce::Image::BitmapData& dest, const juce::ColourGradient& gradient, const juce::AffineTransform& transform,
                        const juce::PixelARGB* colours, int numColours)
        : Base (dest, gradient, transform, colours, numColours), destData (dest)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        Base::setEdgeTableYPos (y);
        line = reinterpret_cast<juce::PixelARGB*> (destData.getLinePointer (y));
        opaqueLine = vertical && linePix.getAlpha() == 0xff && destData.pixelStride == (int) sizeof (juce::PixelARGB);
    }

    void handleEdgeTableLine (int x, int width, int alphaLevel) const noexcept
    {
        if (alphaLevel >= 0xff && opaqueLine)
            std::fill (line + x, line + x + width, linePix);
        else
            Base::handleEdgeTableLine (x, width, alphaLevel);
    }

private:
    const juce::Image::BitmapData& destData;
    juce::PixelARGB* line = nullptr;
    bool opaqueLine = false;
};

/** The renderer's solid colour filler for ARGB pixels, with runs of a
    translucent colour blended four pixels at a time (the same blend). */
class SolidColourRuns : public juce::RenderingHelpers::EdgeTableFillers::SolidColour<juce::PixelARGB, false>
{
public:
    using Base = juce::RenderingHelpers::EdgeTableFillers::SolidColour<juce::PixelARGB, false>;

    SolidColourRuns (const juce::Image::BitmapData& dest, juce::PixelARGB colour) : Base (dest, colour), destData (dest), colour (colour) {}

    void setEdgeTableYPos (int y) noexcept
    {
        Base::setEdgeTableYPos (y);
        line = reinterpret_cast<juce::PixelARGB*> (destData.getLinePointer (y));
    }

    void handleEdgeTableLine (int x, int width, int alphaLevel) const noexcept
    {
        auto p = colour;
        p.multiplyAlpha (alphaLevel);
        if (p.getAlpha() >= 0xff || destData.pixelStride != (int) sizeof (juce::PixelARGB))
            Base::handleEdgeTableLine (x, width, alphaLevel);
        else
            kaveta::pixelblend::blendColour (line + x, p, width);
    }

private:
    const juce::Image::BitmapData& destData;
    const juce::PixelARGB colour;
    juce::PixelARGB* line = nullptr;
};

/** One edge as the renderer's EdgeTable constructor sets it up: its ends in
    1/256 pixel from the top of the table, cut to the table's rows, and the
    step it is walked in (one per row it passes, more where it runs flat). */
struct EdgeSteps
{
    int y1, y2, startY, direction, leftwards, stepSize;
    double startX, multiplier;

    /** False when the edge crosses none of the rows. */
    bool setUp (const OutlineFill::Edge& edge, int topLimit, int heightLimit) noexcept
    {
        y1 = juce::roundToInt (edge.y1 * 256.0f);
        y2 = juce::roundToInt (edge.y2 * 256.0f);
        if (y1 == y2)
            return false;

        y1 -= topLimit;
        y2 -= topLimit;
        startY = y1;
        direction = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }

        y1 = std::max (y1, 0);
        y2 = std::min (y2, heightLimit);
        if (y1 >= y2)
            return false;

        leftwards = edge.x2 < edge.x1 ? 1 : 0;
        startX = 256.0f * edge.x1;
        multiplier = (edge.x2 - edge.x1) / (edge.y2 - edge.y1);
        stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (multiplier)));
        return true;
    }

    /** The steps over `span` 1/256 pixels of one row: the walk goes in
        stepSize steps and ends each row with a shorter one. */
    int stepsOver (int span) const noexcept { return (span + stepSize - 1) / stepSize; }
};

/** Counts each row's crossings (per key: row * 2, plus 1 for an edge running
    leftwards) without walking the steps: an edge has a run of whole rows
    between its two end rows, each with the same number of steps, which goes
    in as a difference and is summed up after all edges. */
void countCrossings (const std::vector<OutlineFill::Edge>& edges, juce::Rectangle<int> bounds, std::vector<int>& counts,
                     std::vector<int>& wholeRowSteps, int& firstKey, int& lastKey)
{
    const int topLimit = subPixels * bounds.getY();
    const int heightLimit = subPixels * bounds.getHeight();
    const auto keys = counts.size() - 1;
    wholeRowSteps.assign (keys, 0);

    EdgeSteps e {};
    for (const auto& edge : edges)
    {
        if (! e.setUp (edge, topLimit, heightLimit))
            continue;

        const int firstRow = e.y1 / subPixels, lastRow = (e.y2 - 1) / subPixels;
        const auto key = [&e] (int row) { return (size_t) (2 * row + e.leftwards); };
        firstKey = std::min (firstKey, (int) key (firstRow));
        lastKey = std::max (lastKey, (int) key (lastRow));

        if (firstRow == lastRow)
        {
            counts[key (firstRow) + 1] += e.stepsOver (e.y2 - e.y1);
            continue;
        }

        counts[key (firstRow) + 1] += e.stepsOver (subPixels * (firstRow + 1) - e.y1);
        counts[key (lastRow) + 1] += e.stepsOver (e.y2 - subPixels * lastRow);
        if (lastRow - firstRow > 1)
        {
            const int perRow = e.stepsOver (subPixels);
            wholeRowSteps[key (firstRow + 1)] += perRow;
            wholeRowSteps[key (lastRow)] -= perRow;
        }
    }

    int running[2] = { 0, 0 };
    for (size_t k = 0; k < keys; ++k)
    {
        running[k & 1] += wholeRowSteps[k];
        counts[k + 1] += running[k & 1];
    }
}

/** Walks the crossings of the edges with the pixel rows, with the steps and
    the rounding of the renderer's EdgeTable constructor, and hands each to
    the visitor with its row's key. */
template <class Visitor>
void walkCrossings (const std::vector<OutlineFill::Edge>& edges, juce::Rectangle<int> bounds, Visitor&& visit)
{
    const int leftLimit = subPixels * bounds.getX();
    const int rightLimit = subPixels * bounds.getRight();

    EdgeSteps e {};
    for (const auto& edge : edges)
    {
        if (! e.setUp (edge, subPixels * bounds.getY(), subPixels * bounds.getHeight()))
            continue;

        auto y1 = e.y1;
        do
        {
            const auto step = juce::jmin (e.stepSize, e.y2 - y1, 256 - (y1 & 255));
            auto x = juce::roundToInt (e.startX + e.multiplier * ((y1 + (step >> 1)) - e.startY));
            if (x < leftLimit)
                x = leftLimit;
            else if (x >= rightLimit)
                x = rightLimit - 1;

            visit (2 * (y1 / subPixels) + e.leftwards, OutlineFill::Crossing { x, e.direction * step });
            y1 += step;
        }
        while (y1 < e.y2);
    }
}
} // namespace

void OutlineFill::collectRows (const juce::Path& path, const juce::AffineTransform& transform, juce::Rectangle<int> bounds)
{
    // A counting sort by row: the crossings are counted per row, then put in
    // place in one walk over the edges. Path order is kept within each row;
    // leftward edges go in from the back, so their run comes out nearly
    // ascending too.
    edges.clear();
    juce::PathFlatteningIterator iter (path, transform);
    while (iter.next())
        edges.push_back ({ iter.x1, iter.y1, iter.x2, iter.y2 });

    const auto keys = (size_t) (2 * bounds.getHeight());
    rowStarts.assign (keys + 1, 0);
    int firstKey = (int) keys, lastKey = -1;
    countCrossings (edges, bounds, rowStarts, wholeRowSteps, firstKey, lastKey);

    firstRow = firstKey / 2;
    rowCount = lastKey < 0 ? 0 : lastKey / 2 - firstRow + 1;
    for (size_t k = 1; k <= keys; ++k)
        rowStarts[k] += rowStarts[k - 1];

    sorted.resize ((size_t) rowStarts[keys]);
    cursors.resize (keys);
    for (size_t k = 0; k < keys; ++k)
        cursors[k] = (k & 1) == 0 ? rowStarts[k] : rowStarts[k + 1] - 1;

    walkCrossings (edges, bounds, [this] (int key, Crossing crossing)
    {
        auto& at = cursors[(size_t) key];
        sorted[(size_t) at] = crossing;
        at += (key & 1) == 0 ? 1 : -1;
    });
}

bool OutlineFill::fillDirectly (juce::Graphics& g, const juce::Path& path)
{
    using Rectangles = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;

    auto* state = kaveta::softwareState (g);
    if (state == nullptr)
        return false;

    const auto& fillType = state->fillType;
    const bool colour = fillType.isColour();
    const bool linearGradient = fillType.isGradient() && ! fillType.gradient->isRadial;
    if (! colour && ! linearGradient)
        return false;
    if (state->clip == nullptr || path.isEmpty())
        return true; // the renderer draws nothing either

    const juce::Image::BitmapData destData (state->image, juce::Image::BitmapData::readWrite);
    const auto format = destData.pixelFormat;
    if (linearGradient ? format != juce::Image::ARGB
                       : (format != juce::Image::ARGB && format != juce::Image::RGB && format != juce::Image::SingleChannel))
        return false;

    // What SavedStateBase::fillPath works with: the whole transform, and an
    // edge table over the clip's bounds, cut by the clip afterwards (a clip
    // that is one whole rectangle cuts nothing).
    const auto transform = state->transform.getTransformWith (juce::AffineTransform());
    const auto bounds = state->clip->getClipBounds();
    auto* rectangles = dynamic_cast<Rectangles*> (state->clip.get());
    if (rectangles == nullptr || juce::RectangleList<int> (bounds).subtract (rectangles->clip))
        return false;

    if (! path.getBoundsTransformed (transform).getSmallestIntegerContainer().intersects (bounds))
        return true;

    collectRows (path, transform, bounds);
    OutlineRows rows (*this, bounds, path.isUsingNonZeroWinding());

    using namespace juce::RenderingHelpers;
    if (colour)
    {
        const auto argb = fillType.colour.getPixelARGB();
        if (format == juce::Image::ARGB)
        {
            SolidColourRuns runs (destData, argb);
            rows.iterate (runs);
        }
        else if (format == juce::Image::RGB)
            EdgeTableFillers::renderSolidFill (rows, destData, argb, false, (juce::PixelRGB*) nullptr);
        else
            EdgeTableFillers::renderSolidFill (rows, destData, argb, false, (juce::PixelAlpha*) nullptr);
        return true;
    }

    // The gradient as SavedStateBase::fillShape and fillWithGradient set it up.
    auto gradient = *fillType.gradient;
    gradient.multiplyOpacity (fillType.getOpacity());
    auto gradientTransform = state->transform.getTransformWith (fillType.transform).translated (-0.5f, -0.5f);
    if (gradientTransform.isOnlyTranslation())
    {
        gradient.point1.applyTransform (gradientTransform);
        gradient.point2.applyTransform (gradientTransform);
        gradientTransform = {};
    }

    juce::HeapBlock<juce::PixelARGB> lookupTable;
    const auto entries = gradient.createLookupTable (gradientTransform, lookupTable);
    LinearGradientRuns runs (destData, gradient, gradientTransform, lookupTable, entries);
    rows.iterate (runs);
    return true;
}

bool OutlineFill::fill (juce::Graphics& g, const juce::Path& path)
{
    if (fillDirectly (g, path))
        return true;

    g.fillPath (path);
    return false;
}
} // namespace kaveta
