// What kaveta-clip-render makes of unusual input: samples that are not
// numbers, files shorter than their header says, a file of one sample; and
// how it stores 16-bit output.
#include <gtest/gtest.h>

#include "AudioFiles.h"
#include "ToolRunner.h"

#include <cmath>
#include <limits>
#include <unistd.h>

using testaudio::Audio;
using testtool::runToolIn;
using testtool::TemporaryFolder;

namespace
{
// WAV with 32-bit float samples. Of the formats used here, only float can store NaN and infinity,
// and it also lets outputs be compared without quantisation.
constexpr int float32Wav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

TEST (RenderInput, NonFiniteSamplesAreCountedWarnedOnceAndRenderedAsSilence)
{
    TemporaryFolder folder;
    auto input = testaudio::chord (48000, 2, 1.0, 0.8f);
    // A copy that differs only at the bad indices, where it holds 0.0. Its render is the reference
    // the broken file's render must equal.
    auto zeroed = input;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Indices into the flat samples vector, four in all, so the expected count is 4. Two of them
    // are adjacent.
    const std::pair<size_t, float> bad[] { { 1001, nan }, { 20000, inf }, { 20001, -inf }, { 50000, nan } };
    for (const auto& [index, value] : bad)
    {
        input.samples[index] = value;
        zeroed.samples[index] = 0.0f;
    }
    ASSERT_TRUE (testaudio::write (folder / "broken.wav", input, float32Wav));
    ASSERT_TRUE (testaudio::write (folder / "zeroed.wav", zeroed, float32Wav));

    // --bits 32f keeps the output in float, so it can be compared bit for bit with the reference.
    const auto run = runToolIn (folder.get(), { "broken.wav", "out.wav", "--bits", "32f", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // All four samples produce one warning line, not one line per sample.
    EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
    EXPECT_TRUE (run.err.contains ("broken.wav: 4 samples were NaN or infinite; rendered as silence")) << run.err;

    const auto json = juce::JSON::parse (run.out);
    EXPECT_EQ ((int) json[0]["non_finite_samples"], 4);
    EXPECT_EQ (json[0]["warnings"].size(), 1);
    // Levels are still measured on both sides despite the non-finite input.
    for (const char* field : { "sample_peak_dbfs", "true_peak_dbtp", "loudness_lufs", "rms_dbfs" })
    {
        EXPECT_FALSE (json[0]["input_levels"][field].isVoid()) << field;
        EXPECT_FALSE (json[0]["output_levels"][field].isVoid()) << field;
    }

    // The same samples as the input with silence in their place.
    const auto reference = runToolIn (folder.get(), { "zeroed.wav", "reference.wav", "--bits", "32f" });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    const auto rendered = testaudio::read (folder / "out.wav"), expected = testaudio::read (folder / "reference.wav");
    ASSERT_EQ (rendered.samples.size(), expected.samples.size());
    // Exact vector equality also proves that no NaN reached the output, since NaN never compares
    // equal, even to itself.
    EXPECT_TRUE (rendered.samples == expected.samples);

    const auto text = runToolIn (folder.get(), { "broken.wav", "text.wav", "--report" });
    EXPECT_TRUE (text.out.contains ("non-finite   4 input samples (NaN or infinity), rendered as silence")) << text.out;
}

TEST (RenderInput, AFileShorterThanItsHeaderIsRenderedAsReadWithAWarning)
{
    TemporaryFolder folder;
    const auto in = folder / "cut.wav";
    ASSERT_TRUE (testaudio::write (in, testaudio::chord (48000, 2, 4.0, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    // Cut to the header and one second: the data chunk still promises four.
    constexpr int headerBytes = 44;
    // 44 header bytes plus 4 s × 48000 frames × 4 bytes per frame (2 channels × 2 bytes) = 768044.
    // This pins the header size that the truncation relies on.
    ASSERT_EQ (in.getSize(), headerBytes + 4 * 48000 * 4);
    // Cuts to 44 + 192000 = 192044 bytes, exactly 48000 frames, while the header still announces
    // 192000.
    ASSERT_EQ (::truncate (in.getFullPathName().toRawUTF8(), headerBytes + 48000 * 4), 0);

    const auto run = runToolIn (folder.get(), { "cut.wav", "out.wav", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
    EXPECT_TRUE (run.err.contains ("cut.wav: the file ends early: its header promises 4.00 s (192000 frames) but it holds "
                                   "1.00 s (48000 frames)")) << run.err;

    const auto json = juce::JSON::parse (run.out);
    // "frames" counts what was read, while "announced_frames" keeps the header's count.
    EXPECT_EQ ((int) json[0]["frames"], 48000);
    EXPECT_EQ ((int) json[0]["announced_frames"], 192000);
    EXPECT_TRUE ((bool) json[0]["short_read"]);
    EXPECT_EQ (testaudio::read (folder / "out.wav").frames(), 48000);

    const auto text = runToolIn (folder.get(), { "cut.wav", "text.wav", "--report" });
    EXPECT_TRUE (text.out.contains ("1.00 s (read; the header promised 4.00 s)")) << text.out;

    // A whole file says nothing.
    ASSERT_TRUE (testaudio::write (folder / "whole.wav", testaudio::chord (48000, 2, 1.0, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const auto whole = runToolIn (folder.get(), { "whole.wav", "whole-out.wav", "--json" });
    // An intact file produces nothing at all on stderr.
    EXPECT_EQ (whole.err, juce::String());
    EXPECT_FALSE ((bool) juce::JSON::parse (whole.out)[0]["short_read"]);
}

TEST (RenderInput, ClippedShareIsOfTheInputsOwnSamples)
{
    struct Case { const char* name; float value; double share; };
    const Case cases[] { { "one loud sample", 0.95f, 1.0 }, { "one quiet sample", 0.001f, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        // One stereo frame whose two samples are equal, so the expected clipped share is all or
        // nothing.
        ASSERT_TRUE (testaudio::write (folder / "one.wav", Audio { 48000, 2, { c.value, c.value } }, float32Wav));

        const auto run = runToolIn (folder.get(), { "one.wav", "out.wav", "--drive", "24", "--json" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_NEAR ((double) juce::JSON::parse (run.out)[0]["clipped_share"], c.share, 1.0e-9) << run.out;
    }
}

/** Values between the 16-bit steps, bypassed so the output is the input. */
TEST (RenderInput, SixteenBitOutputRoundsToTheNearestStep)
{
    TemporaryFolder folder;
    // Every offset stays below half a step, so each value has a single nearest step. For example,
    // step -3 with +0.3 is -2.7, which rounds to -3, while truncation toward zero would give -2.
    const std::vector<double> offsets { 0.3, -0.3, 0.49, -0.49, 0.1, -0.1 };
    Audio input { 48000, 1, {} };
    for (int step : { -20000, -3, -1, 0, 1, 7, 12345 })
        for (double offset : offsets)
            input.samples.push_back ((float) ((step + offset) / 32768.0));
    ASSERT_TRUE (testaudio::write (folder / "between.wav", input, float32Wav));

    const auto run = runToolIn (folder.get(), { "between.wav", "out.wav", "--bypass", "on", "--bits", "16", "--dither", "none" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto output = testaudio::read (folder / "out.wav");
    ASSERT_EQ (output.samples.size(), input.samples.size());
    // lround rounds halves away from zero, but no offset reaches 0.5, so ties never decide the
    // result.
    for (size_t i = 0; i < input.samples.size(); ++i)
        EXPECT_EQ (std::lround (output.samples[i] * 32768.0), std::lround (input.samples[i] * 32768.0)) << "sample " << i;

    // A -110 dBFS sine (a tenth of a step) is silence, not half a step of DC.
    const auto faint = testaudio::generate (48000, 1, 1.0, [] (std::int64_t i, int)
                                            { return (float) (std::pow (10.0, -110.0 / 20.0) * std::sin (0.1 * (double) i)); });
    ASSERT_TRUE (testaudio::write (folder / "faint.wav", faint, float32Wav));
    ASSERT_EQ (runToolIn (folder.get(), { "faint.wav", "faint-out.wav", "--bypass", "on", "--bits", "16", "--dither", "none" }).exitCode, 0);
    EXPECT_EQ (testaudio::peak (testaudio::read (folder / "faint-out.wav")), 0.0f);
}

TEST (RenderInput, SixteenBitPeaksStayWithinOneStepOfTheCeiling)
{
    TemporaryFolder folder;
    ASSERT_TRUE (testaudio::write (folder / "loud.wav", testaudio::chord (48000, 2, 2.0, 0.95f), float32Wav));

    for (const char* dither : { "none", "tpdf" })
    {
        for (const char* ceiling : { "-0.3", "-1", "-6.1" })
        {
            SCOPED_TRACE (juce::String (dither) + " at " + ceiling);
            (folder / "out.wav").deleteFile();
            // Mix 100, out_gain 0 and auto_gain off leave the ceiling as the only bound on the
            // peak.
            const auto run = runToolIn (folder.get(), { "loud.wav", "out.wav", "--drive", "12", "--ceiling", ceiling, "--mix", "100",
                                                        "--out_gain", "0", "--auto_gain", "off", "--bits", "16", "--dither", dither });
            ASSERT_EQ (run.exitCode, 0) << run.err;

            // Converts the ceiling to linear gain; for example, -1 dB gives 10^(-0.05) ≈ 0.891.
            const double limit = std::pow (10.0, juce::String (ceiling).getDoubleValue() / 20.0);
            const double step = 1.0 / 32768.0;
            // Without dither only rounding can add to the peak, so half a step is allowed. TPDF
            // dither is allowed a full step.
            const double allowed = juce::String (dither) == "none" ? 0.5 * step : step;
            EXPECT_LE ((double) testaudio::peak (testaudio::read (folder / "out.wav")), limit + allowed);
        }
    }
}
} // namespace
