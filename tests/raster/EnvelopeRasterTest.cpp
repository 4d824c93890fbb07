// The envelope raster colours each pixel by how much of it each envelope
// covers: the first envelope's colour, the second's blended over it.
#include "../ui/UiTestSupport.h"

#include "raster/EnvelopeRaster.h"

namespace
{
struct LayerCase
{
    const char* name;
    juce::Colour over;
};

class EnvelopeLayers : public ::testing::TestWithParam<LayerCase> {};

// Two flat envelopes over a 200 x 100 plot: the first from row 25 to row 75,
// the second from row 40 to row 50, both on whole pixel rows.
TEST_P (EnvelopeLayers, EachRowGetsTheColoursThatCoverIt)
{
    const juce::Colour under = juce::Colour (0xffff8a2b).withAlpha ((juce::uint8) 0xbf);
    const juce::Colour over = GetParam().over;
    constexpr int n = 50;
    std::vector<kaveta::EnvelopeColumn> wide ((size_t) n, { 0.5f, -0.5f });
    std::vector<kaveta::EnvelopeColumn> narrow ((size_t) n, { 0.2f, 0.0f });

    juce::Image image (juce::Image::ARGB, 200, 100, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        kaveta::EnvelopeRaster raster;
        raster.draw (g, { 0.0f, 0.0f, 200.0f, 100.0f }, 1.0f, { wide.data(), under }, { narrow.data(), over }, n);
    }

    auto both = under.getPixelARGB();
    both.blend (over.getPixelARGB());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto pixelAt = [&] (int x, int y) { return reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getNativeARGB(); };

    for (const int x : { 0, 77, 199 })
    {
        SCOPED_TRACE (x);
        for (const int y : { 0, 24, 75, 99 })
            EXPECT_EQ (pixelAt (x, y), 0u) << "row " << y;
        for (const int y : { 25, 39, 50, 74 })
            EXPECT_EQ (pixelAt (x, y), under.getPixelARGB().getNativeARGB()) << "row " << y;
        for (const int y : { 40, 45, 49 })
            EXPECT_EQ (pixelAt (x, y), both.getNativeARGB()) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P (Colours, EnvelopeLayers,
    ::testing::Values (LayerCase { "opaque", juce::Colour (0xffb9c6d8) },
                       LayerCase { "translucent", juce::Colour (0x80b9c6d8) }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
