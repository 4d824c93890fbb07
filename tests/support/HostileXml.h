#pragma once

#include <string>
#include <vector>

namespace testsupport
{
/** XML texts that hang, overflow or overrun a naive reader. Each begins with
    the given root element, so a reader that got through would adopt it. */
struct HostileXml
{
    const char* name;
    std::string text;
    bool wellFormed; // a conforming parser accepts it
};

inline std::vector<HostileXml> hostileXml (const std::string& root)
{
    std::string deep = "<" + root + ">";
    for (int i = 0; i < 200000; ++i)
        deep += "<n>";
    for (int i = 0; i < 200000; ++i)
        deep += "</n>";
    deep += "</" + root + ">";

    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE " + root + " [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c)
    {
        const char previous = (char) (c - 1);
        laughs += std::string ("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string ("&") + previous + ";";
        laughs += "\">";
    }
    laughs += "]><" + root + " x=\"&j;\"/>";

    return {
        { "InstructionThenText", "<" + root + "><?x?>b</" + root + ">", true },
        { "DeepNesting", deep, true },
        { "InvalidUtf8", "<" + root + ">\xff", false },
        { "InvalidUtf8InAttribute", "<" + root + " name=\"\xc3\x28\"/>", false },
        { "UnfinishedCharacterReference", "<" + root + ">&#x", false },
        { "CharacterReferenceToNul", "<" + root + " name=\"&#0;\"/>", false },
        { "EntityExpansion", laughs, true },
        { "ExternalEntity", "<!DOCTYPE " + root + " [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><" + root + ">&e;</" + root + ">", true },
        { "TwoRoots", "<" + root + "/><" + root + "/>", false },
        { "NulInside", std::string ("<") + root + std::string (">\0</", 4) + root + ">", false },
    };
}
} // namespace testsupport
