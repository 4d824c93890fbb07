/*
 * Tests how the scaled editor sizes itself. It starts from the pure functions initialSizeFor and
 * fitToDisplay, checked over a range of screen areas. An editor built by EditorFixture is then
 * checked for its timer, its resize limits, the scaling of its canvas and the fitting it does on
 * its first ticks. The content is laid out on a 900 x 480 design canvas, whose transform scales it
 * to the editor's size. Timer ticks are called by hand, and tests that need a real window skip
 * when there is no display.
 */
#include "UiTestSupport.h"

#include "ui/PluginEditor.h"

#include <optional>
#include <vector>

namespace
{
struct InitialSizeCase
{
    const char* name;
    // No value stands for having no display.
    std::optional<juce::Rectangle<int>> userArea;
    int width, height;
};

class InitialSize : public ::testing::TestWithParam<InitialSizeCase> {};

TEST_P (InitialSize, FollowsScaleAndScreen)
{
    const auto& c = GetParam();
    // At scale 0.85 of the 900 x 480 design the editor is 765 x 408 unless the screen is smaller.
    // The tighter of 90 % of the width and 90 % of the height then wins, keeping the 1.875 aspect;
    // for lowScreen, 360 high gives 360 * 1.875 = 675 wide.
    const auto size = KavetaScaledEditor::initialSizeFor (0.85, 900, 480, c.userArea);
    EXPECT_EQ (size.getWidth(), c.width);
    EXPECT_EQ (size.getHeight(), c.height);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P (Screens, InitialSize,
    ::testing::Values (InitialSizeCase { "noDisplay", std::nullopt, 765, 408 },
                       InitialSizeCase { "largeScreen", juce::Rectangle<int> (0, 0, 1920, 1050), 765, 408 },
                       // 90 % of 800 is 720 wide: 720 x 384; 90 % of 400 is 360 high: 675 x 360.
                       InitialSizeCase { "smallScreen", juce::Rectangle<int> (0, 0, 800, 400), 675, 360 },
                       InitialSizeCase { "narrowScreen", juce::Rectangle<int> (0, 0, 800, 1000), 720, 384 },
                       InitialSizeCase { "lowScreen", juce::Rectangle<int> (0, 0, 2000, 400), 675, 360 }),
    [] (const auto& info) { return std::string (info.param.name); });

struct FitCase
{
    const char* name;
    // w and h are the current size; width and height are the expected result.
    int w, h;
    juce::Rectangle<int> userArea;
    int width, height;
};

class FirstTickFit : public ::testing::TestWithParam<FitCase> {};

TEST_P (FirstTickFit, LimitsToTheDisplay)
{
    const auto& c = GetParam();
    // A fitting size comes back unchanged; otherwise both sides are scaled by one factor f. For
    // tooWide, 408 * 672 / 765 = 358.4 gives 358; for tooHigh, 765 * 270 / 408 = 506.25 gives 506.
    // For tiny the clamp wins over 96 % of 200.
    const auto size = KavetaScaledEditor::fitToDisplay (c.w, c.h, 900, 480, c.userArea);
    EXPECT_EQ (size.getWidth(), c.width);
    EXPECT_EQ (size.getHeight(), c.height);
}

INSTANTIATE_TEST_SUITE_P (Displays, FirstTickFit,
    ::testing::Values (FitCase { "fits", 765, 408, { 0, 0, 1920, 1080 }, 765, 408 },
                       // 96 % of 700 = 672 wide: f = 672 / 765, 672 x 358.
                       FitCase { "tooWide", 765, 408, { 0, 0, 700, 1000 }, 672, 358 },
                       // 90 % of 300 = 270 high: f = 270 / 408, w = 506, h = 270.
                       FitCase { "tooHigh", 765, 408, { 0, 0, 1920, 300 }, 506, 270 },
                       // Never narrower than half the design.
                       FitCase { "tiny", 765, 408, { 0, 0, 200, 100 }, 450, 240 }),
    [] (const auto& info) { return std::string (info.param.name); });

/** A processor with its editor, deleted in the order a host uses. */
struct EditorFixture : ::testing::Test
{
    // The processor is declared first, so it outlives the editor, which the destructor deletes
    // only after telling the processor.
    KavetaClipAudioProcessor processor;
    std::unique_ptr<KavetaClipAudioProcessorEditor> editor { dynamic_cast<KavetaClipAudioProcessorEditor*> (processor.createEditor()) };

    ~EditorFixture() override
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
};

TEST_F (EditorFixture, CreateEditorGivesTheScaledEditor)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<KavetaScaledEditor*> (editor.get()), nullptr);
    EXPECT_TRUE (editor->isTimerRunning());
    // The timer runs every 66 ms.
    EXPECT_EQ (editor->getTimerInterval(), 66);
    EXPECT_EQ (editor->getSettingsTree(), processor.apvts.state);
}

TEST_F (EditorFixture, NewEditorIs765By408)
{
    // 90 % of Xvfb's 1920 x 1080, or no display at all: no limit either way.
    EXPECT_EQ (editor->getWidth(), 765);
    EXPECT_EQ (editor->getHeight(), 408);
    // 765 / 900 = 0.85.
    EXPECT_FLOAT_EQ (editor->getContentScale(), 0.85f);
}

TEST_F (EditorFixture, ConstrainerLimitsAndAspect)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are half the design (450 x 240) and 1.3 times it (1170 x 624), with an aspect
    // ratio of 900 / 480 = 1.875.
    EXPECT_EQ (constrainer->getMinimumWidth(), 450);
    EXPECT_EQ (constrainer->getMinimumHeight(), 240);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1170);
    EXPECT_EQ (constrainer->getMaximumHeight(), 624);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.875);
    EXPECT_TRUE (editor->isResizable());

    // What a host's resize request turns into.
    for (const auto& [asked, expected] : std::vector<std::pair<juce::Rectangle<int>, juce::Rectangle<int>>> {
             { { 0, 0, 2000, 2000 }, { 0, 0, 1170, 624 } }, { { 0, 0, 100, 100 }, { 0, 0, 450, 240 } } })
    {
        auto bounds = asked;
        // A 2000 x 2000 request clamps to the maximum and a 100 x 100 request to the minimum, both
        // keeping 1.875.
        constrainer->checkBounds (bounds, editor->getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true), false, false, true, true);
        EXPECT_EQ (bounds.getWidth(), expected.getWidth());
        EXPECT_EQ (bounds.getHeight(), expected.getHeight());
    }
}

struct ScaleCase
{
    int w, h;
    float scale;
};

TEST_F (EditorFixture, CanvasScaleFollowsTheSize)
{
    // Each case equals the smaller of w / 900 and h / 480. For example, 1000 x 480 gives min
    // (1.11, 1.0) = 1.0 and 585 x 400 gives min (0.65, 0.83) = 0.65. Only the transform changes;
    // the canvas keeps its 900 x 480 bounds.
    for (const auto c : { ScaleCase { 1170, 624, 1.3f }, ScaleCase { 450, 240, 0.5f }, ScaleCase { 900, 480, 1.0f },
                          ScaleCase { 1000, 480, 1.0f }, ScaleCase { 900, 600, 1.0f }, ScaleCase { 585, 400, 0.65f } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        editor->setSize (c.w, c.h);
        EXPECT_FLOAT_EQ (editor->getContentScale(), c.scale);

        const auto t = editor->getCanvas().getTransform();
        EXPECT_FLOAT_EQ (t.mat00, c.scale);
        EXPECT_FLOAT_EQ (t.mat11, c.scale);
        EXPECT_FLOAT_EQ (t.mat02, 0.0f); // always from the top-left corner
        EXPECT_FLOAT_EQ (t.mat12, 0.0f);
        EXPECT_EQ (editor->getCanvas().getBounds(), juce::Rectangle<int> (0, 0, 900, 480));
    }
}

TEST_F (EditorFixture, ContentLivesOnTheCanvasAtDesignBounds)
{
    auto& canvas = editor->getCanvas();
    EXPECT_EQ (editor->getClipGraph().getParentComponent(), &canvas);
    EXPECT_EQ (editor->getLevelMeter().getParentComponent(), &canvas);

    // These bounds are in design units on the canvas, not in editor pixels.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] {
        { &editor->getClipGraph(), { 12, 52, 784, 272 } }, { &editor->getLevelMeter(), { 804, 52, 84, 272 } },
        { &editor->getDriveKnob(), { 16, 364, 124, 104 } }, { &editor->getCeilingKnob(), { 312, 364, 117, 104 } },
        { &editor->getMixKnob(), { 429, 364, 117, 104 } },  { &editor->getOutKnob(), { 568, 364, 150, 104 } },
    };

    for (const auto& [component, bounds] : expected)
    {
        EXPECT_EQ (component->getParentComponent(), &canvas);
        EXPECT_EQ (component->getBounds(), bounds);
        EXPECT_TRUE (component->isVisible());
    }

    // The corner resizer came after the content and is not scaled.
    int directChildren = 0;
    // getChildren lists only direct children, so components on the canvas are not counted.
    for (auto* child : editor->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            ++directChildren;
    EXPECT_EQ (directChildren, 1);
}

/** Records every size the editor is given. */
struct SizeRecorder : juce::ComponentListener
{
    std::vector<juce::Rectangle<int>> sizes;
    void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
    {
        // Moves without a size change are ignored.
        if (wasResized)
            sizes.push_back (c.getBounds());
    }
};

TEST_F (EditorFixture, FirstTickOnAWindowNudgesTheHeightByOnePixelOnce)
{
    SizeRecorder recorder;
    editor->addComponentListener (&recorder);

    // Built but not yet on a window, as a VST3 editor is between the host
    // creating its view and attaching it: a size change would reach the
    // host's window from the plug-in's own message thread.
    for (int tick = 1; tick <= 8; ++tick)
        editor->timerCallback();
    EXPECT_TRUE (recorder.sizes.empty());

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // Clears any sizes recorded while the editor went onto the desktop.
    recorder.sizes.clear();

    editor->timerCallback();
    // The first tick on a window sets the height to 409 and back to 408 with the width kept. The
    // later ticks must add nothing.
    ASSERT_EQ (recorder.sizes.size(), 2u);
    EXPECT_EQ (recorder.sizes[0].getHeight(), 409);
    EXPECT_EQ (recorder.sizes[1].getHeight(), 408);
    EXPECT_EQ (recorder.sizes[1].getWidth(), 765);

    for (int tick = 2; tick <= 8; ++tick)
        editor->timerCallback();
    EXPECT_EQ (recorder.sizes.size(), 2u);

    editor->removeComponentListener (&recorder);
    editor->removeFromDesktop();
}

TEST_F (EditorFixture, AZeroSizedEditorIsNotFittedOrScaled)
{
    SizeRecorder recorder;
    editor->setSize (0, 0);
    editor->addComponentListener (&recorder);
    const auto before = editor->getCanvas().getTransform();

    // Neither the tick nor applyScale may resize the editor or change the transform taken before.
    editor->timerCallback();
    editor->applyScale();
    EXPECT_TRUE (recorder.sizes.empty());
    EXPECT_TRUE (editor->getCanvas().getTransform() == before);

    editor->removeComponentListener (&recorder);
}

TEST_F (EditorFixture, AttachingToAWindowRestartsTheFitting)
{
    if (! uitest::hasDisplay())
        GTEST_SKIP() << "needs an X display";

    // Six ticks with no window end the fitting phase.
    for (int tick = 0; tick < 6; ++tick)
        editor->timerCallback();

    // A host that opens the editor without a window and attaches one later.
    juce::Component hostWindow;
    hostWindow.setSize (765, 408);
    hostWindow.addAndMakeVisible (*editor);

    SizeRecorder recorder;
    editor->addComponentListener (&recorder);
    editor->timerCallback();
    EXPECT_TRUE (recorder.sizes.empty()) << "no window yet, fitting phase over";

    // Once the host's component is on the desktop, the next tick nudges the height again. The
    // first recorded height is one pixel above the second.
    hostWindow.addToDesktop (0);
    editor->timerCallback();
    ASSERT_EQ (recorder.sizes.size(), 2u);
    EXPECT_EQ (recorder.sizes[0].getHeight(), recorder.sizes[1].getHeight() + 1);

    editor->removeComponentListener (&recorder);
    hostWindow.removeFromDesktop();
    // The editor is detached before the local hostWindow is destroyed, because the fixture deletes
    // the editor later.
    hostWindow.removeChildComponent (editor.get());
}
} // namespace
