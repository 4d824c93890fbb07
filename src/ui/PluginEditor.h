#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "ui/ClipGraph.h"
#include "ui/KnobLookAndFeel.h"
#include "ui/LabeledKnob.h"
#include "ui/LevelMeter.h"
#include "ui/Palette.h"
#include "ui/PresetComboBox.h"
#include "ui/PresetPanel.h"
#include "ui/ScaledEditor.h"

class KavetaClipAudioProcessor;

/** The plug-in's editor, laid out in the 900 x 480 design space: the top bar
    with undo, presets and A/B, the clip graph and level meter, and the three
    cards with every control bound to its parameter. The preset browser lies
    over the whole window, unscaled. Every control carries a component ID (its
    role, such as "undo" or "shape") by which tests and tools find it. */
class KavetaClipAudioProcessorEditor : public KavetaScaledEditor
{
public:
    /** Draws the 2 x 2 grid icon of the button that opens the preset browser. */
    class GridButton : public juce::Button
    {
    public:
        GridButton() : juce::Button ("presets") {}
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    explicit KavetaClipAudioProcessorEditor (KavetaClipAudioProcessor& processor);
    ~KavetaClipAudioProcessorEditor() override;

    juce::ValueTree getSettingsTree() override;
    juce::CriticalSection* getSettingsLock() override;
    void layoutContent() override;
    void paintContent (juce::Graphics& g) override;
    juce::Component* getOverlay() override;
    void timerTick() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Lights the live slot's button, dims the other (flashing it after a
        copy) and names the copy direction. */
    void updateABButtons();

    /** Moves the preset selector by delta entries, wrapping, and loads the entry. */
    void stepPreset (int delta);

    /** Refills the preset selector: factory programs, then the user presets. */
    void populatePresetSelector();

    /** Shows the preset the parameter tree names, without loading anything. */
    void refreshPresetSelector();

    /** Loads what the preset selector shows. */
    void applyPresetSelection();

    /** Opens an address in the system's browser; tests replace it. */
    kaveta::DownloadLink::Launcher openUrl = kaveta::DownloadLink::launchInDefaultBrowser;

    /** The maker's page about this plug-in, opened by the brand button. */
    static constexpr const char* productPageUrl = "https://tarvo.audio/plugins/kaveta-clip";

    ClipGraph& getClipGraph() noexcept { return *clipGraph; }
    LevelMeter& getLevelMeter() noexcept { return *levelMeter; }
    LabeledKnob& getDriveKnob() noexcept { return *driveKnob; }
    LabeledKnob& getCeilingKnob() noexcept { return *ceilingKnob; }
    LabeledKnob& getMixKnob() noexcept { return *mixKnob; }
    LabeledKnob& getOutKnob() noexcept { return *outKnob; }
    PresetComboBox& getPresetSelector() noexcept { return presetSelector; }
    PresetPanel& getPresetPanel() noexcept { return *presetPanel; }
    int getFlashTicks() const noexcept { return flashTicks; }

    static constexpr juce::uint32 driveAccent = kaveta::Palette::orange;
    static constexpr juce::uint32 clipAccent = kaveta::Palette::green;
    static constexpr juce::uint32 outputAccent = kaveta::Palette::pink;
    static constexpr juce::uint32 liveSlotColour = 0xff9aa6b8;
    static constexpr juce::uint32 dimSlotColour = 0xff161b26;

private:
    void buildPresetRow();
    void buildABRow();
    void buildControls();
    void buildPresetPanel();
    void selectPresetRef (int program, const juce::String& user);

    KavetaClipAudioProcessor& clipProcessor;
    KavetaKnobLookAndFeel knobLookAndFeel;
    juce::TooltipWindow tooltips { this, 700 };
    std::unique_ptr<ClipGraph> clipGraph;
    std::unique_ptr<LevelMeter> levelMeter;
    std::unique_ptr<LabeledKnob> driveKnob, ceilingKnob, mixKnob, outKnob;
    juce::Label shapeCaption, qualityCaption;
    juce::ComboBox shapeBox, qualityBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> shapeAttachment, qualityAttachment;
    juce::TextButton autoGainButton { "AUTO GAIN" }, bypassButton { "BYPASS" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoGainAttachment, bypassAttachment;
    juce::TextButton prevButton { "<" }, nextButton { ">" }, initButton { "INIT" };
    juce::TextButton brandButton;
    PresetComboBox presetSelector;
    GridButton gridButton;
    std::unique_ptr<PresetPanel> presetPanel;
    juce::TextButton aButton { "A" }, bButton { "B" }, copyButton { "A>B" };
    int flashTicks = 0;
    int lastSlot = -1;
    int lastProgram = -99;
    juce::String lastUser;
    juce::TextButton undoButton { "UNDO" }, redoButton { "REDO" };
    juce::Rectangle<int> graphArea, driveCard, clipCard, outputCard;
    juce::Label driveHeader, clipHeader, outputHeader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavetaClipAudioProcessorEditor)
};
