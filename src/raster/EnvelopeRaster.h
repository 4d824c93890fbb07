#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace kaveta
{
/** One column of a waveform envelope: its upper and lower edge on the scale
    of the plot, -1 at the bottom to 1 at the top (values beyond are limited). */
struct EnvelopeColumn
{
    float upper = 0.0f;
    float lower = 0.0f;
};

/** One envelope to draw: n >= 2 columns spread evenly over the plot's width,
    joined by straight edges, and its colour. */
struct Envelope
{
    const EnvelopeColumn* columns;
    juce::Colour colour;
};

/** Draws two waveform envelopes, the second over the first, by rasterising
    them at the screen's resolution one pixel column at a time and stretching
    the picture over the plot. A ragged outline (a low tone, each column
    catching another part of its cycle) crosses every pixel row hundreds of
    times and costs milliseconds to fill as a path; the raster costs about the
    same for any waveform, set by the plot's pixels. Its edges land on whole
    screen pixels, within half a pixel of where a path fill puts them.

    Keeps its picture and buffers from frame to frame; not thread safe. */
class EnvelopeRaster
{
public:
    /** `scale` is the screen's pixels per unit of the plot. */
    void draw (juce::Graphics& g, juce::Rectangle<float> plot, float scale, const Envelope& under, const Envelope& over, int n);

private:
    void rasterise (int width, int height, const Envelope& under, const Envelope& over, int n);

    juce::Image image;
    std::vector<int> underRows, overRows; // per-row sums of one column, kept clear between columns
    std::vector<std::uint64_t> rowMarks;  // the rows where those sums change
};
} // namespace kaveta
