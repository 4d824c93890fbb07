#include "UiTestSupport.h"

#include "ui/PluginEditor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The editor in the window JUCE 7's LV2 wrapper gives it. A suil host (jalv,
// Ardour) embeds that window and reads its WM_NORMAL_HINTS: minimum and base
// (natural) size, and a maximum it will not stretch the window past.
namespace
{
/** JUCE 7.0.5's LV2 UI wrapper in miniature: a window of its own on the
    desktop with no style flags, which passes each size the editor takes on
    to the host and takes that size itself, and which sizes the editor to its
    own size when the host resizes it. */
class Lv2StyleWindow : public juce::Component,
                       private juce::ComponentListener
{
public:
    explicit Lv2StyleWindow (juce::AudioProcessorEditor& editorToHold) : editor (editorToHold)
    {
        setSize (editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
        setOpaque (true);
        addToDesktop (0);
        editor.addComponentListener (this);
        setVisible (true);
    }

    ~Lv2StyleWindow() override
    {
        editor.removeComponentListener (this);
        removeFromDesktop();
        removeChildComponent (&editor);
    }

    /** The host gives the window a new size. */
    void hostResize (int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost (hostRequestedResize, true);
        setSize (width, height);
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> fromHost (hostRequestedResize, true);
        editor.setBoundsConstrained ({ getWidth(), getHeight() });
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! hostRequestedResize)
            setSize (editor.getWidth(), editor.getHeight());
    }

    juce::AudioProcessorEditor& editor;
    bool hostRequestedResize = false;
};

struct SizeHints
{
    bool hasMin = false, hasMax = false, hasBase = false;
    juce::Rectangle<int> min, max, base;
};

/** The window's WM_NORMAL_HINTS as a host reads them, over a connection of
    our own. */
SizeHints readSizeHints (juce::Component& window)
{
    SizeHints result;
    auto* peer = window.getPeer();
    auto* display = XOpenDisplay (nullptr);
    if (peer == nullptr || display == nullptr)
        return result;

    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (display, (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()), &hints, &supplied) != 0)
    {
        result.hasMin = (hints.flags & PMinSize) != 0;
        result.hasMax = (hints.flags & PMaxSize) != 0;
        result.hasBase = (hints.flags & PBaseSize) != 0;
        result.min = { hints.min_width, hints.min_height };
        result.max = { hints.max_width, hints.max_height };
        result.base = { hints.base_width, hints.base_height };
    }

    XCloseDisplay (display);
    return result;
}

/** A processor made by the LV2 wrapper, with its editor in that wrapper's window. */
struct Lv2HostedEditor : ::testing::Test
{
    static std::unique_ptr<KavetaClipAudioProcessor> makeLv2Processor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        auto made = std::make_unique<KavetaClipAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }

    void SetUp() override
    {
        if (! uitest::hasDisplay())
            GTEST_SKIP() << "needs an X display";

        ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_LV2);
        editor.reset (dynamic_cast<KavetaScaledEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<Lv2StyleWindow> (*editor);
    }

    void TearDown() override
    {
        window.reset();
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    /** The editor's own corner dragged to this size. */
    void dragCornerTo (int width, int height)
    {
        editor->getConstrainer()->setBoundsForComponent (editor.get(), { editor->getX(), editor->getY(), width, height },
                                                         false, false, true, true);
    }

    void expectHintsPinnedToTheWindow()
    {
        const auto hints = readSizeHints (*window);
        const juce::Rectangle<int> size { window->getWidth(), window->getHeight() };
        EXPECT_TRUE (hints.hasMin && hints.hasMax && hints.hasBase) << "min " << hints.hasMin << " max " << hints.hasMax << " base " << hints.hasBase;
        EXPECT_EQ (hints.min.toString(), size.toString());
        EXPECT_EQ (hints.max.toString(), size.toString());
        EXPECT_EQ (hints.base.toString(), size.toString());
    }

    std::unique_ptr<KavetaClipAudioProcessor> processor = makeLv2Processor();
    std::unique_ptr<KavetaScaledEditor> editor;
    std::unique_ptr<Lv2StyleWindow> window;
};

TEST_F (Lv2HostedEditor, FirstTicksLeaveTheWindowAtTheEditorsSize)
{
    for (int tick = 0; tick < 6; ++tick)
        editor->timerCallback();

    // A window a pixel taller than the editor made suil hosts report a
    // minimum height (409) above the natural one (408).
    EXPECT_EQ (editor->getBounds().toString(), "0 0 765 408");
    EXPECT_EQ (window->getWidth(), 765);
    EXPECT_EQ (window->getHeight(), 408);
}

TEST_F (Lv2HostedEditor, SizeHintsFollowTheCornerBothWays)
{
    for (const auto& size : { juce::Point<int> (1000, 540), juce::Point<int> (600, 330), juce::Point<int> (900, 480) })
    {
        SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y));
        dragCornerTo (size.x, size.y);
        EXPECT_EQ (window->getWidth(), editor->getWidth());
        EXPECT_EQ (window->getHeight(), editor->getHeight());
        expectHintsPinnedToTheWindow();
    }
}

struct HostSizeCase
{
    int width, height;     // what the host gives the window
    int editorW, editorH;  // the editor inside it
};

TEST_F (Lv2HostedEditor, FitsInsideTheWindowTheHostGives)
{
    for (const auto c : { HostSizeCase { 1000, 555, 1000, 533 }, HostSizeCase { 600, 338, 600, 320 },
                          HostSizeCase { 900, 400, 750, 400 }, HostSizeCase { 765, 408, 765, 408 } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        window->hostResize (c.width, c.height);
        EXPECT_EQ (editor->getWidth(), c.editorW);
        EXPECT_EQ (editor->getHeight(), c.editorH);
        expectHintsPinnedToTheWindow();
    }
}
} // namespace
