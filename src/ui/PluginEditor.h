#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/Palette.h"

#include <memory>

#include "ui/ClipGraph.h"
#include "ui/KnobLookAndFeel.h"
#include "ui/LabeledKnob.h"
#include "ui/LevelMeter.h"
#include "ui/ScaledEditor.h"

class KavetaClipAudioProcessor;

/** The plug-in's editor, laid out in the 900 x 480 design space: the clip graph,
    the level meter and the four knobs on the painted cards. */
class KavetaClipAudioProcessorEditor : public KavetaScaledEditor
{
public:
    explicit KavetaClipAudioProcessorEditor (KavetaClipAudioProcessor& processor);
    ~KavetaClipAudioProcessorEditor() override;

    juce::ValueTree getSettingsTree() override;
    void layoutContent() override;
    void paintContent (juce::Graphics& g) override;

    ClipGraph& getClipGraph() noexcept { return *clipGraph; }
    LevelMeter& getLevelMeter() noexcept { return *levelMeter; }
    LabeledKnob& getDriveKnob() noexcept { return *driveKnob; }
    LabeledKnob& getCeilingKnob() noexcept { return *ceilingKnob; }
    LabeledKnob& getMixKnob() noexcept { return *mixKnob; }
    LabeledKnob& getOutKnob() noexcept { return *outKnob; }

    static constexpr juce::uint32 driveAccent = kaveta::Palette::orange;
    static constexpr juce::uint32 clipAccent = kaveta::Palette::green;
    static constexpr juce::uint32 outputAccent = kaveta::Palette::pink;

private:
    KavetaClipAudioProcessor& clipProcessor;
    KavetaKnobLookAndFeel knobLookAndFeel;
    juce::TooltipWindow tooltips { this, 700 };
    std::unique_ptr<ClipGraph> clipGraph;
    std::unique_ptr<LevelMeter> levelMeter;
    std::unique_ptr<LabeledKnob> driveKnob, ceilingKnob, mixKnob, outKnob;

    juce::Rectangle<int> graphArea, driveCard, clipCard, outputCard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavetaClipAudioProcessorEditor)
};
