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
// Float inputs carry levels below one 16-bit step without rounding them.
constexpr int float32Wav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
// 24-bit PCM inputs are used where the output must come back bit for bit.
constexpr int pcm24Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** Mean and variance of the rounding error, in steps. */
struct ErrorStatistics { double mean = 0.0, variance = 0.0, largest = 0.0; };

// Feeds count copies of one constant, given in 16-bit steps and passed in as value / 32768,
// through a 16-bit Quantiser. It collects the error of each output against that value. For
// example, 0.3 steps without dither is expected to give 0 every time: error -0.3, variance 0.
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
    // Population variance: the mean of the squares minus the square of the mean.
    s.variance = s.variance / count - s.mean * s.mean;
    return s;
}

TEST (RenderDither, TpdfMakesTheAverageOutputTheExactValue)
{
    // A million samples keep the mean's own noise small. With variance 0.25 its standard error is
    // 0.5 / 1000 = 0.0005, well inside the 0.005 allowed.
    constexpr int count = 1000000;
    for (double value : { 0.25, 0.3, -0.3, 0.5, -0.45, 1000.3 })
    {
        SCOPED_TRACE (value);
        const auto dithered = quantiseConstant (value, true, count);
        EXPECT_NEAR (dithered.mean, 0.0, 0.005);         // rounding alone is off by up to half a step
        EXPECT_NEAR (dithered.variance, 0.25, 0.01);     // 1/6 of the triangle plus 1/12 of the rounding
        // Triangular dither spans ±1 step, and rounding adds at most half a step, so no output is
        // more than 1.5 steps off.
        EXPECT_LE (dithered.largest, 1.5);

        // Without dither every output is the same integer, so the variance is 0. The error is the
        // distance to the nearest step: 1000.3 gives 0.3 and -0.45 gives 0.45, compared without
        // sign.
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
    // One channel, 2 s of a 1 kHz sine whose peak is 0.33 of a step.
    const auto faint = testaudio::generate (48000, 1, 2.0, [=] (std::int64_t i, int)
                                            { return (float) (amplitude * std::sin (twoPi * 1000.0 * (double) i / 48000.0)); });
    ASSERT_TRUE (testaudio::write (folder / "faint.wav", faint, float32Wav));

    // Projects the output onto the input: sum (out × in) / sum (in × in). Noise unrelated to the
    // sine averages out of the sum.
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

    // With bypass on, the only change is the conversion to 16 bits.
    ASSERT_EQ (runToolIn (folder.get(), { "faint.wav", "dithered.wav", "--bypass", "on", "--bits", "16" }).exitCode, 0);
    const auto dithered = testaudio::read (folder / "dithered.wav");
    EXPECT_GT (testaudio::peak (dithered), 0.0f);
    EXPECT_NEAR (correlation (dithered), 1.0, 0.1);

    ASSERT_EQ (runToolIn (folder.get(), { "faint.wav", "plain.wav", "--bypass", "on", "--bits", "16", "--dither", "none" }).exitCode, 0);
    // Without dither every sample is under half a step and rounds to zero, so the file is all
    // silence.
    EXPECT_EQ (testaudio::peak (testaudio::read (folder / "plain.wav")), 0.0f);

    // 24-bit output is not dithered: a 24-bit input bypassed comes back bit for bit.
    const auto chord = testaudio::chord (48000, 2, 0.5, 0.7f);
    ASSERT_TRUE (testaudio::write (folder / "chord24.wav", chord, pcm24Wav));
    ASSERT_EQ (runToolIn (folder.get(), { "chord24.wav", "chord-out.wav", "--bypass", "on" }).exitCode, 0);
    // The two files are read back as floats and compared sample for sample.
    EXPECT_TRUE (testaudio::read (folder / "chord24.wav").samples == testaudio::read (folder / "chord-out.wav").samples);

    // Default settings and no --dither option: the JSON must name TPDF dither as the 16-bit
    // default.
    const auto json = juce::JSON::parse (runToolIn (folder.get(), { "faint.wav", "j.wav", "--bits", "16", "--json" }).out);
    EXPECT_EQ (json[0]["output_format"].toString(), "16-bit WAV, TPDF dither");
}

TEST (RenderMeasure, MeasuresInputsWithoutWritingAnything)
{
    TemporaryFolder folder;
    ASSERT_TRUE (testaudio::write (folder / "a.wav", testaudio::chord (48000, 2, 3.0, 0.5f), pcm24Wav));
    // The two inputs differ in sample rate, channel count and format.
    ASSERT_TRUE (testaudio::write (folder / "b.flac", testaudio::chord (44100, 1, 2.0, 0.25f), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // The listing taken before the run shows that measuring adds no file.
    const auto before = folder.listing();

    const auto run = runToolIn (folder.get(), { "--measure", "a.wav", "b.flac", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (folder.listing(), before);

    const auto json = juce::JSON::parse (run.out);
    ASSERT_EQ (json.size(), 2) << run.out;
    // Measuring reports input levels only: no output fields.
    EXPECT_FALSE (json[0].hasProperty ("output"));
    EXPECT_FALSE (json[0].hasProperty ("output_levels"));
    EXPECT_EQ ((int) json[1]["sample_rate"], 44100);

    // The same figures a render reports for its input.
    const auto render = juce::JSON::parse (runToolIn (folder.get(), { "a.wav", "out.wav", "--json" }).out);
    // Measuring alone and rendering must report the same input figures to within 1e-9.
    for (const char* field : { "sample_peak_dbfs", "true_peak_dbtp", "loudness_lufs", "rms_dbfs" })
        EXPECT_NEAR ((double) json[0]["input_levels"][field], (double) render[0]["input_levels"][field], 1.0e-9) << field;
    // The reported sample peak is checked against 20 log10 of the largest absolute sample read
    // back from the file.
    EXPECT_NEAR ((double) json[0]["input_levels"]["sample_peak_dbfs"], 20.0 * std::log10 (testaudio::peak (testaudio::read (folder / "a.wav"))), 0.01);

    // One missing input makes the exit code 1, yet the file that exists is still reported on
    // standard output.
    const auto text = runToolIn (folder.get(), { "--measure", "b.flac", "missing.wav" });
    EXPECT_EQ (text.exitCode, 1);
    EXPECT_TRUE (text.out.contains ("b.flac\n  mono, 44100 Hz, 2.00 s")) << text.out;
    EXPECT_TRUE (text.out.contains ("loudness")) << text.out;
    EXPECT_TRUE (text.err.contains ("missing.wav: no such file")) << text.err;
}
} // namespace

namespace
{
Audio sineAtDb (double db, double seconds)
{
    // Converts dB to a linear amplitude: -23 dB gives 10^(-23 / 20), about 0.0708.
    const double amplitude = std::pow (10.0, db / 20.0);
    return testaudio::generate (48000, 2, seconds, [=] (std::int64_t i, int)
                                { return (float) (amplitude * std::sin (twoPi * 1000.0 * (double) i / 48000.0)); });
}

TEST (RenderTags, TitleArtistAndTheOthersAreCopiedToWavAndFlac)
{
    // The title mixes in non-ASCII characters, so it checks that UTF-8 text survives the copy.
    const std::pair<int, juce::String> tags[] {
        { SF_STR_TITLE, utf8 ("Nuit blanche – 夜") }, { SF_STR_ARTIST, "The Clippers" }, { SF_STR_ALBUM, "Loud Things" },
        { SF_STR_DATE, "2026-12-13" }, { SF_STR_COMMENT, "mastered twice" }, { SF_STR_GENRE, "Drum and bass" },
        { SF_STR_TRACKNUMBER, "7" }, { SF_STR_COPYRIGHT, "(c) Tarvo" },
    };

    for (const char* inputName : { "tagged.wav", "tagged.flac" })
    {
        TemporaryFolder folder;
        const auto in = folder / inputName;
        {
            // The fields in order are frames, sample rate, channels, format, sections and
            // seekable. The format follows the input's extension.
            SF_INFO info { 0, 48000, 2, juce::String (inputName).endsWith (".flac") ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : pcm24Wav, 0, 0 };
            SNDFILE* file = sf_open (in.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
            ASSERT_NE (file, nullptr);
            for (const auto& [id, text] : tags)
                ASSERT_EQ (sf_set_string (file, id, text.toRawUTF8()), 0) << id;
            // A foreign software string that the output must not keep as it is.
            sf_set_string (file, SF_STR_SOFTWARE, "some other encoder");
            const auto audio = testaudio::chord (48000, 2, 0.5, 0.5f);
            sf_writef_float (file, audio.samples.data(), audio.frames());
            sf_close (file);
        }

        // Each input is rendered to both formats, four pairs in all.
        for (const char* outputName : { "out.wav", "out.flac" })
        {
            SCOPED_TRACE (juce::String (inputName) + " to " + outputName);
            ASSERT_EQ (runToolIn (folder.get(), { inputName, outputName }).exitCode, 0);

            SF_INFO info {};
            SNDFILE* file = sf_open ((folder / outputName).getFullPathName().toRawUTF8(), SFM_READ, &info);
            ASSERT_NE (file, nullptr);
            for (const auto& [id, text] : tags)
            {
                const char* stored = sf_get_string (file, id);
                // A missing tag reads as an empty string, so it fails the comparison instead of
                // passing a null pointer to fromUTF8.
                EXPECT_EQ (juce::String::fromUTF8 (stored != nullptr ? stored : ""), text) << "string " << id;
            }
            const char* software = sf_get_string (file, SF_STR_SOFTWARE);
            // libsndfile adds its own name after ours.
            EXPECT_TRUE (juce::String (software != nullptr ? software : "").startsWith ("kaveta-clip-render 1.0.0"));
            sf_close (file);
        }
    }
}

TEST (RenderLoudnessTarget, ChoosesTheDriveThatReachesTheTarget)
{
    TemporaryFolder folder;
    // A 1 kHz sine at -23 dBFS in both channels reads -23 LUFS; below the
    // knee, each dB of drive adds one dB of loudness.
    ASSERT_TRUE (testaudio::write (folder / "minus23.wav", sineAtDb (-23.0, 5.0), float32Wav));
    ASSERT_TRUE (testaudio::write (folder / "minus29.wav", sineAtDb (-29.0, 5.0), float32Wav));

    struct Case { double target; const char* input; double drive; };
    // Below the knee, drive = target - input: -20 - (-23) = 3, -14.5 - (-23) = 8.5 and -20 - (-29)
    // = 9 dB.
    for (const auto& c : { Case { -20.0, "minus23.wav", 3.0 }, Case { -14.5, "minus23.wav", 8.5 }, Case { -20.0, "minus29.wav", 9.0 } })
    {
        SCOPED_TRACE (juce::String (c.input) + " to " + juce::String (c.target));
        (folder / "out.wav").deleteFile();
        const auto run = runToolIn (folder.get(), { c.input, "out.wav", "--target-lufs", juce::String (c.target), "--json" });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto json = juce::JSON::parse (run.out);
        EXPECT_NEAR ((double) json[0]["output_levels"]["loudness_lufs"], c.target, 0.1);
        EXPECT_NEAR ((double) json[0]["drive_chosen_db"], c.drive, 0.15);
        // A loudness target chooses the drive itself, so auto gain must end up off and the JSON
        // must say it was turned off.
        EXPECT_FALSE ((bool) json[0]["settings"]["auto_gain"]);
        EXPECT_TRUE ((bool) json[0]["auto_gain_turned_off"]);

        // Measured again from the file written.
        const auto measured = juce::JSON::parse (runToolIn (folder.get(), { "--measure", "out.wav", "--json" }).out);
        EXPECT_NEAR ((double) measured[0]["input_levels"]["loudness_lufs"], c.target, 0.1);
    }

    // Into clipping, where drive adds less and less: still within 0.1 LU.
    ASSERT_TRUE (testaudio::write (folder / "music.wav", testaudio::chord (48000, 2, 6.0, 0.5f), float32Wav));
    // At -8 LUFS with the Hard shape, the 0.5-amplitude chord is driven into clipping.
    const auto loud = runToolIn (folder.get(), { "music.wav", "loud.wav", "--target-lufs", "-8", "--shape", "Hard", "--report" });
    ASSERT_EQ (loud.exitCode, 0) << loud.err;
    EXPECT_TRUE (loud.out.contains ("target       -8.0 LUFS: drive ")) << loud.out;
    EXPECT_TRUE (loud.out.contains ("auto gain turned off for it")) << loud.out;
    const auto loudJson = juce::JSON::parse (runToolIn (folder.get(), { "--measure", "loud.wav", "--json" }).out);
    EXPECT_NEAR ((double) loudJson[0]["input_levels"]["loudness_lufs"], -8.0, 0.1);

    // A batch: each file gets its own drive.
    const auto batch = runToolIn (folder.get(), { "minus23.wav", "minus29.wav", "--out-dir", "matched", "--target-lufs", "-20", "--json" });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    const auto batchJson = juce::JSON::parse (batch.out);
    EXPECT_NEAR ((double) batchJson[0]["drive_chosen_db"], 3.0, 0.15);
    EXPECT_NEAR ((double) batchJson[1]["drive_chosen_db"], 9.0, 0.15);
}

TEST (RenderLoudnessTarget, OutOfReachFailsWithTheLoudnessAtBothEnds)
{
    TemporaryFolder folder;
    ASSERT_TRUE (testaudio::write (folder / "minus23.wav", sineAtDb (-23.0, 5.0), float32Wav));
    ASSERT_TRUE (testaudio::write (folder / "minus60.wav", sineAtDb (-60.0, 5.0), float32Wav));

    // Already louder at drive 0; still quieter at 24 dB (-60 + 24 = -36 LUFS).
    struct Case { const char* input; const char* target; double atZero, atTop; };
    // -30 is below the -23 that drive 0 already gives. -20 is above the -36 that the top drive of
    // 24 dB reaches from -60.
    for (const auto& c : { Case { "minus23.wav", "-30", -23.0, 0.0 }, Case { "minus60.wav", "-20", -60.0, -36.0 } })
    {
        SCOPED_TRACE (c.target);
        const auto run = runToolIn (folder.get(), { c.input, "out.wav", "--target-lufs", c.target });
        EXPECT_EQ (run.exitCode, 1);
        // The failure is reported on a single line of standard error.
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
        EXPECT_TRUE (run.err.contains ("--target-lufs " + juce::String (c.target) + ".0 is out of reach: ")) << run.err;

        // The loudness at drive 0 follows "out of reach: ", and the loudness at the top drive
        // follows the drive-0 part.
        const auto atZero = run.err.fromFirstOccurrenceOf ("out of reach: ", false, false).getDoubleValue();
        const auto atTop = run.err.fromFirstOccurrenceOf ("LUFS at drive 0.0 dB, ", false, false).getDoubleValue();
        EXPECT_NEAR (atZero, c.atZero, 0.1) << run.err;
        // At 24 dB of drive the -23 dB sine is clipped near 0 LUFS rather than reaching +1, so
        // that end gets a looser tolerance.
        EXPECT_NEAR (atTop, c.atTop, c.atTop < -1.0 ? 0.1 : 1.0) << run.err;
        EXPECT_TRUE (run.err.trimEnd().endsWith ("LUFS at drive 24.0 dB")) << run.err;
        // A failed target writes nothing: only the two inputs remain in the folder.
        EXPECT_EQ (folder.listing(), juce::StringArray ({ "minus23.wav", "minus60.wav" }));
    }
}
} // namespace
