/*
 * Tests the level meter against a fake source whose four block peaks the test sets directly. Each
 * `timerCallback` reads all four peaks and updates a smoothed level and a falling peak hold per
 * bar, both in dB with a floor of -100. The tests also cover the readout text, the layout computed
 * for a component size, the dB-to-height scale, and the colours of pixels in the rendered bars.
 */
#include "UiTestSupport.h"

#include "ui/LevelMeter.h"

#include <array>

namespace
{
/** Block peaks set by the test: in left, in right, out left, out right. */
struct FakeSource : MeterSource
{
    // Indexed as 2 × meter + channel, so meter 0 covers entries 0 and 1 and meter 1 covers entries
    // 2 and 3.
    std::array<float, 4> peaks {};
    float getLevel (std::uint8_t meter, std::int32_t channel) const override
    {
        // The channel is clamped to 0–1, so any channel below 0 reads the left entry and any above
        // 1 the right.
        return peaks[(size_t) (2 * meter + juce::jlimit (0, 1, (int) channel))];
    }
};

struct MeterFixture : ::testing::Test
{
    FakeSource source;
    LevelMeter meter { source };

    // Sets all four peaks to one value and then runs that many ticks.
    void feedAll (float peak, int ticks = 1)
    {
        source.peaks.fill (peak);
        for (int t = 0; t < ticks; ++t)
            meter.timerCallback();
    }
};

TEST_F (MeterFixture, StartsEmpty)
{
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (meter.getSmoothedDb (i), -100.0f);
        EXPECT_FLOAT_EQ (meter.getPeakHoldDb (i), -100.0f);
    }
    EXPECT_TRUE (meter.isTimerRunning());
    // The meter starts its own timer at 33 ms, but the tests drive it by calling `timerCallback`
    // directly.
    EXPECT_EQ (meter.getTimerInterval(), 33);
}

TEST_F (MeterFixture, ReadsTheFourPeaksInOrder)
{
    source.peaks = { 1.0f, 0.5f, 0.25f, 0.1f };
    meter.timerCallback();
    // dB = 20·log10(peak). For example, 0.5 gives −6.0206 and 0.1 gives −20.
    const float expected[] { 0.0f, -6.0206f, -12.0412f, -20.0f };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (meter.getSmoothedDb (i), expected[i], 1.0e-3f) << i;
}

TEST_F (MeterFixture, FallAfterABurst)
{
    feedAll (1.0f);
    ASSERT_FLOAT_EQ (meter.getSmoothedDb (0), 0.0f);

    // Silence reads -100; the level moves a fifth of the way each tick.
    const float levels[] { -20.0f, -36.0f, -48.8f, -59.04f };
    // The hold falls by 0.15 dB plus 0.5 % of its distance above −48. The level steps a fifth of
    // the way to −100: 0 → −20, then −20 + (−80)/5 = −36.
    float hold = 0.0f;
    for (const float expected : levels)
    {
        feedAll (0.0f);
        hold = hold - 0.005f * (hold + 48.0f) - 0.15f;
        EXPECT_NEAR (meter.getSmoothedDb (0), expected, 1.0e-3f);
        EXPECT_NEAR (meter.getPeakHoldDb (0), hold, 1.0e-3f);
    }
}

TEST_F (MeterFixture, HoldFallsSlowerAsItSinks)
{
    feedAll (1.0f);
    feedAll (0.0f);
    // The first silent tick after 0 dB drops the hold by 0.005 × 48 + 0.15 = 0.39 dB.
    EXPECT_NEAR (meter.getPeakHoldDb (3), -0.39f, 1.0e-4f);

    float previousHold = meter.getPeakHoldDb (3);
    float previousStep = 0.39f;
    for (int tick = 0; tick < 40; ++tick)
    {
        feedAll (0.0f);
        const float step = previousHold - meter.getPeakHoldDb (3);
        EXPECT_GT (step, 0.0f);
        // As the hold sinks, hold + 48 shrinks, so each step must be smaller than the one before.
        EXPECT_LT (step, previousStep);
        previousStep = step;
        previousHold = meter.getPeakHoldDb (3);
    }
}

TEST_F (MeterFixture, RiseIsInstantAndHoldNeverBelowTheLevel)
{
    // After five quiet ticks, one loud tick jumps both the level and the hold straight to the new
    // peak with no smoothing.
    feedAll (0.01f, 5);
    feedAll (0.5f);
    EXPECT_NEAR (meter.getSmoothedDb (1), -6.0206f, 1.0e-3f);
    EXPECT_NEAR (meter.getPeakHoldDb (1), -6.0206f, 1.0e-3f);
}

struct ReadoutCase
{
    float reading;
    const char* text;
};

TEST_F (MeterFixture, ReadoutShowsTheHigherHoldOrMinusInf)
{
    // 0.0039 is about −48.18 dB, below the floor, so it reads "-inf". 0.004 is −47.96 dB, which
    // rounds to "-48.0".
    const ReadoutCase cases[] { { 0.0039f, "-inf" }, { 0.004f, "-48.0" }, { 0.5f, "-6.0" }, { 1.0f, "0.0" }, { 2.0f, "6.0" }, { 0.0f, "-inf" } };

    for (const auto& c : cases)
    {
        FakeSource fresh;
        LevelMeter m (fresh);
        // The right channel is half the left, so the larger hold always comes from the left.
        fresh.peaks = { c.reading, c.reading * 0.5f, 0.0f, 0.0f };
        m.timerCallback();
        EXPECT_EQ (LevelMeter::readoutText (std::max (m.getPeakHoldDb (0), m.getPeakHoldDb (1))), juce::String (c.text)) << c.reading;
    }

    // Exactly −48 already reads "-inf", and −0.01 rounds to "0.0" with no minus sign.
    EXPECT_EQ (LevelMeter::readoutText (-48.0f), "-inf");
    EXPECT_EQ (LevelMeter::readoutText (-47.94f), "-47.9");
    EXPECT_EQ (LevelMeter::readoutText (-0.01f), "0.0");
}

TEST (LevelMeterLayout, AtTheDesignSize)
{
    const auto l = LevelMeter::layoutFor (84.0f, 272.0f);
    EXPECT_FLOAT_EQ (l.topRow, 14.0f);
    EXPECT_FLOAT_EQ (l.barsTop, 20.0f);
    EXPECT_FLOAT_EQ (l.barsHeight, 232.0f);
    EXPECT_FLOAT_EQ (l.bottomRowY, 252.0f);
    EXPECT_FLOAT_EQ (l.bottomRow, 14.0f);
    EXPECT_FLOAT_EQ (l.scaleWidth, 20.0f);
    // Input and output groups are each 26 wide. Each group holds two 10-wide bars 12 apart.
    EXPECT_EQ (l.inGroup, juce::Rectangle<float> (26, 6, 26, 260));
    EXPECT_EQ (l.outGroup, juce::Rectangle<float> (52, 6, 26, 260));

    const float xs[] { 28, 40, 54, 66 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (l.bars[i], juce::Rectangle<float> (xs[i], 20, 10, 232)) << i;

    // The 0 dB tick at y = 45 and the -36 dB tick at y = 200.
    EXPECT_EQ ((int) (l.barsTop + l.barsHeight * LevelMeter::fractionFromTop (0.0f)), 45);
    EXPECT_EQ ((int) (l.barsTop + l.barsHeight * LevelMeter::fractionFromTop (-36.0f)), 200);
}

TEST (LevelMeterLayout, TooNarrowForBars)
{
    // At 40 pixels wide there is no room for bars, so every bar gets width 0 instead of a negative
    // one.
    const auto l = LevelMeter::layoutFor (40.0f, 100.0f);
    for (const auto& bar : l.bars)
        EXPECT_FLOAT_EQ (bar.getWidth(), 0.0f);
}

TEST (LevelMeterScale, Fractions)
{
    // Values outside +6 to −48 are clamped: 20 maps to 0 and −100 to 1. −21 dB is 27 of 54 dB
    // down, which is exactly 0.5.
    const std::pair<float, float> cases[] { { 6.0f, 0.0f }, { 0.0f, 6.0f / 54.0f }, { -48.0f, 1.0f }, { 20.0f, 0.0f }, { -100.0f, 1.0f }, { -21.0f, 0.5f } };
    for (const auto& [db, fraction] : cases)
        EXPECT_FLOAT_EQ (LevelMeter::fractionFromTop (db), fraction) << db;
}

TEST_F (MeterFixture, BarPixels)
{
    meter.setSize (84, 272);
    const juce::Colour barBackground (0xff14161a);
    // Bottom rows of the input-left bar and the top row of the bar area.
    const juce::Rectangle<int> bottom (30, 248, 6, 3), nearTop (30, 21, 6, 3);

    feedAll (0.0039f); // -48.2 dB: no coloured bar
    auto image = uitest::render (meter);
    // All 18 sampled pixels must match the bar background.
    EXPECT_EQ (uitest::countNear (image, bottom, barBackground, 4), bottom.getWidth() * bottom.getHeight());

    feedAll (1.0f); // reaches 6/54 below the top
    image = uitest::render (meter);
    EXPECT_EQ (uitest::countNear (image, bottom, juce::Colour (0xff57b86a), 20), bottom.getWidth() * bottom.getHeight());
    // At 0 dB the bar top sits about 25.8 pixels below the bar area's top, so the rows at y 21–23
    // stay background.
    EXPECT_EQ (uitest::countNear (image, nearTop, barBackground, 4), nearTop.getWidth() * nearTop.getHeight());

    FakeSource loud;
    loud.peaks.fill (2.0f); // +6 dB fills the bar to the top, where it is red
    // At +6 dB the fraction from the top is 0, so the bar reaches row 20 and its top pixels take
    // the red colour. More than 10 of the 18 must match.
    LevelMeter full (loud);
    full.setSize (84, 272);
    full.timerCallback();
    image = uitest::render (full);
    EXPECT_GT (uitest::countNear (image, nearTop, juce::Colour (0xffe0565f), 30), 10);
}
} // namespace
