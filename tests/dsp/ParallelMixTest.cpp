#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/ClipEngine.h"
#include "../support/EngineHarness.h"
#include "../support/Signals.h"

#include <complex>

using namespace testsupport;
using namespace testsignals;

namespace
{
/** White noise with an RMS level of -20 dBFS (uniform, peaks at -15 dBFS). */
std::vector<float> quietNoise (int length, int seed)
{
    juce::Random random (seed);
    const float peak = 0.1f * std::sqrt (3.0f);
    std::vector<float> out ((size_t) length);
    for (auto& v : out)
        v = peak * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

std::vector<float> processed (const ClipSettings& settings, double sampleRate, const std::vector<float>& input)
{
    auto engine = preparedEngine (settings, sampleRate, 512);
    auto buffer = stereo (input, -0.5f);
    processInBlocks (*engine, buffer, 512);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

/** Transfer function from input to output, averaged over Hann-windowed frames
    of 2^order samples with half overlap (cross spectrum over input power).
    The first frame is left out: the filters settle there. */
std::vector<std::complex<double>> transferFunction (const std::vector<float>& in, const std::vector<float>& out, int order)
{
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<std::complex<double>> cross ((size_t) size / 2 + 1);
    std::vector<double> power ((size_t) size / 2 + 1);
    std::vector<float> a ((size_t) size * 2), b ((size_t) size * 2);

    for (int start = size; start + size <= (int) in.size(); start += size / 2)
    {
        std::fill (a.begin(), a.end(), 0.0f);
        std::fill (b.begin(), b.end(), 0.0f);
        std::copy_n (in.begin() + start, size, a.begin());
        std::copy_n (out.begin() + start, size, b.begin());
        window.multiplyWithWindowingTable (a.data(), (size_t) size);
        window.multiplyWithWindowingTable (b.data(), (size_t) size);
        fft.performRealOnlyForwardTransform (a.data());
        fft.performRealOnlyForwardTransform (b.data());

        for (size_t k = 0; k < cross.size(); ++k)
        {
            const std::complex<double> x (a[2 * k], a[2 * k + 1]), y (b[2 * k], b[2 * k + 1]);
            cross[k] += y * std::conj (x);
            power[k] += std::norm (x);
        }
    }

    for (size_t k = 0; k < cross.size(); ++k)
        cross[k] /= power[k];
    return cross;
}

struct MixCase
{
    double sampleRate;
    float mix;
};

class UnclippedMix : public ::testing::TestWithParam<MixCase> {};

// Nothing clips (-20 dBFS noise, drive 0 dB, ceiling -0.3 dB): the dry and wet
// shares are the same sound, so any mix must sound like mix 100 %. A dry share
// delayed by whole samples alone combs against the wet share's filters
// (-12 dB at 18 kHz, 48 kHz, mix 50 %).
TEST_P (UnclippedMix, HasTheMagnitudeResponseOfMixOneHundredUpToTwentyKilohertz)
{
    const auto c = GetParam();
    auto settings = clipperSettings (0, 0.0f, -0.3f, 1);
    const auto input = quietNoise ((int) c.sampleRate * 2, 7);
    const auto reference = transferFunction (input, processed (settings, c.sampleRate, input), 12);
    settings.mix = c.mix;
    const auto mixed = transferFunction (input, processed (settings, c.sampleRate, input), 12);

    const double binWidth = c.sampleRate / 4096.0;
    const double top = std::min (20000.0, 0.9 * c.sampleRate / 2.0);
    double worst = 0.0, worstFrequency = 0.0;
    for (size_t k = (size_t) std::ceil (20.0 / binWidth); (double) k * binWidth <= top; ++k)
    {
        const double difference = 20.0 * std::log10 (std::abs (mixed[k]) / std::abs (reference[k]));
        if (std::abs (difference) > std::abs (worst))
            std::tie (worst, worstFrequency) = std::make_tuple (difference, (double) k * binWidth);
    }

    EXPECT_LE (std::abs (worst), 0.1) << worst << " dB at " << worstFrequency << " Hz";
}

INSTANTIATE_TEST_SUITE_P (RatesAndMixes, UnclippedMix, ::testing::Values (
    MixCase { 44100.0, 0.0f }, MixCase { 44100.0, 0.25f }, MixCase { 44100.0, 0.5f }, MixCase { 44100.0, 0.75f },
    MixCase { 48000.0, 0.0f }, MixCase { 48000.0, 0.25f }, MixCase { 48000.0, 0.5f }, MixCase { 48000.0, 0.75f },
    MixCase { 96000.0, 0.0f }, MixCase { 96000.0, 0.25f }, MixCase { 96000.0, 0.5f }, MixCase { 96000.0, 0.75f }),
    [] (const auto& info) { return std::to_string ((int) info.param.sampleRate) + "Hz_mix" + std::to_string (juce::roundToInt (info.param.mix * 100)); });

// With clipping, the mix is still a plain crossfade between what mix 100 %
// and mix 0 % give: the dry share skips the lookahead and the final clip.
TEST (ParallelMix, HalfwayIsTheAverageOfFullWetAndFullDryWhenClipping)
{
    auto settings = clipperSettings (0, 12.0f, -1.0f, 1);
    auto input = chord (48000, 48000.0, 0.8f);
    const auto noise = quietNoise (48000, 3);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += noise[i];

    const auto wet = processed (settings, 48000.0, input);
    settings.mix = 0.0f;
    const auto dry = processed (settings, 48000.0, input);
    settings.mix = 0.5f;
    const auto half = processed (settings, 48000.0, input);

    double largestDifference = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_NEAR (half[i], dry[i] + (wet[i] - dry[i]) * 0.5f, 1.0e-6f) << "sample " << i;
        largestDifference = std::max (largestDifference, (double) std::abs (wet[i] - dry[i]));
    }
    EXPECT_GT (largestDifference, 0.3); // it does clip hard
}

// Moving the mix while nothing clips changes nothing audible: no comb, and no
// step where the mix leaves or reaches 100 %.
TEST (ParallelMix, MovingTheMixOfAnUnclippedSignalKeepsTheFullWetSamples)
{
    const auto input = quietNoise (48000, 11);
    auto settings = clipperSettings (0, 0.0f, 0.0f, 1);
    const auto reference = processed (settings, 48000.0, input);

    auto engine = preparedEngine (settings, 48000.0, 480);
    auto buffer = stereo (input, -0.5f);
    for (int start = 0; start < buffer.getNumSamples(); start += 480)
    {
        // 100 %, down to 30 % and back, and down to 0 %, each over 20 ms.
        const int block = start / 480;
        engine->settings.mix = block < 20 ? 1.0f : block < 40 ? 0.3f : block < 70 ? 1.0f : 0.0f;
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, 480);
        engine->process (view);
    }

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_NEAR (buffer.getSample (0, i), reference[(size_t) i], 1.0e-6f) << "sample " << i;
}
} // namespace
