/*
 * Tests the clip graph component: how its waveform and curve panels are laid out at several sizes,
 * how many columns a plot width gets, the values of the transfer curve from kaveta::evaluateCurve,
 * how settings are read from the processor's parameters, the caption and panel frame that flash
 * after a parameter change, and the choice between raster and path fills for the envelope. Most
 * tests set parameters with uitest::setParameter and then call timerCallback by hand, so each call
 * is one display tick. Pictures come from uitest::render and are judged by counting pixels near an
 * expected colour, not by exact pixel values.
 */
#include "UiTestSupport.h"

#include "params/Parameters.h"
#include "ui/ClipGraph.h"

namespace
{
using Rect = juce::Rectangle<float>;

// Members are built in declaration order, so the graph is made from an already constructed
// processor and is destroyed before it.
struct GraphFixture : ::testing::Test
{
    KavetaClipAudioProcessor processor;
    ClipGraph graph { processor };
};

TEST_F (GraphFixture, AreasAtTheDesignSize)
{
    graph.setSize (784, 272);
    // At 784 by 272 each panel keeps a 2 pixel margin: the curve panel is a 268 square at the
    // right and the waveform takes what is left, less an 8 pixel gap (784 - 2 - 268 - 8 - 2 =
    // 504).
    EXPECT_EQ (graph.getWaveArea(), Rect (2, 2, 504, 268));
    EXPECT_EQ (graph.getCurveArea(), Rect (514, 2, 268, 268));
    EXPECT_EQ (ClipGraph::curvePlotFor (graph.getCurveArea()), Rect (546, 56, 204, 204));
    // At this size the plot width gives one column per pixel, 504, which is inside the 8 to 600
    // range.
    EXPECT_EQ (ClipGraph::columnsFor (ClipGraph::wavePlotFor (graph.getWaveArea()).getWidth()), 504);
}

TEST_F (GraphFixture, AreasWhenTall)
{
    graph.setSize (1000, 600);
    // When the window is tall, the curve panel does not stay square: it is 420 wide over the full
    // 596 height.
    EXPECT_EQ (graph.getCurveArea(), Rect (578, 2, 420, 596));
    EXPECT_EQ (graph.getWaveArea(), Rect (2, 2, 568, 596));
    EXPECT_FLOAT_EQ (ClipGraph::curvePlotFor (graph.getCurveArea()).getWidth(), 400.0f); // min (400, 532)
}

TEST_F (GraphFixture, AreasWhenNarrow)
{
    // The curve takes everything and the waveform panel is left with nothing.
    graph.setSize (150, 272);
    EXPECT_EQ (graph.getCurveArea(), Rect (2, 2, 146, 268));
    // The waveform panel stays at the left margin with zero width instead of going negative.
    EXPECT_EQ (graph.getWaveArea(), Rect (2, 2, 0, 268));
}

TEST (ClipGraphColumns, ClampedTo8And600)
{
    // Widths are truncated and then clamped, so 99.7 gives 99, 600.9 gives 600, and anything under
    // 8 (zero included) gives 8.
    const std::pair<float, int> cases[] { { 504.0f, 504 }, { 1000.0f, 600 }, { 600.9f, 600 }, { 3.0f, 8 }, { 0.0f, 8 }, { 99.7f, 99 } };
    for (const auto& [width, columns] : cases)
        EXPECT_EQ (ClipGraph::columnsFor (width), columns) << width;
}

// Fills only the fields the curve and the settings tests read.
ClipSettings settingsOf (float driveDb, float ceilingDb, int shape, float mix, bool autoGain)
{
    ClipSettings s;
    s.driveDb = driveDb;
    s.ceilingDb = ceilingDb;
    s.shape = shape;
    s.mix = mix;
    s.autoGain = autoGain;
    return s;
}

struct CurveCase
{
    const char* name;
    ClipSettings settings;
    // The auto gain factor passed to evaluateCurve; the cases show it only matters when autoGain
    // is on.
    float factor;
    float x;
    float expected;
};

class Curve : public ::testing::TestWithParam<CurveCase> {};

TEST_P (Curve, Value)
{
    const auto& c = GetParam();
    EXPECT_NEAR (kaveta::evaluateCurve (c.x, c.settings, c.factor), c.expected, 1.0e-4f);
}

// Reference gains worked out in the test itself, so the expected values do not depend on the code
// under test.
const float ceilingGain = std::pow (10.0f, -0.3f / 20.0f); // 0.966
const float driveGain = std::pow (10.0f, 6.0f / 20.0f);    // 1.995
const auto hard6 = settingsOf (6.0f, -0.3f, 0, 1.0f, false);

INSTANTIATE_TEST_SUITE_P (Cases, Curve,
    ::testing::Values (
        // Mix 0, auto gain off: the identity whatever the drive.
        CurveCase { "dry0", settingsOf (24.0f, -12.0f, 0, 0.0f, false), 0.7f, 0.9f, 0.9f },
        CurveCase { "dry1", settingsOf (12.0f, -0.3f, 2, 0.0f, false), 0.7f, -0.35f, -0.35f },
        CurveCase { "dry2", settingsOf (0.0f, 0.0f, 1, 0.0f, false), 0.7f, 1.0f, 1.0f },
        // Hard, drive 6 dB, ceiling -0.3 dB: slope 1.995 through the centre...
        CurveCase { "slope", hard6, 1.0f, 0.1f, 0.1f * driveGain },
        CurveCase { "slopeNeg", hard6, 1.0f, -0.2f, -0.2f * driveGain },
        CurveCase { "belowKnee", hard6, 1.0f, 0.48f, 0.48f * driveGain },
        // ...and flat at +-0.966 beyond |x| = 0.484.
        CurveCase { "flat", hard6, 1.0f, 0.49f, ceilingGain },
        CurveCase { "flatTop", hard6, 1.0f, 1.0f, ceilingGain },
        CurveCase { "flatBottom", hard6, 1.0f, -0.8f, -ceilingGain },
        // Auto gain on: the applied factor scales the whole curve.
        CurveCase { "halved", settingsOf (6.0f, -0.3f, 0, 1.0f, true), 0.5f, 1.0f, 0.5f * ceilingGain },
        CurveCase { "halvedSlope", settingsOf (6.0f, -0.3f, 0, 1.0f, true), 0.5f, 0.1f, 0.05f * driveGain },
        // Auto gain off: the factor is ignored.
        CurveCase { "ignored", hard6, 0.5f, 1.0f, ceilingGain },
        // Half mix: halfway between the dry input and the clipped curve.
        CurveCase { "halfMix", settingsOf (6.0f, -0.3f, 0, 0.5f, false), 1.0f, 1.0f, 0.5f * (1.0f + ceilingGain) },
        // Soft knee 0.35 at drive 0, ceiling 0: unchanged up to 0.65, 1 from 1.35 on.
        CurveCase { "softLinear", settingsOf (0.0f, 0.0f, 1, 1.0f, false), 1.0f, 0.6f, 0.6f },
        CurveCase { "softKnee", settingsOf (0.0f, 0.0f, 1, 1.0f, false), 1.0f, 1.0f, 1.0f - 0.35f * 0.35f / 1.4f },
        CurveCase { "roundKnee", settingsOf (0.0f, 0.0f, 2, 1.0f, false), 1.0f, 1.0f, 1.0f - 0.6f * 0.6f / 2.4f },
        CurveCase { "unknownShapeIsHard", settingsOf (6.0f, -0.3f, 7, 1.0f, false), 1.0f, 1.0f, ceilingGain }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (GraphFixture, ReadSettingsFromTheParameters)
{
    uitest::setParameter (processor, kaveta::ParamIDs::drive, 9.5f);
    uitest::setParameter (processor, kaveta::ParamIDs::ceiling, -3.0f);
    uitest::setParameter (processor, kaveta::ParamIDs::shape, 2.0f);
    // Mix is set in percent and read back as a fraction, so 40 becomes 0.4; an auto gain value of
    // 0 reads as false.
    uitest::setParameter (processor, kaveta::ParamIDs::mix, 40.0f);
    uitest::setParameter (processor, kaveta::ParamIDs::autoGain, 0.0f);

    const auto s = graph.readSettings();
    EXPECT_FLOAT_EQ (s.driveDb, 9.5f);
    EXPECT_FLOAT_EQ (s.ceilingDb, -3.0f);
    EXPECT_EQ (s.shape, 2);
    EXPECT_FLOAT_EQ (s.mix, 0.4f);
    EXPECT_FALSE (s.autoGain);
}

struct FlashCase
{
    const char* id;
    float value;
    // Panel codes as the graph reports them; FlashFramesTheRightPanels shows that out gain's 2
    // alone frames only the waveform panel, while drive's 1 and 2 together frame both panels.
    int primary, secondary;
    juce::uint32 colour;
    const char* text;
};

class Flash : public ::testing::TestWithParam<FlashCase> {};

TEST_P (Flash, PanelsColourAndCaption)
{
    // Each parameter case makes its own processor and graph so that no flash from an earlier case
    // is left over.
    KavetaClipAudioProcessor processor;
    ClipGraph graph (processor);
    const auto& c = GetParam();

    uitest::setParameter (processor, c.id, c.value);
    // One tick is enough to notice the change and start the flash.
    graph.timerCallback();

    EXPECT_EQ (graph.getFlashPrimaryArea(), c.primary);
    EXPECT_EQ (graph.getFlashSecondaryArea(), c.secondary);
    EXPECT_EQ (graph.getFlashColour().getARGB(), c.colour);
    EXPECT_EQ (graph.getFlashText(), c.text);
    // The tick that starts the flash also counts it down once, so it reads flashLength - 1.
    EXPECT_EQ (graph.getFlashFrames(), ClipGraph::flashLength - 1);
}

// Drive, shape and quality flash in orange, ceiling and mix in green, out gain and auto gain in
// pink; captions put two spaces between the name and the value.
INSTANTIATE_TEST_SUITE_P (Rows, Flash,
    ::testing::Values (FlashCase { "drive", 12.0f, 1, 2, 0xffe0a13a, "DRIVE  12.0 dB" },
                       FlashCase { "ceiling", -3.5f, 1, 2, 0xff4fbf6b, "CEILING  -3.5 dB" },
                       FlashCase { "shape", 2.0f, 1, 0, 0xffe0a13a, "SHAPE  Round" },
                       FlashCase { "mix", 50.0f, 1, 0, 0xff4fbf6b, "MIX  50 %" },
                       FlashCase { "out_gain", -2.0f, 2, 0, 0xffe9608e, "OUT  -2.0 dB" },
                       FlashCase { "auto_gain", 0.0f, 2, 1, 0xffe9608e, "AUTO GAIN  Off" },
                       FlashCase { "oversample", 0.0f, 1, 0, 0xffe0a13a, "QUALITY  1x" }),
    [] (const auto& info) { return std::string (info.param.id); });

// Parameters left at their defaults start no flash, so the frame count and panel code stay 0 and
// the caption is empty.
TEST_F (GraphFixture, NoFlashAtConstruction)
{
    graph.timerCallback();
    EXPECT_EQ (graph.getFlashFrames(), 0);
    EXPECT_EQ (graph.getFlashPrimaryArea(), 0);
    EXPECT_TRUE (graph.getFlashText().isEmpty());
}

TEST_F (GraphFixture, LastChangedRowInTableOrderWins)
{
    // Both parameters change before the same tick, so only one can be shown; out gain is shown
    // even though drive was set after it.
    uitest::setParameter (processor, kaveta::ParamIDs::outGain, 3.0f);
    uitest::setParameter (processor, kaveta::ParamIDs::drive, 10.0f);
    graph.timerCallback();
    EXPECT_EQ (graph.getFlashText(), "OUT  3.0 dB");
    EXPECT_EQ (graph.getFlashPrimaryArea(), 2);
}

TEST_F (GraphFixture, FlashCountsDownAndRestarts)
{
    uitest::setParameter (processor, kaveta::ParamIDs::drive, 10.0f);
    for (int tick = 0; tick < 30; ++tick)
        graph.timerCallback();
    // Thirty ticks after the start at 59 leave 30, so flashLength is 60 here.
    EXPECT_EQ (graph.getFlashFrames(), 30);

    uitest::setParameter (processor, kaveta::ParamIDs::mix, 20.0f);
    graph.timerCallback();
    // A new change during a flash starts it again from the full length and replaces the caption.
    EXPECT_EQ (graph.getFlashFrames(), 59);
    EXPECT_EQ (graph.getFlashText(), "MIX  20 %");

    for (int tick = 0; tick < 70; ++tick)
        graph.timerCallback();
    // Seventy more ticks are past the length, and the count stops at 0 instead of going negative.
    EXPECT_EQ (graph.getFlashFrames(), 0);
}

TEST_F (GraphFixture, FlashFramesTheRightPanels)
{
    graph.setSize (784, 272);
    const juce::Colour orange (0xffe0a13a), pink (0xffe9608e);
    // The frame runs 1 pixel inside each panel; sample its left edge halfway down.
    const auto frameAt = [] (const juce::Image& image, Rect area, juce::Colour colour)
    {
        // A strip 3 pixels wide and 40 high at the panel's left edge; more than 10 matching pixels
        // count as a frame, which leaves room for anti-aliasing.
        return uitest::countNear (image, juce::Rectangle<int> ((int) area.getX(), (int) area.getCentreY() - 20, 3, 40), colour, 50) > 10;
    };

    EXPECT_FALSE (frameAt (uitest::render (graph), graph.getWaveArea(), orange));

    uitest::setParameter (processor, kaveta::ParamIDs::drive, 10.0f);
    graph.timerCallback();
    auto image = uitest::render (graph);
    EXPECT_TRUE (frameAt (image, graph.getWaveArea(), orange));
    EXPECT_TRUE (frameAt (image, graph.getCurveArea(), orange));

    // Sixty ticks let the drive flash run out, so the next picture shows only the out gain frame.
    for (int tick = 0; tick < 60; ++tick)
        graph.timerCallback();
    uitest::setParameter (processor, kaveta::ParamIDs::outGain, 4.0f);
    graph.timerCallback();
    image = uitest::render (graph);
    EXPECT_TRUE (frameAt (image, graph.getWaveArea(), pink));
    EXPECT_FALSE (frameAt (image, graph.getCurveArea(), pink));
}

TEST_F (GraphFixture, ThresholdLinesSitWhereClippingBegins)
{
    // Drive 6, ceiling -0.3: clipping begins at 0.484 of full scale.
    uitest::setParameter (processor, kaveta::ParamIDs::drive, 6.0f);
    uitest::setParameter (processor, kaveta::ParamIDs::ceiling, -0.3f);
    graph.setSize (784, 272);
    const auto image = uitest::render (graph);

    const auto plot = ClipGraph::wavePlotFor (graph.getWaveArea());
    // 0.48417 is 0.966 / 1.995, the input level where clipping begins; the plot's half height maps
    // full scale.
    const float offset = 0.48417f * plot.getHeight() / 2.0f;
    const juce::Colour green (0xff4fbf6b);

    for (const float y : { plot.getCentreY() - offset, plot.getCentreY() + offset })
    {
        // A 3 pixel band around each expected line allows for the line falling between pixel rows.
        const auto row = juce::Rectangle<int> ((int) plot.getX(), (int) std::floor (y) - 1, 100, 3);
        EXPECT_GT (uitest::countNear (image, row, green, 60), 20) << y;
    }
}
} // namespace

namespace
{
/** The mean colour of each band of rows: for a dense waveform, how much of
    the band each fill covers, whatever the exact pixels of its edges. */
std::vector<std::array<double, 3>> bandMeans (const juce::Image& image, int bandHeight)
{
    std::vector<std::array<double, 3>> means;
    // Only whole bands are kept; with a height of 251 and bands of 8, 31 bands cover 248 rows and
    // the last 3 rows are dropped.
    for (int top = 0; top + bandHeight <= image.getHeight(); top += bandHeight)
    {
        std::array<double, 3> sum {};
        for (int y = top; y < top + bandHeight; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum[0] += c.getRed();
                sum[1] += c.getGreen();
                sum[2] += c.getBlue();
            }
        for (auto& v : sum)
            v /= (double) (bandHeight * image.getWidth());
        means.push_back (sum);
    }
    return means;
}

struct EnvelopeCase
{
    const char* name;
    float frequency;
    ClipGraph::EnvelopeFill automaticChoice;
};

class EnvelopeFill : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P (EnvelopeFill, RasterAndPathsDrawTheSameWaveform)
{
    const auto& c = GetParam();
    KavetaClipAudioProcessor processor;
    uitest::setParameter (processor, kaveta::ParamIDs::drive, 12.0f);
    uitest::prepare (processor);
    // Two seconds of a sine driven 12 dB hot fill the display ring with records of a dense clipped
    // waveform.
    uitest::driveSine (processor, 0.7f, 2.0, c.frequency);

    ClipGraph graph (processor);
    graph.setSize (784, 272);
    const auto plot = ClipGraph::wavePlotFor (graph.getWaveArea());

    const int n = ClipGraph::columnsFor (plot.getWidth());
    std::vector<DisplayRecord> records;
    const int index = processor.getEngine().displayWriteIndex.load();
    for (int j = 0; j < n; ++j)
        records.push_back (processor.getEngine().readDisplayRecord (index - n + j));
    // The low tone is expected to choose raster and the high tone paths, as in the cases below.
    EXPECT_EQ (ClipGraph::chooseEnvelopeFill (records.data(), n, plot, 1.0f), c.automaticChoice);

    for (const float scale : { 1.0f, 1.3f })
    {
        SCOPED_TRACE (scale);
        const auto renderWith = [&] (ClipGraph::EnvelopeFill fill)
        {
            graph.setEnvelopeFill (fill);
            // The picture is painted by hand with a scale transform so that the 1.3 size puts
            // edges off whole pixels.
            juce::Image image (juce::Image::ARGB, juce::roundToInt (784 * scale), juce::roundToInt (272 * scale), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            graph.paintEntireComponent (g, false);
            return image;
        };

        const auto paths = renderWith (ClipGraph::EnvelopeFill::paths);
        const auto raster = renderWith (ClipGraph::EnvelopeFill::raster);
        // The plot is cut out at the scaled size so that only the waveform is compared, not the
        // curve or the frames.
        const auto wave = plot.transformedBy (juce::AffineTransform::scale (scale)).toNearestInt();
        const auto suffix = juce::String (c.name) + "-" + juce::String (juce::roundToInt (scale * 100)) + ".png";
        uitest::savePng (paths.getClippedImage (wave), "envelope-paths-" + suffix);
        // The saved pictures are only for looking at; the checks below use the band means.
        uitest::savePng (raster.getClippedImage (wave), "envelope-raster-" + suffix);

        // Row by row the same amounts of orange, grey and background. The
        // raster lands on whole screen pixels, up to half a pixel from where
        // the path's edge falls, which moves an edge band's mean by up to 20.
        const auto fromPaths = bandMeans (paths.getClippedImage (wave), 8);
        const auto fromRaster = bandMeans (raster.getClippedImage (wave), 8);
        // Both pictures come from the same plot, so they must give the same number of bands.
        ASSERT_EQ (fromPaths.size(), fromRaster.size());
        for (size_t band = 0; band < fromPaths.size(); ++band)
            for (size_t channel = 0; channel < 3; ++channel)
                EXPECT_NEAR (fromPaths[band][channel], fromRaster[band][channel], 20.0) << "band " << band << " channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, EnvelopeFill,
    ::testing::Values (EnvelopeCase { "lowTone", 110.0f, ClipGraph::EnvelopeFill::raster },
                       EnvelopeCase { "highTone", 1000.0f, ClipGraph::EnvelopeFill::paths }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (EnvelopeFillChoice, SilenceIsDrawnAsPaths)
{
    // Default records stand for silence, and silence chooses paths even at a scale of 1.3.
    const std::vector<DisplayRecord> silent (504);
    EXPECT_EQ (ClipGraph::chooseEnvelopeFill (silent.data(), 504, { 0, 0, 504, 251 }, 1.3f), ClipGraph::EnvelopeFill::paths);
}
} // namespace
