// kaveta-clip-render's dither, measuring without rendering, copied tags and
// loudness targets.
#include <gtest/gtest.h>

#include "AudioFiles.h"
#include "Quantiser.h"
#include "ToolRunner.h"

#include <cmath>
#include <numeric>

using testaudio::Audio;
using testtool::runToolIn;
using testtool::TemporaryFolder;
using testtool::utf8;

namespace
{
constexpr int float32Wav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int pcm24Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** Mean and variance of the rounding error, in steps. */
struct ErrorStatistics { double mean = 0.0, variance = 0.0, largest = 0.0; };

ErrorStatistics quantiseConstant (double valueInSteps, bool dither, int count)
{
    render::Quantiser quantiser (16, dither);
    std::vector<float> in ((size_t) count, (float) (valueInSteps / 32768.0));
    std::vector<int> out ((size_t) count);
    quantiser.quantise (in.data(), out.data(), in.size());

    ErrorStatistics s;
    for (int q : out)
    {
        const double e = q - valueInSteps;
        s.mean += e;
        s.variance += e * e;
        s.largest = std::max (s.largest, std::abs (e));
    }
    s.mean /= count;
    s.variance = s.variance / count - s.mean * s.mean;
    return s;
}

TEST (RenderDither, TpdfMakesTheAverageOutputTheExactValue)
{
    constexpr int count = 1000000;
    for (double value : { 0.25, 0.3, -0.3, 0.5, -0.45, 1000.3 })
    {
        SCOPED_TRACE (value);
        const auto dithered = quantiseConstant (value, true, count);
        EXPECT_NEAR (dithered.mean, 0.0, 0.005);         // rounding alone is off by up to half a step
        EXPECT_NEAR (dithered.variance, 0.25, 0.01);     // 1/6 of the triangle plus 1/12 of the rounding
        EXPECT_LE (dithered.largest, 1.5);

        const auto rounded = quantiseConstant (value, false, 1000);
        EXPECT_NEAR (std::abs (rounded.mean), std::abs (value - std::round (value)), 1.0e-4);
        EXPECT_NEAR (rounded.variance, 0.0, 1.0e-9);
    }
}

TEST (RenderDither, SixteenBitOutputIsDitheredByDefaultOnly)
{
    TemporaryFolder folder;
    // A third of a step: rounding alone gives silence.
    const double amplitude = 0.33 / 32768.0;
    const auto faint = testaudio::generate (48000, 1, 2.0, [=] (std::int64_t i, int)
                                            { return (float) (amplitude * std::sin (twoPi * 1000.0 * (double) i / 48000.0)); });
    ASSERT_TRUE (testaudio::write (folder / "faint.wav", faint, float32Wav));

    const auto correlation = [&faint] (const Audio& out)
    {
        double sum = 0.0, energy = 0.0;
        for (size_t i = 0; i < faint.samples.size(); ++i)
        {
            sum += (double) out.samples[i] * faint.samples[i];
            energy += (double) faint.samples[i] * faint.samples[i];
        }
        return sum / energy; // 1 when the sine comes through at its own level
    };

    ASSERT_EQ (runToolIn (folder.get(), { "faint.wav", "dithered.wav", "--bypass", "on", "--bits", "16" }).exitCode, 0);
    const auto dithered = testaudio::read (folder / "dithered.wav");
    EXPECT_GT (testaudio::peak (dithered), 0.0f);
    EXPECT_NEAR (correlation (dithered), 1.0, 0.1);

    ASSERT_EQ (runToolIn (folder.get(), { "faint.wav", "plain.wav", "--bypass", "on", "--bits", "16", "--dither", "none" }).exitCode, 0);
    EXPECT_EQ (testaudio::peak (testaudio::read (folder / "plain.wav")), 0.0f);

    // 24-bit output is not dithered: a 24-bit input bypassed comes back bit for bit.
    const auto chord = testaudio::chord (48000, 2, 0.5, 0.7f);
    ASSERT_TRUE (testaudio::write (folder / "chord24.wav", chord, pcm24Wav));
    ASSERT_EQ (runToolIn (folder.get(), { "chord24.wav", "chord-out.wav", "--bypass", "on" }).exitCode, 0);
    EXPECT_TRUE (testaudio::read (folder / "chord24.wav").samples == testaudio::read (folder / "chord-out.wav").samples);

    const auto json = juce::JSON::parse (runToolIn (folder.get(), { "faint.wav", "j.wav", "--bits", "16", "--json" }).out);
    EXPECT_EQ (json[0]["output_format"].toString(), "16-bit WAV, TPDF dither");
}

TEST (RenderMeasure, MeasuresInputsWithoutWritingAnything)
{
    TemporaryFolder folder;
    ASSERT_TRUE (testaudio::write (folder / "a.wav", testaudio::chord (48000, 2, 3.0, 0.5f), pcm24Wav));
    ASSERT_TRUE (testaudio::write (folder / "b.flac", testaudio::chord (44100, 1, 2.0, 0.25f), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    const auto before = folder.listing();

    const auto run = runToolIn (folder.get(), { "--measure", "a.wav", "b.flac", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (folder.listing(), before);

    const auto json = juce::JSON::parse (run.out);
    ASSERT_EQ (json.size(), 2) << run.out;
    EXPECT_FALSE (json[0].hasProperty ("output"));
    EXPECT_FALSE (json[0].hasProperty ("output_levels"));
    EXPECT_EQ ((int) json[1]["sample_rate"], 44100);

    // The same figures a render reports for its input.
    const auto render = juce::JSON::parse (runToolIn (folder.get(), { "a.wav", "out.wav", "--json" }).out);
    for (const char* field : { "sample_peak_dbfs", "true_peak_dbtp", "loudness_lufs", "rms_dbfs" })
        EXPECT_NEAR ((double) json[0]["input_levels"][field], (double) render[0]["input_levels"][field], 1.0e-9) << field;
    EXPECT_NEAR ((double) json[0]["input_levels"]["sample_peak_dbfs"], 20.0 * std::log10 (testaudio::peak (testaudio::read (folder / "a.wav"))), 0.01);

    const auto text = runToolIn (folder.get(), { "--measure", "b.flac", "missing.wav" });
    EXPECT_EQ (text.exitCode, 1);
    EXPECT_TRUE (text.out.contains ("b.flac\n  mono, 44100 Hz, 2.00 s")) << text.out;
    EXPECT_TRUE (text.out.contains ("loudness")) << text.out;
    EXPECT_TRUE (text.err.contains ("missing.wav: no such file")) << text.err;
}
} // namespace
