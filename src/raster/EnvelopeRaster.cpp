#include "raster/EnvelopeRaster.h"

#include "raster/StretchedImageDraw.h"

#include <array>
#include <cmath>

namespace kaveta
{
void EnvelopeRaster::draw (juce::Graphics& g, juce::Rectangle<float> plot, float scale, const Envelope& under, const Envelope& over, int n)
{
    const int width = juce::jlimit (1, 2048, (int) std::ceil (plot.getWidth() * scale));
    const int height = std::max (1, (int) std::ceil (plot.getHeight() * scale));
    rasterise (width, height, under, over, n);

    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    if (! drawImageStretched (g, image, plot))
        g.drawImage (image, plot, juce::RectanglePlacement::stretchToFit);
}

void EnvelopeRaster::rasterise (int width, int height, const Envelope& under, const Envelope& over, int n)
{
    if (image.getWidth() != width || image.getHeight() != height)
    {
        image = juce::Image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        for (auto* rows : { &underRows, &overRows })
            rows->assign ((size_t) (2 * (height + 1)), 0);
    }

    // The outline runs straight from one history column to the next, as the
    // path would; the ends of each span are shaded by how much of the pixel
    // they cover.
    const float columnsPerPixel = (float) (n - 1) / (float) width;
    const float halfHeight = (float) height / 2.0f;
    const auto rowOf = [halfHeight] (float v) { return halfHeight - halfHeight * juce::jlimit (-1.0f, 1.0f, v); };
    const auto coverage = [] (int row, float top, float bottom)
    {
        const float covered = std::min ((float) row + 1.0f, bottom) - std::max ((float) row, top);
        return covered <= 0.0f ? 0 : std::min (255, juce::roundToInt (covered * 255.0f));
    };

    const auto underColour = under.colour.getPixelARGB();
    const auto overColour = over.colour.getPixelARGB();
    const bool overIsOpaque = over.colour.isOpaque();

    image.clear (image.getBounds());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const int lineStride = pixels.lineStride / (int) sizeof (juce::PixelARGB);

    // Four samples across each pixel column, so that steep edges between two
    // history columns shade the pixels they pass through, as a path fill does.
    constexpr int samples = 4;
    struct Spans
    {
        std::array<float, samples> top, bottom;
        float from, to; // rows inside any sample's span
    };

    const auto spansOf = [&] (int x, const EnvelopeColumn* columns)
    {
        Spans spans;
        spans.from = (float) height;
        spans.to = 0.0f;

        for (int k = 0; k < samples; ++k)
        {
            const float t = juce::jlimit (0.0f, (float) (n - 1), ((float) x + ((float) k + 0.5f) / (float) samples) * columnsPerPixel);
            const int j = std::min ((int) t, n - 2);
            const float f = t - (float) j;
            float top = rowOf (columns[j].upper + f * (columns[j + 1].upper - columns[j].upper));
            float bottom = rowOf (columns[j].lower + f * (columns[j + 1].lower - columns[j].lower));
            if (top > bottom)
                std::swap (top, bottom);

            spans.top[(size_t) k] = top;
            spans.bottom[(size_t) k] = bottom;
            spans.from = std::min (spans.from, top);
            spans.to = std::max (spans.to, bottom);
        }

        return spans;
    };

    // A row's coverage is the mean of the samples' coverages: 255 on the rows
    // a sample's span covers whole, a fraction on the (at most two) rows its
    // ends cut, 0 elsewhere. Whole rows go in as steps (rows[0..height]),
    // cut rows as amounts (rows[height + 1 ..]); a running sum adds them up.
    // The rows where a sum changes are marked: the rows between two marks
    // share one colour, so only marked rows are visited.
    if (rowMarks.size() < (size_t) (height / 64 + 1))
        rowMarks.assign ((size_t) (height / 64 + 1), 0);
    const auto markRow = [this] (int row) { rowMarks[(size_t) (row >> 6)] |= (std::uint64_t) 1 << (row & 63); };

    const auto addSpans = [&] (const Spans& spans, std::vector<int>& rows, int first, int last)
    {
        int* steps = rows.data();
        int* cut = rows.data() + height + 1;
        for (size_t k = 0; k < (size_t) samples; ++k)
        {
            const float top = spans.top[k], bottom = spans.bottom[k];
            const int wholeFrom = (int) std::ceil (top), wholeTo = (int) std::floor (bottom);
            if (wholeFrom < wholeTo)
            {
                steps[wholeFrom] += 255;
                steps[wholeTo] -= 255;
                markRow (wholeFrom);
                markRow (wholeTo);
            }

            // The rows the two ends fall in, where they are not whole.
            const auto addCut = [&] (int row)
            {
                if (row >= first && row < last && (row < wholeFrom || row >= wholeTo))
                {
                    cut[row] += coverage (row, top, bottom);
                    markRow (row);
                }
            };
            const int topRow = (int) std::floor (top);
            addCut (topRow);
            if (wholeTo != topRow)
                addCut (wholeTo);
        }
    };

    for (int x = 0; x < width; ++x)
    {
        const auto underSpans = spansOf (x, under.columns);
        const auto overSpans = spansOf (x, over.columns);

        // Only the rows the spans touch; the rest stays clear.
        const int first = juce::jlimit (0, height, (int) std::floor (std::min (underSpans.from, overSpans.from)));
        const int last = juce::jlimit (0, height, (int) std::ceil (std::max (underSpans.to, overSpans.to)));
        if (first >= last)
            continue;

        addSpans (underSpans, underRows, first, last);
        addSpans (overSpans, overRows, first, last);

        int* underSteps = underRows.data();
        int* underCut = underSteps + height + 1;
        int* overSteps = overRows.data();
        int* overCut = overSteps + height + 1;

        auto* column = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, 0));
        int underWhole = 0, overWhole = 0;
        int lastUnder = -1, lastOver = -1;
        juce::PixelARGB value (0, 0, 0, 0);
        const auto fill = [&] (int from, int to, int underCover, int overCover)
        {
            // Runs of rows share their colour: it is worked out once per run.
            if (underCover != lastUnder || overCover != lastOver)
            {
                lastUnder = underCover;
                lastOver = overCover;

                // An opaque colour that covers the pixel whole hides the other.
                if (overCover == 255 && overIsOpaque)
                {
                    value = overColour;
                }
                else
                {
                    value = underColour;
                    if (underCover < 255)
                        value.multiplyAlpha (underCover);

                    if (overCover > 0)
                    {
                        auto covering = overColour;
                        covering.multiplyAlpha (overCover);
                        value.blend (covering);
                    }
                }
            }
            for (int y = from; y < to; ++y)
                column[y * lineStride] = value;
        };

        int y = first;
        for (int word = first >> 6; word <= (last >> 6); ++word)
        {
            auto bits = rowMarks[(size_t) word];
            rowMarks[(size_t) word] = 0;
            for (; bits != 0; bits &= bits - 1)
            {
                const int row = (word << 6) + __builtin_ctzll (bits);
                if (row < last)
                {
                    fill (y, row, underWhole / samples, overWhole / samples);
                    underWhole += underSteps[row];
                    overWhole += overSteps[row];
                    fill (row, row + 1, (underWhole + underCut[row]) / samples, (overWhole + overCut[row]) / samples);
                    y = row + 1;
                }
                underSteps[row] = underCut[row] = overSteps[row] = overCut[row] = 0;
            }
        }
        fill (y, last, underWhole / samples, overWhole / samples);
    }
}
} // namespace kaveta
