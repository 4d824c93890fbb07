// The report's true-peak meter against libebur128's on signals whose true
// peak lies between samples.
#include <gtest/gtest.h>

#include "AudioFiles.h"
#include "TruePeakMeter.h"

#include <ebur128.h>

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

double libebur128TruePeakDb (const testaudio::Audio& audio)
{
    ebur128_state* state = ebur128_init ((unsigned) audio.channels, (unsigned long) audio.sampleRate, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float (state, audio.samples.data(), (size_t) audio.frames());
    double highest = 0.0;
    for (int c = 0; c < audio.channels; ++c)
    {
        double peak = 0.0;
        ebur128_true_peak (state, (unsigned) c, &peak);
        highest = std::max (highest, peak);
    }
    ebur128_destroy (&state);
    return 20.0 * std::log10 (highest);
}

double ourTruePeakDb (const testaudio::Audio& audio, int chunk)
{
    render::TruePeakMeter meter (audio.channels, audio.sampleRate);
    for (std::int64_t start = 0; start < audio.frames(); start += chunk)
        meter.add (audio.samples.data() + start * audio.channels, std::min<std::int64_t> (chunk, audio.frames() - start));
    return 20.0 * std::log10 (meter.getPeak());
}

/** A 20 ms fade-in: a signal that starts with a jump rings in any
    interpolator, and each rings in its own way. */
double fadeIn (std::int64_t i, int rate)
{
    const double t = (double) i / (0.02 * rate);
    return t >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t);
}

/** The right channel's phase is `spread` radians ahead of the left one's. */
testaudio::Audio sine (int rate, double frequency, double phase, double amplitude, double spread = 0.2)
{
    return testaudio::generate (rate, 2, 0.5, [=] (std::int64_t i, int c)
    {
        return (float) (fadeIn (i, rate) * amplitude * std::sin (twoPi * frequency * (double) i / rate + phase + spread * c));
    });
}

/** Pink noise (Paul Kellett's filter on white noise), scaled to the peak asked for. */
testaudio::Audio pinkNoise (int rate, double peak)
{
    juce::Random random (1770);
    double b[7] {};
    auto audio = testaudio::generate (rate, 2, 3.0, [&] (std::int64_t, int)
    {
        const double white = random.nextDouble() * 2.0 - 1.0;
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        return (float) pink;
    });
    const float scale = (float) peak / testaudio::peak (audio);
    for (auto& v : audio.samples)
        v *= scale;
    return audio;
}

/** A chord driven 12 dB into a hard clip at 0.9: flat tops with sharp corners. */
testaudio::Audio clipped (int rate)
{
    auto audio = testaudio::chord (rate, 2, 1.0, 4.0f);
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = juce::jlimit (-0.9f, 0.9f, (float) fadeIn ((std::int64_t) i / 2, rate) * audio.samples[i]);
    return audio;
}

TEST (TruePeakMeter, AgreesWithLibebur128WithinATenthOfADecibel)
{
    struct Case { juce::String name; testaudio::Audio audio; };
    std::vector<Case> cases;
    for (int rate : { 44100, 48000, 96000 })
    {
        for (double frequency : { 997.0, 5000.0, 11025.0, 12000.0, 15000.0, 18000.0 })
            for (double phase : { 0.0, 0.3, twoPi / 8.0, 1.1 })
                cases.push_back ({ juce::String (rate) + " Hz, sine " + juce::String (frequency) + " Hz, phase " + juce::String (phase, 2),
                                   sine (rate, frequency, phase, 0.98) });

        cases.push_back ({ juce::String (rate) + " Hz, pink noise", pinkNoise (rate, 0.95) });
        cases.push_back ({ juce::String (rate) + " Hz, clipped chord", clipped (rate) });
    }
    // A quarter of the rate at 45 degrees: every sample is 3 dB below the peak.
    cases.push_back ({ "48000 Hz, 12 kHz at 45 degrees", sine (48000, 12000.0, twoPi / 8.0, 1.0, 0.0) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double reference = libebur128TruePeakDb (c.audio);
        EXPECT_NEAR (ourTruePeakDb (c.audio, 16384), reference, 0.1);
        // Vector and scalar sums may round apart in the last bit, no more.
        EXPECT_NEAR (ourTruePeakDb (c.audio, 16384), ourTruePeakDb (c.audio, 333), 1.0e-5) << "depends on how the signal is cut up";
    }
}

TEST (TruePeakMeter, FindsThePeakBetweenSamplesAndKeepsTheSamplePeak)
{
    // At a quarter of the rate and 45 degrees the samples read -3 dB; the true peak is 0 dB.
    const auto between = sine (48000, 12000.0, twoPi / 8.0, 1.0, 0.0);
    EXPECT_NEAR (20.0 * std::log10 (testaudio::peak (between)), -3.01, 0.01);
    EXPECT_NEAR (ourTruePeakDb (between, 4096), 0.0, 0.1);

    // A lone sample: its own peak, whatever the interpolation makes of it.
    testaudio::Audio impulse { 48000, 1, std::vector<float> (1000, 0.0f) };
    impulse.samples[500] = 0.5f;
    EXPECT_GE (ourTruePeakDb (impulse, 4096), 20.0 * std::log10 (0.5));

    EXPECT_EQ (render::TruePeakMeter (2, 48000).getFactor(), 4);
    EXPECT_EQ (render::TruePeakMeter (2, 96000).getFactor(), 2);
    EXPECT_EQ (render::TruePeakMeter (2, 192000).getFactor(), 1);
}

TEST (TruePeakMeter, KeepsTheSamplePeakAndSquaresOfEveryLayoutAndCut)
{
    for (const int channels : { 1, 2, 3 })
    {
        // The largest magnitude is a negative sample of the last channel, in
        // the middle of a block.
        auto audio = testaudio::generate (44100, channels, 0.25, [] (std::int64_t i, int c)
        {
            return (float) (0.6 * std::sin (0.013 * (double) i * (c + 1)));
        });
        audio.samples[(size_t) (4099 * channels + channels - 1)] = -0.97f;

        double squares = 0.0;
        for (const float v : audio.samples)
            squares += (double) v * (double) v;

        for (const int chunk : { 1, 7, 2048, 5003 })
        {
            render::TruePeakMeter meter (channels, audio.sampleRate);
            for (std::int64_t start = 0; start < audio.frames(); start += chunk)
                meter.add (audio.samples.data() + start * channels, std::min<std::int64_t> (chunk, audio.frames() - start));

            SCOPED_TRACE (testing::Message() << channels << " channels, chunks of " << chunk);
            EXPECT_EQ (meter.getSamplePeak(), 0.97f);
            EXPECT_NEAR (meter.getSumOfSquares(), squares, squares * 1.0e-12);
            EXPECT_GE (meter.getPeak(), meter.getSamplePeak());
        }
    }
}
} // namespace
