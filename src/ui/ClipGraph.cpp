/*
 * Draws a two-panel clipping display. The left panel shows recent input and output envelopes, read
 * from the engine's display ring, with dashed lines at the level where clipping starts. The right
 * panel shows the transfer curve, the current operating point and three figures. Painting is split
 * into a static layer (background, frames and captions, which depend only on the areas set in
 * resized) and a live layer (everything read from parameters and the engine), so a caller can
 * cache the first and redraw only the second; paint draws both. A 33 ms timer watches the
 * parameters in flashTable, starts a fading frame and value box when one changes, and repaints
 * only when pictureChanged finds a drawn value that differs from the last tick.
 */
#include "ui/ClipGraph.h"
#include "ui/Palette.h"

#include "dsp/KneeClip.h"
#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"

namespace
{
namespace Colours
{
    const juce::Colour background { 0xff10141d };
    const juce::Colour grey { kaveta::Palette::secondaryText };
    const juce::Colour white { 0xffffffff };
    const juce::Colour orange { kaveta::Palette::orange };
    const juce::Colour green { kaveta::Palette::green };
    const juce::Colour pink { kaveta::Palette::pink };
    const juce::Colour cyan { 0xff33c1c9 };
    const juce::Colour lightBlueGrey { 0xffb9c6d8 };
} // namespace Colours

// Picks how valueText turns a watched parameter's raw value into the text of the flash box.
enum class ValueKind { decibels, shape, percent, onOff, quality };

// One watched parameter: its ID, the caption and colour of its flash, the panels it frames and how
// its value is written.
struct FlashRow
{
    const char* parameterID;
    const char* label;
    juce::uint32 colour;
    // Panel that gets both the fading frame and the value box when this parameter changes.
    int primary;
    // Panel that gets only the fading frame, or ClipGraph::none for no second frame.
    int secondary;
    ValueKind kind;
};

// Which panel names the change and which is only framed: a change of the curve
// also moves the threshold in the waveform, and auto gain shows in both.
const std::array<FlashRow, 7> flashTable { {
    { kaveta::ParamIDs::drive, "DRIVE", kaveta::Palette::orange, ClipGraph::curvePanel, ClipGraph::wavePanel, ValueKind::decibels },
    { kaveta::ParamIDs::ceiling, "CEILING", kaveta::Palette::green, ClipGraph::curvePanel, ClipGraph::wavePanel, ValueKind::decibels },
    { kaveta::ParamIDs::shape, "SHAPE", kaveta::Palette::orange, ClipGraph::curvePanel, ClipGraph::none, ValueKind::shape },
    { kaveta::ParamIDs::mix, "MIX", kaveta::Palette::green, ClipGraph::curvePanel, ClipGraph::none, ValueKind::percent },
    { kaveta::ParamIDs::outGain, "OUT", kaveta::Palette::pink, ClipGraph::wavePanel, ClipGraph::none, ValueKind::decibels },
    { kaveta::ParamIDs::autoGain, "AUTO GAIN", kaveta::Palette::pink, ClipGraph::wavePanel, ClipGraph::curvePanel, ValueKind::onOff },
    { kaveta::ParamIDs::oversample, "QUALITY", kaveta::Palette::orange, ClipGraph::curvePanel, ClipGraph::none, ValueKind::quality },
} };

// Index kinds truncate and clamp before indexing the name lists, so quality 2.7 gives entry 2 and
// any value past the end gives the last entry. Percent rounds to a whole number (49.5 becomes "50
// %"). Decibels falls through the switch to oneDecimal, so -0.03 reads "0.0 dB".
juce::String valueText (ValueKind kind, float x)
{
    switch (kind)
    {
        case ValueKind::shape: return kaveta::shapeNames()[juce::jlimit (0, 2, (int) x)];
        case ValueKind::quality: return kaveta::oversamplingNames()[juce::jlimit (0, 3, (int) x)];
        case ValueKind::onOff: return x > 0.5f ? "On" : "Off";
        case ValueKind::percent: return juce::String (juce::roundToInt (x)) + " %";
        case ValueKind::decibels: break;
    }

    return kaveta::oneDecimal (x) + " dB";
}

// Maps a 0..1 opacity to a colour alpha byte, clamping at both ends; 0.85 gives roundToInt
// (216.75) = 217.
juce::uint8 alphaByte (float e) noexcept
{
    if (e <= 0.0f)
        return 0;
    if (e >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (e * 255.0f);
}

juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

// Cuts from the left of r and shrinks r, but never more than r still holds, so a run of cuts on a
// narrow header ends in empty rectangles rather than negative widths.
juce::Rectangle<float> takeLeft (juce::Rectangle<float>& r, float amount)
{
    return r.removeFromLeft (std::min (amount, r.getWidth()));
}

// The dashes of one line, as Graphics::drawLine would draw each, filled as
// one path: they never share a pixel, so each pixel gets the same coverage,
// and the renderer builds one edge table instead of one per dash.
void drawDashedLine (juce::Graphics& g, float left, float right, float y, float thickness)
{
    // Dashes are 5 units long every 9 units, and the last is cut at right: from 0 to 20 they run
    // 0-5, 9-14 and 18-20.
    juce::Path dashes;
    for (float x = left; x < right; x += 9.0f)
        dashes.addLineSegment (juce::Line<float> (x, y, std::min (x + 5.0f, right), y), thickness);
    g.fillPath (dashes);
}

// Uses 9 + 4 + captionWidth + 10 units from the left of r, so successive calls on the same r line
// up one after another. The 8 by 8 swatch is centred in its 9-unit slot and on r's vertical
// centre.
void drawLegendItem (juce::Graphics& g, juce::Rectangle<float>& r, juce::Colour colour, const char* caption, float captionWidth)
{
    const auto swatchSlot = takeLeft (r, 9.0f);
    g.setColour (colour);
    g.fillRect (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ swatchSlot.getCentreX(), r.getCentreY() }));
    takeLeft (r, 4.0f);

    const auto text = takeLeft (r, captionWidth);
    g.setColour (Colours::grey);
    g.drawText (caption, text, juce::Justification::centredLeft, true);
    takeLeft (r, 10.0f);
}

// A figure's row: its caption right-aligned in the left part (static layer),
// its value right-aligned in the rest (live layer).
juce::Rectangle<float> statLabelArea (juce::Rectangle<float> r) { return r.removeFromLeft (std::min (r.getWidth(), 0.55f * r.getWidth())); }

// The right 45% of the row, the part statLabelArea leaves; in a 140-wide row the caption gets 77
// units and the value 63.
juce::Rectangle<float> statValueArea (juce::Rectangle<float> r)
{
    r.removeFromLeft (std::min (r.getWidth(), 0.55f * r.getWidth()));
    return r;
}

// Static-layer half of a figure row; drawStatValue fills the other half of the same rectangle in
// the live layer.
void drawStatLabel (juce::Graphics& g, juce::Rectangle<float> r, const char* label)
{
    g.setColour (Colours::grey);
    g.setFont (boldFont (10.0f));
    g.drawText (label, statLabelArea (r), juce::Justification::centredRight, true);
}

// Draws one size larger than the caption, right-aligned in the value half so the figures line up
// on the right edge.
void drawStatValue (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& value, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (boldFont (11.0f));
    g.drawText (value, statValueArea (r), juce::Justification::centredRight, true);
}
} // namespace

namespace kaveta
{
float evaluateCurve (float x, const ClipSettings& settings, float autoGainFactor) noexcept
{
    const float k = kneeForShape (settings.shape);
    const float c = std::max (0.000001f, decibelsToGain (settings.ceilingDb));
    const float d = std::max (0.000001f, decibelsToGain (settings.driveDb));
    const float wet = kneeClip (d * x / c, k) * c;
    const float mixed = (wet - x) * settings.mix + x;
    return mixed * (settings.autoGain ? autoGainFactor : 1.0f);
}

// Rounds to one decimal for every figure on screen; -0.04 is first set to 0 and so prints "0.0".
juce::String oneDecimal (float value)
{
    // Fixed notation would write tiny negatives as "-0.0".
    if (std::abs (value) < 0.05f)
        value = 0.0f;

    return juce::String (value, 1);
}
} // namespace kaveta

// Looks up each watched parameter's atomic once, then seeds lastValues with the current readings
// so that the first timer tick sees no change and starts no flash.
ClipGraph::ClipGraph (KavetaClipAudioProcessor& p) : processor (p)
{
    for (size_t row = 0; row < flashTable.size(); ++row)
    {
        rawValues[row] = processor.apvts.getRawParameterValue (flashTable[row].parameterID);
        lastValues[row] = rawValue ((int) row);
    }

    // The display takes no clicks, so mouse events reach whatever lies under it.
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

ClipGraph::~ClipGraph()
{
    // Stops the timer before the members it reads are destroyed.
    stopTimer();
}

// A parameter absent from the state reads as 0; a relaxed load is enough because the value is only
// displayed.
float ClipGraph::rawValue (int row) const
{
    auto* value = rawValues[(size_t) row];
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

// Starts from fixed defaults and overwrites each value the parameter state provides. Shape is
// clamped to 0..2, mix goes from percent to a 0..1 fraction (150 becomes 1), and auto gain is on
// above 0.5.
ClipSettings ClipGraph::readSettings() const
{
    ClipSettings s;
    s.driveDb = 6.0f;
    s.ceilingDb = -0.3f;
    s.shape = 1;
    s.mix = 1.0f;
    s.outGainDb = 0.0f;
    s.autoGain = true;
    s.oversampling = 1;
    s.safetyKnee = 0.0f;

    auto& state = processor.apvts;
    if (auto* v = state.getRawParameterValue (kaveta::ParamIDs::drive))
        s.driveDb = v->load (std::memory_order_relaxed);
    if (auto* v = state.getRawParameterValue (kaveta::ParamIDs::ceiling))
        s.ceilingDb = v->load (std::memory_order_relaxed);
    if (auto* v = state.getRawParameterValue (kaveta::ParamIDs::shape))
        s.shape = juce::jlimit (0, 2, (int) v->load (std::memory_order_relaxed));
    if (auto* v = state.getRawParameterValue (kaveta::ParamIDs::mix))
        s.mix = juce::jlimit (0.0f, 1.0f, v->load (std::memory_order_relaxed) * 0.01f);
    if (auto* v = state.getRawParameterValue (kaveta::ParamIDs::autoGain))
        s.autoGain = v->load (std::memory_order_relaxed) > 0.5f;

    return s;
}

// Keeps a 2-unit margin. The curve panel is a square on the right, its side the height clamped to
// 180..420 but never wider than the room; the waveform takes the rest, less a gap of up to 8. An
// 800 by 300 component gives w = 796 and side 296, so the curve starts at x = 502 and the waveform
// is 492 wide. When the square needs all the width, the gap and the waveform width are both 0.
void ClipGraph::resized()
{
    const float w = (float) std::max (getWidth() - 4, 0);
    const float h = (float) std::max (getHeight() - 4, 0);
    const float side = juce::jlimit (180.0f, 420.0f, h);
    const float s = std::min (w, side);

    curveArea = { 2.0f + w - s, 2.0f, s, h };

    const float gap = std::min (w - s, 8.0f);
    waveArea = { 2.0f, 2.0f, w - s - gap, h };
}

// Leaves a band of up to 44 units on top for the figure rows and 10 units around, and centres the
// largest square that fits. In a 296 by 296 area, avW is 276 and avH is 232, so the plot is 232
// square, offset 22 extra units to the right.
juce::Rectangle<float> ClipGraph::curvePlotFor (juce::Rectangle<float> area)
{
    const float band = std::min (area.getHeight(), 44.0f);
    const float avW = std::max (area.getWidth() - 20.0f, 0.0f);
    const float avH = std::max (area.getHeight() - band - 20.0f, 0.0f);
    const float side = std::min (avW, avH);
    return { area.getX() + 10.0f + (avW - side) / 2.0f, area.getY() + band + 10.0f + (avH - side) / 2.0f, side, side };
}

// Plot area under the waveform's 17-unit header; wave frame and live drawing both use it, so the
// centre line and the envelopes share one geometry.
juce::Rectangle<float> ClipGraph::wavePlotFor (juce::Rectangle<float> area)
{
    const float hh = std::min (area.getHeight(), 17.0f);
    return { area.getX(), area.getY() + hh, area.getWidth(), area.getHeight() - hh };
}

// One column per logical unit of plot width, clamped to 8..600; 600 is also the size of the record
// array in paintWaveform, which n must never exceed.
int ClipGraph::columnsFor (float plotWidth) noexcept
{
    return juce::jlimit (8, 600, (int) plotWidth);
}

void ClipGraph::paint (juce::Graphics& g)
{
    paintStaticLayer (g);
    paintLiveLayer (g);
}

// Draws only what changes with size, so an image of this layer stays correct until the component
// is resized.
void ClipGraph::paintStaticLayer (juce::Graphics& g)
{
    g.setColour (Colours::background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    paintWaveformFrame (g, waveArea);
    paintCurveFrame (g, curveArea);
}

void ClipGraph::paintLiveLayer (juce::Graphics& g)
{
    paintWaveform (g, waveArea);
    paintCurve (g, curveArea);
    paintFlash (g, wavePanel, waveArea);
    paintFlash (g, curvePanel, curveArea);
}

// Shared by the frame and the live drawing, so the DIFF caption and its value are cut from the
// same header.
juce::Rectangle<float> ClipGraph::waveHeaderFor (juce::Rectangle<float> area)
{
    const float hh = std::min (area.getHeight(), 17.0f);
    return { area.getX() + 6.0f, area.getY() + 2.0f, std::max (area.getWidth() - 12.0f, 0.0f), std::max (hh - 4.0f, 0.0f) };
}

void ClipGraph::paintWaveformFrame (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (area.getWidth() < 20.0f)
        return;

    // Header: title, legend, and the caption of the peak difference on the right.
    auto header = waveHeaderFor (area);
    const auto plot = wavePlotFor (area);

    g.setColour (Colours::grey);
    g.setFont (boldFont (10.0f));
    g.drawText ("WAVEFORM", takeLeft (header, 72.0f), juce::Justification::centredLeft, true);

    // The legend cuts from a copy, so the DIFF slot below is taken from a header trimmed only by
    // the title, as paintWaveform trims it.
    auto legend = header;
    drawLegendItem (g, legend, Colours::orange.withAlpha ((juce::uint8) 0xbf), "REMOVED", 58.0f);
    drawLegendItem (g, legend, Colours::lightBlueGrey, "OUTPUT", 48.0f);

    drawStatLabel (g, header.removeFromRight (std::min (140.0f, header.getWidth())), "DIFF");

    if (plot.getWidth() > 0.0f)
    {
        const float centreY = plot.getY() + plot.getHeight() / 2.0f;
        g.setColour (Colours::white.withAlpha ((juce::uint8) 0x14));
        // Snaps the centre line to a whole unit row, one unit high, so it covers a full pixel row
        // instead of two half-covered rows.
        g.fillRect (plot.getX(), (float) (int) centreY, plot.getWidth(), 1.0f);
    }
}

// clipStart is the input level where clipping begins: ceiling minus drive in dB, as a gain.
// Ceiling -0.3 and drive 6 give -6.3 dB, about 0.484; at -100 dB or below it is taken as 0.
void ClipGraph::paintWaveform (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (area.getWidth() < 20.0f)
        return;

    const auto& engine = processor.getEngine();
    const auto s = readSettings();
    const float clipStart = s.ceilingDb - s.driveDb > -100.0f ? std::pow (10.0f, (s.ceilingDb - s.driveDb) / 20.0f) : 0.0f;

    auto header = waveHeaderFor (area);
    const auto plot = wavePlotFor (area);
    // Repeats the frame's cuts (the 72-unit title, then at most 140 from the right) so the value
    // lands in the same slot as the DIFF caption.
    takeLeft (header, 72.0f);
    drawStatValue (g, header.removeFromRight (std::min (140.0f, header.getWidth())), kaveta::oneDecimal (engine.peakDiffDb.load()) + " dB",
                   Colours::pink);

    const float centreY = plot.getY() + plot.getHeight() / 2.0f;

    // One snapshot of the write index per picture keeps the columns in order
    // while the audio thread goes on writing.
    const int n = columnsFor (plot.getWidth());
    // Reads the oldest n records up to the write index, oldest on the left. The mask wraps the
    // index only because displayRingSize is a power of two: with a ring of 1024, writeIndex 5 and
    // n 8, column 0 reads slot 1021.
    const int writeIndex = engine.displayWriteIndex.load();
    std::array<DisplayRecord, 600> records;
    for (int j = 0; j < n; ++j)
        records[(size_t) j] = engine.readDisplayRecord ((writeIndex - n + j) & (ClipEngine::displayRingSize - 1));

    paintEnvelopes (g, plot, records.data(), n);

    // Where clipping begins, on the input's scale.
    const float y1 = centreY - juce::jlimit (-1.0f, 1.0f, clipStart) * plot.getHeight() / 2.0f;
    // Mirror of the upper line; the clamp keeps both lines inside the plot when clipStart exceeds
    // 1.
    const float y2 = centreY - juce::jlimit (-1.0f, 1.0f, -clipStart) * plot.getHeight() / 2.0f;
    g.setColour (Colours::green.withAlpha ((juce::uint8) 0xd9));
    drawDashedLine (g, plot.getX(), plot.getRight(), y1, 1.2f);
    drawDashedLine (g, plot.getX(), plot.getRight(), y2, 1.2f);

    // The caption sits just under the upper dashed line at the plot's right end, in the colour the
    // lines were drawn in.
    g.setFont (boldFont (9.5f));
    g.drawText ("CEILING", juce::Rectangle<float> (plot.getRight() - 62.0f, y1 + 2.0f, 58.0f, 10.0f),
                juce::Justification::centredRight, false);
}

// Each rise is an edge's vertical change between neighbouring columns, on a -1..1 scale where 2 is
// the full height. Summed over the four edges and multiplied by plot height times scale over 2, it
// gives the device pixel rows the edges cross. A 400 by 200 plot at scale 1 has 80000 pixels, so
// the raster is chosen once more than 20000 rows are crossed, that is over 200 full heights of
// change.
ClipGraph::EnvelopeFill ClipGraph::chooseEnvelopeFill (const DisplayRecord* records, int n, juce::Rectangle<float> plot, float scale) noexcept
{
    // A path fill costs about as much per pixel row its edges cross as the
    // raster costs for four pixels of the plot.
    const auto rise = [] (float a, float b) { return std::abs (juce::jlimit (-1.0f, 1.0f, a) - juce::jlimit (-1.0f, 1.0f, b)); };
    float crossings = 0.0f;
    for (int j = 1; j < n; ++j)
    {
        const auto& a = records[j - 1];
        const auto& b = records[j];
        crossings += rise (a.inMax, b.inMax) + rise (a.inMin, b.inMin) + rise (a.outMax, b.outMax) + rise (a.outMin, b.outMin);
    }

    const float rows = crossings * plot.getHeight() * scale / 2.0f;
    const float area = plot.getWidth() * plot.getHeight() * scale * scale;
    return rows * 4.0f > area ? EnvelopeFill::raster : EnvelopeFill::paths;
}

// envelopeFill can force either method; automatic chooses again on every paint from the records
// drawn. The 0.01 floor on the scale keeps the cost estimate and the raster away from zero.
void ClipGraph::paintEnvelopes (juce::Graphics& g, juce::Rectangle<float> plot, const DisplayRecord* records, int n) const
{
    if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
        return;

    const float scale = std::max (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    auto fill = envelopeFill;
    if (fill == EnvelopeFill::automatic)
        fill = chooseEnvelopeFill (records, n, plot, scale);

    if (fill == EnvelopeFill::paths)
        fillEnvelopePaths (g, plot, records, n);
    else
        rasteriseEnvelopes (g, plot, records, n, scale);
}

// Runs along the upper edge left to right, then back along the lower edge right to left, closing
// one polygon per envelope. n must be at least 2 because the column step divides by n - 1;
// columnsFor gives at least 8.
juce::Path ClipGraph::envelopeOutline (juce::Rectangle<float> plot, const DisplayRecord* records, int n,
                                      float DisplayRecord::*upper, float DisplayRecord::*lower)
{
    const float centreY = plot.getCentreY();
    const float step = plot.getWidth() / (float) (n - 1);
    const auto yOf = [&] (float v) { return centreY - plot.getHeight() * juce::jlimit (-1.0f, 1.0f, v) / 2.0f; };

    juce::Path path;
    path.preallocateSpace (3 * 2 * n + 8);
    path.startNewSubPath (plot.getX(), yOf (records[0].*upper));
    for (int j = 1; j < n; ++j)
        path.lineTo (plot.getX() + (float) j * step, yOf (records[j].*upper));
    for (int j = n - 1; j >= 0; --j)
        path.lineTo (plot.getX() + (float) j * step, yOf (records[j].*lower));
    path.closeSubPath();
    return path;
}

// The input envelope is filled first and the output over it, so the orange of REMOVED shows only
// where the input reaches past the output.
void ClipGraph::fillEnvelopePaths (juce::Graphics& g, juce::Rectangle<float> plot, const DisplayRecord* records, int n) const
{
    g.setColour (Colours::orange.withAlpha ((juce::uint8) 0xbf));
    outlineFill.fill (g, envelopeOutline (plot, records, n, &DisplayRecord::inMax, &DisplayRecord::inMin));
    g.setColour (Colours::lightBlueGrey);
    outlineFill.fill (g, envelopeOutline (plot, records, n, &DisplayRecord::outMax, &DisplayRecord::outMin));
}

// n must not exceed maxColumns, the size of both column arrays.
void ClipGraph::rasteriseEnvelopes (juce::Graphics& g, juce::Rectangle<float> plot, const DisplayRecord* records, int n, float scale) const
{
    // The raster knows envelopes, not the engine's records: each record gives
    // one column of the input's envelope and one of the output's.
    std::array<kaveta::EnvelopeColumn, maxColumns> input, output;
    for (int j = 0; j < n; ++j)
    {
        input[(size_t) j] = { records[j].inMax, records[j].inMin };
        output[(size_t) j] = { records[j].outMax, records[j].outMin };
    }

    envelopeRaster.draw (g, plot, scale, { input.data(), Colours::orange.withAlpha ((juce::uint8) 0xbf) },
                         { output.data(), Colours::lightBlueGrey }, n);
}

// Three rows of figures at the top right of the curve panel.
std::array<juce::Rectangle<float>, 3> ClipGraph::curveFigureRows (juce::Rectangle<float> area)
{
    // Rows are 12 units high and at most 168 wide, right-aligned; the frame and the live layer
    // both call this, so each caption meets its value.
    const float band = std::min (area.getHeight(), 44.0f);
    auto figures = juce::Rectangle<float> (area.getX() + 6.0f, area.getY() + 3.0f,
                                           std::max (area.getWidth() - 12.0f, 0.0f), std::max (band - 6.0f, 0.0f));
    std::array<juce::Rectangle<float>, 3> rows;
    for (auto& r : rows)
    {
        auto row = figures.removeFromTop (std::min (12.0f, figures.getHeight()));
        r = row.removeFromRight (std::min (row.getWidth(), 168.0f));
    }
    return rows;
}

// Draws the box, the two axes through the centre, and a brighter diagonal.
void ClipGraph::paintCurveFrame (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (area.getWidth() < 20.0f)
        return;

    const auto plot = curvePlotFor (area);
    const float cx = plot.getCentreX();
    const float cy = plot.getCentreY();

    g.setColour (Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawRect (plot, 1.0f);
    g.drawLine (plot.getX(), cy, plot.getRight(), cy, 1.0f);
    g.drawLine (cx, plot.getBottom(), cx, plot.getY(), 1.0f);

    g.setColour (Colours::white.withAlpha ((juce::uint8) 0x24));
    // The diagonal from bottom left to top right is output equal to input, the line the curve
    // follows where nothing is clipped.
    g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

    const auto rows = curveFigureRows (area);
    drawStatLabel (g, rows[0], "CLIPPED");
    drawStatLabel (g, rows[1], "AUTO GAIN");
    drawStatLabel (g, rows[2], "QUALITY");
}

// Dashed lines mark plus and minus the ceiling as a gain. The curve is sampled at 257 inputs from
// -1 to 1 in steps of 1/128, and each output is clamped so the stroke stays inside the plot.
void ClipGraph::paintCurve (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (area.getWidth() < 20.0f)
        return;

    const auto& engine = processor.getEngine();
    const auto plot = curvePlotFor (area);
    const float side = plot.getWidth();
    const float cx = plot.getCentreX();
    const float cy = plot.getCentreY();

    const auto s = readSettings();
    const float gain = engine.autoGainApplied.load();
    const float ceiling = s.ceilingDb > -100.0f ? std::pow (10.0f, s.ceilingDb / 20.0f) : 0.0f;

    g.setColour (Colours::orange.withAlpha ((juce::uint8) 0xbf));
    drawDashedLine (g, plot.getX(), plot.getRight(), cy - ceiling * side / 2.0f, 1.0f);
    drawDashedLine (g, plot.getX(), plot.getRight(), cy + ceiling * side / 2.0f, 1.0f);

    juce::Path curve;
    curve.preallocateSpace (3 * 257 + 4);
    for (int i = 0; i <= 256; ++i)
    {
        const float xin = 2.0f * (float) i / 256.0f - 1.0f;
        const float yout = kaveta::evaluateCurve (xin, s, gain);
        const juce::Point<float> point (cx + xin * side / 2.0f, cy - side * juce::jlimit (-1.0f, 1.0f, yout) / 2.0f);

        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (Colours::orange);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The operating point: the current input level on the curve.
    const float inputDb = engine.inputPeakDb.load();
    // Only the positive half is used: the peak in dB becomes a gain clamped to 0..1, and -100 dB
    // or below puts the point at the centre.
    const float o = inputDb > -100.0f ? juce::jlimit (0.0f, 1.0f, std::pow (10.0f, inputDb / 20.0f)) : 0.0f;
    const float p = juce::jlimit (-1.0f, 1.0f, kaveta::evaluateCurve (o, s, gain));
    const float px = cx + side * o / 2.0f;
    const float py = cy - side * p / 2.0f;

    g.setColour (Colours::white.withAlpha ((juce::uint8) 0x26));
    g.drawLine (px, plot.getBottom(), px, py, 1.0f);
    g.setColour (Colours::orange.withAlpha ((juce::uint8) 0x59));
    g.fillEllipse (px - 7.0f, py - 7.0f, 14.0f, 14.0f);
    g.setColour (Colours::white);
    g.fillEllipse (px - 2.5f, py - 2.5f, 5.0f, 5.0f);

    const auto rows = curveFigureRows (area);
    drawStatValue (g, rows[0], kaveta::oneDecimal (engine.clipAmountShown.load() * 100.0f) + " %", Colours::orange);
    drawStatValue (g, rows[1], s.autoGain ? kaveta::oneDecimal (engine.autoGainDb.load()) + " dB" : juce::String ("Off"), Colours::pink);
    drawStatValue (g, rows[2], juce::String (engine.oversamplingFactor.load()) + "x", Colours::cyan);
}
void ClipGraph::paintFlash (juce::Graphics& g, int panel, juce::Rectangle<float> r) const
{
    if (flashFrames < 1 || (panel != flashPrimaryArea && panel != flashSecondaryArea))
        return;

    const float d = juce::jlimit (0.0f, 1.0f, (float) flashFrames / (float) flashLength);
    const float e = 0.85f * d;

    g.setColour (flashColour.withAlpha (alphaByte (e)));
    g.drawRoundedRectangle (r.getX() + 1.0f, r.getY() + 1.0f, std::max (r.getWidth() - 2.0f, 0.0f),
                            std::max (r.getHeight() - 2.0f, 0.0f), 5.0f, 2.0f);

    if (panel != flashPrimaryArea)
        return;

    const float innerW = std::max (r.getWidth() - 16.0f, 0.0f);
    const float innerH = std::max (r.getHeight() - 16.0f, 0.0f);
    const float bw = std::min (innerW, 190.0f);
    const float bh = std::min (innerH, 18.0f);
    // The value box sits in the bottom-right corner, inset 8 units, at most 190 by 18.
    const juce::Rectangle<float> box (r.getX() + 8.0f + innerW - bw, r.getY() + 8.0f + innerH - bh, bw, bh);

    g.setColour (juce::Colour (0xff0c0f16).withAlpha (alphaByte (e)));
    g.fillRoundedRectangle (box, 4.0f);

    g.setColour (flashColour.withAlpha (alphaByte (d)));
    g.setFont (boldFont (12.0f));
    g.drawText (flashText, juce::Rectangle<float> (box.getX() + 6.0f, box.getY(), std::max (bw - 12.0f, 0.0f), bh),
                juce::Justification::centredRight, true);
}

// When several parameters change in one tick, the last changed row in flashTable sets the flash,
// which restarts at full length. The decrement in the same tick means a new flash is first painted
// at flashLength - 1, and the last frame painted is at 1, since paintFlash skips 0.
void ClipGraph::timerCallback()
{
    for (size_t row = 0; row < flashTable.size(); ++row)
    {
        const float x = rawValue ((int) row);

        if (std::abs (x - lastValues[row]) > 0.0001f)
        {
            const auto& entry = flashTable[row];
            lastValues[row] = x;
            flashPrimaryArea = entry.primary;
            flashSecondaryArea = entry.secondary;
            flashColour = juce::Colour (entry.colour);
            flashText = juce::String (entry.label) + "  " + valueText (entry.kind, x);
            flashFrames = flashLength;
        }
    }

    if (flashFrames > 0)
        --flashFrames;

    // Repaints only when a drawn value differs from the last tick, so a still display costs no
    // paint.
    if (pictureChanged())
        repaint();
}

// Packs every value the live layer draws from into one array: settings, engine readings, flash
// state and size, then four floats per waveform column. It compares them with the last array and
// stores the new one only on a difference. A change of length, such as a resize that changes the
// column count, counts as a change.
bool ClipGraph::pictureChanged() noexcept
{
    const auto& engine = processor.getEngine();
    const auto s = readSettings();
    std::array<float, pictureHeader + 4 * maxColumns> now;
    int size = 0;

    for (float v : { s.driveDb, s.ceilingDb, (float) s.shape, s.mix, s.outGainDb, s.autoGain ? 1.0f : 0.0f,
                     (float) s.oversampling, s.safetyKnee, engine.autoGainApplied.load(), engine.inputPeakDb.load(),
                     (float) engine.oversamplingFactor.load(), (float) flashFrames, (float) flashPrimaryArea,
                     (float) flashSecondaryArea, (float) getWidth(), (float) getHeight() })
        now[(size_t) size++] = v;

    // Figures shown as text count by their text: a reading that decays in
    // silence below the last decimal shown changes nothing on the screen.
    const juce::String texts = kaveta::oneDecimal (engine.peakDiffDb.load()) + " " + kaveta::oneDecimal (engine.clipAmountShown.load() * 100.0f)
                             + " " + kaveta::oneDecimal (engine.autoGainDb.load());
    const bool textsChanged = texts != lastPictureTexts;
    lastPictureTexts = texts;

    // The columns the waveform shows, by content: in silence the ring keeps
    // moving, but a history of silent columns moved on is the same picture.
    const int n = std::min (maxColumns, columnsFor (wavePlotFor (waveArea).getWidth()));
    const int writeIndex = engine.displayWriteIndex.load();
    for (int j = 0; j < n; ++j)
    {
        const auto r = engine.readDisplayRecord ((writeIndex - n + j) & (ClipEngine::displayRingSize - 1));
        for (float v : { r.inMin, r.inMax, r.outMin, r.outMax })
            now[(size_t) size++] = v;
    }

    // By value: -0 draws as 0, and a NaN counts as a change.
    bool same = ! textsChanged && size == lastPictureSize;
    for (int i = 0; same && i < size; ++i)
        same = now[(size_t) i] == lastPicture[(size_t) i];

    if (same)
        return false;

    std::copy (now.begin(), now.begin() + size, lastPicture.begin());
    lastPictureSize = size;
    return true;
}
