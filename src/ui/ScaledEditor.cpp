#include "ui/ScaledEditor.h"
#include "params/StorableText.h"

#include "raster/CanvasLayerCache.h"
#include "ui/EmbeddedWindowSize.h"

#include "update/ReleaseInfo.h"
#include "update/UpdateSettings.h"

#include <cmath>

namespace
{
/** Holds the settings lock, when there is one, for the scope. */
class SettingsLock
{
public:
    explicit SettingsLock (juce::CriticalSection* lockToHold) : lock (lockToHold)
    {
        if (lock != nullptr)
            lock->enter();
    }

    ~SettingsLock()
    {
        if (lock != nullptr)
            lock->exit();
    }

    SettingsLock (const SettingsLock&) = delete;
    SettingsLock& operator= (const SettingsLock&) = delete;

private:
    juce::CriticalSection* const lock;
};

int roundInt (double v) { return (int) std::lround (v); }

const juce::Identifier handlesRightClick { "kavetaHandlesRightClick" };
constexpr int checkForUpdatesItem = 1;
} // namespace

KavetaScaledEditor::KavetaScaledEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    // Every pixel is painted (black around the canvas), so the window the
    // host gives us need not paint under the editor on every frame.
    setOpaque (true);
}

KavetaScaledEditor::~KavetaScaledEditor()
{
    stopTimer();
}

juce::ValueTree KavetaScaledEditor::getSettingsTree() { return {}; }
juce::CriticalSection* KavetaScaledEditor::getSettingsLock() { return nullptr; }
juce::Component* KavetaScaledEditor::getOverlay() { return nullptr; }
void KavetaScaledEditor::timerTick() {}

juce::Rectangle<int> KavetaScaledEditor::initialSizeFor (double initialScale, int designW, int designH,
                                                         std::optional<juce::Rectangle<int>> mainUserArea)
{
    int w = roundInt (initialScale * designW);
    int h = roundInt ((double) designH * w / designW);

    if (mainUserArea.has_value())
    {
        const int maxW = roundInt (0.9 * mainUserArea->getWidth());
        const int maxH = roundInt (0.9 * mainUserArea->getHeight());

        if (w > maxW)
        {
            w = maxW;
            h = roundInt ((double) designH * maxW / designW);
        }

        if (h > maxH)
        {
            h = maxH;
            w = roundInt ((double) designW * maxH / designH);
        }
    }

    return { w, h };
}

juce::Rectangle<int> KavetaScaledEditor::fitToDisplay (int w, int h, int designW, int designH,
                                                       juce::Rectangle<int> userArea)
{
    const int maxW = roundInt (0.96 * userArea.getWidth());
    const int maxH = roundInt (0.9 * userArea.getHeight());

    if (w > maxW || h > maxH)
    {
        const double f = std::min ((double) maxH / h, (double) maxW / w);
        w = std::max (designW / 2, roundInt (w * f));
        h = roundInt ((double) designH * w / designW);
    }

    return { w, h };
}

void KavetaScaledEditor::finishSetup (double initialScale)
{
    canvas.onPaint = [this] (juce::Graphics& g) { paintContent (g); };
    addAndMakeVisible (canvas);

    // Only the live layers of the displays are drawn each frame; the rest of
    // the canvas comes from an image (owned by the canvas from here on).
    canvas.setCachedComponentImage (new CanvasLayerCache (canvas));

    // Everything the concrete editor added so far is content and moves onto
    // the scaled canvas; what comes later (overlay, resizer) stays unscaled.
    const auto children = getChildren();
    for (auto* child : children)
    {
        if (child == &canvas)
            continue;

        child->setVisible (true);
        canvas.addAndMakeVisible (child);
    }

    canvas.setBounds (0, 0, designWidth, designHeight);

    // Clicks anywhere below the editor reach its mouseDown (settings menu).
    addMouseListener (this, true);

    ready = true;
    layoutContent();

    constrainer.onBoundsSet = [this] { pinLv2WindowSize(); };
    constrainer.fitInsideAskedSize = isHostedByLv2();
    constrainer.setSizeLimits (designWidth / 2, designHeight / 2, designWidth * 13 / 10, designHeight * 13 / 10);
    constrainer.setFixedAspectRatio ((double) designWidth / (double) designHeight);
    setConstrainer (&constrainer);
    setResizable (true, true);

    std::optional<juce::Rectangle<int>> userArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;

    const auto size = initialSizeFor (initialScale, designWidth, designHeight, userArea);
    setSize (size.getWidth(), size.getHeight());

    setWantsKeyboardFocus (true);

    // Switching the check off takes effect from the next editor that opens.
    const auto settings = getSettingsTree();
    const SettingsLock lock (getSettingsLock());
    if (! (settings.isValid() && (bool) settings.getProperty (kaveta::UpdateSettings::checkOff, false)))
        updateChecker.start();

    startTimer (66);
}

void KavetaScaledEditor::SizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                       const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                                       bool isStretchingBottom, bool isStretchingRight)
{
    const auto asked = bounds;
    ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                             isStretchingBottom, isStretchingRight);

    // JUCE keeps the ratio by changing the side that moved least, which can
    // make the result wider or taller than asked: cut off in a window of
    // that size. Fit inside it instead (never below the minimum size).
    if (! fitInsideAskedSize || getFixedAspectRatio() <= 0.0
        || (bounds.getWidth() <= asked.getWidth() && bounds.getHeight() <= asked.getHeight()))
        return;

    const double ratio = getFixedAspectRatio();
    const int width = juce::jlimit (getMinimumWidth(), getMaximumWidth(),
                                    std::min (asked.getWidth(), roundInt (asked.getHeight() * ratio)));
    bounds.setSize (width, roundInt (width / ratio));
}

void KavetaScaledEditor::SizeConstrainer::applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds)
{
    ComponentBoundsConstrainer::applyBoundsToComponent (component, bounds);
    if (onBoundsSet)
        onBoundsSet();
}

bool KavetaScaledEditor::isHostedByLv2() const noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_LV2;
}

void KavetaScaledEditor::pinLv2WindowSize()
{
    // JUCE's LV2 wrapper puts the editor in a window of its own whose size
    // hints carry no limits, and sizes the editor to that window through
    // this constrainer each time the window changes. A suil host (jalv,
    // Ardour) then reads its minimum from the last size asked for and its
    // natural size from the first, and stretches the window back to its own
    // allocation after the editor has shrunk it. Hints pinned to the
    // window's size, written after the wrapper has resized it, make the
    // host's minimum, natural and largest size the window's own, so the
    // editor's corner can shrink it again.
    if (! isHostedByLv2())
        return;

    if (auto* peer = getPeer())
        kaveta::pinEmbeddedWindowSize (*peer);
}

float KavetaScaledEditor::getContentScale() const noexcept
{
    return std::min ((float) getHeight() / (float) designHeight, (float) getWidth() / (float) designWidth);
}

void KavetaScaledEditor::applyScaleToCanvas()
{
    canvas.setTransform (juce::AffineTransform::scale (getContentScale()));
}

void KavetaScaledEditor::placeOverlays()
{
    if (auto* overlay = getOverlay())
        overlay->setBounds (0, 0, getWidth(), getHeight());

    if (updateDialog != nullptr)
        updateDialog->setBounds (0, 0, getWidth(), getHeight());
}

void KavetaScaledEditor::applyScale()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Through the identity first, so the canvas is re-laid even when the
    // scale itself did not change (hosts that resize in two steps).
    canvas.setTransform ({});
    applyScaleToCanvas();
    placeOverlays();
    canvas.repaint();
    repaint();
}

void KavetaScaledEditor::paint (juce::Graphics& g)
{
    // Black wherever the canvas does not cover whole pixels of the window; the
    // canvas paints the rest opaque, so filling under it would only cost time.
    // (A scaled edge may cover a pixel in part: it is blended over black.)
    const auto covered = canvas.getBounds().toFloat().transformedBy (canvas.getTransform());
    const auto inner = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (covered.getX()), (int) std::ceil (covered.getY()),
                                                                 (int) std::floor (covered.getRight()), (int) std::floor (covered.getBottom()));
    if (! inner.isEmpty())
        g.excludeClipRegion (inner);
    g.fillAll (juce::Colour (0xff000000));
}

void KavetaScaledEditor::resized()
{
    if (! ready || getWidth() <= 0 || getHeight() <= 0)
        return;

    applyScaleToCanvas();
    placeOverlays();
}

void KavetaScaledEditor::visibilityChanged()
{
    if (ready && isVisible())
        applyScale();
}

void KavetaScaledEditor::parentHierarchyChanged()
{
    // Each time a host attaches the editor to a window, fit it again.
    if (ready && getPeer() != nullptr)
    {
        fitTicks = 0;
        applyScale();
    }
}

void KavetaScaledEditor::timerCallback()
{
    // Nothing to fit before the editor is on a window. Under VST3 on Linux
    // the editor is built when the host creates its view, but until the host
    // attaches it, JUCE runs the plug-in's messages on a thread of its own: a
    // size change from here would resize the host's window from that thread
    // while the host's own thread works on it.
    if (fitTicks < 5 && getPeer() != nullptr)
    {
        ++fitTicks;
        const int w = getWidth();
        const int h = getHeight();

        if (fitTicks == 1 && w > 0 && h > 0)
        {
            const auto screen = getScreenBounds();
            const auto centre = screen.getPosition() + juce::Point<int> (w / 2, h / 2);
            auto size = juce::Rectangle<int> (w, h);

            if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre))
                size = fitToDisplay (w, h, designWidth, designHeight, display->userArea);

            if (isHostedByLv2())
            {
                // The LV2 wrapper passes every size on to the host itself,
                // and fits the editor back to the aspect ratio at once: a
                // pixel's nudge would leave its window a pixel taller than
                // the editor, and the host's minimum above its natural size.
                setSize (size.getWidth(), size.getHeight());
            }
            else
            {
                // Some hosts only lay out their window after a real size
                // change, so the size is always nudged by a pixel and set back.
                setBounds (getX(), getY(), size.getWidth(), size.getHeight() + 1);
                setBounds (getX(), getY(), size.getWidth(), size.getHeight());
            }
        }

        applyScale();
    }

    refreshUpdateNotice();
    timerTick();
}

void KavetaScaledEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;

    // The editor listens to its own clicks as well as its descendants', so a
    // click on the editor itself (the strip beside the canvas) arrives twice:
    // as its own event and as a listener's. One menu is enough.
    if (e.eventComponent == this)
    {
        if (e.eventTime == lastOwnRightClick)
            return;
        lastOwnRightClick = e.eventTime;
    }

    // A text field (the preset name, a knob's value being typed) opens its
    // own Cut/Copy/Paste menu there; a second menu on top would be one too many.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
        if ((bool) c->getProperties().getWithDefault (handlesRightClick, false) || dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return;

    // Through every ancestor's transform, the canvas's scale included.
    auto& target = e.eventComponent != nullptr ? *e.eventComponent : *this;
    showSettingsMenu (target, target.localPointToGlobal (e.getPosition()));
}

juce::PopupMenu KavetaScaledEditor::buildSettingsMenu (const juce::ValueTree& settings)
{
    const bool off = settings.getProperty (kaveta::UpdateSettings::checkOff, false);

    juce::PopupMenu menu;
    menu.addItem (checkForUpdatesItem, KavetaUpdateDialog::bilingualText (juce::String::fromUTF8 (u8"更新を確認する"), "Check for updates"),
                  true, ! off);
    return menu;
}

void KavetaScaledEditor::handleSettingsMenuResult (juce::ValueTree settings, int result, juce::CriticalSection* lockToUse)
{
    if (result != checkForUpdatesItem || ! settings.isValid())
        return;

    const SettingsLock lock (lockToUse);
    const bool off = settings.getProperty (kaveta::UpdateSettings::checkOff, false);
    settings.setProperty (kaveta::UpdateSettings::checkOff, ! off, nullptr);
}

void KavetaScaledEditor::showSettingsMenu (juce::Component& target, juce::Point<int> screenPosition)
{
    auto settings = getSettingsTree();
    if (! settings.isValid())
        return;

    // The editor may be gone when the answer comes, so the callback keeps the
    // tree too; while the editor exists, its current tree wins (a host that
    // restores a state while the menu is open gives the processor a new one).
    buildSettingsMenu (settings).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&target).withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
        [settings, editor = juce::Component::SafePointer<KavetaScaledEditor> (this)] (int result)
        {
            if (editor != nullptr)
                handleSettingsMenuResult (editor->getSettingsTree(), result, editor->getSettingsLock());
            else
                handleSettingsMenuResult (settings, result);
        });
}

void KavetaScaledEditor::refreshUpdateNotice()
{
    // Freed here, a tick after its own button asked for it to go.
    retiredDialog.reset();

    auto settings = getSettingsTree();
    if (! settings.isValid())
        return;

    const auto info = updateChecker.getResult();
    juce::String dismissed;
    {
        const SettingsLock lock (getSettingsLock());
        dismissed = settings.getProperty (kaveta::UpdateSettings::dismissed, juce::String()).toString();
    }
    const bool show = info.available && info.latestVersion.isNotEmpty() && ! noticeClosedForSession
                      && kaveta::storableName (info.latestVersion) != dismissed;

    if (! show)
    {
        updateDialog.reset();
        return;
    }

    if (updateDialog == nullptr)
        showUpdateNotice (info);
}

void KavetaScaledEditor::showUpdateNotice (const UpdateInfo& info)
{
    updateDialog = std::make_unique<KavetaUpdateDialog>();
    updateDialog->setInfo (kaveta::Release::productName, kaveta::Release::currentVersion, info.latestVersion, info.notes);

    updateDialog->onUpdate = [this, url = info.downloadUrl]
    {
        // An address that is not plainly a web address is ignored like an empty one.
        kaveta::DownloadLink::open (url, downloadLauncher);
    };

    // The tree is fetched at the click: a restored state replaces it.
    updateDialog->onSkip = [this, version = info.latestVersion]
    {
        auto current = getSettingsTree();
        const SettingsLock lock (getSettingsLock());
        if (current.isValid())
            current.setProperty (kaveta::UpdateSettings::dismissed, kaveta::storableName (version), nullptr);
        retireUpdateNotice();
    };

    updateDialog->onLater = [this]
    {
        noticeClosedForSession = true;
        retireUpdateNotice();
    };

    updateDialog->setVisible (true);
    addChildComponent (*updateDialog);
    updateDialog->setBounds (getLocalBounds());
    updateDialog->toFront (false);
}

void KavetaScaledEditor::retireUpdateNotice()
{
    // Called from the notice's own button or key handler: taken away now, and
    // freed on the next tick rather than under the caller's feet.
    if (updateDialog == nullptr)
        return;

    removeChildComponent (updateDialog.get());
    retiredDialog = std::move (updateDialog);
}
