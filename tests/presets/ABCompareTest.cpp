/*
 * Tests the processor's A/B compare. toggleABWithUndo swaps the live parameters with a stored
 * slot, and copyToOther overwrites the stored slot with the live values; both go through the
 * processor's undo manager. Each test sets values with the shared helpers and then drives
 * switches, copies, presets and undo/redo. It reads back the live values, the stored slot, the
 * preset record and the active slot number. Bypass stays as it is across a switch, and host
 * notices are expected only once the message loop has run.
 */
#include "PresetTestSupport.h"

#include <functional>

using namespace presettest;

namespace
{
/** A holds setting X; B is live and holds setting Y (bypass engaged). */
class ABWithTwoSettings : public ::testing::Test
{
protected:
    // Order matters: X is set while A is live, the toggle stores it in A and makes B live, then Y
    // is written into B, so slot 0 holds X while slot 1 is live with Y and bypass 1.
    void SetUp() override
    {
        setValues (processor, settingX());
        processor.toggleABWithUndo();
        setValues (processor, settingY());
        ASSERT_EQ (processor.abCompare.getActiveSlot(), 1);
    }

    KavetaClipAudioProcessor processor;
};
} // namespace

TEST (ABCompare, FirstSwitchOnAFreshInstanceChangesNothing)
{
    KavetaClipAudioProcessor processor;
    setValues (processor, settingX());
    const auto values = valuesOf (processor);
    const auto ref = presetRefOf (processor);

    // On a fresh instance the slot switched to is filled from the live state, so values and preset
    // record stay and the stored slot ends up equal to them.
    processor.toggleABWithUndo();

    expectValues (valuesOf (processor), values);
    EXPECT_EQ (presetRefOf (processor), ref);
    EXPECT_EQ (processor.abCompare.getActiveSlot(), 1);
    expectValues (valuesOf (processor.abCompare.getOtherSlot()), values, "stored slot");
}

TEST_F (ABWithTwoSettings, SwitchingBackAndForthRestoresEverythingButBypass)
{
    processor.toggleABWithUndo();
    EXPECT_EQ (processor.abCompare.getActiveSlot(), 0);
    expectValues (valuesOf (processor), without (settingX(), "bypass"), "A");
    // X's bypass 0 is not restored, so Y's bypass 1 remains.
    EXPECT_EQ (valuesOf (processor)["bypass"], 1.0f) << "bypass follows no slot";

    // Clearing bypass before switching back checks the other direction: B's stored bypass 1 must
    // not return either.
    setValue (processor, "bypass", 0.0f);
    processor.toggleABWithUndo();
    EXPECT_EQ (processor.abCompare.getActiveSlot(), 1);
    expectValues (valuesOf (processor), without (settingY(), "bypass"), "B");
    EXPECT_EQ (valuesOf (processor)["bypass"], 0.0f);
}

TEST_F (ABWithTwoSettings, UndoSwitchesBackAndRedoSwitchesAgain)
{
    processor.toggleABWithUndo();
    ASSERT_EQ (processor.undoManager.getUndoDescription(), "A/B");

    // Unlike a switch, undo puts back every live value as it was, bypass included, so all of Y is
    // expected.
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (processor.abCompare.getActiveSlot(), 1);
    expectValues (valuesOf (processor), settingY(), "after undo");

    ASSERT_TRUE (processor.undoManager.redo());
    EXPECT_EQ (processor.abCompare.getActiveSlot(), 0);
    expectValues (valuesOf (processor), without (settingX(), "bypass"), "after redo");
}

TEST_F (ABWithTwoSettings, AfterACopySwitchingChangesOnlyTheSlotNumber)
{
    // Written with no undo manager, so the copy below is the last undo step and both slots then
    // carry Y and this record.
    writePresetRef ({ -1, "Mine" }, processor.apvts.state, nullptr);
    processor.abCompare.copyToOther();
    ASSERT_EQ (processor.undoManager.getUndoDescription(), "A>B");

    processor.toggleABWithUndo();

    EXPECT_EQ (processor.abCompare.getActiveSlot(), 0);
    expectValues (valuesOf (processor), settingY());
    EXPECT_EQ (presetRefOf (processor), (PresetRef { -1, "Mine" }));
}

TEST_F (ABWithTwoSettings, UndoOfACopyPutsBackTheSlotAndRedoCopiesTheLiveSettingAgain)
{
    processor.abCompare.copyToOther();
    expectValues (valuesOf (processor.abCompare.getOtherSlot()), settingY(), "after copy");

    // Undo of the copy restores X in the stored slot.
    ASSERT_TRUE (processor.undoManager.undo());
    expectValues (valuesOf (processor.abCompare.getOtherSlot()), settingX(), "after undo");

    // Redo copies what is live when it runs, not what was live at the copy.
    setValue (processor, "drive", 21.0f);
    ASSERT_TRUE (processor.undoManager.redo());
    expectValues (valuesOf (processor.abCompare.getOtherSlot()), valuesOf (processor), "after redo");
    EXPECT_NEAR (valuesOf (processor.abCompare.getOtherSlot())["drive"], 21.0f, 1.0e-4f);
}

TEST (ABCompare, SwitchingBackToASlotTakenOnAFactoryPresetRestoresItsProgram)
{
    KavetaClipAudioProcessor processor;
    // Slot A is taken on program 6; B then moves to program 10, and each switch must restore the
    // program record, the host's current program and program 6's drive and mix.
    processor.setCurrentProgram (6);
    processor.toggleABWithUndo();
    processor.setCurrentProgram (10);

    processor.toggleABWithUndo();

    EXPECT_EQ (presetRefOf (processor), (PresetRef { 6, {} }));
    EXPECT_EQ (processor.getCurrentProgram(), 6);
    expectValues (valuesOf (processor), { { "drive", 18.0f }, { "mix", 40.0f } });

    processor.toggleABWithUndo();
    EXPECT_EQ (presetRefOf (processor), (PresetRef { 10, {} }));
}

TEST_F (ABWithTwoSettings, HostIsToldOfEverySwitchAndCopy)
{
    HostNotifications host (processor);
    // Each step must send no state-change notice inside the call and exactly one after 20 ms of
    // message loop; in the last step two undos must arrive as a single notice.
    const auto step = [&] (const char* what, std::function<void()> operation)
    {
        const int before = host.stateChanges;
        operation();
        EXPECT_EQ (host.stateChanges, before) << what << ": told inside the call";
        runMessageLoop (20);
        EXPECT_EQ (host.stateChanges, before + 1) << what;
    };

    step ("switch", [&] { processor.toggleABWithUndo(); });
    step ("copy", [&] { processor.abCompare.copyToOther(); });
    step ("undo of the copy", [&] { processor.undoManager.undo(); });
    step ("redo of the copy", [&] { processor.undoManager.redo(); });
    step ("undo of the copy and of the switch", [&] { processor.undoManager.undo(); processor.undoManager.undo(); });
}

// A session of switches, copies, presets and edits, each its own undo step,
// undoes back to where it started.
TEST (ABCompare, UndoingEveryStepReturnsToTheStart)
{
    KavetaClipAudioProcessor processor;
    setValues (processor, settingX());
    // Flushing before clearing keeps the setup writes out of the first undo step of the session.
    processor.apvts.flushChangedParameters();
    processor.undoManager.clearUndoHistory();
    const auto start = valuesOf (processor);
    const auto startRef = presetRefOf (processor);

    // A fixed seed makes the 30-step session the same on every run, so a failure repeats.
    juce::Random random (1234);
    const auto ids = kaveta::allParameterIDs();

    for (int step = 0; step < 30; ++step)
    {
        switch (random.nextInt (4))
        {
            case 0: processor.toggleABWithUndo(); break;
            case 1: processor.abCompare.copyToOther(); break;
            // nextInt (12) covers the programs 0 to 11.
            case 2: processor.setCurrentProgram (random.nextInt (12)); break;
            default:
            {
                // An edit as the editor makes it: its own step, flushed into the tree.
                processor.undoManager.beginNewTransaction();
                auto* parameter = processor.apvts.getParameter (ids[random.nextInt (ids.size())]);
                parameter->beginChangeGesture();
                // setValueNotifyingHost takes a normalised 0..1 value, which nextFloat supplies.
                parameter->setValueNotifyingHost (random.nextFloat());
                parameter->endChangeGesture();
                processor.apvts.flushChangedParameters();
                break;
            }
        }
    }

    // Every step is undone, so the slot number must come back to 0, where a fresh instance starts.
    while (processor.undoManager.canUndo())
        processor.undoManager.undo();

    expectValues (valuesOf (processor), start);
    EXPECT_EQ (presetRefOf (processor), startRef);
    EXPECT_EQ (processor.abCompare.getActiveSlot(), 0);
}
