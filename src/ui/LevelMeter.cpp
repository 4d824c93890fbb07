/*
 * Drives a four-bar meter. A 33 ms timer reads the source's block peaks for input and output, left
 * and right, and converts them to dB. Rises are followed at once and falls are smoothed; the peak
 * holds decay over time, and the meter repaints only when what would be drawn changes. Painting
 * has a static layer (background, ticks, wells, captions) and a live layer (fills, hold lines,
 * readouts). Both layers place things with layoutFor for the current size and read smoothedDb and
 * peakHoldDb, indexed in the order of the bars.
 */
#include "ui/LevelMeter.h"
#include "ui/Palette.h"

#include "ui/ClipGraph.h"

#include <cmath>

namespace
{
const juce::Colour meterBackground { 0xff161b26 };
const juce::Colour barBackground { 0xff14161a };
const juce::Colour tickColour { 0xff3a3f49 };
const juce::Colour grey { kaveta::Palette::secondaryText };
const juce::Colour green { 0xff57b86a };
const juce::Colour amber { 0xffd8b13a };
const juce::Colour red { 0xffe0565f };

// Bottom of the scale: levels and holds at or below it draw nothing, and the readout shows "-inf".
constexpr float floorDb = -48.0f;
} // namespace

LevelMeter::LevelMeter (MeterSource& s) : source (s)
{
    // The smoothing and hold decay are per tick, so their speed in dB per second depends on this
    // period.
    startTimer (33);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

float LevelMeter::fractionFromTop (float db) noexcept
{
    // The scale spans 54 dB from +6 to -48; for example, +6 gives 0, -12 gives 18 / 54 = 0.333,
    // and -48 or below gives 1.
    return juce::jlimit (0.0f, 1.0f, (6.0f - db) / 54.0f);
}

juce::String LevelMeter::readoutText (float holdDb)
{
    return holdDb <= floorDb ? juce::String ("-inf") : kaveta::oneDecimal (holdDb);
}

LevelMeter::Layout LevelMeter::layoutFor (float width, float height) noexcept
{
    Layout l;
    // A 6-pixel margin on each side; clamping to zero keeps tiny sizes from giving negative
    // extents.
    const float w = std::max (width - 12.0f, 0.0f);
    const float h = std::max (height - 12.0f, 0.0f);

    // For height 272, h = 260: topRow 14, barsTop 20, bottomRow 14, barsHeight 232, bottomRowY
    // 252.
    l.topRow = std::min (h, 14.0f);
    l.barsTop = 6.0f + l.topRow;
    l.bottomRow = std::min (h - l.topRow, 14.0f);
    l.barsHeight = h - l.topRow - l.bottomRow;
    l.bottomRowY = l.barsTop + l.barsHeight;
    l.scaleWidth = std::min (w, 20.0f);

    const float rest = w - l.scaleWidth;
    // For width 84, w = 72 and rest = 52, so each group is 26 wide: IN at x 26 and OUT at x 52.
    const float inWidth = std::min (rest, rest / 2.0f);
    l.inGroup = { 6.0f + l.scaleWidth, 6.0f, inWidth, h };
    l.outGroup = { l.inGroup.getRight(), 6.0f, rest - inWidth, h };

    const auto inner = [] (juce::Rectangle<float> group)
    {
        // Each inner area loses 2 pixels per side, so a 26-wide group gives 22 pixels for its two
        // bars.
        return juce::Rectangle<float> (group.getX() + 2.0f, group.getY(), std::max (group.getWidth() - 4.0f, 0.0f), group.getHeight());
    };
    l.inInner = inner (l.inGroup);
    l.outInner = inner (l.outGroup);

    size_t bar = 0;
    for (const auto& area : { l.inInner, l.outInner })
    {
        const float iw = area.getWidth();
        // Two bars and a 2-pixel gap share the inner width; 22 gives bars 10 wide at x and x + 12.
        // Under 2 pixels the bars get zero width and are skipped when painting.
        const float barW = iw < 2.0f ? 0.0f : std::min (iw, (iw - 2.0f) / 2.0f);
        l.bars[bar++] = { area.getX(), l.barsTop, barW, l.barsHeight };
        l.bars[bar++] = { area.getX() + barW + 2.0f, l.barsTop, barW, l.barsHeight };
    }

    return l;
}

void LevelMeter::timerCallback()
{
    // Read as (group, channel) in the same order as Layout::bars: in left, in right, out left, out
    // right.
    const std::array<float, 4> readings { source.getLevel (0, 0), source.getLevel (0, 1),
                                          source.getLevel (1, 0), source.getLevel (1, 1) };

    // What is drawn: levels and holds at or below the floor draw nothing.
    const auto drawn = [this] {
        std::array<float, 8> d {};
        for (size_t i = 0; i < 4; ++i)
        {
            d[i] = smoothedDb[i] <= floorDb ? floorDb : smoothedDb[i];
            d[i + 4] = peakHoldDb[i] <= floorDb ? floorDb : peakHoldDb[i];
        }
        return d;
    };
    // Snapshot of what is drawn before this tick, compared afterwards to decide on a repaint.
    const auto before = drawn();

    for (size_t i = 0; i < readings.size(); ++i)
    {
        const float x = readings[i];
        // Non-positive peaks become -100 dB instead of log10 (0); e.g. a peak of 0.5 gives about
        // -6.02 dB.
        const float v = x > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (x)) : -100.0f;

        auto& s = smoothedDb[i];
        // Falls are a one-pole filter per tick; from -10 dB with a -100 dB reading, s becomes -28
        // dB.
        s = v >= s ? v : 0.8f * s + 0.2f * v;

        // The hold sinks faster the higher it sits above the floor.
        auto& p = peakHoldDb[i];
        // At 0 dB the hold drops 0.39 dB a tick and at -48 dB 0.15 dB; it never falls below the
        // smoothed level or the reading.
        p = std::max ({ s, v, p - 0.005f * (p + 48.0f) - 0.15f });
    }

    // The bars and readouts come from these alone: once they have settled
    // below the floor (silence) or stopped (readings frozen), nothing is drawn.
    if (drawn() != before)
        repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    paintStaticLayer (g);
    paintLiveLayer (g);
}

void LevelMeter::paintStaticLayer (juce::Graphics& g)
{
    g.setColour (meterBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const auto l = layoutFor ((float) getWidth(), (float) getHeight());
    // Right edge of the content inside the 6-pixel margin, where the tick lines end.
    const float contentRight = 6.0f + std::max ((float) getWidth() - 12.0f, 0.0f);

    g.setFont (juce::Font (8.0f, juce::Font::plain));
    for (const float tick : tickValues)
    {
        const float y = l.barsTop + l.barsHeight * fractionFromTop (tick);
        const float span = contentRight - l.outGroup.getX();

        if (span > 0.0f)
        {
            g.setColour (tickColour);
            // Truncating y to a whole pixel keeps the 1-pixel line on a single row.
            g.fillRect (l.outGroup.getX(), (float) (int) y, span, 1.0f);
        }

        g.setColour (grey);
        g.drawText (juce::String ((int) tick), juce::Rectangle<float> (6.0f, y - 5.0f, l.scaleWidth, 10.0f),
                    juce::Justification::centredRight, true);
    }

    // The bars' wells: the levels are drawn into them, 2 pixels apart.
    g.setColour (barBackground);
    for (const auto& bar : l.bars)
        if (bar.getWidth() > 0.0f)
            g.fillRoundedRectangle (bar, 2.0f);

    g.setColour (grey);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("IN", juce::Rectangle<float> (l.inInner.getX(), 6.0f, l.inInner.getWidth(), l.topRow), juce::Justification::centred, false);
    g.drawText ("OUT", juce::Rectangle<float> (l.outInner.getX(), 6.0f, l.outInner.getWidth(), l.topRow), juce::Justification::centred, false);
}

void LevelMeter::paintLiveLayer (juce::Graphics& g)
{
    const auto l = layoutFor ((float) getWidth(), (float) getHeight());

    for (size_t i = 0; i < l.bars.size(); ++i)
    {
        const auto& bar = l.bars[i];
        const float level = smoothedDb[i];
        if (bar.getWidth() <= 0.0f || level <= floorDb)
            continue;

        // The colour belongs to the height on the scale, not to the level.
        juce::ColourGradient gradient (green, bar.getX(), bar.getBottom(), red, bar.getX(), bar.getY(), false);
        gradient.addColour (0.55, green);
        gradient.addColour (0.78, amber);

        // The fill runs from the level's height down to the bottom of the well.
        const float top = bar.getY() + bar.getHeight() * fractionFromTop (level);
        g.setGradientFill (gradient);
        juce::Path shape;
        shape.addRoundedRectangle (juce::Rectangle<float> (bar.getX(), top, bar.getWidth(), std::max (bar.getBottom() - top, 0.0f)), 2.0f);
        barFill.fill (g, shape);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
    for (size_t i = 0; i < l.bars.size(); ++i)
    {
        const auto& bar = l.bars[i];
        const float hold = peakHoldDb[i];

        if (hold > floorDb && bar.getWidth() > 0.0f)
            g.fillRect (bar.getX(), (float) (int) (l.barsTop + l.barsHeight * fractionFromTop (hold)), bar.getWidth(), 1.0f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (9.0f, juce::Font::plain));
    // Each group's readout shows the higher hold of its two channels.
    g.drawText (readoutText (std::max (peakHoldDb[0], peakHoldDb[1])),
                juce::Rectangle<float> (l.inInner.getX(), l.bottomRowY, l.inInner.getWidth(), l.bottomRow), juce::Justification::centred, false);
    g.drawText (readoutText (std::max (peakHoldDb[2], peakHoldDb[3])),
                juce::Rectangle<float> (l.outInner.getX(), l.bottomRowY, l.outInner.getWidth(), l.bottomRow), juce::Justification::centred, false);
}
