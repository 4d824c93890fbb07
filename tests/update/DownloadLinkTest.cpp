#include <gtest/gtest.h>

#include "update/DownloadLink.h"

#include <string>
#include <vector>

namespace
{
struct LinkCase
{
    std::string address;
    bool opened;
};

TEST (DownloadLink, OpensOnlyPlainWebAddresses)
{
    const LinkCase cases[] {
        { "https://tarvo.audio/kaveta-clip/download", true },
        { "http://tarvo.audio/download", true },
        { "HTTPS://TARVO.AUDIO/Download", true },
        { "https://tarvo.audio", true },
        { "https://tarvo.audio:8443/get?v=1.2.0&os=win#notes", true },
        { "https://dl.tarvo.audio/KAVETA%20CLIP%201.2.0.zip", true },
        { "https://127.0.0.1/x", true },
        { "https://[2001:db8::1]:443/x", true },
        { "https://tarvo.audio/a_b~c/(1)/it's;v=2,*+!", true },

        { "", false },
        { "file:///etc/passwd", false },
        { "FILE://C:/Windows/System32/calc.exe", false },
        { "javascript:alert(1)", false },
        { "data:text/html,<script>alert(1)</script>", false },
        { "tarvo-update://install", false },
        { "ftp://tarvo.audio/x", false },
        { "mailto:support@tarvo.audio", false },
        { "/kaveta-clip/download", false },
        { "tarvo.audio/download", false },
        { "//tarvo.audio/download", false },
        { "https:tarvo.audio", false },
        { "https:/tarvo.audio", false },
        { "https://", false },
        { "https:///path", false },
        { "https://?q", false },
        { " https://tarvo.audio/", false },
        { "https://tarvo.audio/ ", false },
        { "https://tarvo.audio/a b", false },
        { "https://tarvo.audio/\n", false },
        { "https://tarvo.audio/\r\nX: y", false },
        { "https://tarvo.audio/\t", false },
        { std::string ("https://tarvo.audio/\x01"), false },
        { std::string ("https://tarvo.audio/\x7f"), false },
        { "https://tarvo.audio/$(touch /tmp/x)", false },
        { "https://tarvo.audio/`id`", false },
        { "https://tarvo.audio/\"; id; \"", false },
        { "https://tarvo.audio/a\\b", false },
        { "https://tarvo.audio\\@evil.example/", false },
        { "https://user@tarvo.audio/", false },
        { "https://user:pass@tarvo.audio/", false },
        { "https://tarvo.audio:99999/", false },
        { "https://tarvo.audio:/", false },
        { "https://tarvo.audio:44a/", false },
        { "https://-tarvo.audio/", false },
        { "https://tarvo..audio/", false },
        { "https://tarvo_audio/", false },
        { "https://[::1/", false },
        { "https://tarvo.audio/%zz", false },
        { "https://tarvo.audio/%4", false },
        { "https://tarvo.audio/<script>", false },
        { "https://tarvo.audio/{x}|^", false },
        { u8"https://tarvo.audio/更新", false },
        { u8"https://tärvo.audio/", false },
    };

    std::vector<juce::String> launched;
    const kaveta::DownloadLink::Launcher recorder = [&launched] (const juce::URL& url) { launched.push_back (url.toString (true)); };

    for (const auto& c : cases)
    {
        const auto address = juce::String::fromUTF8 (c.address.data(), (int) c.address.size());
        SCOPED_TRACE (c.address);
        launched.clear();

        EXPECT_EQ (kaveta::DownloadLink::isSafeToOpen (address), c.opened);
        EXPECT_EQ (kaveta::DownloadLink::open (address, recorder), c.opened);

        if (c.opened)
        {
            ASSERT_EQ (launched.size(), 1u);
            EXPECT_EQ (launched.front(), address) << "handed on exactly as checked";
        }
        else
        {
            EXPECT_TRUE (launched.empty());
        }
    }
}

TEST (DownloadLink, NoLauncherOpensNothing)
{
    EXPECT_FALSE (kaveta::DownloadLink::open ("https://tarvo.audio/", nullptr));
}
} // namespace
