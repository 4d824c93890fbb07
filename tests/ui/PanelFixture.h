#pragma once

#include "UiTestSupport.h"

#include "../presets/PresetTestSupport.h"
#include "presets/FactoryPresets.h"
#include "ui/PluginEditor.h"

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace uitest
{
/** A processor whose user presets live in a temporary folder, with its editor;
    links are recorded instead of opened and error boxes instead of shown. */
struct PanelFixture : ::testing::Test
{
    presettest::TemporaryFolder folder;
    juce::File presetFile = folder.get().getChildFile ("UserPresets.xml");
    std::unique_ptr<KavetaClipAudioProcessor> processor;
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor;
    std::vector<std::pair<juce::String, juce::String>> errors;
    std::vector<juce::URL> openedUrls;

    void SetUp() override { openProcessor (presetFile); }
    void TearDown() override { closeEditor(); }

    void openProcessor (const juce::File& file)
    {
        closeEditor();
        processor = std::make_unique<KavetaClipAudioProcessor> (file);
        openEditor();
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<KavetaClipAudioProcessorEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        // The tests tick by hand, so that "within one tick" means exactly that.
        editor->stopTimer();
        editor->openUrl = [this] (const juce::URL& url) { openedUrls.push_back (url); };
        panel().showError = [this] (const juce::String& title, const juce::String& message)
        { errors.emplace_back (title, message); };
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    void tick() { editor->timerCallback(); }

    template <typename ComponentType = juce::Component>
    ComponentType& control (const juce::String& id)
    {
        auto* found = findById<ComponentType> (*editor, id);
        if (found == nullptr)
            throw std::runtime_error (("no component " + id).toStdString());
        return *found;
    }

    juce::TextButton& button (const juce::String& id) { return control<juce::TextButton> (id); }
    PresetComboBox& selector() { return editor->getPresetSelector(); }
    PresetPanel& panel() { return editor->getPresetPanel(); }
    juce::UndoManager& undo() { return processor->undoManager; }

    float value (const char* id) { return processor->apvts.getRawParameterValue (id)->load(); }
    PresetRef presetRef() { return readPresetRef (processor->apvts.state); }

    /** A left click released at the centre of the component, or at a point of it. */
    static void release (juce::Component& component, std::optional<juce::Point<int>> at = {})
    {
        component.mouseUp (mouseEventAt (component, at.value_or (component.getLocalBounds().getCentre())));
    }

    static void runMessageLoop (int milliseconds) { presettest::runMessageLoop (milliseconds); }
};
} // namespace uitest
