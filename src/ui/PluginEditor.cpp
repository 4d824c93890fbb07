#include "ui/PluginEditor.h"
#include "ui/Palette.h"

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"

// Defined beside the editor so that the processor never reaches up into the
// editor's folder.
juce::AudioProcessorEditor* KavetaClipAudioProcessor::createEditor()
{
    return new KavetaClipAudioProcessorEditor (*this);
}

KavetaClipAudioProcessorEditor::KavetaClipAudioProcessorEditor (KavetaClipAudioProcessor& p)
    : KavetaScaledEditor (p), clipProcessor (p)
{
    setLookAndFeel (&knobLookAndFeel);

    clipGraph = std::make_unique<ClipGraph> (clipProcessor);
    levelMeter = std::make_unique<LevelMeter> (static_cast<MeterSource&> (clipProcessor));
    addAndMakeVisible (*clipGraph);
    addAndMakeVisible (*levelMeter);

    auto& state = clipProcessor.apvts;
    driveKnob = std::make_unique<LabeledKnob> (state, kaveta::ParamIDs::drive, "DRIVE", juce::Colour (driveAccent));
    ceilingKnob = std::make_unique<LabeledKnob> (state, kaveta::ParamIDs::ceiling, "CEILING", juce::Colour (clipAccent));
    mixKnob = std::make_unique<LabeledKnob> (state, kaveta::ParamIDs::mix, "MIX", juce::Colour (clipAccent));
    outKnob = std::make_unique<LabeledKnob> (state, kaveta::ParamIDs::outGain, "OUT", juce::Colour (outputAccent));

    for (auto* knob : { driveKnob.get(), ceilingKnob.get(), mixKnob.get(), outKnob.get() })
        addAndMakeVisible (knob);

    finishSetup (0.85);
    applyScale();
}

KavetaClipAudioProcessorEditor::~KavetaClipAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

juce::ValueTree KavetaClipAudioProcessorEditor::getSettingsTree()
{
    // Saved with the host project, like the parameters.
    return clipProcessor.apvts.state;
}

void KavetaClipAudioProcessorEditor::layoutContent()
{
    graphArea = { 12, 52, 784, 272 };
    clipGraph->setBounds (graphArea);
    levelMeter->setBounds (804, 52, 84, 272);

    driveCard = { 8, 336, 290, 138 };
    clipCard = { 304, 336, 250, 138 };
    outputCard = { 560, 336, 332, 138 };

    const auto knobRow = [] (juce::Rectangle<int> card)
    {
        auto inner = card.reduced (8, 6);
        inner.removeFromTop (22);
        return inner;
    };

    auto drive = knobRow (driveCard);
    driveKnob->setBounds (drive.removeFromLeft (124));

    auto clip = knobRow (clipCard);
    ceilingKnob->setBounds (clip.removeFromLeft (clip.getWidth() / 2));
    mixKnob->setBounds (clip);

    auto output = knobRow (outputCard);
    output.removeFromRight (std::max (110, output.getWidth() - 150));
    outKnob->setBounds (output);
}

void KavetaClipAudioProcessorEditor::paintContent (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0f16));

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("KAVETA CLIP", juce::Rectangle<int> (16, 0, 190, 46), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (kaveta::Palette::secondaryText));
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText ("V" + juce::String (JucePlugin_VersionString), juce::Rectangle<int> (206, 0, 52, 46),
                juce::Justification::centredLeft, true);

    const std::pair<juce::Rectangle<int>, juce::uint32> cards[] { { driveCard, driveAccent },
                                                                  { clipCard, clipAccent },
                                                                  { outputCard, outputAccent } };
    for (const auto& [card, accent] : cards)
    {
        g.setColour (juce::Colour (0xff161b26));
        g.fillRoundedRectangle (card.toFloat(), 6.0f);

        if (! juce::Colour (accent).isTransparent())
        {
            g.setColour (juce::Colour (accent));
            g.fillRoundedRectangle (card.toFloat().withHeight (3.0f), 1.5f);
        }
    }
}
