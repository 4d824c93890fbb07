#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

#include "plugin/PluginProcessor.h"

namespace uitest
{
inline bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

inline void setParameter (KavetaClipAudioProcessor& processor, const char* id, float plainValue)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

inline void prepare (KavetaClipAudioProcessor& processor)
{
    processor.prepareToPlay (sampleRate, blockSize);
}

/** Runs a sine of the given peak through the prepared processor. */
inline void driveSine (KavetaClipAudioProcessor& processor, float peak, double seconds, float frequency = 110.0f)
{
    constexpr double rate = sampleRate;

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const int blocks = (int) std::ceil (seconds * rate / blockSize);
    double phase = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float v = peak * (float) std::sin (phase);
            block.setSample (0, i, v);
            block.setSample (1, i, 0.8f * v);
            phase += juce::MathConstants<double>::twoPi * frequency / rate;
        }

        processor.processBlock (block, midi);
    }
}

/** Renders a component with the software renderer, as the host would see it. */
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** Where the pictures the tests write are kept; created on first use. */
inline juce::File outputFolder()
{
    juce::File folder (KAVETA_TEST_OUTPUT_DIR);
    folder.createDirectory();
    return folder;
}

inline bool savePng (const juce::Image& image, const juce::String& name)
{
    auto file = outputFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The first component in the tree below root (root included) with this
    component ID and type. */
template <typename ComponentType = juce::Component>
ComponentType* findById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        if (auto* found = dynamic_cast<ComponentType*> (&root))
            return found;

    for (auto* child : root.getChildren())
        if (auto* found = findById<ComponentType> (*child, id))
            return found;

    return nullptr;
}

/** A left-button press and release at a point of the component, delivered
    the way the component's own mouse handlers receive them. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position)
{
    const auto where = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1,
                             false);
}

/** True when the colour is within a few steps of the expected one per channel. */
inline bool near (juce::Colour actual, juce::Colour expected, int tolerance = 24)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

/** Pixels in the area whose colour is near the given one. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++count;
    return count;
}

/** Pixels that differ between two images of the same size. */
inline int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

/** A 420 x 300 image for drawing tests to draw over: a dark fill with a
    translucent stripe across it, so that what is drawn is blended over
    something that is not plain. */
inline juce::Image backdrop (juce::Image::PixelFormat format)
{
    juce::Image image (format, 420, 300, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff10141d));
    g.setColour (juce::Colour (0x8050a0ff));
    g.fillRect (0, 120, 420, 3);
    return image;
}
} // namespace uitest
