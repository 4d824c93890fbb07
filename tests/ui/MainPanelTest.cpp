/*
 * Tests the editor's main panel through PanelFixture. The checks cover where each control sits on
 * the scaled canvas, its text and tooltip, and how buttons, selectors and toggles read and write
 * the processor's parameters, preset reference, A/B slots and undo history. Controls are looked up
 * by component ID. Button clicks are followed by `runMessageLoop` so their messages arrive.
 * Several checks expect a change to show only after the fixture's `tick`.
 */
#include "PanelFixture.h"

#include "params/Parameters.h"

namespace
{
using uitest::PanelFixture;
using Panel = PanelFixture;

// A component ID and the bounds it should have in canvas coordinates.
struct DesignBounds
{
    const char* id;
    juce::Rectangle<int> bounds;
};

TEST_F (Panel, EveryComponentSitsAtItsDesignBoundsOnTheCanvas)
{
    const DesignBounds table[] {
        { "undo", { 262, 8, 54, 30 } },          { "redo", { 320, 8, 54, 30 } },
        { "brand", { 384, 8, 72, 30 } },         { "previousPreset", { 466, 8, 28, 30 } },
        { "presetSelector", { 498, 8, 146, 30 } }, { "nextPreset", { 648, 8, 28, 30 } },
        { "presets", { 682, 8, 28, 30 } },       { "a", { 718, 8, 30, 30 } },
        { "b", { 748, 8, 30, 30 } },             { "copy", { 782, 8, 46, 30 } },
        { "init", { 836, 8, 52, 30 } },          { "clipGraph", { 12, 52, 784, 272 } },
        { "levelMeter", { 804, 52, 84, 272 } },  { "driveHeader", { 16, 342, 274, 22 } },
        { "driveKnob", { 16, 364, 124, 104 } },  { "shapeCaption", { 148, 364, 142, 14 } },
        { "shape", { 148, 378, 142, 24 } },      { "qualityCaption", { 148, 412, 142, 14 } },
        { "oversample", { 148, 426, 142, 24 } }, { "clipHeader", { 312, 342, 234, 22 } },
        { "ceilingKnob", { 312, 364, 117, 104 } }, { "mixKnob", { 429, 364, 117, 104 } },
        { "outputHeader", { 568, 342, 316, 22 } }, { "outKnob", { 568, 364, 150, 104 } },
        { "auto_gain", { 724, 366, 154, 22 } },  { "bypass", { 724, 400, 154, 22 } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.id);
        auto& component = control (row.id);
        EXPECT_EQ (component.getBounds(), row.bounds);
        // Every listed control is a child of the canvas, not of the editor, so it scales with the
        // canvas.
        EXPECT_EQ (component.getParentComponent(), &editor->getCanvas());
        EXPECT_TRUE (component.isVisible());
    }

    // The browser is not scaled: it covers the window in the window's pixels.
    EXPECT_EQ (panel().getParentComponent(), editor.get());
    EXPECT_FALSE (panel().isVisible());
    // Resizing the editor must stretch the hidden browser panel to the full new size.
    editor->setSize (1170, 624);
    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 1170, 624));
}

TEST_F (Panel, TextsOfTheControls)
{
    const std::pair<const char*, const char*> texts[] { { "undo", "UNDO" }, { "redo", "REDO" }, { "brand", "KAVETA" },
                                                        { "previousPreset", "<" }, { "nextPreset", ">" }, { "a", "A" },
                                                        { "b", "B" }, { "copy", "A>B" }, { "init", "INIT" },
                                                        { "auto_gain", "AUTO GAIN" }, { "bypass", "BYPASS" } };
    for (const auto& [id, text] : texts)
        EXPECT_EQ (button (id).getButtonText(), text) << id;

    // The card headers and the combo captions are Labels, not buttons.
    for (const auto& [id, text] : { std::pair { "driveHeader", "DRIVE" }, std::pair { "clipHeader", "CLIP" },
                                    std::pair { "outputHeader", "OUTPUT" }, std::pair { "shapeCaption", "SHAPE" },
                                    std::pair { "qualityCaption", "QUALITY" } })
        EXPECT_EQ (control<juce::Label> (id).getText(), text) << id;

    auto& shape = control<juce::ComboBox> ("shape");
    ASSERT_EQ (shape.getNumItems(), 3);
    // Joining the item texts checks their order along with their text.
    EXPECT_EQ (shape.getItemText (0) + shape.getItemText (1) + shape.getItemText (2), "HardSoftRound");
    // Item ids start at 1, so "Round", the third item, has id 3.
    EXPECT_EQ (shape.getItemId (2), 3);
    auto& quality = control<juce::ComboBox> ("oversample");
    ASSERT_EQ (quality.getNumItems(), 2);
    EXPECT_EQ (quality.getItemText (0) + quality.getItemText (1), "1x2x");
    // The presets button is identified by its name rather than by a text.
    EXPECT_EQ (control<juce::Button> ("presets").getName(), "presets");
}

TEST_F (Panel, SelectorsAndSwitchesFollowAndSetTheirParameters)
{
    auto& shape = control<juce::ComboBox> ("shape");
    auto& quality = control<juce::ComboBox> ("oversample");

    // The attachments show the parameters as they are (defaults Soft, 2x).
    EXPECT_EQ (shape.getSelectedId(), 2);
    EXPECT_EQ (quality.getSelectedId(), 2);

    // A combo id maps to a choice index of id − 1. Shape id 3 gives 2.0, and quality id 1 gives
    // 0.0.
    shape.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (value (kaveta::ParamIDs::shape), 2.0f);
    quality.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (value (kaveta::ParamIDs::oversample), 0.0f);

    // The reverse direction: a parameter change from the processor side selects shape id 0 + 1 =
    // 1.
    uitest::setParameter (*processor, kaveta::ParamIDs::shape, 0.0f);
    EXPECT_EQ (shape.getSelectedId(), 1);

    for (const auto* id : { kaveta::ParamIDs::autoGain, kaveta::ParamIDs::bypass })
    {
        SCOPED_TRACE (id);
        auto& toggle = button (id);
        // Values above 0.5 count as on. Each toggle is flipped from whatever state it starts in.
        const bool before = value (id) > 0.5f;
        EXPECT_EQ (toggle.getToggleState(), before);
        toggle.triggerClick();
        runMessageLoop (20);
        EXPECT_EQ (value (id) > 0.5f, ! before);
        EXPECT_EQ (toggle.getToggleState(), ! before);
        EXPECT_EQ (toggle.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff2f6f4f));

        // Setting the parameter back from the processor must move the toggle back as well.
        uitest::setParameter (*processor, id, before ? 1.0f : 0.0f);
        EXPECT_EQ (toggle.getToggleState(), before);
    }
}

TEST_F (Panel, JapaneseTooltipsAndNoOthers)
{
    const std::pair<const char*, const char*> expected[] {
        { "shape", u8"潰すときの角の丸さ。Hard＝角のまま（倍音が多い）／Soft＝少し丸める／Round＝手前から丸める" },
        { "oversample", u8"潰す計算を何倍の細かさで行うか。2x にすると折り返し（ざらつき）が減ります" },
        { "auto_gain", u8"潰して大きくなったぶんを自動で戻します（下げる方向だけ）。切ると「潰した＝良くなった」と耳が錯覚します" },
        { "a", u8"A の設定に切り替える（2つの設定を聴き比べる）" },
        { "b", u8"B の設定に切り替える（2つの設定を聴き比べる）" },
        { "copy", u8"いまの設定を反対側へ写す（反対側は上書きされます。UNDO で戻せます）" },
    };

    for (const auto& [id, text] : expected)
        EXPECT_EQ (dynamic_cast<juce::SettableTooltipClient&> (control (id)).getTooltip(), juce::String::fromUTF8 (text)) << id;

    // The brand button only needs to have some tooltip. Its text is not pinned here.
    EXPECT_TRUE (dynamic_cast<juce::SettableTooltipClient&> (control ("brand")).getTooltip().isNotEmpty());

    // Every other control of the panel, the knobs' sliders included, has none.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& component)
    {
        // Walks the whole canvas tree recursively, starting from the canvas itself.
        const auto id = component.getComponentID();
        const bool allowed = id == "brand" || std::any_of (std::begin (expected), std::end (expected),
                                                             [&id] (const auto& row) { return id == row.first; });
        // An allowed id ends the walk for that whole subtree, so a combo box's own children are
        // not checked.
        if (allowed)
            return; // a combo box hands its tooltip to its own label

        // Components that cannot hold a tooltip are passed over, but their children are still
        // visited.
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&component))
        {
            EXPECT_TRUE (client->getTooltip().isEmpty()) << id << " " << client->getTooltip();
        }

        for (auto* child : component.getChildren())
            visit (*child);
    };
    visit (editor->getCanvas());
}

TEST_F (Panel, BrandButtonOpensTheProductPageOverHttps)
{
    button ("brand").triggerClick();
    runMessageLoop (20);
    // One click must open exactly one URL, the editor's product page address.
    ASSERT_EQ (openedUrls.size(), 1u);
    EXPECT_EQ (openedUrls[0].toString (false), KavetaClipAudioProcessorEditor::productPageUrl);
    EXPECT_TRUE (openedUrls[0].toString (false).startsWith ("https://"));
}

/** The program the selector shows, or -1 for none. */
int shownProgram (PresetComboBox& selector)
{
    // Program n has id n + 1. An id of 0 (nothing selected) or of 1000 and up (user presets, as at
    // 1112) gives -1.
    const int id = selector.getSelectedId();
    return id >= 1 && id < 1000 ? id - 1 : -1;
}

TEST_F (Panel, StepButtonsWalkOneRingOfFactoryAndUserPresetsAndWrap)
{
    const int programs = processor->getNumPrograms();
    ASSERT_EQ (programs, 12);

    // Starting at the last program, ">" wraps to program 0 and "<" wraps back to the last.
    processor->setCurrentProgram (programs - 1);
    tick();
    button ("nextPreset").triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (shownProgram (selector()), 0);

    button ("previousPreset").triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (processor->getCurrentProgram(), programs - 1);
    EXPECT_EQ (shownProgram (selector()), programs - 1);

    // With nothing selected, ">" takes the second entry and "<" the last.
    writePresetRef ({ -2, {} }, processor->apvts.state, nullptr);
    tick();
    ASSERT_EQ (selector().getSelectedId(), 0);
    editor->stepPreset (+1);
    EXPECT_EQ (processor->getCurrentProgram(), 1);

    writePresetRef ({ -2, {} }, processor->apvts.state, nullptr);
    tick();
    editor->stepPreset (-1);
    EXPECT_EQ (processor->getCurrentProgram(), programs - 1);

    // User presets continue the ring after the last factory preset.
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("Mine"));
    editor->populatePresetSelector();
    processor->setCurrentProgram (programs - 1);
    tick();
    editor->stepPreset (+1);
    // From the last factory program, ">" moves to the user preset, held as program −1 with its
    // name. A further ">" wraps to program 0, and "<" from there comes back to "Mine".
    EXPECT_EQ (presetRef(), (PresetRef { -1, "Mine" }));
    EXPECT_EQ (selector().getText(), "Mine");
    editor->stepPreset (+1);
    EXPECT_EQ (presetRef().program, 0);
    editor->stepPreset (-1);
    EXPECT_EQ (presetRef(), (PresetRef { -1, "Mine" }));
}

TEST_F (Panel, InitLoadsTheInitProgramAndTheSelectorShowsIt)
{
    processor->setCurrentProgram (5);
    // Drive is changed after loading program 5 so the test can see INIT overwrite it.
    uitest::setParameter (*processor, kaveta::ParamIDs::drive, 17.0f);
    tick();

    button ("init").triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (selector().getText(), "Init");
    EXPECT_EQ (selector().getSelectedId(), 1);
    // Drive takes program 0's factory value, so the earlier 17 is gone.
    EXPECT_EQ (value (kaveta::ParamIDs::drive), getFactoryPresets()[0].drive);
}

TEST_F (Panel, SlotButtonsAndCopyTextFollowTheLiveSlotWithinOneTick)
{
    const auto live = juce::Colour (KavetaClipAudioProcessorEditor::liveSlotColour);
    const auto dim = juce::Colour (KavetaClipAudioProcessorEditor::dimSlotColour);
    // A slot button's state shows only in its `buttonColourId` colour.
    const auto colourOf = [this] (const char* id) { return button (id).findColour (juce::TextButton::buttonColourId); };

    tick();
    EXPECT_EQ (colourOf ("a"), live);
    EXPECT_EQ (colourOf ("b"), dim);
    EXPECT_EQ (button ("copy").getButtonText(), "A>B");

    button ("b").triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (processor->abCompare.getActiveSlot(), 1);
    EXPECT_EQ (colourOf ("a"), dim);
    EXPECT_EQ (colourOf ("b"), live);
    EXPECT_EQ (button ("copy").getButtonText(), "B>A");

    // An undo elsewhere (here the UNDO button, enabled by the tick) shows at
    // the next tick.
    tick();
    button ("undo").triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (processor->abCompare.getActiveSlot(), 0);
    tick();
    EXPECT_EQ (colourOf ("a"), live);
    EXPECT_EQ (button ("copy").getButtonText(), "A>B");

    // After the undo, REDO is enabled and replays the switch to slot B.
    EXPECT_TRUE (button ("redo").isEnabled());
    button ("redo").triggerClick();
    runMessageLoop (20);
    tick();
    EXPECT_EQ (colourOf ("b"), live);
}

TEST_F (Panel, PressingTheLiveSlotChangesNothingAndAddsNoUndoStep)
{
    undo().clearUndoHistory();
    // Clicking slot A, which is already live, must leave the slot unchanged and record nothing to
    // undo.
    button ("a").triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (processor->abCompare.getActiveSlot(), 0);
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (Panel, CopyFlashesTheSlotHeldAsideAndFadesOverNineTicks)
{
    const auto live = juce::Colour (KavetaClipAudioProcessorEditor::liveSlotColour);
    const auto dim = juce::Colour (KavetaClipAudioProcessorEditor::dimSlotColour);
    tick();

    button ("copy").triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (editor->getFlashTicks(), 9);
    // The flash starts 0.8 of the way from the dim colour to the live one, on the slot that was
    // copied onto.
    EXPECT_EQ (button ("b").findColour (juce::TextButton::buttonColourId), dim.interpolatedWith (live, 0.8f));
    EXPECT_EQ (button ("a").findColour (juce::TextButton::buttonColourId), live);

    for (int ticks = 1; ticks <= 9; ++ticks)
    {
        tick();
        // After t ticks the blend is (9 − t) × 0.8 / 9. For example, tick 3 gives 0.533. At tick 9
        // the colour is plain dim.
        const auto expected = ticks < 9 ? dim.interpolatedWith (live, (float) (9 - ticks) * 0.8f / 9.0f) : dim;
        EXPECT_EQ (button ("b").findColour (juce::TextButton::buttonColourId), expected) << "tick " << ticks;
    }
    EXPECT_EQ (editor->getFlashTicks(), 0);
    // The copy's undo step is named after its direction.
    EXPECT_EQ (undo().getUndoDescription(), "A>B");
}

TEST_F (Panel, SelectorShowsDashForNoPresetAndTheBareNameOfAMissingUserPreset)
{
    EXPECT_EQ (selector().getTextWhenNothingSelected(), juce::String::fromUTF8 (u8"—"));

    writePresetRef ({ -2, {} }, processor->apvts.state, nullptr);
    tick();
    EXPECT_EQ (selector().getSelectedId(), 0);
    // With id 0 and empty text, the box falls back to its dash placeholder.
    EXPECT_TRUE (selector().getText().isEmpty()) << "the empty box shows its dash";

    writePresetRef ({ -1, "Gone Away" }, processor->apvts.state, nullptr);
    tick();
    EXPECT_EQ (selector().getSelectedId(), 0);
    // A user preset that no longer exists shows its stored name as bare text, with no item
    // selected.
    EXPECT_EQ (selector().getText(), "Gone Away");

    // A host that changes the program shows within one tick.
    writePresetRef ({ 4, {} }, processor->apvts.state, nullptr);
    tick();
    // Program 4 shows as id 5.
    EXPECT_EQ (selector().getSelectedId(), 5);
}

TEST_F (Panel, ChoosingTheCurrentItemAgainReloadsIt)
{
    processor->setCurrentProgram (3);
    tick();
    const float presetDrive = value (kaveta::ParamIDs::drive);
    uitest::setParameter (*processor, kaveta::ParamIDs::drive, presetDrive + 5.0f);

    // Closing the popup on the already selected id still reloads the preset, undoing the drive
    // change.
    selector().popupClosed (selector().getSelectedId());
    EXPECT_EQ (value (kaveta::ParamIDs::drive), presetDrive);

    // The same for a user preset, and a different item loads that one.
    uitest::setParameter (*processor, kaveta::ParamIDs::drive, 2.5f);
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("Mine"));
    editor->populatePresetSelector();
    // 1000 is the id of the only user preset in the list here.
    selector().popupClosed (1000);
    EXPECT_EQ (presetRef(), (PresetRef { -1, "Mine" }));
    uitest::setParameter (*processor, kaveta::ParamIDs::drive, 9.0f);
    selector().popupClosed (1000);
    // Reloading "Mine" restores the drive it was saved with, 2.5, over the later 9.0.
    EXPECT_EQ (value (kaveta::ParamIDs::drive), 2.5f);

    selector().popupClosed (3);
    // Id 3 loads program 2. An id of 0 means the popup closed without a choice.
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    selector().popupClosed (0);
    EXPECT_EQ (processor->getCurrentProgram(), 2) << "a dismissed popup loads nothing";
}

TEST_F (Panel, KeyboardShortcutsUndoAndRedo)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    const int ctrl = ModifierKeys::ctrlModifier;
    const int shift = ModifierKeys::shiftModifier;
    const int alt = ModifierKeys::altModifier;

    button ("b").triggerClick();
    runMessageLoop (20);
    ASSERT_EQ (processor->abCompare.getActiveSlot(), 1);

    struct Case
    {
        KeyPress key;
        bool handled;
        int slotAfter;
    };
    // Plain z and shift+Z are left unhandled. Ctrl+z undoes; ctrl+shift+z and ctrl+y redo.
    // Ctrl+alt+Z also undoes, and letter case does not matter. Ctrl+x is not handled. Each undo or
    // redo toggles the slot switch to B made above, between 0 and 1.
    const Case cases[] {
        { KeyPress ('z', ModifierKeys (0), 'z'), false, 1 },
        { KeyPress ('Z', ModifierKeys (shift), 'Z'), false, 1 },
        { KeyPress ('z', ModifierKeys (ctrl), 0), true, 0 },
        { KeyPress ('z', ModifierKeys (ctrl | shift), 0), true, 1 },
        { KeyPress ('Z', ModifierKeys (ctrl | alt), 0), true, 0 },
        { KeyPress ('y', ModifierKeys (ctrl), 0), true, 1 },
        { KeyPress ('x', ModifierKeys (ctrl), 0), false, 1 },
        { KeyPress ('Z', ModifierKeys (ctrl), 0), true, 0 },
        { KeyPress ('Y', ModifierKeys (ctrl | shift), 0), true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        EXPECT_EQ (editor->keyPressed (c.key), c.handled);
        EXPECT_EQ (processor->abCompare.getActiveSlot(), c.slotAfter);
    }
}

TEST_F (Panel, UndoButtonIsEnabledWithinOneTickOfAKnobMove)
{
    undo().clearUndoHistory();
    tick();
    EXPECT_FALSE (button ("undo").isEnabled());
    EXPECT_FALSE (button ("redo").isEnabled());

    auto& slider = editor->getDriveKnob().getSlider();
    {
        // Bracketing the change as a gesture makes it an undoable user edit, as a mouse drag
        // would.
        const juce::Slider::ScopedDragNotification drag (slider); // as a mouse drag does
        slider.setValue (slider.getValue() + 3.0, juce::sendNotificationSync);
    }
    processor->apvts.flushChangedParameters(); // what the parameter state's own timer does
    tick();
    EXPECT_TRUE (button ("undo").isEnabled());

    button ("undo").triggerClick();
    runMessageLoop (20);
    tick();
    // Undoing the only step empties the undo side, so UNDO turns off and REDO turns on.
    EXPECT_FALSE (button ("undo").isEnabled());
    EXPECT_TRUE (button ("redo").isEnabled());
}

TEST_F (Panel, ClicksOnCardHeadersAndCaptionsReachWhatLiesBeneath)
{
    auto& canvas = editor->getCanvas();
    for (const auto* id : { "driveHeader", "clipHeader", "outputHeader", "shapeCaption", "qualityCaption" })
    {
        auto& label = control (id);
        // The label at each point is not returned by `getComponentAt`; the canvas under it is, so
        // the label does not take the click.
        EXPECT_EQ (canvas.getComponentAt (label.getBounds().getCentre()), &canvas) << id;
    }
}
} // namespace
