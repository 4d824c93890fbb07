#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

#include "update/DownloadLink.h"
#include "update/UpdateChecker.h"
#include "update/UpdateDialog.h"

/** Base of the plug-in's editor: the concrete editor lays out and paints in a
    fixed 900 x 480 design space, and the shell shows that content scaled to the
    window, keeping the aspect ratio. A 66 ms timer drives the shell's own
    housekeeping and then the concrete editor's `timerTick`.

    The shell also owns what has nothing to do with the content: the update
    check started when the editor opens, the notice of a newer version shown
    over the whole editor, and the right-click settings menu. Both settings
    live in the tree `getSettingsTree` returns. Message thread only. */
class KavetaScaledEditor : public juce::AudioProcessorEditor,
                           public juce::Timer
{
public:
    /** The surface that carries the scale transform; it holds every content
        component and paints the content background through `onPaint`. */
    class Canvas : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> onPaint;

        void paint (juce::Graphics& g) override
        {
            if (onPaint)
                onPaint (g);
        }
    };

    explicit KavetaScaledEditor (juce::AudioProcessor& processor);
    ~KavetaScaledEditor() override;

    /** The tree that holds the editor's update settings; none by default. */
    virtual juce::ValueTree getSettingsTree();

    /** The lock that guards the settings tree against a host thread that
        saves or restores it; none by default. */
    virtual juce::CriticalSection* getSettingsLock();

    /** Places every content component, in design coordinates. */
    virtual void layoutContent() = 0;

    /** Paints the content background, in design coordinates. */
    virtual void paintContent (juce::Graphics& g) = 0;

    /** A component kept over the whole editor, unscaled; none by default. */
    virtual juce::Component* getOverlay();

    /** Called at the end of every 66 ms tick. */
    virtual void timerTick();

    /** Re-applies the scale for the current size and repaints. */
    void applyScale();

    /** The content scale for the current size: min(h / 480, w / 900). */
    float getContentScale() const noexcept;

    Canvas& getCanvas() noexcept { return canvas; }
    int getDesignWidth() const noexcept { return designWidth; }
    int getDesignHeight() const noexcept { return designHeight; }

    /** Size of a new editor at the given scale of the design, limited to 90 %
        of the main display's user area when there is one. */
    static juce::Rectangle<int> initialSizeFor (double initialScale, int designW, int designH,
                                                std::optional<juce::Rectangle<int>> mainUserArea);

    /** Size after the first tick's fitting: at most 96 % of the width and 90 %
        of the height of the user area of the display the editor is on, never
        narrower than half the design. */
    static juce::Rectangle<int> fitToDisplay (int w, int h, int designW, int designH,
                                              juce::Rectangle<int> userArea);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

    /** A right click on the editor or any descendant opens the settings menu,
        unless the clicked component or one of its parents below the editor has
        the property `kavetaHandlesRightClick` = true. */
    void mouseDown (const juce::MouseEvent& e) override;

    /** Shows the settings menu at the screen position; nothing without a
        settings tree. The menu's answer is applied to the tree even when the
        editor has been closed meanwhile. */
    void showSettingsMenu (juce::Component& target, juce::Point<int> screenPosition);

    /** The settings menu for these settings: one item, ticked while the check
        is on. */
    static juce::PopupMenu buildSettingsMenu (const juce::ValueTree& settings);

    /** Applies the menu's answer: item 1 flips "updateCheckOff". */
    static void handleSettingsMenuResult (juce::ValueTree settings, int result, juce::CriticalSection* lock = nullptr);

    /** The notice of a newer version, while it is shown. */
    KavetaUpdateDialog* getUpdateNotice() const noexcept { return updateDialog.get(); }

    const UpdateChecker& getUpdateChecker() const noexcept { return updateChecker; }

    /** Replaces what the notice's Update button hands the download address to
        (the default browser). */
    void setDownloadLauncher (kaveta::DownloadLink::Launcher launcher) { downloadLauncher = std::move (launcher); }

protected:
    /** Called once, at the end of the concrete editor's constructor, after it
        has added its content components to itself. */
    void finishSetup (double initialScale);

private:
    /** The editor's size limits and aspect ratio. Every size it gives the
        editor (the editor's own corner, or a host's wrapper that sizes the
        editor to its window) is reported through `onBoundsSet`. */
    class SizeConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        std::function<void()> onBoundsSet;

        /** When set, a size is never larger than the one asked for: the
            aspect ratio is kept by shrinking the other side. For a wrapper
            that sizes the editor to its own window. */
        bool fitInsideAskedSize = false;

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
        void applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds) override;
    };

    bool isHostedByLv2() const noexcept;
    void pinLv2WindowSize();

    void applyScaleToCanvas();
    void placeOverlays();

    void refreshUpdateNotice();
    void showUpdateNotice (const UpdateInfo& info);
    void retireUpdateNotice();

    Canvas canvas;
    // Declared after the canvas, so destroyed before it: the notice first,
    // then the checker.
    UpdateChecker updateChecker;
    std::unique_ptr<KavetaUpdateDialog> retiredDialog;
    std::unique_ptr<KavetaUpdateDialog> updateDialog;
    bool noticeClosedForSession = false;
    juce::Time lastOwnRightClick;
    kaveta::DownloadLink::Launcher downloadLauncher = kaveta::DownloadLink::launchInDefaultBrowser;
    int designWidth = 900;
    int designHeight = 480;
    SizeConstrainer constrainer;
    int fitTicks = 0;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavetaScaledEditor)
};
