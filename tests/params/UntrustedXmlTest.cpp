/*
 * Checks the parser for XML from outside. It must read back what JUCE itself writes, drop text
 * between elements, and refuse each hostile input from the shared table or read it without its
 * payload. It must also stop at the nesting limit and unwrap JUCE's binary state frame whatever
 * length that frame claims.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include "params/UntrustedXml.h"
#include "../support/HostileXml.h"

namespace
{
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return kaveta::parseUntrustedXml (text.data(), text.size());
}

TEST (UntrustedXml, ReadsWhatJuceWritesAttributeForAttribute)
{
    juce::XmlElement root ("KavetaState");
    root.setAttribute ("currentProgram", 3);
    auto* params = root.createNewChildElement ("PARAMS");
    // An attribute with characters XML must escape, a tab and non-ASCII text, so the escaping has
    // to survive the round trip.
    params->setAttribute ("presetUser", juce::String::fromUTF8 (u8"Bass & \"Drums\" <1> 潰す\ttab"));
    for (const auto* id : { "drive", "ceiling" })
    {
        auto* param = params->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", 1.25);
    }

    const auto text = root.toString();
    auto parsed = parse (text.toStdString());
    ASSERT_NE (parsed, nullptr);
    // Passing false keeps the order of attributes significant, so the parse must keep them as
    // written.
    EXPECT_TRUE (parsed->isEquivalentTo (&root, false)) << parsed->toString();

    // And what the state block around it holds.
    juce::MemoryBlock block;
    // copyXmlToBinary wraps the same XML in the binary frame a host stores as state.
    juce::AudioProcessor::copyXmlToBinary (root, block);
    auto fromBlock = kaveta::parseUntrustedStateBlock (block.getData(), (int) block.getSize());
    ASSERT_NE (fromBlock, nullptr);
    EXPECT_TRUE (fromBlock->isEquivalentTo (&root, false));
}

TEST (UntrustedXml, TextBetweenElementsIsDropped)
{
    auto parsed = parse ("<a>one<b c=\"d\">two</b>three</a>");
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), "<a><b c=\"d\"/></a>");
}

class Hostile : public ::testing::TestWithParam<testsupport::HostileXml> {};

TEST_P (Hostile, IsRefusedOrReadWithoutItsPayload)
{
    auto parsed = parse (GetParam().text);

    // Only the harmless one is read: a processing instruction and text.
    if (std::string (GetParam().name) == "InstructionThenText")
    {
        ASSERT_NE (parsed, nullptr);
        EXPECT_EQ (parsed->getNumChildElements(), 0);
    }
    else
    {
        EXPECT_EQ (parsed, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, Hostile, ::testing::ValuesIn (testsupport::hostileXml ("KavetaState")),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (UntrustedXml, NestingUpToTheLimitIsRead)
{
    std::string text;
    // Exactly maxXmlDepth nested elements are read; one more level around them makes the parse
    // fail.
    for (int i = 0; i < kaveta::maxXmlDepth; ++i)
        text += "<n>";
    for (int i = 0; i < kaveta::maxXmlDepth; ++i)
        text += "</n>";
    EXPECT_NE (parse (text), nullptr);
    EXPECT_EQ (parse ("<m>" + text + "</m>"), nullptr);
}

TEST (UntrustedXml, StateBlockFrame)
{
    const std::string text = "<a b=\"1\"/>";
    juce::MemoryOutputStream out;
    // A frame written by hand: a four-byte marker, the length of the text including its closing
    // zero, the text, then the zero.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    const auto block = out.getMemoryBlock();

    EXPECT_NE (kaveta::parseUntrustedStateBlock (block.getData(), (int) block.getSize()), nullptr);
    // Eight bytes hold only the header, so there is no text to read.
    EXPECT_EQ (kaveta::parseUntrustedStateBlock (block.getData(), 8), nullptr);
    EXPECT_EQ (kaveta::parseUntrustedStateBlock (nullptr, 100), nullptr);
    // A stated length past the data is cut to the data.
    auto longer = block;
    // Writes 100000 over the length field at offset 4 in little-endian order, the order writeInt
    // used for the original.
    const auto statedLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 100000);
    longer.copyFrom (&statedLength, 4, sizeof (statedLength));
    EXPECT_NE (kaveta::parseUntrustedStateBlock (longer.getData(), (int) longer.getSize()), nullptr);
}
} // namespace
