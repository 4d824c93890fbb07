/*
 * Tests of saving and restoring processor state through getStateInformation and
 * setStateInformation. Helpers build host frames around hand-written XML: the magic, a stated
 * length, the text and a trailing zero. This lets a test control every byte a restore sees,
 * including lengths and magics that do not match the data. Fingerprint takes a snapshot of values,
 * program, preset record, A/B slots and undo history, so a failed restore can be shown to change
 * none of them. HostNotifications counts what the host was told. Parameterised suites list the
 * restore rules and the rejected inputs, each against an instance already moved away from its
 * defaults.
 */
#include "../presets/PresetTestSupport.h"
#include "../support/HostileXml.h"

#include <cmath>
#include <optional>
#include <thread>

using namespace presettest;

namespace
{
// saveState returns a new block filled by getStateInformation, for restoring elsewhere or
// inspecting byte by byte.
juce::MemoryBlock saveState (KavetaClipAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (KavetaClipAudioProcessor& processor, const juce::MemoryBlock& block)
{
    // setStateInformation takes an int size, hence the cast.
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** The host's frame around a text: magic, stated length, the text, a zero. */
juce::MemoryBlock frame (const std::string& text, std::optional<juce::uint32> statedLength = {},
                         juce::uint32 magic = 0x21324356)
{
    // statedLength defaults to the real text size. Passing one lets a test state a length that
    // disagrees with the data. The block is always 4 + 4 + text + 1 bytes, which is the size − 9
    // arithmetic used below.
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) statedLength.value_or ((juce::uint32) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string paramsXml (const juce::String& rootAttributes, float drive, const juce::String& tag = "PARAMS")
{
    // The root attributes are pasted in as they are. An empty string still gives valid XML
    // ("<PARAMS >"). Only drive varies between calls; the other values stay fixed so restored
    // trees can be told apart by drive alone.
    return ("<" + tag + " " + rootAttributes + ">"
            "<PARAM id=\"drive\" value=\"" + juce::String (drive) + "\"/>"
            "<PARAM id=\"ceiling\" value=\"-2.0\"/>"
            "<PARAM id=\"shape\" value=\"2.0\"/>"
            "<PARAM id=\"mix\" value=\"80.0\"/>"
            "<PARAM id=\"out_gain\" value=\"1.5\"/>"
            "<PARAM id=\"auto_gain\" value=\"0.0\"/>"
            "<PARAM id=\"bypass\" value=\"0.0\"/>"
            "<PARAM id=\"oversample\" value=\"0.0\"/>"
            "</" + tag + ">").toStdString();
}

std::string stateXml (const juce::String& rootAttributes, const std::string& children,
                      const juce::String& tag = "KavetaState")
{
    // The declaration comes first, then the root with its attributes around the given children.
    // The tag is a parameter so that tests can vary its case.
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + tag + " " + rootAttributes + ">" + children
            + "</" + tag + ">").toStdString();
}

/** Everything a restore may change, to show that bad input changed none of it. */
struct Fingerprint
{
    // The other slot is kept as its XML string, so expectSame compares its exact text rather than
    // its structure.
    explicit Fingerprint (KavetaClipAudioProcessor& p)
        : values (valuesOf (p)),
          program (p.getCurrentProgram()),
          ref (presetRefOf (p)),
          activeSlot (p.abCompare.getActiveSlot()),
          otherSlot (p.abCompare.getOtherSlot().toXmlString()),
          undo (p.undoManager.getUndoDescriptions())
    {
    }

    void expectSame (const Fingerprint& other, const std::string& what) const
    {
        // `what` labels each failed comparison with the case that caused it.
        expectValues (other.values, values, what.c_str());
        EXPECT_EQ (other.program, program) << what;
        EXPECT_EQ (other.ref, ref) << what;
        EXPECT_EQ (other.activeSlot, activeSlot) << what;
        EXPECT_EQ (other.otherSlot, otherSlot) << what;
        EXPECT_EQ (other.undo, undo) << what;
    }

    Values values;
    int program;
    PresetRef ref;
    int activeSlot;
    juce::String otherSlot;
    juce::StringArray undo;
};

/** An instance with something of everything: program 4, B live with its own
    values, a stored A slot and an undo history. */
class StateWithHistory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Program 4, then a switch to B through the undoable toggle, then setY's values.
        // flushChangedParameters runs before the check that there is something to undo.
        processor.setCurrentProgram (4);
        processor.toggleABWithUndo();
        setValues (processor, settingY());
        processor.apvts.flushChangedParameters();
        ASSERT_TRUE (processor.undoManager.canUndo());
    }

    KavetaClipAudioProcessor processor;
};
} // namespace

TEST (State, BlockIsTheFramedSingleLineDocument)
{
    KavetaClipAudioProcessor processor;
    processor.setCurrentProgram (4);
    processor.toggleABWithUndo();

    const auto block = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();
    // At least the 8-byte header and the trailing zero, so the reads at offsets 0, 4 and size − 1
    // stay in bounds.
    ASSERT_GT (size, 9u);

    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The stated length counts only the text, without the 8-byte header and the trailing zero:
    // size − 9.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    // The document is one line, with no CR or LF anywhere.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KavetaState");
    // Exactly two root attributes in this order. abSlot is 1 because the toggle made B live.
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "currentProgram");
    EXPECT_EQ (xml->getIntAttribute ("currentProgram"), 4);
    EXPECT_EQ (xml->getAttributeName (1), "abSlot");
    EXPECT_EQ (xml->getIntAttribute ("abSlot"), 1);

    ASSERT_EQ (xml->getNumChildElements(), 2);
    const auto* params = xml->getChildElement (0);
    EXPECT_EQ (params->getTagName(), "PARAMS");
    // The live tree carries its preset record: program 4 is recorded, and a presetUser attribute
    // is present.
    EXPECT_EQ (params->getIntAttribute ("presetProgram"), 4);
    EXPECT_TRUE (params->hasAttribute ("presetUser"));

    juce::StringArray ids;
    for (const auto* param : params->getChildWithTagNameIterator ("PARAM"))
    {
        EXPECT_TRUE (param->hasAttribute ("value"));
        ids.add (param->getStringAttribute ("id"));
    }
    // Parameter ids come in the tree's own order and form exactly the set from allParameterIDs.
    EXPECT_EQ (ids, parameterIdsOf (processor.apvts.state));
    EXPECT_EQ (sorted (ids), sorted (kaveta::allParameterIDs()));

    // ABInactive holds the slot that is not live: A, saved under program 4 before the switch.
    const auto* inactive = xml->getChildElement (1);
    EXPECT_EQ (inactive->getTagName(), "ABInactive");
    ASSERT_EQ (inactive->getNumChildElements(), 1);
    EXPECT_EQ (inactive->getChildElement (0)->getTagName(), "PARAMS");
    EXPECT_EQ (inactive->getChildElement (0)->getIntAttribute ("presetProgram"), 4);
}

TEST (State, FreshInstanceWritesAnEmptyInactiveSlot)
{
    KavetaClipAudioProcessor processor;
    const auto block = saveState (processor);
    // getXmlFromBinary reads the same frame. A fresh instance writes slot 0 and an ABInactive
    // element with no children.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("abSlot", -1), 0);
    const auto* inactive = xml->getChildByName ("ABInactive");
    ASSERT_NE (inactive, nullptr);
    EXPECT_EQ (inactive->getNumChildElements(), 0);
}

TEST (State, RoundTripIntoAFreshInstanceBringsBackEverything)
{
    KavetaClipAudioProcessor source;
    source.setCurrentProgram (7);
    source.toggleABWithUndo();
    setValues (source, settingY());
    // A record of −1 with a name stands for a user preset. updateCheckOff is a non-parameter
    // property of the tree that is expected to survive the round trip.
    writePresetRef ({ -1, "My Preset" }, source.apvts.state, nullptr);
    source.apvts.state.setProperty ("updateCheckOff", true, nullptr);

    KavetaClipAudioProcessor restored;
    restore (restored, saveState (source));

    expectValues (valuesOf (restored), settingY());
    EXPECT_EQ (restored.getCurrentProgram(), 7);
    EXPECT_EQ (presetRefOf (restored), (PresetRef { -1, "My Preset" }));
    EXPECT_TRUE ((bool) restored.apvts.state.getProperty ("updateCheckOff"));
    EXPECT_EQ (restored.abCompare.getActiveSlot(), 1);
    EXPECT_TRUE (restored.abCompare.getOtherSlot().isEquivalentTo (source.abCompare.getOtherSlot()));
    // Undo history is not part of the state: the restored instance has nothing to undo or redo.
    EXPECT_FALSE (restored.undoManager.canUndo());
    EXPECT_FALSE (restored.undoManager.canRedo());

    // The stored slot is live again after a switch: program 7's values.
    restored.toggleABWithUndo();
    EXPECT_EQ (presetRefOf (restored), (PresetRef { 7, {} }));
    expectValues (valuesOf (restored), { { "drive", 6.0f }, { "shape", 1.0f } });
}

TEST_F (StateWithHistory, RestoreClearsUndoHistoryForGood)
{
    // Undoing one step leaves a redo entry, so the restore is checked to clear both directions.
    ASSERT_TRUE (processor.undoManager.undo());
    ASSERT_TRUE (processor.undoManager.canRedo());

    KavetaClipAudioProcessor other;
    setValues (other, settingX());
    restore (processor, saveState (other));

    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_FALSE (processor.undoManager.canRedo());

    // Nor does the periodic flush of parameter values bring any back.
    runMessageLoop (700);
    EXPECT_FALSE (processor.undoManager.canUndo()) << processor.undoManager.getUndoDescriptions().joinIntoString (",");
    expectValues (valuesOf (processor), settingX());
}

TEST_F (StateWithHistory, RestoreSendsTheHostNoNotification)
{
    // Host notifications are counted from here on, over a full-state restore and then a bare
    // PARAMS frame.
    HostNotifications host (processor);

    KavetaClipAudioProcessor other;
    other.setCurrentProgram (9);
    restore (processor, saveState (other));
    restore (processor, frame (paramsXml ("presetProgram=\"2\" presetUser=\"\"", 5.0f)));

    // Nor later: notices the host was still to get about what came before the
    // restore are dropped with it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (host.total, 0);
    // Program 2 comes from the bare tree's own presetProgram record.
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}

namespace
{
// One restore rule: the XML to frame and restore, then the program, active slot, preset record and
// drive expected afterwards.
struct RestoreCase
{
    const char* name;
    std::string xml;
    int program;
    int activeSlot;
    PresetRef ref;
    float drive;
};

// gtest prints the case by its name only, not its bytes.
void PrintTo (const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreRules : public ::testing::TestWithParam<RestoreCase>
{
};

const std::string emptyInactive = "<ABInactive/>";
} // namespace

TEST_P (RestoreRules, EndsWithTheProgramSlotAndValuesTheRulesGive)
{
    const auto& c = GetParam();
    KavetaClipAudioProcessor processor;
    // Starting on program 3 with B live, so each expected value has to come from the restore.
    processor.setCurrentProgram (3);
    processor.toggleABWithUndo();

    restore (processor, frame (c.xml));

    EXPECT_EQ (processor.getCurrentProgram(), c.program);
    EXPECT_EQ (processor.abCompare.getActiveSlot(), c.activeSlot);
    EXPECT_EQ (presetRefOf (processor), c.ref);
    EXPECT_NEAR (valuesOf (processor)["drive"], c.drive, 1.0e-4f);
}

// The rules as listed: currentProgram is clamped to 0–11; an in-range recorded program overrides
// it; a user record (−1) keeps it. Positive abSlot values mean B, while negative or missing ones
// mean A. Root and PARAMS tags match in any case. A bare tree gives program 0 unless its own
// record names one. Records −2 and 99 are kept as they are, but 99 leaves the saved program in
// place.
INSTANTIATE_TEST_SUITE_P (
    EdgeCases, RestoreRules,
    ::testing::Values (
        RestoreCase { "ProgramAboveTheRangeIsPulledToTheLast",
                      stateXml ("currentProgram=\"99\" abSlot=\"0\"", paramsXml ("", 5.0f) + emptyInactive),
                      11, 0, { 11, {} }, 5.0f },
        RestoreCase { "ProgramBelowTheRangeIsPulledToTheFirst",
                      stateXml ("currentProgram=\"-5\" abSlot=\"0\"", paramsXml ("", 5.0f) + emptyInactive),
                      0, 0, { 0, {} }, 5.0f },
        RestoreCase { "RecordedPresetWinsOverTheSavedProgram",
                      stateXml ("currentProgram=\"2\" abSlot=\"0\"",
                                paramsXml ("presetProgram=\"5\" presetUser=\"\"", 5.0f) + emptyInactive),
                      5, 0, { 5, {} }, 5.0f },
        RestoreCase { "MissingRecordIsTheRestoredProgram",
                      stateXml ("currentProgram=\"8\" abSlot=\"1\"", paramsXml ("", 7.0f) + emptyInactive),
                      8, 1, { 8, {} }, 7.0f },
        RestoreCase { "UserPresetRecordKeepsTheSavedProgram",
                      stateXml ("currentProgram=\"6\" abSlot=\"0\"",
                                paramsXml ("presetProgram=\"-1\" presetUser=\"Mine\"", 7.0f) + emptyInactive),
                      6, 0, { -1, "Mine" }, 7.0f },
        RestoreCase { "SlotSevenIsB",
                      stateXml ("currentProgram=\"1\" abSlot=\"7\"", paramsXml ("", 5.0f) + emptyInactive),
                      1, 1, { 1, {} }, 5.0f },
        RestoreCase { "NegativeSlotIsA",
                      stateXml ("currentProgram=\"1\" abSlot=\"-3\"", paramsXml ("", 5.0f) + emptyInactive),
                      1, 0, { 1, {} }, 5.0f },
        RestoreCase { "NoSlotNumberIsA",
                      stateXml ("currentProgram=\"1\"", paramsXml ("", 5.0f)),
                      1, 0, { 1, {} }, 5.0f },
        RestoreCase { "RootNameInLowerCase",
                      stateXml ("currentProgram=\"4\" abSlot=\"1\"", paramsXml ("", 9.0f) + emptyInactive, "kavetastate"),
                      4, 1, { 4, {} }, 9.0f },
        RestoreCase { "BareParameterTree",
                      paramsXml ("presetProgram=\"-2\" presetUser=\"\"", 9.0f),
                      0, 0, { -2, {} }, 9.0f },
        RestoreCase { "BareParameterTreeWithoutRecord",
                      paramsXml ("", 9.0f),
                      0, 0, { 0, {} }, 9.0f },
        RestoreCase { "BareParameterTreeWithItsRecordedProgram",
                      paramsXml ("presetProgram=\"10\" presetUser=\"\"", 9.0f),
                      10, 0, { 10, {} }, 9.0f },
        RestoreCase { "BareParameterTreeInMixedCase",
                      paramsXml ("", 9.0f, "Params"),
                      0, 0, { 0, {} }, 9.0f },
        RestoreCase { "RecordedProgramPastTheTableIsNoProgram",
                      stateXml ("currentProgram=\"3\" abSlot=\"0\"",
                                paramsXml ("presetProgram=\"99\" presetUser=\"\"", 5.0f) + emptyInactive),
                      3, 0, { 99, {} }, 5.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (State, BareParameterTreeStoresACopyOfItselfAsTheOtherSlot)
{
    KavetaClipAudioProcessor processor;
    processor.toggleABWithUndo();
    setValues (processor, settingY());

    // A bare tree, in lower case, restored while B was live. Drive 9 becomes live, the other slot
    // becomes a copy of it, and slot A is active.
    restore (processor, frame (paramsXml ("", 9.0f, "params")));

    const auto live = valuesOf (processor);
    EXPECT_NEAR (live.at ("drive"), 9.0f, 1.0e-4f);
    expectValues (valuesOf (processor.abCompare.getOtherSlot()), live);
    EXPECT_EQ (processor.abCompare.getActiveSlot(), 0);
}

// The tree takes the live type whatever the case of the document, so a state
// saved afterwards restores again.
TEST (State, RootInAnotherCaseSurvivesTheNextSaveAndRestore)
{
    KavetaClipAudioProcessor first;
    // The second instance restores what the first saved. Its drive and mix show that the
    // lower-case tree was saved back under the usual type.
    restore (first, frame (paramsXml ("", 9.0f, "params")));

    KavetaClipAudioProcessor second;
    restore (second, saveState (first));

    EXPECT_NEAR (valuesOf (second)["drive"], 9.0f, 1.0e-4f);
    EXPECT_NEAR (valuesOf (second)["mix"], 80.0f, 1.0e-4f);
}

TEST (State, EmptyInactiveSlotBecomesACopyOfTheRestoredParameters)
{
    KavetaClipAudioProcessor processor;
    // abSlot 1 with an empty ABInactive: the other slot copies the live values, so toggling
    // changes nothing.
    restore (processor, frame (stateXml ("currentProgram=\"0\" abSlot=\"1\"", paramsXml ("", 12.0f) + emptyInactive)));

    const auto live = valuesOf (processor);
    expectValues (valuesOf (processor.abCompare.getOtherSlot()), live);

    processor.toggleABWithUndo();
    expectValues (valuesOf (processor), live);
}

TEST (State, SecondStoredSlotIsIgnoredAndAMissingRecordMeansNoPreset)
{
    KavetaClipAudioProcessor processor;
    // ABInactive holds two PARAMS trees. Only the first (drive 2) is taken, and it carries no
    // record.
    restore (processor, frame (stateXml ("currentProgram=\"5\" abSlot=\"0\"",
                                         paramsXml ("", 12.0f) + "<ABInactive>" + paramsXml ("", 2.0f)
                                             + paramsXml ("", 20.0f) + "</ABInactive>")));

    processor.toggleABWithUndo();

    EXPECT_NEAR (valuesOf (processor)["drive"], 2.0f, 1.0e-4f);
    // The missing record gives −2 once that slot is live, and the current program stays at 5.
    EXPECT_EQ (presetRefOf (processor), (PresetRef { -2, {} }));
    EXPECT_EQ (processor.getCurrentProgram(), 5);
}

TEST_F (StateWithHistory, StateWithoutParameterTreeKeepsParametersAndHistory)
{
    const auto values = valuesOf (processor);
    const auto undo = processor.undoManager.getUndoDescriptions();

    // The root has no PARAMS child, only a stored slot. The live values and the undo history stay
    // as they were. The other slot is still replaced by the stored one (drive 2).
    restore (processor, frame (stateXml ("currentProgram=\"9\" abSlot=\"0\"",
                                         "<ABInactive>" + paramsXml ("presetProgram=\"1\" presetUser=\"\"", 2.0f)
                                             + "</ABInactive>")));

    expectValues (valuesOf (processor), values);
    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), undo);
    EXPECT_EQ (processor.getCurrentProgram(), 4) << "the live record (program 4) is adopted last";
    EXPECT_EQ (processor.abCompare.getActiveSlot(), 0);
    EXPECT_NEAR (valuesOf (processor.abCompare.getOtherSlot())["drive"], 2.0f, 1.0e-4f);
}

// A value that is no finite number counts as missing from the state: the
// parameter takes its default, as the framework gives one that is missing
// altogether. In a stored slot it is skipped, like an unknown parameter.
TEST (State, DamagedValuesCountAsMissing)
{
    KavetaClipAudioProcessor processor;
    Values defaults;
    for (const auto& id : kaveta::allParameterIDs())
    {
        auto* parameter = processor.apvts.getParameter (id);
        // The defaults are collected as plain values: each normalised default is converted back
        // through convertFrom0to1.
        defaults[id.toStdString()] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }
    setValues (processor, settingX());

    // Drive is NaN, ceiling −inf, mix not a number, and out_gain overflows when parsed. Shape has
    // no value, auto_gain is a valid 0, and an unknown id is among them. Bypass and oversample are
    // absent, so they also take their defaults.
    const std::string params = "<PARAMS presetProgram=\"0\" presetUser=\"\">"
                               "<PARAM id=\"drive\" value=\"nan\"/>"
                               "<PARAM id=\"ceiling\" value=\"-inf\"/>"
                               "<PARAM id=\"mix\" value=\"loud\"/>"
                               "<PARAM id=\"out_gain\" value=\"1e999\"/>"
                               "<PARAM id=\"shape\"/>"
                               "<PARAM id=\"auto_gain\" value=\"0\"/>"
                               "<PARAM id=\"unknown\" value=\"3\"/>"
                               "</PARAMS>";
    // The stored slot's NaN drive and unknown id are skipped. After the switch, only mix is
    // expected to differ from the restored values.
    const std::string slot = "<ABInactive><PARAMS><PARAM id=\"drive\" value=\"nan\"/>"
                             "<PARAM id=\"mix\" value=\"20\"/><PARAM id=\"bypass\" value=\"1\"/>"
                             "<PARAM id=\"nothing\" value=\"1\"/></PARAMS></ABInactive>";

    restore (processor, frame (stateXml ("currentProgram=\"0\" abSlot=\"0\"", params + slot)));

    auto expected = defaults;
    expected["auto_gain"] = 0.0f;
    expectValues (valuesOf (processor), expected, "restored");

    for (const auto& [id, value] : valuesOf (processor))
        EXPECT_TRUE (std::isfinite (value)) << id;

    processor.toggleABWithUndo();
    expected["mix"] = 20.0f;
    expectValues (valuesOf (processor), expected, "stored slot switched in");
}

TEST (State, StatedLengthBeyondTheDataIsCutToTheData)
{
    KavetaClipAudioProcessor processor;
    restore (processor, frame (stateXml ("currentProgram=\"2\" abSlot=\"0\"", paramsXml ("", 11.0f) + emptyInactive),
                               0x7fffffffu));

    EXPECT_NEAR (valuesOf (processor)["drive"], 11.0f, 1.0e-4f);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}

namespace
{
struct GarbageCase
{
    const char* name;
    juce::MemoryBlock block;
};

void PrintTo (const GarbageCase& c, std::ostream* os) { *os << c.name; }

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    // One byte per value: the first byte of each int as it lies in memory.
    juce::MemoryBlock block;
    for (int v : values)
        block.append (&v, 1);
    return block;
}

juce::MemoryBlock randomBytes (int size, juce::int64 seed, bool withHeader)
{
    // Seeded so each case gives the same bytes on every run. withHeader then overwrites the first
    // four bytes with the magic in the order frame writes it.
    juce::Random random (seed);
    juce::MemoryBlock block ((size_t) size);
    random.fillBitsRandomly (block.getData(), block.getSize());

    if (withHeader)
    {
        const juce::uint8 magic[] { 0x56, 0x43, 0x32, 0x21 };
        block.copyFrom (magic, 0, sizeof (magic));
    }

    return block;
}

// A valid document. The frame cases below damage only its header or cut it short.
const std::string goodState = stateXml ("currentProgram=\"1\" abSlot=\"0\"", paramsXml ("", 11.0f) + emptyInactive);

std::vector<GarbageCase> garbageCases()
{
    // The rejected inputs: an empty block; a header stating 8 bytes with no text after it; a magic
    // off by one; a stated length of 0 and of all ones; the document cut in half, with a true or a
    // huge length; plain text; a foreign root that holds a valid PARAMS; and random bytes with and
    // without the magic.
    return {
        { "Empty", {} },
        { "EightBytes", bytes ({ 0x56, 0x43, 0x32, 0x21, 8, 0, 0, 0 }) },
        { "WrongMagic", frame (goodState, {}, 0x21324357) },
        { "ZeroLength", frame (goodState, 0u) },
        { "NegativeLength", frame (goodState, 0xffffffffu) },
        { "TruncatedXml", frame (goodState.substr (0, goodState.size() / 2)) },
        { "TruncatedXmlHugeLength", frame (goodState.substr (0, goodState.size() / 2), 0x7fffffffu) },
        { "NoXmlAtAll", frame ("hello, host") },
        { "ForeignXml", frame ("<?xml version=\"1.0\"?><Foo>" + paramsXml ("", 11.0f) + "</Foo>") },
        { "RandomBytes", randomBytes (777, 1, false) },
        { "RandomBytesBehindTheMagic", randomBytes (4096, 2, true) },
        { "ShortRandomBytesBehindTheMagic", randomBytes (12, 3, true) },
    };
}

/** Inputs that hang or crash JUCE 7's own XML reader. */
std::vector<GarbageCase> hostileCases()
{
    std::vector<GarbageCase> cases;
    // hostileXml gives named texts built on the KavetaState root. The case named
    // InstructionThenText is framed with a fixed text instead of its own.
    for (auto& c : testsupport::hostileXml ("KavetaState"))
        cases.push_back ({ c.name, frame (c.name == std::string ("InstructionThenText") ? "<a><?x?>b</a>" : c.text) });
    return cases;
}

class GarbageState : public ::testing::TestWithParam<GarbageCase>
{
};
} // namespace

TEST_P (GarbageState, ChangesNothingAndTellsTheHostNothing)
{
    KavetaClipAudioProcessor processor;
    // A state away from the defaults, taken before the restore, so that any change a bad block
    // makes would show up in the comparison.
    processor.setCurrentProgram (4);
    processor.toggleABWithUndo();
    setValues (processor, settingY());
    processor.apvts.flushChangedParameters();

    const Fingerprint before (processor);
    HostNotifications host (processor);

    const auto& block = GetParam().block;
    // When the block is empty, a local byte gives a non-null pointer to go with the size of 0.
    const char dummy = 0;
    processor.setStateInformation (block.getSize() > 0 ? block.getData() : &dummy, (int) block.getSize());

    before.expectSame (Fingerprint (processor), GetParam().name);
    EXPECT_EQ (host.total, 0);
}

INSTANTIATE_TEST_SUITE_P (Table, GarbageState, ::testing::ValuesIn (garbageCases()),
                          [] (const auto& info) { return std::string (info.param.name); });
INSTANTIATE_TEST_SUITE_P (Hostile, GarbageState, ::testing::ValuesIn (hostileCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

// A preset name with a control character in it (pasted into the name field)
// must not make the host's saved project unreadable, and projects that an
// earlier build saved with such a name (as a character reference XML 1.0
// refuses) restore whole.
TEST (State, ANameWithControlCharactersNeverMakesTheStateUnreadable)
{
    KavetaClipAudioProcessor source;
    setValue (source, "drive", 21.6f);
    // Character 0x1b is put into a user preset name. Saving drops it, so the restored name reads
    // "KickBus" and drive is unaffected.
    source.setPresetRef ({ -1, "Kick" + juce::String::charToString (0x1b) + "Bus" });
    const auto block = saveState (source);

    KavetaClipAudioProcessor restored;
    restore (restored, block);
    expectValues (valuesOf (restored), { { "drive", 21.6f } });
    EXPECT_EQ (presetRefOf (restored), (PresetRef { -1, "KickBus" }));

    // Offset 8 and size − 9 strip the header and the trailing zero, leaving the XML text.
    const auto written = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    ASSERT_TRUE (written.contains ("presetUser=\"KickBus\"")) << written;
    KavetaClipAudioProcessor fromEarlierBuild;
    // The same text, with the name written as the character reference &#27;, must restore with
    // drive intact and the name stripped the same way.
    restore (fromEarlierBuild, frame (written.replace ("presetUser=\"KickBus\"", "presetUser=\"Kick&#27;Bus\"").toStdString()));
    expectValues (valuesOf (fromEarlierBuild), { { "drive", 21.6f } });
    EXPECT_EQ (presetRefOf (fromEarlierBuild), (PresetRef { -1, "KickBus" }));
}

// The undo manager belongs to the message thread, where the editor's controls
// open transactions without any lock. A host that restores from its own thread
// leaves the history alone; it counts as empty at once and is cleared on the
// message thread.
TEST_F (StateWithHistory, RestoreFromAHostThreadLeavesTheUndoManagerToTheMessageThread)
{
    // processor.canUndo is distinct from undoManager.canUndo. It answers false as soon as an
    // off-thread restore happens, while the manager itself still holds the history.
    ASSERT_TRUE (processor.canUndo());
    const auto history = processor.undoManager.getUndoDescriptions();

    KavetaClipAudioProcessor other;
    setValues (other, settingX());
    const auto block = saveState (other);
    // The restore runs on a separate std::thread, joined at once, so everything below sees the
    // restore complete.
    std::thread host ([&] { restore (processor, block); });
    host.join();

    EXPECT_EQ (processor.undoManager.getUndoDescriptions(), history) << "the host thread touched the undo manager";
    EXPECT_FALSE (processor.canUndo());
    EXPECT_FALSE (processor.undo());
    expectValues (valuesOf (processor), settingX());

    // Running the dispatch loop lets the clearing scheduled for the message thread reach the undo
    // manager, while the restored values stay as they are.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_FALSE (processor.undoManager.canRedo());
    expectValues (valuesOf (processor), settingX());
}
