#include "PresetTestSupport.h"
#include "../support/HostileXml.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

using namespace presettest;

namespace
{
/** Every store here works on a file in a temporary folder of its own. */
class UserPresets : public ::testing::Test
{
protected:
    std::unique_ptr<KavetaClipAudioProcessor> makeProcessor() const
    {
        return std::make_unique<KavetaClipAudioProcessor> (file);
    }

    juce::File backup() const { return file.getSiblingFile ("UserPresets.xml.bak"); }

    TemporaryFolder folder;
    const juce::File file = folder.get().getChildFile ("UserPresets.xml");
};

juce::StringArray namesInFile (const juce::File& file)
{
    juce::StringArray names;
    if (auto xml = juce::parseXML (file))
        for (const auto* preset : xml->getChildWithTagNameIterator ("Preset"))
            names.add (preset->getStringAttribute ("name"));
    return names;
}

void writeFile (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

/** A preset as a hand-written file would hold it. */
juce::String presetXml (const juce::String& name, const juce::String& params)
{
    return "<Preset name=\"" + name + "\"><PARAMS>" + params + "</PARAMS></Preset>";
}

juce::String paramXml (const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

/** Setting X as stored PARAM elements, minus the IDs given. */
juce::String settingXParams (const juce::StringArray& leaveOut = {})
{
    juce::String params;
    for (const auto& [id, value] : settingX())
        if (! leaveOut.contains (id))
            params << paramXml (id, juce::String (value));
    return params;
}
} // namespace

TEST_F (UserPresets, DefaultFileIsInTheUsersConfigFolderOfThisTestProgram)
{
    const auto expected = juce::File ("~").getFullPathName() + "/.config/Tarvo/KAVETA CLIP/UserPresets.xml";
    EXPECT_EQ (UserPresetStore::getDefaultFile().getFullPathName(), expected);

    // The test program runs with a home folder of its own, never the user's.
    EXPECT_TRUE (juce::String (std::getenv ("HOME")).contains ("kaveta-test-home"));

    KavetaClipAudioProcessor processor;
    EXPECT_EQ (processor.userPresets.getUserPresetFile(), UserPresetStore::getDefaultFile());
}

TEST_F (UserPresets, FileHoldsEveryParameterOfAPresetAndNoRootSetting)
{
    auto processor = makeProcessor();
    setValues (*processor, settingY());
    writePresetRef ({ 3, {} }, processor->apvts.state, nullptr);
    processor->apvts.state.setProperty ("updateCheckOff", true, nullptr);

    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("Loud Bus"));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "UserPresets");
    ASSERT_EQ (xml->getNumChildElements(), 1);

    const auto* preset = xml->getChildElement (0);
    EXPECT_EQ (preset->getTagName(), "Preset");
    EXPECT_EQ (preset->getStringAttribute ("name"), "Loud Bus");
    ASSERT_EQ (preset->getNumChildElements(), 1);

    const auto* params = preset->getChildElement (0);
    EXPECT_EQ (params->getTagName(), "PARAMS");
    EXPECT_EQ (params->getNumAttributes(), 0) << "no bookkeeping or other root setting in a preset";

    juce::StringArray ids;
    Values stored;
    for (const auto* param : params->getChildWithTagNameIterator ("PARAM"))
    {
        ids.add (param->getStringAttribute ("id"));
        stored[ids.strings.getLast().toStdString()] = (float) param->getDoubleAttribute ("value");
    }
    EXPECT_EQ (ids, parameterIdsOf (processor->apvts.state)) << "in the live tree's order";
    EXPECT_EQ (sorted (ids), sorted (kaveta::allParameterIDs()));
    expectValues (stored, settingY());
}

TEST_F (UserPresets, TrimmedNameReplacesItsNamesakeAndMovesToTheEnd)
{
    auto processor = makeProcessor();
    auto& store = processor->userPresets;

    setValue (*processor, "drive", 3.0f);
    ASSERT_TRUE (store.saveCurrentAs ("  Warm  "));
    setValue (*processor, "drive", 5.0f);
    ASSERT_TRUE (store.saveCurrentAs ("Cold"));
    setValue (*processor, "drive", 9.0f);
    ASSERT_TRUE (store.saveCurrentAs ("Warm\t"));

    const juce::StringArray expected { "Cold", "Warm" };
    EXPECT_EQ (store.getPresetNames(), expected);
    EXPECT_EQ (namesInFile (file), expected);

    setValue (*processor, "drive", 1.0f);
    processor->loadUserPreset ("Warm");
    EXPECT_NEAR (valuesOf (*processor)["drive"], 9.0f, 1.0e-4f);
}

TEST_F (UserPresets, NamesThatDifferOnlyInLetterCaseAreTwoPresets)
{
    auto processor = makeProcessor();
    auto& store = processor->userPresets;

    setValue (*processor, "drive", 2.0f);
    ASSERT_TRUE (store.saveCurrentAs ("warm"));
    setValue (*processor, "drive", 8.0f);
    ASSERT_TRUE (store.saveCurrentAs ("Warm"));

    EXPECT_EQ (store.getPresetNames(), (juce::StringArray { "warm", "Warm" }));

    processor->loadUserPreset ("warm");
    EXPECT_NEAR (valuesOf (*processor)["drive"], 2.0f, 1.0e-4f);
    processor->loadUserPreset ("Warm");
    EXPECT_NEAR (valuesOf (*processor)["drive"], 8.0f, 1.0e-4f);

    EXPECT_FALSE (store.removePreset ("WARM"));
    EXPECT_EQ (namesInFile (file), (juce::StringArray { "warm", "Warm" }));
}

TEST_F (UserPresets, NameEmptyAfterTrimmingIsRefused)
{
    auto processor = makeProcessor();

    for (const char* name : { "", "   ", "\t\r\n " })
        EXPECT_FALSE (processor->userPresets.saveCurrentAs (name)) << "'" << name << "'";

    EXPECT_TRUE (processor->userPresets.getPresetNames().isEmpty());
    EXPECT_FALSE (file.exists());
}

TEST_F (UserPresets, LoadingLeavesBypassAndIsOneUndoStepWithItsRecord)
{
    auto processor = makeProcessor();
    setValues (*processor, settingX());
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("Mine"));

    processor->setCurrentProgram (4);
    setValues (*processor, settingY());
    const auto before = valuesOf (*processor);

    processor->loadUserPreset ("Mine");

    expectValues (valuesOf (*processor), without (settingX(), "bypass"), "loaded");
    EXPECT_EQ (valuesOf (*processor)["bypass"], 1.0f) << "bypass is never loaded";
    EXPECT_EQ (presetRefOf (*processor), (PresetRef { -1, "Mine" }));
    EXPECT_EQ (processor->getCurrentProgram(), 4) << "the host keeps the last factory program";
    ASSERT_EQ (processor->undoManager.getUndoDescription(), "Preset");

    ASSERT_TRUE (processor->undoManager.undo());
    expectValues (valuesOf (*processor), before, "after undo");
    EXPECT_EQ (presetRefOf (*processor), (PresetRef { 4, {} }));
}

TEST_F (UserPresets, UnknownNameLoadsNothingAndOpensNoUndoStep)
{
    auto processor = makeProcessor();
    processor->setCurrentProgram (2);
    const auto values = valuesOf (*processor);
    const auto undo = processor->undoManager.getUndoDescriptions();

    processor->loadUserPreset ("Nobody");

    expectValues (valuesOf (*processor), values);
    EXPECT_EQ (presetRefOf (*processor), (PresetRef { 2, {} }));
    EXPECT_EQ (processor->undoManager.getUndoDescriptions(), undo);
}

namespace
{
struct HandWrittenCase
{
    const char* name;
    juce::String params; // the PARAMS content of preset "P"
    bool loads;
    Values expected; // setting Y is present before the load
};

void PrintTo (const HandWrittenCase& c, std::ostream* os) { *os << c.name; }

Values settingXWith (Values changes)
{
    auto values = without (settingX(), "bypass");
    for (const auto& [id, value] : changes)
        values[id] = value;
    return values;
}

class HandWrittenPreset : public UserPresets, public ::testing::WithParamInterface<HandWrittenCase>
{
};
} // namespace

// A file edited by hand, or written before a parameter existed, loads what it
// can; whatever cannot be read keeps its present value.
TEST_P (HandWrittenPreset, LoadsWhatItCan)
{
    const auto& c = GetParam();
    writeFile (file, "<UserPresets>" + presetXml ("P", c.params) + "</UserPresets>");

    auto processor = makeProcessor();
    setValues (*processor, settingY());
    const auto undo = processor->undoManager.getUndoDescriptions();

    processor->loadUserPreset ("P");

    EXPECT_EQ (presetRefOf (*processor), (c.loads ? PresetRef { -1, "P" } : PresetRef { 0, {} }));
    if (! c.loads)
    {
        EXPECT_EQ (processor->undoManager.getUndoDescriptions(), undo);
    }

    expectValues (valuesOf (*processor), c.expected);
    EXPECT_EQ (valuesOf (*processor)["bypass"], 1.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Table, HandWrittenPreset,
    ::testing::Values (
        HandWrittenCase { "Complete", settingXParams(), true, settingXWith ({}) },
        HandWrittenCase { "ParameterMissing", settingXParams ({ "mix" }), true, settingXWith ({ { "mix", 25.0f } }) },
        HandWrittenCase { "UnknownParameter", settingXParams() + paramXml ("warmth", "3"), true, settingXWith ({}) },
        HandWrittenCase { "NonNumericValue", settingXParams ({ "drive" }) + paramXml ("drive", "loud"), true,
                          settingXWith ({ { "drive", 15.0f } }) },
        HandWrittenCase { "NotANumberValue", settingXParams ({ "ceiling" }) + paramXml ("ceiling", "nan"), true,
                          settingXWith ({ { "ceiling", -12.0f } }) },
        HandWrittenCase { "ValueOutOfRange", settingXParams ({ "drive" }) + paramXml ("drive", "99"), true,
                          settingXWith ({ { "drive", 24.0f } }) },
        HandWrittenCase { "EmptyParameterTree", "", true, without (settingY(), "bypass") }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (UserPresets, PresetWithoutParameterTreeDoesNotLoad)
{
    writeFile (file, "<UserPresets><Preset name=\"P\"/><Preset name=\"Q\"><Params/></Preset></UserPresets>");
    auto processor = makeProcessor();
    processor->setCurrentProgram (7);
    const auto undo = processor->undoManager.getUndoDescriptions();

    for (const char* name : { "P", "Q" })
    {
        EXPECT_FALSE (processor->userPresets.applyPreset (name, {})) << name;
        processor->loadUserPreset (name);
        EXPECT_EQ (presetRefOf (*processor), (PresetRef { 7, {} })) << name;
        EXPECT_EQ (processor->undoManager.getUndoDescriptions(), undo) << name;
    }
}

TEST_F (UserPresets, NamesAreThoseOfPresetElementsInFileOrder)
{
    writeFile (file, "<UserPresets><Preset name=\"B\"><PARAMS/></Preset><Folder name=\"X\"/>"
                     "<Preset><PARAMS/></Preset><Preset name=\"A\"/></UserPresets>");
    auto processor = makeProcessor();

    EXPECT_EQ (processor->userPresets.getPresetNames(), (juce::StringArray { "B", "", "A" }));
}

namespace
{
class UnreadableFile : public UserPresets, public ::testing::WithParamInterface<const char*>
{
};
} // namespace

TEST_P (UnreadableFile, IsBackedUpAndTheStoreStartsEmpty)
{
    const juce::String content (GetParam());
    writeFile (file, content);
    writeFile (backup(), "an older backup");

    auto processor = makeProcessor();

    EXPECT_TRUE (processor->userPresets.getPresetNames().isEmpty());
    EXPECT_EQ (backup().loadFileAsString(), content);
    EXPECT_EQ (file.loadFileAsString(), content) << "left in place until the next save";

    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("New"));
    EXPECT_EQ (namesInFile (file), juce::StringArray { "New" });
    EXPECT_EQ (backup().loadFileAsString(), content);
}

INSTANTIATE_TEST_SUITE_P (Table, UnreadableFile,
                          ::testing::Values ("this is no XML", "<Other><Preset name=\"x\"><PARAMS/></Preset></Other>",
                                             "", "<UserPresets><Preset name=\"cut off"));

namespace
{
class HostileFile : public UserPresets, public ::testing::WithParamInterface<testsupport::HostileXml>
{
};
} // namespace

// Files that hang or crash JUCE 7's own XML reader load at once.
TEST_P (HostileFile, LoadsPromptlyAndIsBackedUpUnlessItIsHarmless)
{
    const auto& content = GetParam().text;
    ASSERT_TRUE (file.replaceWithData (content.data(), content.size()));

    auto processor = makeProcessor();
    EXPECT_TRUE (processor->userPresets.getPresetNames().isEmpty());
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("New"));
    EXPECT_EQ (namesInFile (file), juce::StringArray { "New" });

    // A processing instruction with text is well-formed XML: an empty list,
    // nothing to keep. Everything else is kept in the backup.
    if (std::string (GetParam().name) == "InstructionThenText")
    {
        EXPECT_FALSE (backup().exists());
    }
    else
    {
        juce::MemoryBlock kept;
        ASSERT_TRUE (backup().loadFileAsData (kept));
        EXPECT_EQ (kept, juce::MemoryBlock (content.data(), content.size()));
    }
}

INSTANTIATE_TEST_SUITE_P (Table, HostileFile, ::testing::ValuesIn (testsupport::hostileXml ("UserPresets")),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (UserPresets, FileThatTurnsUnreadableIsBackedUpBeforeTheNextSave)
{
    auto processor = makeProcessor();
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("A"));
    writeFile (file, "<UserPresets><Preset name=");

    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("B"));

    EXPECT_EQ (backup().loadFileAsString(), "<UserPresets><Preset name=");
    EXPECT_EQ (namesInFile (file), (juce::StringArray { "A", "B" }));
}

TEST_F (UserPresets, UnreadableFileIsNeverOverwrittenWithoutItsBackup)
{
    writeFile (file, "no XML");
    // A non-empty folder where the backup goes: it can be neither removed nor
    // written, even by root.
    ASSERT_TRUE (backup().getChildFile ("keep").create().wasOk());

    auto processor = makeProcessor();
    processor->setCurrentProgram (1);
    EXPECT_FALSE (processor->userPresets.saveCurrentAs ("A"));
    EXPECT_FALSE (processor->userPresets.removePreset ("A"));
    EXPECT_FALSE (processor->userPresets.saveToDisk());

    EXPECT_EQ (file.loadFileAsString(), "no XML");
}

namespace
{
struct FailedWriteCase
{
    const char* name;
    // Prepares the folder and returns the preset file to use. The tests run
    // as root, which ignores permission bits, so each case blocks the write
    // in a way that stops root as well.
    std::function<juce::File (const juce::File& folder)> prepare;
};

void PrintTo (const FailedWriteCase& c, std::ostream* os) { *os << c.name; }

/** Every path below the folder with the content of its files. */
juce::String folderSnapshot (const juce::File& folder)
{
    juce::StringArray entries;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        entries.add (entry.getFile().getRelativePathFrom (folder) + "="
                     + (entry.isDirectory() ? juce::String ("folder") : entry.getFile().loadFileAsString()));
    entries.sort (false);
    return entries.joinIntoString ("\n");
}

class FailedWrite : public ::testing::TestWithParam<FailedWriteCase>
{
protected:
    TemporaryFolder folder;
};
} // namespace

TEST_P (FailedWrite, IsReportedAndLeavesTheOldFileAsItWas)
{
    const auto file = GetParam().prepare (folder.get());
    KavetaClipAudioProcessor processor (file);
    const auto namesBefore = processor.userPresets.getPresetNames();
    const auto before = folderSnapshot (folder.get());

    EXPECT_FALSE (processor.userPresets.saveCurrentAs ("New"));
    EXPECT_FALSE (processor.userPresets.saveToDisk());

    EXPECT_EQ (folderSnapshot (folder.get()), before);

    // A preset that never reached the file is not offered as saved.
    EXPECT_EQ (processor.userPresets.getPresetNames(), namesBefore);

    if (namesBefore.contains ("Old"))
    {
        EXPECT_FALSE (processor.userPresets.removePreset ("Old"));
        EXPECT_EQ (folderSnapshot (folder.get()), before);
        EXPECT_EQ (processor.userPresets.getPresetNames(), namesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, FailedWrite,
    ::testing::Values (
        FailedWriteCase { "FolderCannotBeCreated",
                          [] (const juce::File& folder)
                          {
                              // The folder's place is taken by a regular file.
                              const auto blocker = folder.getChildFile ("Tarvo");
                              blocker.replaceWithText ("not a folder");
                              return blocker.getChildFile ("KAVETA CLIP").getChildFile ("UserPresets.xml");
                          } },
        FailedWriteCase { "FilePlaceTakenByAFolder",
                          [] (const juce::File& folder)
                          {
                              // A folder that is not empty cannot be replaced by a file.
                              const auto target = folder.getChildFile ("UserPresets.xml");
                              target.getChildFile ("inside").create();
                              target.getChildFile ("inside").replaceWithText ("kept");
                              return target;
                          } },
        FailedWriteCase { "NoRoomForTheTemporaryFile",
                          [] (const juce::File& folder)
                          {
                              // A file name so long that the temporary file written
                              // next to it (the name plus "_temp" and a number) is
                              // longer than the file system allows: the old file is
                              // there and readable, but no new one can be written.
                              const auto target = folder.getChildFile (juce::String::repeatedString ("p", 248) + ".xml");
                              juce::FileOutputStream out (target); // in place: no temporary sibling
                              out.writeText ("<UserPresets><Preset name=\"Old\"><PARAMS/></Preset></UserPresets>", false, false, nullptr);
                              return target;
                          } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (UserPresets, DeletingRewritesTheFileAndAnUnknownNameWritesNothing)
{
    auto processor = makeProcessor();
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("a"));
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("b"));

    ASSERT_TRUE (processor->userPresets.removePreset ("a"));
    EXPECT_EQ (namesInFile (file), juce::StringArray { "b" });

    // Laid out unlike anything the store writes, so any rewrite would show.
    const juce::String handWritten = "<UserPresets><Preset name=\"b\"><PARAMS/></Preset></UserPresets>";
    writeFile (file, handWritten);

    EXPECT_FALSE (processor->userPresets.removePreset ("zzz"));
    EXPECT_EQ (file.loadFileAsString(), handWritten);
}

namespace
{
struct StoreStep
{
    int instance;
    bool save; // otherwise delete
    const char* name;
    juce::StringArray fileAfter;
};
} // namespace

// Two instances (two tracks of one session) save and delete in turn; each
// works on what the other left on disk.
TEST_F (UserPresets, TwoInstancesOnOneFileNeverDropEachOthersPresets)
{
    std::unique_ptr<KavetaClipAudioProcessor> instances[] { makeProcessor(), makeProcessor() };

    const StoreStep steps[] {
        { 0, true, "a1", { "a1" } },
        { 1, true, "b1", { "a1", "b1" } },
        { 0, true, "a2", { "a1", "b1", "a2" } },
        { 1, false, "a1", { "b1", "a2" } },
        { 0, true, "b1", { "a2", "b1" } },
        { 1, true, "b2", { "a2", "b1", "b2" } },
        { 0, false, "b2", { "a2", "b1" } },
        { 1, false, "a2", { "b1" } },
    };

    float drive = 0.0f;
    for (const auto& step : steps)
    {
        auto& processor = *instances[step.instance];
        const auto what = juce::String (step.instance) + (step.save ? " saves " : " deletes ") + step.name;

        drive += 1.0f;
        setValue (processor, "drive", drive);
        EXPECT_TRUE (step.save ? processor.userPresets.saveCurrentAs (step.name)
                               : processor.userPresets.removePreset (step.name)) << what;

        EXPECT_EQ (namesInFile (file), step.fileAfter) << what;
        EXPECT_EQ (processor.userPresets.getPresetNames(), step.fileAfter) << what << ": the list follows the file";
    }

    // "b1" was last saved by the first instance (the fifth step, drive 5);
    // the second loads it as saved.
    setValue (*instances[1], "drive", 0.0f);
    instances[1]->loadUserPreset ("b1");
    EXPECT_NEAR (valuesOf (*instances[1])["drive"], 5.0f, 1.0e-4f);
}

TEST_F (UserPresets, DeletingWhatAnotherInstanceDeletedAlreadySucceedsWithoutWriting)
{
    auto first = makeProcessor();
    ASSERT_TRUE (first->userPresets.saveCurrentAs ("x"));
    auto second = makeProcessor();
    ASSERT_TRUE (first->userPresets.removePreset ("x"));

    // Meanwhile a third instance has written "y", laid out its own way.
    const juce::String onDisk = "<UserPresets><Preset name=\"y\"><PARAMS/></Preset></UserPresets>";
    writeFile (file, onDisk);

    EXPECT_TRUE (second->userPresets.removePreset ("x"));
    EXPECT_EQ (file.loadFileAsString(), onDisk);
    EXPECT_EQ (second->userPresets.getPresetNames(), juce::StringArray { "y" });
}

TEST_F (UserPresets, FileRemovedFromOutsideIsStartedAfresh)
{
    auto processor = makeProcessor();
    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("a"));
    ASSERT_TRUE (file.deleteFile());

    ASSERT_TRUE (processor->userPresets.saveCurrentAs ("b"));
    EXPECT_EQ (namesInFile (file), juce::StringArray { "b" });
}

// A failed write goes back to the list that was on screen before the attempt,
// even when the file was missing for that moment and read as empty.
TEST_F (UserPresets, FailedSaveWhileTheFileIsMissingKeepsTheListOnScreen)
{
    writeFile (file, "<UserPresets>" + presetXml ("A", settingXParams()) + presetXml ("B", settingXParams()) + "</UserPresets>");
    auto processor = makeProcessor();
    ASSERT_EQ (processor->userPresets.getPresetNames(), juce::StringArray ({ "A", "B" }));

    // Gone, and a folder in its place that no file can replace.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.getChildFile ("inside").create());

    EXPECT_FALSE (processor->userPresets.saveCurrentAs ("New"));
    EXPECT_EQ (processor->userPresets.getPresetNames(), juce::StringArray ({ "A", "B" }));
}

// Whatever a name holds (control characters pasted with it, any script), the
// file it is saved in reads back: the name in its stored form, the other
// presets all kept, and the preset loads.
TEST_F (UserPresets, AnyNameSavesToAFileThatReadsBack)
{
    const auto c = [] (juce::juce_wchar character) { return juce::String::charToString (character); };
    const std::pair<juce::String, juce::String> names[] {
        { "Kick" + c (0x1b) + "Bus", "KickBus" },
        { c (0x01) + "Lead", "Lead" },
        { "Tab\tand\nline\r", "Tabandline" },
        { "Bell" + c (0x07) + c (0x7f) + c (0x85), "Bell" },
        { juce::String::fromUTF8 (u8"ドラム 🥁 Bus"), juce::String::fromUTF8 (u8"ドラム 🥁 Bus") },
        { "Odd" + c (0xfffe) + c (0xffff), "Odd" },
        { "\"Quotes\" & <angles> 'too'", "\"Quotes\" & <angles> 'too'" },
        { "  padded  ", "padded" },
    };

    for (const auto& [name, stored] : names)
    {
        SCOPED_TRACE (stored);
        file.deleteFile();
        {
            auto processor = makeProcessor();
            ASSERT_TRUE (processor->userPresets.saveCurrentAs ("Keep"));
            setValues (*processor, settingY());
            ASSERT_TRUE (processor->userPresets.saveCurrentAs (name));
            EXPECT_EQ (processor->userPresets.getPresetNames(), juce::StringArray (juce::String ("Keep"), stored));
        }

        auto reader = makeProcessor();
        EXPECT_EQ (reader->userPresets.getPresetNames(), juce::StringArray (juce::String ("Keep"), stored));
        EXPECT_FALSE (backup().exists());

        reader->loadUserPreset (stored);
        expectValues (without (valuesOf (*reader), "bypass"), without (settingY(), "bypass"));
        EXPECT_EQ (presetRefOf (*reader), (PresetRef { -1, stored }));
    }

    EXPECT_FALSE (makeProcessor()->userPresets.saveCurrentAs (juce::String ("\x1b\x07 \t")));
}

// Files that an earlier build wrote with such a name hold a character
// reference XML refuses; they load, with that character left out.
TEST_F (UserPresets, FileWithForbiddenCharacterReferencesStillLoads)
{
    writeFile (file, "<UserPresets>" + presetXml ("Kick&#27;Bus", settingXParams()) + presetXml ("&#x1;Lead&#x7f;", settingXParams())
                         + presetXml ("Keep &#169; &amp; &#x3042;", settingXParams()) + "</UserPresets>");

    auto processor = makeProcessor();
    EXPECT_EQ (processor->userPresets.getPresetNames(),
               juce::StringArray (juce::String ("KickBus"), "Lead" + juce::String::charToString (0x7f), juce::String::fromUTF8 (u8"Keep © & あ")));
    EXPECT_FALSE (backup().exists());
}

// The live values are copied under the state lock: a host may be restoring a
// state, and so replacing the tree, on its own thread at the same moment.
TEST_F (UserPresets, SavingWaitsForAHostThatHoldsTheStateLock)
{
    auto processor = makeProcessor();
    std::atomic<bool> saved { false };
    {
        const juce::ScopedLock hostRestoring (processor->getStateLock());
        std::thread saver ([&] { saved = processor->userPresets.saveCurrentAs ("Mine"); });
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        EXPECT_FALSE (saved.load()) << "the snapshot did not wait for the state lock";
        const juce::ScopedUnlock release (processor->getStateLock());
        saver.join();
    }
    EXPECT_TRUE (saved.load());
    EXPECT_EQ (processor->userPresets.getPresetNames(), juce::StringArray ({ "Mine" }));
}
