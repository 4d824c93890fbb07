#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "dsp/MeterSource.h"
#include "raster/LayeredComponent.h"
#include "raster/OutlineFill.h"

/** Input and output meters, two bars each, on a scale from +6 dB at the top to
    -48 dB at the bottom, with peak-hold lines and the higher hold of each
    group as a number. The ballistics live here: the source only gives the
    block peaks. Reads them without locks; never writes to the processor. */
class LevelMeter : public juce::Component,
                   public LayeredComponent,
                   public juce::Timer
{
public:
    /** Where everything goes for a given size; computed in paint. */
    struct Layout
    {
        float barsTop = 0, barsHeight = 0, topRow = 0, bottomRowY = 0, bottomRow = 0, scaleWidth = 0;
        juce::Rectangle<float> inGroup, outGroup, inInner, outInner;
        std::array<juce::Rectangle<float>, 4> bars; // in left, in right, out left, out right
    };

    static constexpr std::array<float, 5> tickValues { 0.0f, -6.0f, -12.0f, -24.0f, -36.0f };

    explicit LevelMeter (MeterSource& source);
    ~LevelMeter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** The background, the scale, the bars' wells and the captions. */
    void paintStaticLayer (juce::Graphics& g) override;

    /** The levels, the holds and the readouts. */
    void paintLiveLayer (juce::Graphics& g) override;

    static Layout layoutFor (float width, float height) noexcept;

    /** Fraction of the bar height from the top at which a level sits. */
    static float fractionFromTop (float db) noexcept;

    /** The readout of a hold: "-inf" at -48 dB or below, else one decimal. */
    static juce::String readoutText (float holdDb);

    float getSmoothedDb (int index) const noexcept { return smoothedDb[(size_t) index]; }
    float getPeakHoldDb (int index) const noexcept { return peakHoldDb[(size_t) index]; }

private:
    MeterSource& source;
    std::array<float, 4> smoothedDb { -100.0f, -100.0f, -100.0f, -100.0f };
    std::array<float, 4> peakHoldDb { -100.0f, -100.0f, -100.0f, -100.0f };

    // Fills the bars as fillRoundedRectangle would, writing their opaque rows
    // rather than blending them.
    kaveta::OutlineFill barFill;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
