#include "PresetTestSupport.h"

#include <functional>
#include <thread>

using namespace presettest;

namespace
{
struct ExpectedPreset
{
    const char* name;
    float drive, ceiling;
    int shape;
    float mix;
    bool autoGain;
};

// The factory table as the product documents it, kept apart from the code so
// that a slip in either shows up here.
const ExpectedPreset expectedPresets[] {
    { "Init",           0.0f, -0.3f, 1, 100.0f, true },
    { "Gentle",         3.0f, -0.3f, 2, 100.0f, true },
    { "Peak Shave",     4.0f, -0.5f, 0, 100.0f, true },
    { "Ceiling Only",   0.0f, -1.0f, 0, 100.0f, false },
    { "Drum Peaks",     6.0f, -0.3f, 0, 100.0f, true },
    { "Snare Tame",     9.0f, -0.5f, 0, 100.0f, true },
    { "Drum Parallel", 18.0f, -1.0f, 0,  40.0f, true },
    { "Bass Tight",     6.0f, -0.3f, 1, 100.0f, true },
    { "Vocal Level",    4.0f, -0.5f, 2, 100.0f, true },
    { "Mix Bus Glue",   3.0f, -0.3f, 1,  60.0f, true },
    { "Loud",          12.0f, -0.3f, 0, 100.0f, true },
    { "Crush",         24.0f, -3.0f, 0, 100.0f, true },
};

constexpr int numExpected = (int) std::size (expectedPresets);
} // namespace

TEST (Programs, HostSeesTwelveNamedProgramsAndNothingOutsideThem)
{
    KavetaClipAudioProcessor processor;
    ASSERT_EQ (processor.getNumPrograms(), numExpected);

    for (int i = 0; i < numExpected; ++i)
        EXPECT_EQ (processor.getProgramName (i), juce::String (expectedPresets[i].name)) << i;

    for (int outside : { -1, numExpected, 1000 })
        EXPECT_TRUE (processor.getProgramName (outside).isEmpty()) << outside;
}

class FactoryProgram : public ::testing::TestWithParam<int>
{
};

// Each preset sets drive, ceiling, shape, mix and auto gain, whatever they
// were, and leaves output gain, bypass and oversampling alone.
TEST_P (FactoryProgram, SetsItsFiveParametersAndLeavesTheOthers)
{
    const int index = GetParam();
    const auto& expected = expectedPresets[index];

    KavetaClipAudioProcessor processor;
    setValues (processor, { { "drive", 1.0f }, { "ceiling", -12.0f }, { "shape", (float) ((expected.shape + 1) % 3) },
                            { "mix", 77.0f }, { "auto_gain", expected.autoGain ? 0.0f : 1.0f },
                            { "out_gain", 5.5f }, { "bypass", 1.0f }, { "oversample", 0.0f } });

    processor.setCurrentProgram (index);

    expectValues (valuesOf (processor), { { "drive", expected.drive }, { "ceiling", expected.ceiling },
                                          { "shape", (float) expected.shape }, { "mix", expected.mix },
                                          { "auto_gain", expected.autoGain ? 1.0f : 0.0f },
                                          { "out_gain", 5.5f }, { "bypass", 1.0f }, { "oversample", 0.0f } },
                  expected.name);

    EXPECT_EQ (processor.getCurrentProgram(), index);
    EXPECT_EQ (presetRefOf (processor), (PresetRef { index, {} }));
}

INSTANTIATE_TEST_SUITE_P (EveryPreset, FactoryProgram, ::testing::Range (0, numExpected));

TEST (Programs, IndexOutsideTheTableIsIgnored)
{
    KavetaClipAudioProcessor processor;
    processor.setCurrentProgram (3);
    const auto before = valuesOf (processor);

    for (int outside : { -1, numExpected, 99 })
    {
        processor.setCurrentProgram (outside);
        EXPECT_EQ (processor.getCurrentProgram(), 3) << outside;
        expectValues (valuesOf (processor), before);
        EXPECT_EQ (presetRefOf (processor), (PresetRef { 3, {} }));
    }
}

// Values the message thread has not yet flushed into the tree must come back
// too: they are what the user heard before choosing the preset.
TEST (Programs, OneUndoStepRestoresValuesAndBookkeeping)
{
    KavetaClipAudioProcessor processor;
    processor.setCurrentProgram (3);
    setValues (processor, settingX());
    const auto before = valuesOf (processor);

    processor.setCurrentProgram (9);
    ASSERT_EQ (processor.undoManager.getUndoDescription(), "Preset");
    expectValues (valuesOf (processor), { { "drive", 3.0f }, { "mix", 60.0f } });

    ASSERT_TRUE (processor.undoManager.undo());
    expectValues (valuesOf (processor), before, "after undo");
    EXPECT_EQ (presetRefOf (processor), (PresetRef { 3, {} }));
    EXPECT_EQ (processor.getCurrentProgram(), 3);

    ASSERT_TRUE (processor.undoManager.redo());
    expectValues (valuesOf (processor), { { "drive", 3.0f }, { "mix", 60.0f }, { "out_gain", 6.0f } }, "after redo");
    EXPECT_EQ (presetRefOf (processor), (PresetRef { 9, {} }));
}

TEST (Programs, UndoReturnsFromAUserPresetRecordToTheFactoryOne)
{
    KavetaClipAudioProcessor processor;
    writePresetRef ({ -1, "Mine" }, processor.apvts.state, nullptr);

    processor.setCurrentProgram (5);
    EXPECT_EQ (presetRefOf (processor), (PresetRef { 5, {} }));

    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (presetRefOf (processor), (PresetRef { -1, "Mine" }));
}

TEST (Programs, ChangeFromAnotherThreadRecordsTheProgramLaterWithoutUndo)
{
    KavetaClipAudioProcessor processor;
    runMessageLoop (20);
    HostNotifications host (processor);

    std::thread hostThread ([&] { processor.setCurrentProgram (6); });
    hostThread.join();

    // Parameters change at once, the bookkeeping waits for the message thread.
    expectValues (valuesOf (processor), { { "drive", 18.0f }, { "mix", 40.0f } });
    EXPECT_EQ (processor.getCurrentProgram(), 6);
    EXPECT_EQ (presetRefOf (processor), (PresetRef { 0, {} }));

    runMessageLoop (100);

    EXPECT_EQ (presetRefOf (processor), (PresetRef { 6, {} }));
    EXPECT_EQ (processor.getCurrentProgram(), 6);
    EXPECT_GE (host.programChanges, 1);
    EXPECT_FALSE (processor.undoManager.getUndoDescriptions().contains ("Preset"));
}

TEST (Programs, BurstFromAnotherThreadRecordsOnlyTheLastProgram)
{
    KavetaClipAudioProcessor processor;

    std::thread hostThread ([&] {
        processor.setCurrentProgram (2);
        processor.setCurrentProgram (10);
    });
    hostThread.join();
    runMessageLoop (100);

    EXPECT_EQ (presetRefOf (processor), (PresetRef { 10, {} }));
    EXPECT_EQ (processor.getCurrentProgram(), 10);
    expectValues (valuesOf (processor), { { "drive", 12.0f } });
}

TEST (Programs, ChoosingTheCurrentProgramAgainSendsTheHostNoProgramChange)
{
    KavetaClipAudioProcessor processor;
    processor.setCurrentProgram (4);

    HostNotifications host (processor);
    processor.setCurrentProgram (4);

    EXPECT_EQ (host.programChanges, 0);
}

TEST (Programs, ChangeOfBookkeepingTellsTheHostAndSetsTheProgram)
{
    KavetaClipAudioProcessor processor;
    HostNotifications host (processor);

    processor.setCurrentProgram (8);
    runMessageLoop (20);
    EXPECT_GE (host.programChanges, 1);

    // A user preset record leaves the host on the last factory program.
    writePresetRef ({ -1, "Mine" }, processor.apvts.state, nullptr);
    EXPECT_EQ (processor.getCurrentProgram(), 8);

    writePresetRef ({ 2, {} }, processor.apvts.state, nullptr);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}

// A host told of a change from inside its own call may wait there on a lock it
// holds (Ardour's preset menu froze that way with the editor open). Whatever
// changes the program or the state on the message thread, the host hears of it
// only after the call has returned, once the message loop has run.
TEST (Programs, HostHearsOfEveryChangeOnlyAfterTheCallReturns)
{
    TemporaryFolder folder;
    const auto presetFile = folder.get().getChildFile ("UserPresets.xml");

    struct Case
    {
        const char* what;
        std::function<void (KavetaClipAudioProcessor&)> prepare, change;
        bool programChanges;
    };

    const auto nothing = [] (KavetaClipAudioProcessor&) {};
    const Case cases[] {
        { "host program", nothing, [] (auto& p) { p.setCurrentProgram (10); }, true },
        { "user preset", [] (auto& p) { p.userPresets.saveCurrentAs ("Mine"); },
          [] (auto& p) { p.loadUserPreset ("Mine"); }, true },
        { "A/B", nothing, [] (auto& p) { p.toggleABWithUndo(); }, false }, // both slots name program 0
        { "A>B", nothing, [] (auto& p) { p.copyABToOther(); }, false },
        { "undo", [] (auto& p) { p.setCurrentProgram (10); }, [] (auto& p) { p.undo(); }, true },
        { "redo", [] (auto& p) { p.setCurrentProgram (10); p.undo(); }, [] (auto& p) { p.redo(); }, true },
    };

    for (const auto& c : cases)
    {
        presetFile.deleteFile();
        KavetaClipAudioProcessor processor (presetFile);
        setValues (processor, settingX());
        c.prepare (processor);
        runMessageLoop (20);

        HostNotifications host (processor);
        c.change (processor);
        EXPECT_EQ (host.total, 0) << c.what;

        runMessageLoop (20);
        EXPECT_GE (host.total, 1) << c.what;
        EXPECT_EQ (host.programChanges > 0, c.programChanges) << c.what;
    }
}

// A host that randomises the program and then restores a saved state (as
// pluginval does) must end with the restored program and values: a program
// handed over from its thread before the restore is not recorded after it,
// nor re-applied through the host's program parameter.
TEST (Programs, ProgramChosenBeforeARestoreDoesNotLandAfterIt)
{
    KavetaClipAudioProcessor processor;
    setValues (processor, settingX());
    runMessageLoop (20);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto savedValues = valuesOf (processor);

    std::thread hostThread ([&] {
        processor.setCurrentProgram (4);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
    });
    hostThread.join();
    HostNotifications host (processor);
    runMessageLoop (100);

    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (presetRefOf (processor), (PresetRef { 0, {} }));
    expectValues (valuesOf (processor), savedValues);
    EXPECT_EQ (host.programChanges, 0);
}
