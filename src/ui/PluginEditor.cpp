/*
 * Builds and runs the plug-in editor on top of KavetaScaledEditor. The constructor creates the
 * graph and meter, the preset and A/B top row, undo and redo, and the three cards of controls,
 * then finishSetup, the preset panel and applyScale. layoutContent places everything at fixed
 * design-space coordinates, and paintContent draws the title, version and cards. timerTick polls
 * the processor for the A/B slot, the preset reference, the copy flash and the undo state, so
 * changes made outside the editor reach its buttons. Button and panel callbacks call the
 * processor, then refresh the selector or the A/B buttons.
 */
#include "ui/PluginEditor.h"

#include "params/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "ui/Tooltips.h"

namespace
{
constexpr juce::uint32 switchOnColour = 0xff2f6f4f;
constexpr juce::uint32 cardColour = 0xff161b26;

// Captions ignore the mouse so clicks reach whatever lies beneath them.
void styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (kaveta::Palette::secondaryText));
    label.setFont (juce::Font (10.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);
}

// The 4-pixel left border indents the header text from the card's edge.
void styleHeader (juce::Label& label, const juce::String& text, juce::uint32 accent)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (accent));
    label.setFont (juce::Font (12.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize ({ 0, 4, 0, 0 });
    label.setInterceptsMouseClicks (false, false);
}

/** The card's inner area below its header, after the header took its strip. */
juce::Rectangle<int> layoutCardHeader (juce::Rectangle<int> card, juce::Label& header)
{
    // For the drive card {8, 336, 290, 138}: inner is {16, 342, 274, 126}, the header takes {16,
    // 342, 274, 22}, and {16, 364, 274, 104} is returned.
    auto inner = card.reduced (8, 6);
    header.setBounds (inner.removeFromTop (22));
    return inner;
}
} // namespace

// Defined beside the editor so that the processor never reaches up into the
// editor's folder.
juce::AudioProcessorEditor* KavetaClipAudioProcessor::createEditor()
{
    // The caller takes ownership of the returned editor.
    return new KavetaClipAudioProcessorEditor (*this);
}

KavetaClipAudioProcessorEditor::KavetaClipAudioProcessorEditor (KavetaClipAudioProcessor& p)
    : KavetaScaledEditor (p), clipProcessor (p)
{
    // Cleared in the destructor, before knobLookAndFeel, a member, is destroyed while still in
    // use.
    setLookAndFeel (&knobLookAndFeel);

    clipGraph = std::make_unique<ClipGraph> (clipProcessor);
    // The cast hands the meter only the processor's MeterSource side.
    levelMeter = std::make_unique<LevelMeter> (static_cast<MeterSource&> (clipProcessor));
    clipGraph->setComponentID ("clipGraph");
    levelMeter->setComponentID ("levelMeter");
    addAndMakeVisible (*clipGraph);
    addAndMakeVisible (*levelMeter);

    buildPresetRow();
    buildABRow();

    undoButton.setComponentID ("undo");
    redoButton.setComponentID ("redo");
    undoButton.onClick = [this] { clipProcessor.undo(); };
    redoButton.onClick = [this] { clipProcessor.redo(); };
    addAndMakeVisible (undoButton);
    addAndMakeVisible (redoButton);

    buildControls();

    finishSetup (0.85);

    buildPresetPanel();
    applyScale();
}

KavetaClipAudioProcessorEditor::~KavetaClipAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void KavetaClipAudioProcessorEditor::buildPresetRow()
{
    presetSelector.setComponentID ("presetSelector");
    presetSelector.setJustificationType (juce::Justification::centred);
    presetSelector.setTextWhenNothingSelected (juce::String::fromUTF8 (u8"—"));
    populatePresetSelector();
    presetSelector.onChange = [this] { applyPresetSelection(); };
    // Both change and reselect go through applyPresetSelection, so one path loads the selection.
    presetSelector.onReselect = [this] { applyPresetSelection(); };
    addAndMakeVisible (presetSelector);

    prevButton.setComponentID ("previousPreset");
    nextButton.setComponentID ("nextPreset");
    initButton.setComponentID ("init");
    prevButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (+1); };
    initButton.onClick = [this]
    {
        const int programs = clipProcessor.getNumPrograms();
        // With one or more programs this selects program 0.
        clipProcessor.selectProgram (std::min (0, programs - 1));
        // Refreshing after the selection makes the selector show the new preset without loading it
        // a second time.
        refreshPresetSelector();
    };
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (initButton);

    brandButton.setComponentID ("brand");
    brandButton.setButtonText ("KAVETA");
    brandButton.setTooltip (kaveta::Tooltips::brandButton());
    brandButton.onClick = [this]
    {
        // openUrl is replaceable; when it is empty, the click does nothing.
        if (openUrl)
            openUrl (juce::URL (productPageUrl));
    };
    addAndMakeVisible (brandButton);

    gridButton.setComponentID ("presets");
    gridButton.onClick = [this]
    {
        // The panel is built after this row, so the check covers clicks before buildPresetPanel
        // has run.
        if (presetPanel != nullptr)
            presetPanel->openPanel();
    };
    addAndMakeVisible (gridButton);
}

void KavetaClipAudioProcessorEditor::buildABRow()
{
    aButton.setComponentID ("a");
    bButton.setComponentID ("b");
    copyButton.setComponentID ("copy");

    const auto selectSlot = [this] (int slot)
    {
        // The toggle happens only when another slot is chosen, so clicking the live slot keeps it.
        // The switch goes through the processor's undoable toggle.
        if (clipProcessor.abCompare.getActiveSlot() != slot)
            clipProcessor.toggleABWithUndo();
        updateABButtons();
        refreshPresetSelector();
    };
    aButton.onClick = [selectSlot] { selectSlot (0); };
    bButton.onClick = [selectSlot] { selectSlot (1); };
    copyButton.onClick = [this]
    {
        clipProcessor.copyABToOther();
        // timerTick counts this down once a tick, and updateABButtons blends the dim colour toward
        // the live one by ticks * 0.8 / 9: 0.8 at first, then none at 0.
        flashTicks = 9;
        updateABButtons();
    };

    aButton.setTooltip (kaveta::Tooltips::aButton());
    bButton.setTooltip (kaveta::Tooltips::bButton());
    copyButton.setTooltip (kaveta::Tooltips::copyButton());
    addAndMakeVisible (aButton);
    addAndMakeVisible (bButton);
    addAndMakeVisible (copyButton);
    // Sets the initial colours and copy direction before any timer tick.
    updateABButtons();
}

void KavetaClipAudioProcessorEditor::buildControls()
{
    auto& state = clipProcessor.apvts;
    driveKnob = std::make_unique<LabeledKnob> (state, kaveta::ParamIDs::drive, "DRIVE", juce::Colour (driveAccent));
    ceilingKnob = std::make_unique<LabeledKnob> (state, kaveta::ParamIDs::ceiling, "CEILING", juce::Colour (clipAccent));
    mixKnob = std::make_unique<LabeledKnob> (state, kaveta::ParamIDs::mix, "MIX", juce::Colour (clipAccent));
    outKnob = std::make_unique<LabeledKnob> (state, kaveta::ParamIDs::outGain, "OUT", juce::Colour (outputAccent));

    driveKnob->setComponentID ("driveKnob");
    ceilingKnob->setComponentID ("ceilingKnob");
    mixKnob->setComponentID ("mixKnob");
    outKnob->setComponentID ("outKnob");
    for (auto* knob : { driveKnob.get(), ceilingKnob.get(), mixKnob.get(), outKnob.get() })
        addAndMakeVisible (knob);

    // Item IDs start at 1. Index 1 is preselected without notification; when the parameter exists,
    // the attachment then sets the box from it, and an unbound box keeps index 1.
    const auto addChoices = [&state, this] (juce::ComboBox& box, const char* id, const juce::StringArray& names,
                                            const juce::String& tooltip,
                                            std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& attachment)
    {
        box.setComponentID (id);
        box.addItemList (names, 1);
        box.setSelectedItemIndex (1, juce::dontSendNotification);
        addAndMakeVisible (box);
        if (state.getParameter (id) != nullptr)
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, id, box);
        box.setTooltip (tooltip);
    };

    addChoices (shapeBox, kaveta::ParamIDs::shape, kaveta::shapeNames(), kaveta::Tooltips::shapeBox(), shapeAttachment);

    juce::StringArray qualities;
    qualities.add (kaveta::oversamplingNames()[0]);
    qualities.add (kaveta::oversamplingNames()[1]);
    addChoices (qualityBox, kaveta::ParamIDs::oversample, qualities, kaveta::Tooltips::qualityBox(), qualityAttachment);

    styleCaption (shapeCaption, "SHAPE");
    styleCaption (qualityCaption, "QUALITY");
    shapeCaption.setComponentID ("shapeCaption");
    qualityCaption.setComponentID ("qualityCaption");
    addAndMakeVisible (shapeCaption);
    addAndMakeVisible (qualityCaption);

    // The switches toggle on click, and when the parameter exists the attachment ties their toggle
    // state to it.
    const auto addSwitch = [&state, this] (juce::TextButton& button, const char* id,
                                           std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment)
    {
        button.setComponentID (id);
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (switchOnColour));
        addAndMakeVisible (button);
        if (state.getParameter (id) != nullptr)
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, id, button);
    };

    addSwitch (autoGainButton, kaveta::ParamIDs::autoGain, autoGainAttachment);
    autoGainButton.setTooltip (kaveta::Tooltips::autoGainButton());
    addSwitch (bypassButton, kaveta::ParamIDs::bypass, bypassAttachment);

    styleHeader (driveHeader, "DRIVE", driveAccent);
    styleHeader (clipHeader, "CLIP", clipAccent);
    styleHeader (outputHeader, "OUTPUT", outputAccent);
    driveHeader.setComponentID ("driveHeader");
    clipHeader.setComponentID ("clipHeader");
    outputHeader.setComponentID ("outputHeader");
    addAndMakeVisible (driveHeader);
    addAndMakeVisible (clipHeader);
    addAndMakeVisible (outputHeader);
}

void KavetaClipAudioProcessorEditor::buildPresetPanel()
{
    presetPanel = std::make_unique<PresetPanel> (clipProcessor.userPresets);
    presetPanel->setComponentID ("presetPanel");
    presetPanel->onUserPresetsChanged = [this] { populatePresetSelector(); };
    presetPanel->onFactoryPresetChosen = [this] (int index)
    {
        // The panel's index is clamped to the valid program range before loading.
        clipProcessor.selectProgram (juce::jlimit (0, clipProcessor.getNumPrograms() - 1, index));
        refreshPresetSelector();
    };
    presetPanel->onUserPresetChosen = [this] (const juce::String& name)
    {
        clipProcessor.loadUserPreset (name);
        refreshPresetSelector();
    };
    presetPanel->onUserPresetSaved = [this] (const juce::String& name)
    {
        // Records the saved preset as the current reference (program -1, by name), so the next
        // timerTick sees the change and refreshes the selector.
        clipProcessor.setPresetRef ({ -1, name });
    };

    // Over the whole window and unscaled: the shell keeps it at full size.
    addChildComponent (*presetPanel);
}

juce::ValueTree KavetaClipAudioProcessorEditor::getSettingsTree()
{
    // Saved with the host project, like the parameters. Taken under the state
    // lock: a host restoring a state from its own thread replaces the tree.
    const juce::ScopedLock lock (clipProcessor.getStateLock());
    return clipProcessor.apvts.state;
}

juce::CriticalSection* KavetaClipAudioProcessorEditor::getSettingsLock()
{
    // Hands the base class the same section getSettingsTree locks, so both guard the tree
    // together.
    return &clipProcessor.getStateLock();
}

juce::Component* KavetaClipAudioProcessorEditor::getOverlay()
{
    return presetPanel.get();
}

void KavetaClipAudioProcessorEditor::layoutContent()
{
    // The top row sits at y 8, 30 pixels high, in the 900 x 480 design space.
    undoButton.setBounds (262, 8, 54, 30);
    redoButton.setBounds (320, 8, 54, 30);
    brandButton.setBounds (384, 8, 72, 30);
    prevButton.setBounds (466, 8, 28, 30);
    presetSelector.setBounds (498, 8, 146, 30);
    nextButton.setBounds (648, 8, 28, 30);
    gridButton.setBounds (682, 8, 28, 30);
    aButton.setBounds (718, 8, 30, 30);
    bButton.setBounds (748, 8, 30, 30);
    copyButton.setBounds (782, 8, 46, 30);
    initButton.setBounds (836, 8, 52, 30);

    // The graph spans x 12 to 796 and the meter x 804 to 888, both 272 high.
    graphArea = { 12, 52, 784, 272 };
    clipGraph->setBounds (graphArea);
    levelMeter->setBounds (804, 52, 84, 272);

    driveCard = { 8, 336, 290, 138 };
    clipCard = { 304, 336, 250, 138 };
    outputCard = { 560, 336, 332, 138 };

    auto drive = layoutCardHeader (driveCard, driveHeader);
    // The knob takes the left 124 pixels; after an 8-pixel gap, the remaining 142 hold the shape
    // and quality captions and boxes.
    driveKnob->setBounds (drive.removeFromLeft (124));
    drive.removeFromLeft (8);
    shapeCaption.setBounds (drive.removeFromTop (14));
    shapeBox.setBounds (drive.removeFromTop (24));
    drive.removeFromTop (10);
    qualityCaption.setBounds (drive.removeFromTop (14));
    qualityBox.setBounds (drive.removeFromTop (24));

    auto clip = layoutCardHeader (clipCard, clipHeader);
    ceilingKnob->setBounds (clip.removeFromLeft (clip.getWidth() / 2));
    mixKnob->setBounds (clip);

    auto output = layoutCardHeader (outputCard, outputHeader);
    // The output card's inner width is 316, so the switches take max (110, 166) = 166 and the knob
    // keeps 150.
    auto switches = output.removeFromRight (std::max (110, output.getWidth() - 150));
    outKnob->setBounds (output);
    autoGainButton.setBounds (switches.removeFromTop (26).reduced (6, 2));
    switches.removeFromTop (8);
    bypassButton.setBounds (switches.removeFromTop (26).reduced (6, 2));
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
        g.setColour (juce::Colour (cardColour));
        g.fillRoundedRectangle (card.toFloat(), 6.0f);

        // A transparent accent gets no top strip.
        if (! juce::Colour (accent).isTransparent())
        {
            g.setColour (juce::Colour (accent));
            // A 3-pixel accent strip runs along the card's top edge.
            g.fillRoundedRectangle (card.toFloat().withHeight (3.0f), 1.5f);
        }
    }
}

void KavetaClipAudioProcessorEditor::updateABButtons()
{
    const int slot = clipProcessor.abCompare.getActiveSlot();

    auto dim = juce::Colour (dimSlotColour);
    if (flashTicks > 0)
        dim = dim.interpolatedWith (juce::Colour (liveSlotColour), (float) flashTicks * 0.8f / 9.0f);

    aButton.setColour (juce::TextButton::buttonColourId, slot == 0 ? juce::Colour (liveSlotColour) : dim);
    // Any slot other than 0 lights B.
    bButton.setColour (juce::TextButton::buttonColourId, slot == 0 ? dim : juce::Colour (liveSlotColour));
    copyButton.setButtonText (slot == 0 ? "A>B" : "B>A");
}

void KavetaClipAudioProcessorEditor::timerTick()
{
    const int slot = clipProcessor.abCompare.getActiveSlot();
    // lastSlot starts at -1, so the first tick always updates the buttons.
    if (slot != lastSlot)
    {
        lastSlot = slot;
        updateABButtons();
    }

    const auto ref = clipProcessor.getPresetRef();
    // Catches preset changes made outside the selector, such as by the host or by undo, and shows
    // them in the selector.
    if (ref.program != lastProgram || ref.user != lastUser)
        refreshPresetSelector();

    if (flashTicks > 0)
    {
        --flashTicks;
        updateABButtons();
    }

    // Polled every tick, since undo history can change from outside the editor.
    undoButton.setEnabled (clipProcessor.canUndo());
    redoButton.setEnabled (clipProcessor.canRedo());
}

bool KavetaClipAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // Keys without Ctrl return false so they pass on to other handlers.
    if (! modifiers.isCtrlDown())
        return false;

    // Upper-casing the key code lets 'z' and 'Z' match alike.
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());

    if (letter == 'Z' && ! modifiers.isShiftDown())
    {
        clipProcessor.undo();
        return true;
    }

    // Ctrl+Shift+Z and Ctrl+Y both redo.
    if (letter == 'Z' || letter == 'Y')
    {
        clipProcessor.redo();
        return true;
    }

    return false;
}
