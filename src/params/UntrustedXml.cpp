#include "params/UntrustedXml.h"

#include <expat.h>

#include <climits>
#include <vector>

namespace kaveta
{
namespace
{
/** Builds JUCE's element tree from expat's callbacks, one element per start
    tag, with an explicit stack instead of recursion. */
struct TreeBuilder
{
    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    bool failed = false;

    void fail()
    {
        failed = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = *static_cast<TreeBuilder*> (userData);
        if (self.failed)
            return;

        const auto tag = juce::String::fromUTF8 (name);
        if ((int) self.open.size() >= maxXmlDepth || ! juce::XmlElement::isValidXmlName (tag)
            || (self.open.empty() && self.root != nullptr))
        {
            self.fail();
            return;
        }

        auto element = std::make_unique<juce::XmlElement> (tag);
        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            const auto attribute = juce::String::fromUTF8 (attributes[i]);
            if (! juce::XmlElement::isValidXmlName (attribute))
            {
                self.fail();
                return;
            }
            element->setAttribute (attribute, juce::String::fromUTF8 (attributes[i + 1]));
        }

        auto* raw = element.get();
        if (self.open.empty())
            self.root = std::move (element);
        else
            self.open.back()->addChildElement (element.release());

        self.open.push_back (raw);
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& self = *static_cast<TreeBuilder*> (userData);
        if (! self.failed && ! self.open.empty())
            self.open.pop_back();
    }

    // Nothing stored by the plug-in needs a document type, and refusing it
    // refuses every entity definition with it.
    static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (userData)->fail();
    }

    static void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int,
                                           const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (userData)->fail();
    }
};
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) INT_MAX)
        return nullptr;

    XML_Parser parser = XML_ParserCreate ("UTF-8");
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder { parser, {}, {}, false };
    XML_SetUserData (parser, &builder);
    XML_SetElementHandler (parser, &TreeBuilder::startElement, &TreeBuilder::endElement);
    XML_SetStartDoctypeDeclHandler (parser, &TreeBuilder::startDoctype);
    XML_SetEntityDeclHandler (parser, &TreeBuilder::entityDeclaration);
    XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse (parser, static_cast<const char*> (data), (int) size, XML_TRUE);
    XML_ParserFree (parser);

    if (status != XML_STATUS_OK || builder.failed || ! builder.open.empty())
        return nullptr;

    return std::move (builder.root);
}

std::unique_ptr<juce::XmlElement> parseUntrustedStateBlock (const void* data, int sizeInBytes)
{
    // The frame juce::AudioProcessor::copyXmlToBinary writes.
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto declared = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declared <= 0)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + 8;
    auto length = (size_t) std::min (sizeInBytes - 8, declared);

    // The writer ends the text with a terminating zero.
    while (length > 0 && text[length - 1] == 0)
        --length;

    return parseUntrustedXml (text, length);
}
} // namespace kaveta
