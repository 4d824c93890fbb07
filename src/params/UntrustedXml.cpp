#include "params/UntrustedXml.h"
#include "params/StorableText.h"

#include <expat.h>

#include <climits>
#include <optional>
#include <string>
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

/** The code point of a well-formed character reference at text[0] ("&#N;" or
    "&#xH;") and its length, or nothing. */
std::optional<std::pair<juce::uint32, size_t>> characterReferenceAt (const char* text, size_t available)
{
    if (available < 4 || text[0] != '&' || text[1] != '#')
        return std::nullopt;

    const bool hex = text[2] == 'x';
    size_t i = hex ? 3 : 2;
    juce::uint64 value = 0;
    const size_t firstDigit = i;

    for (; i < available && i < firstDigit + 10; ++i)
    {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * (hex ? 16u : 10u) + (juce::uint64) digit;
    }

    if (i == firstDigit || i >= available || text[i] != ';' || value > 0x10ffff)
        return std::nullopt;

    return std::make_pair ((juce::uint32) value, i + 1);
}

/** JUCE 7's writer stores a control character as a character reference
    ("&#27;") that XML 1.0 forbids, so expat refuses the whole document. Files
    and states written that way are read with those references left out: the
    character never belonged in a name, and everything else in the document
    is kept. Nothing is copied when there is no such reference. */
std::optional<std::string> withoutForbiddenReferences (const char* text, size_t size)
{
    std::optional<std::string> mended;
    size_t copiedUpTo = 0;

    for (size_t i = 0; i + 3 < size; ++i)
    {
        if (text[i] != '&' || text[i + 1] != '#')
            continue;

        // Only what that writer produces: controls U+0001-U+001F. Anything
        // else XML forbids (NUL, surrogates) is still refused with the document.
        const auto reference = characterReferenceAt (text + i, size - i);
        if (! reference || reference->first == 0 || reference->first >= 0x20 || isXmlCharacter ((juce::juce_wchar) reference->first))
            continue;

        if (! mended)
            mended.emplace().reserve (size);
        mended->append (text + copiedUpTo, i - copiedUpTo);
        copiedUpTo = i + reference->second;
        i = copiedUpTo - 1;
    }

    if (mended)
        mended->append (text + copiedUpTo, size - copiedUpTo);
    return mended;
}

std::unique_ptr<juce::XmlElement> parseWithExpat (const void* data, size_t size)
{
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
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) INT_MAX)
        return nullptr;

    // One pass: a reference that the removal brings together is refused by expat.
    if (const auto mended = withoutForbiddenReferences (static_cast<const char*> (data), size))
        return mended->empty() ? nullptr : parseWithExpat (mended->data(), mended->size());

    return parseWithExpat (data, size);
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
