// kaveta_ui_pictures write|compare DIR: draws the editor, the clip graph, the
// level meter, a knob and the preset browser at 900 x 480 and 1170 x 624 for
// fixed inputs (settings, audio run through the processor, display ticks) with
// JUCE's software renderer. `write` keeps each picture in DIR as raw pixels
// (and a PNG to look at); `compare` draws them again and prints, per picture,
// how many pixels differ from the kept ones and by how much at most. A change
// meant to leave the drawing alone is checked with the pictures written before
// it. Exits 1 when any picture differs.
#include <juce_gui_basics/juce_gui_basics.h>

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
void setParameter (KavetaClipAudioProcessor& processor, const char* id, float plainValue)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

/** Blocks of 480 samples of a signal through the processor. */
void run (KavetaClipAudioProcessor& processor, int blocks, const std::function<float (std::int64_t)>& signal)
{
    static std::int64_t position = 0;
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 480; ++i, ++position)
        {
            const float v = signal (position);
            block.setSample (0, i, v);
            block.setSample (1, i, 0.9f * v);
        }
        processor.processBlock (block, midi);
    }
}

std::function<float (std::int64_t)> sine (double frequency, float peak)
{
    return [frequency, peak] (std::int64_t i)
    { return peak * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / 48000.0); };
}

/** A drum-like beat with a deterministic noise burst and a low tone. */
std::function<float (std::int64_t)> music()
{
    return [] (std::int64_t i)
    {
        const double t = (double) i / 48000.0;
        const double beat = std::fmod (t, 0.5);
        const double hash = (double) ((i * 1103515245 + 12345) & 0xffff) / 32768.0 - 1.0;
        return (float) (std::exp (-beat * 25.0) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * beat)
                        + 0.3 * std::exp (-std::fmod (t + 0.25, 0.5) * 30.0) * hash
                        + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
    };
}

/** A processor brought into one fixed state, and its editor after a few display ticks. */
struct Scene
{
    const char* name;
    std::function<void (KavetaClipAudioProcessor&)> before;  // settings and audio before the editor opens
    std::function<void (KavetaClipAudioProcessor&)> after;   // changes after it opened
    int ticks;
};

const Scene scenes[] {
    { "sine110", [] (auto& p) { setParameter (p, kaveta::ParamIDs::drive, 12.0f); run (p, 300, sine (110.0, 0.7f)); }, nullptr, 1 },
    { "sine1k", [] (auto& p) { setParameter (p, kaveta::ParamIDs::drive, 12.0f); run (p, 300, sine (1000.0, 0.7f)); }, nullptr, 1 },
    { "silence", [] (auto& p) { run (p, 300, sine (0.0, 0.0f)); }, nullptr, 3 },
    { "settings",
      [] (auto& p)
      {
          setParameter (p, kaveta::ParamIDs::drive, 3.0f);
          setParameter (p, kaveta::ParamIDs::ceiling, -4.0f);
          setParameter (p, kaveta::ParamIDs::shape, 2.0f);
          setParameter (p, kaveta::ParamIDs::mix, 70.0f);
          setParameter (p, kaveta::ParamIDs::outGain, -2.0f);
          setParameter (p, kaveta::ParamIDs::autoGain, 0.0f);
          run (p, 300, music());
      },
      // A change mid-way: the flash is on, and the audio moves on between ticks.
      [] (auto& p) { setParameter (p, kaveta::ParamIDs::ceiling, -6.5f); run (p, 10, music()); },
      12 },
    { "autogain",
      [] (auto& p) { setParameter (p, kaveta::ParamIDs::drive, 18.0f); run (p, 300, music()); },
      [] (auto& p) { setParameter (p, kaveta::ParamIDs::drive, 20.0f); },
      30 },
    { "bypass",
      [] (auto& p) { setParameter (p, kaveta::ParamIDs::bypass, 1.0f); run (p, 300, sine (110.0, 0.5f)); }, nullptr, 70 },
};

struct Picture
{
    juce::String name;
    juce::Image image;
};

juce::Image paintInto (juce::Component& c, int w, int h, float scale)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, false);
    return image;
}

std::vector<Picture> drawAll()
{
    std::vector<Picture> pictures;
    for (const auto& scene : scenes)
    {
        KavetaClipAudioProcessor processor;
        processor.prepareToPlay (48000.0, 480);
        scene.before (processor);

        std::unique_ptr<KavetaClipAudioProcessorEditor> editor (dynamic_cast<KavetaClipAudioProcessorEditor*> (processor.createEditor()));
        if (scene.after)
            scene.after (processor);
        for (int t = 0; t < scene.ticks; ++t)
        {
            editor->getClipGraph().timerCallback();
            editor->getLevelMeter().timerCallback();
        }

        for (const float scale : { 1.0f, 1.3f })
        {
            const int w = juce::roundToInt (900.0f * scale), h = juce::roundToInt (480.0f * scale);
            const auto size = juce::String (w) + "x" + juce::String (h);
            editor->setSize (w, h);
            // Twice: a picture drawn again from what the first one left must not differ.
            paintInto (*editor, w, h, 1.0f);
            pictures.push_back ({ juce::String (scene.name) + "-editor-" + size, paintInto (*editor, w, h, 1.0f) });

            for (juce::Component* part : { (juce::Component*) &editor->getClipGraph(), (juce::Component*) &editor->getLevelMeter(),
                                           (juce::Component*) &editor->getDriveKnob() })
                pictures.push_back ({ juce::String (scene.name) + "-" + part->getComponentID() + "-" + size,
                                      paintInto (*part, juce::roundToInt ((float) part->getWidth() * scale),
                                                 juce::roundToInt ((float) part->getHeight() * scale), scale) });

            if (juce::String (scene.name) == "sine110")
            {
                editor->getPresetPanel().openPanel();
                pictures.push_back ({ juce::String (scene.name) + "-browser-" + size, paintInto (*editor, w, h, 1.0f) });
                editor->getPresetPanel().hidePanel();
            }
        }

        processor.editorBeingDeleted (editor.get());
    }
    return pictures;
}

juce::File rawFile (const juce::File& dir, const juce::String& name) { return dir.getChildFile (name + ".argb"); }

void write (const juce::File& dir, const Picture& p)
{
    juce::MemoryBlock raw;
    const juce::Image::BitmapData data (p.image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < p.image.getHeight(); ++y)
        for (int x = 0; x < p.image.getWidth(); ++x)
        {
            const auto argb = data.getPixelColour (x, y).getARGB(); // unpremultiplied, as JUCE reads it
            raw.append (&argb, sizeof (argb));
        }
    rawFile (dir, p.name).replaceWithData (raw.getData(), raw.getSize());

    auto png = dir.getChildFile (p.name + ".png");
    png.deleteFile();
    juce::FileOutputStream out (png);
    juce::PNGImageFormat().writeImageToStream (p.image, out);
}

/** Differing pixels and the largest channel difference against the kept picture. */
bool compare (const juce::File& dir, const Picture& p)
{
    juce::MemoryBlock raw;
    if (! rawFile (dir, p.name).loadFileAsData (raw) || raw.getSize() != (size_t) (p.image.getWidth() * p.image.getHeight() * 4))
    {
        std::printf ("%-36s missing or of another size\n", p.name.toRawUTF8());
        return false;
    }

    const auto* kept = static_cast<const juce::uint32*> (raw.getData());
    const juce::Image::BitmapData data (p.image, juce::Image::BitmapData::readOnly);
    int differing = 0, maxDiff = 0;
    juce::Rectangle<int> where;
    for (int y = 0; y < p.image.getHeight(); ++y)
        for (int x = 0; x < p.image.getWidth(); ++x)
        {
            const auto now = data.getPixelColour (x, y).getARGB();
            const auto then = kept[y * p.image.getWidth() + x];
            if (now == then)
                continue;
            ++differing;
            where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
            for (int shift = 0; shift < 32; shift += 8)
                maxDiff = std::max (maxDiff, std::abs ((int) ((now >> shift) & 0xff) - (int) ((then >> shift) & 0xff)));
        }

    std::printf ("%-36s %8d differing pixels, max channel difference %3d%s\n", p.name.toRawUTF8(), differing, maxDiff,
                 differing > 0 ? (" in " + where.toString()).toRawUTF8() : "");
    return differing == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || (juce::String (argv[1]) != "write" && juce::String (argv[1]) != "compare"))
    {
        std::fprintf (stderr, "usage: kaveta_ui_pictures write|compare DIR\n");
        return 2;
    }

    setenv ("KAVETA_UPDATE_TEST", "1.0.0", 1); // no request leaves the program
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    const bool writing = juce::String (argv[1]) == "write";
    if (writing)
        dir.createDirectory();

    bool same = true;
    for (const auto& picture : drawAll())
    {
        if (writing)
            write (dir, picture);
        else
            same = compare (dir, picture) && same;
    }

    if (writing)
        std::printf ("written to %s\n", dir.getFullPathName().toRawUTF8());
    return same ? 0 : 1;
}
