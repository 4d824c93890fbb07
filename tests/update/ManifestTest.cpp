#include <gtest/gtest.h>

#include "update/Manifest.h"

#include <string>

namespace
{
struct VersionCase
{
    const char* candidate;
    const char* current;
    bool newer;
};

TEST (IsNewerVersion, ComparesThreeNumbersLeniently)
{
    const VersionCase cases[] {
        { "1.0.0", "1.0.0", false },
        { "1.0.1", "1.0.0", true },
        { "1.1", "1.0.0", true },
        { "2", "1.0.0", true },
        { "0.9.9", "1.0.0", false },
        { "1.0.0.5", "1.0.0", false },   // only three numbers count
        { "1.0.10", "1.0.9", true },     // numbers, not text
        { "1.10.0", "1.9.0", true },
        { "1.2.0", "1.10.0", false },
        { "2.0.0-beta", "1.9.9", true }, // read up to the first non-digit
        { "2.0.0-beta", "2.0.0", false },
        { "v1.2.0", "0.1.0", true },     // the leading letter reads as 0: 0.2.0
        { "v1.2.0", "1.0.0", false },
        { " 1.2.0", "1.0.0", true },     // leading blanks skipped
        { "+1.1.0", "1.0.0", true },
        { "-1.5.0", "0.0.0", false },
        { "1.-1.0", "1.0.0", false },
        { "1..1", "1.0.0", true },       // an empty piece is a token worth 0: 1.0.1
        { "", "1.0.0", false },
        { "", "", false },
        { "1.0.0", "", true },
        { ".", "0.0.0", false },
        { "abc", "0.0.0", false },
        { "99999999999999999999999999.0.0", "1.0.0", true }, // huge, but no overflow
        { "1.0.0", "99999999999999999999999999.0.0", false },
        { "-99999999999999999999999999", "0.0.0", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (juce::String::fromUTF8 (c.candidate), juce::String::fromUTF8 (c.current)), c.newer)
            << "\"" << c.candidate << "\" over \"" << c.current << "\"";
}

struct ManifestCase
{
    const char* name;
    std::string text;
    bool available;
    const char* version = "";
    const char* url = "";
    std::string notes = "";
};

std::string manifestOffering (const std::string& versionJson, const std::string& schemaJson = {})
{
    return "{" + (schemaJson.empty() ? std::string() : "\"schema\": " + schemaJson + ", ")
           + R"("clip": {"free": {"version": )" + versionJson
           + R"(, "url": "https://tarvo.audio/get", "notes": "line 1\nline 2"}}})";
}

std::string nested (int depth)
{
    return "{\"clip\": " + std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']') + "}";
}

TEST (ParseManifest, OffersOnlyANewerVersionOfThisProductsFreeEdition)
{
    const ManifestCase cases[] {
        { "newer", manifestOffering ("\"1.2.0\""), true, "1.2.0", "https://tarvo.audio/get", "line 1\nline 2" },
        { "same", manifestOffering ("\"1.0.0\""), false },
        { "older", manifestOffering ("\"0.9.9\""), false },
        { "fourNumbersOnlyThreeCount", manifestOffering ("\"1.0.0.5\""), false },
        { "versionAsNumberReadsAsText", manifestOffering ("2"), true, "2", "https://tarvo.audio/get", "line 1\nline 2" },
        { "versionAsFraction", manifestOffering ("1.5"), true, "1.5", "https://tarvo.audio/get", "line 1\nline 2" },
        { "versionHugeNumber", manifestOffering ("1e300"), false },
        { "versionNegativeNumber", manifestOffering ("-3"), false },
        { "versionEmpty", manifestOffering ("\"\""), false },
        { "versionNull", manifestOffering ("null"), false },
        { "versionObject", manifestOffering ("{\"major\": 9}"), false },
        { "versionMissing", R"({"clip": {"free": {"url": "https://tarvo.audio/get"}}})", false },
        { "schema2", manifestOffering ("\"9.9.9\"", "2"), true, "9.9.9", "https://tarvo.audio/get", "line 1\nline 2" },
        { "schema3Ignored", manifestOffering ("\"9.9.9\"", "3"), false },
        { "schema4Ignored", manifestOffering ("\"9.9.9\"", "4"), false },
        { "schemaString2", manifestOffering ("\"9.9.9\"", "\"2\""), true, "9.9.9", "https://tarvo.audio/get", "line 1\nline 2" },
        { "schemaString3", manifestOffering ("\"9.9.9\"", "\"3rd\""), false },
        { "schemaTrue", manifestOffering ("\"9.9.9\"", "true"), true, "9.9.9", "https://tarvo.audio/get", "line 1\nline 2" },
        { "schemaFraction", manifestOffering ("\"9.9.9\"", "2.9"), true, "9.9.9", "https://tarvo.audio/get", "line 1\nline 2" },
        { "schemaHugeNumber", manifestOffering ("\"9.9.9\"", "1e300"), false },
        { "schemaBeyond32Bits", manifestOffering ("\"9.9.9\"", "4294967296"), false },
        { "schemaHugeString", manifestOffering ("\"9.9.9\"", "\"99999999999999999999999\""), false },
        { "schemaNegative", manifestOffering ("\"9.9.9\"", "-1"), true, "9.9.9", "https://tarvo.audio/get", "line 1\nline 2" },
        { "noFreeEdition", R"({"clip": {"pro": {"version": "9.9.9"}}})", false },
        { "freeNotAnObject", R"({"clip": {"free": "9.9.9"}})", false },
        { "freeIsAnArray", R"({"clip": {"free": [{"version": "9.9.9"}]}})", false },
        { "productNotAnObject", R"({"clip": "9.9.9"})", false },
        { "otherProductOnly", R"({"limit": {"free": {"version": "9.9.9"}}})", false },
        { "urlAndNotesMissing", R"({"clip": {"free": {"version": "1.0.1"}}})", true, "1.0.1" },
        { "otherMembersIgnored", R"({"schema": 1, "generated": "2026-12-01", "clip": {"free": {"version": "1.0.1", "size": 12}, "pro": 5}})", true, "1.0.1" },
        { "japaneseNotes", R"({"clip": {"free": {"version": "1.0.1", "notes": "・速くなりました"}}})", true, "1.0.1", "", u8"・速くなりました" },
        { "rootIsArray", "[" + manifestOffering ("\"9.9.9\"") + "]", false },
        { "rootIsString", "\"9.9.9\"", false },
        { "invalidJson", R"({"clip": {"free": {"version": "9.9.9")", false },
        { "htmlErrorPage", "<html><body><h1>404 Not Found</h1></body></html>", false },
        { "empty", "", false },
        { "deeplyNested", nested (100000), false },
        { "deeplyNestedInString", R"({"clip": {"free": {"version": "1.0.1", "notes": ")" + std::string (1000, '[') + R"("}}})", true, "1.0.1", "", std::string (1000, '[') },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto info = parseManifest (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()), "clip", "1.0.0");
        EXPECT_EQ (info.available, c.available);
        EXPECT_EQ (info.latestVersion, juce::String::fromUTF8 (c.version));
        EXPECT_EQ (info.downloadUrl, juce::String (c.url));
        EXPECT_EQ (info.notes, juce::String::fromUTF8 (c.notes.data(), (int) c.notes.size()));
    }
}

TEST (ParseManifest, ReadsTheNamedProductEntry)
{
    const auto text = juce::String (R"({"clip": {"free": {"version": "1.0.1"}}, "limit": {"free": {"version": "3.0.0"}}})");
    EXPECT_EQ (parseManifest (text, "limit", "1.0.0").latestVersion, "3.0.0");
    EXPECT_EQ (parseManifest (text, "clip", "1.0.0").latestVersion, "1.0.1");
    EXPECT_FALSE (parseManifest (text, "clip", "1.0.1").available);
    EXPECT_FALSE (parseManifest (text, "", "1.0.0").available);
}

TEST (ManifestTextFromBytes, KeepsOnlyCleanUtf8)
{
    const auto textOf = [] (const std::string& bytes)
    {
        return manifestTextFromBytes (juce::MemoryBlock (bytes.data(), bytes.size()));
    };

    EXPECT_EQ (textOf (u8"{\"notes\": \"・更新\"}"), juce::String::fromUTF8 (u8"{\"notes\": \"・更新\"}"));
    EXPECT_TRUE (textOf ("").isEmpty());
    EXPECT_TRUE (textOf (std::string ("{\"a\": 1}\0garbage", 16)).isEmpty());
    EXPECT_TRUE (textOf ("{\"a\": \"\xff\xfe\"}").isEmpty());
    EXPECT_TRUE (textOf ("{\"a\": \"\xe3\x81\"}").isEmpty()); // cut multi-byte sequence
    EXPECT_TRUE (textOf ("{\"a\": \"\xe3").isEmpty());       // cut at the very end
}
} // namespace
