#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "dsp/ClipSettings.h"
#include "dsp/DisplayRecord.h"
#include "raster/EnvelopeRaster.h"
#include "raster/LayeredComponent.h"
#include "raster/OutlineFill.h"

class KavetaClipAudioProcessor;

namespace kaveta
{
/** The static transfer curve of the settings at input x (full scale 1), with
    the same knee clip the engine uses, mixed with the dry input and, when auto
    gain is on, scaled by the given applied auto-gain factor. */
float evaluateCurve (float x, const ClipSettings& settings, float autoGainFactor) noexcept;

/** One decimal in fixed notation; a value that rounds to zero reads "0.0". */
juce::String oneDecimal (float value);
} // namespace kaveta

/** The large display: on the left the recent input waveform with the clipped
    waveform over it and the clip threshold, on the right the transfer curve of
    the current settings with the operating point and the clipping figures; a
    short flash names the parameter that just changed.

    Reads the parameter tree's raw values and the engine's published readings
    without locks and never writes to the processor. Ignores the mouse. */
class ClipGraph : public juce::Component,
                  public LayeredComponent,
                  public juce::Timer
{
public:
    /** Panel codes of the flash. */
    enum Panel { none = 0, curvePanel = 1, wavePanel = 2 };

    static constexpr int flashLength = 60;

    explicit ClipGraph (KavetaClipAudioProcessor& processor);
    ~ClipGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The background, the grids, the titles and the captions of the figures. */
    void paintStaticLayer (juce::Graphics& g) override;

    /** The waveform, the curve, the figures and the flash. */
    void paintLiveLayer (juce::Graphics& g) override;
    void timerCallback() override;

    /** The parameters as drawn: the engine's defaults overwritten by the raw
        values of the parameters that exist. */
    ClipSettings readSettings() const;

    juce::Rectangle<float> getWaveArea() const noexcept { return waveArea; }
    juce::Rectangle<float> getCurveArea() const noexcept { return curveArea; }

    /** The square plot of the transfer curve inside a curve panel. */
    static juce::Rectangle<float> curvePlotFor (juce::Rectangle<float> area);

    /** The waveform plot inside a waveform panel (below its header). */
    static juce::Rectangle<float> wavePlotFor (juce::Rectangle<float> area);

    /** The outline of one waveform envelope over the plot: along the upper
        values from left to right, then back along the lower ones; values
        limited to -1 ... 1, n >= 2 columns spread over the plot's width. */
    static juce::Path envelopeOutline (juce::Rectangle<float> plot, const DisplayRecord* records, int n,
                                       float DisplayRecord::*upper, float DisplayRecord::*lower);

    /** Columns of waveform history drawn across a plot of this width. */
    static int columnsFor (float plotWidth) noexcept;

    /** How the waveform envelopes are filled: as outline paths (cheap for a
        smooth waveform), rasterised column by column (a fixed cost, cheaper
        for a ragged one), or chosen per frame by the outline's length. */
    enum class EnvelopeFill { automatic, paths, raster };
    void setEnvelopeFill (EnvelopeFill fill) noexcept { envelopeFill = fill; }

    /** The choice `automatic` makes for these columns at this device scale. */
    static EnvelopeFill chooseEnvelopeFill (const DisplayRecord* records, int n, juce::Rectangle<float> plot, float scale) noexcept;

    int getFlashPrimaryArea() const noexcept { return flashPrimaryArea; }
    int getFlashSecondaryArea() const noexcept { return flashSecondaryArea; }
    juce::Colour getFlashColour() const noexcept { return flashColour; }
    const juce::String& getFlashText() const noexcept { return flashText; }
    int getFlashFrames() const noexcept { return flashFrames; }

private:
    float rawValue (int row) const;
    static juce::Rectangle<float> waveHeaderFor (juce::Rectangle<float> area);
    static std::array<juce::Rectangle<float>, 3> curveFigureRows (juce::Rectangle<float> area);
    void paintWaveformFrame (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintCurveFrame (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintWaveform (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintCurve (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintFlash (juce::Graphics& g, int panel, juce::Rectangle<float> area) const;
    void paintEnvelopes (juce::Graphics& g, juce::Rectangle<float> plot, const DisplayRecord* records, int n) const;
    void fillEnvelopePaths (juce::Graphics& g, juce::Rectangle<float> plot, const DisplayRecord* records, int n) const;
    void rasteriseEnvelopes (juce::Graphics& g, juce::Rectangle<float> plot, const DisplayRecord* records, int n, float scale) const;

    KavetaClipAudioProcessor& processor;
    int flashPrimaryArea = none;
    int flashSecondaryArea = none;
    juce::Colour flashColour { 0 };
    juce::String flashText;
    int flashFrames = 0;
    std::array<float, 7> lastValues {};

    // Everything the picture depends on, as of the last repaint asked for: a
    // timer tick that finds it unchanged draws nothing.
    static constexpr int maxColumns = 600;
    static constexpr int pictureHeader = 24;
    std::array<float, pictureHeader + 4 * maxColumns> lastPicture {};
    int lastPictureSize = -1;
    juce::String lastPictureTexts;
    bool pictureChanged() noexcept;
    std::array<std::atomic<float>*, 7> rawValues {};
    juce::Rectangle<float> waveArea, curveArea;

    // A ragged outline costs milliseconds to fill as a path: such frames are
    // rasterised at the screen's resolution, the picture kept between frames.
    mutable kaveta::EnvelopeRaster envelopeRaster;
    EnvelopeFill envelopeFill = EnvelopeFill::automatic;

    // Fills the outline paths with the renderer's pixels, its buffers kept
    // from frame to frame.
    mutable kaveta::OutlineFill outlineFill;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipGraph)
};
