#pragma once

#include "UiTestSupport.h"

#include "../support/ScopedEnvironment.h"

#include "ui/PluginEditor.h"

#include <memory>
#include <optional>
#include <string>

namespace uitest
{
/** An editor opened on a processor while the test mode offers a version,
    closed the way a host closes it. */
struct OpenEditor
{
    OpenEditor (KavetaClipAudioProcessor& p, const char* offeredVersion, std::optional<std::string> notes = std::nullopt)
        : processor (p)
    {
        testsupport::ScopedEnvironment version ("KAVETA_UPDATE_TEST", std::string (offeredVersion));
        testsupport::ScopedEnvironment log ("KAVETA_UPDATE_TEST_NOTES", notes);
        editor.reset (dynamic_cast<KavetaClipAudioProcessorEditor*> (processor.createEditor()));
    }

    ~OpenEditor()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    KavetaUpdateDialog* notice() const { return editor->getUpdateNotice(); }
    KavetaClipAudioProcessorEditor* operator->() const { return editor.get(); }

    KavetaClipAudioProcessor& processor;
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor;
};

/** Clicks the button the way the mouse does and lets the click message arrive. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

/** The popup menus open now; closes them and says whether there were any. */
inline bool dismissMenus()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    const bool any = juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    return any;
}

inline juce::MouseEvent pressOn (juce::Component& target, juce::Point<float> at, juce::ModifierKeys buttons)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, buttons, juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, at, now, 1, false };
}

/** An editor on the screen at a known place; each test file derives its own
    suite from it. */
struct EditorOnScreen : ::testing::Test
{
    KavetaClipAudioProcessor processor;
    std::unique_ptr<OpenEditor> editor;

    void SetUp() override
    {
        if (! uitest::hasDisplay())
            GTEST_SKIP() << "needs an X display";

        show ("1.0.0");
    }

    void show (const char* offeredVersion)
    {
        close();
        editor = std::make_unique<OpenEditor> (processor, offeredVersion);
        (*editor)->setTopLeftPosition (100, 80);
        (*editor)->addToDesktop (0);
        (*editor)->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    void close()
    {
        if (editor == nullptr)
            return;

        // Hosts let an editor live a moment before closing it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        (*editor)->removeFromDesktop();
        editor.reset();
    }

    void TearDown() override
    {
        dismissMenus();
        close();
    }

    juce::Component* newestDesktopWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); editor == nullptr || c != editor->editor.get())
                return c;
        return nullptr;
    }
};
} // namespace uitest
