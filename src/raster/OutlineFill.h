#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kaveta
{
/** Fills a path with the current colour or linear gradient, giving exactly
    the pixels g.fillPath (path) gives with JUCE 7.0.5's software renderer, in less time
    for outlines whose crossings of each pixel row come nearly in order along
    the path: an envelope, drawn left to right along its upper edge and back
    along its lower one. The renderer's edge table gives every row room for
    the busiest one (most of a megabyte for a ragged waveform at 1170 x 624),
    afresh for each fill, and sorts each row; here the crossings sit in one
    compact array, counted out into rows with rightward and leftward edges
    apart, so an insertion sort and a merge put each row in order. The same
    rows are then walked with the renderer's own arithmetic and pixel fillers
    (a gradient's runs of whole pixels of an opaque colour written, not
    blended: the same pixels, a fraction of the work).

    Hands the fill to g.fillPath where it cannot promise the same pixels
    (another renderer, a radial gradient or an image fill, a gradient onto
    anything but ARGB, a clip that is not one plain rectangle). Keeps its
    buffers between calls; not thread safe. */
class OutlineFill
{
public:
    /** Returns false when the path went to g.fillPath. */
    bool fill (juce::Graphics& g, const juce::Path& path);

    struct Crossing
    {
        int x;     // 1/256 pixel
        int level; // signed height of the edge's step in this row, 1/256 pixel
    };

    /** A straight piece of the flattened, transformed path. */
    struct Edge
    {
        float x1, y1, x2, y2;
    };

private:
    bool fillDirectly (juce::Graphics& g, const juce::Path& path);
    void collectRows (const juce::Path& path, const juce::AffineTransform& transform, juce::Rectangle<int> bounds);

    std::vector<Edge> edges;        // the path, flattened once for the count and the walk
    int firstRow = 0, rowCount = 0; // the rows of the edge table the path reaches
    std::vector<int> rowStarts;     // into `sorted`, per key (row * 2, plus 1 for leftward edges), plus the end
    std::vector<int> wholeRowSteps; // per key, the crossings of rows that edges pass whole, as differences
    std::vector<int> cursors;       // write positions while sorting
    std::vector<Crossing> sorted;   // by key; leftward runs reversed
    std::vector<Crossing> merged;   // one row in order

    friend class OutlineRows;
};
} // namespace kaveta
