#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "../support/ScopedEnvironment.h"

#include "update/DetachedJobs.h"
#include "update/ReleaseInfo.h"
#include "update/UpdateChecker.h"

#include <functional>
#include <random>

namespace
{
using testsupport::LoopbackHttpServer;
using testsupport::ScopedEnvironment;

const std::string goodManifest =
    R"({"schema": 1, "clip": {"free": {"version": "1.4.2", "url": "https://tarvo.audio/get", "notes": "・速い\n・軽い"}}})";

/** No test here may fall back on the real manifest address. */
struct NetworkChecks : ::testing::Test
{
    ScopedEnvironment noTestVersion { "KAVETA_UPDATE_TEST", std::nullopt };
    ScopedEnvironment noTestNotes { "KAVETA_UPDATE_TEST_NOTES", std::nullopt };
};

/** Starts a check against the address and waits (a hang guard, not a speed
    test) until it is over. */
UpdateInfo checkOnce (const std::string& address)
{
    UpdateChecker checker { juce::String (address) };
    checker.start();

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! checker.hasFinished() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    EXPECT_TRUE (checker.hasFinished());
    return checker.getResult();
}

struct ServerCase
{
    const char* name;
    LoopbackHttpServer::Responder responder;
    bool available;
};

std::string garbage (size_t size)
{
    std::mt19937 random (1234);
    std::string bytes (size, '\0');
    for (auto& b : bytes)
        b = (char) (random() & 0xff);
    return bytes;
}

TEST_F (NetworkChecks, OnlyAGoodManifestGivesAnAnswer)
{
    const auto always = [] (std::string reply) { return [reply] (const std::string&) { return std::optional<std::string> (reply); }; };

    const ServerCase cases[] {
        { "goodManifest", always (LoopbackHttpServer::response ("200 OK", goodManifest)), true },
        { "redirectedOnce",
          [] (const std::string& head) -> std::optional<std::string>
          {
              if (head.rfind ("GET /moved.json ", 0) == 0)
                  return LoopbackHttpServer::response ("200 OK", goodManifest);
              return LoopbackHttpServer::response ("302 Found", {}, "Location: /moved.json\r\n");
          },
          true },
        { "notFoundPage", always (LoopbackHttpServer::response ("404 Not Found", "<html><body>404 Not Found</body></html>")), false },
        { "serverError", always (LoopbackHttpServer::response ("500 Internal Server Error", {})), false },
        { "redirectLoop", always (LoopbackHttpServer::response ("302 Found", {}, "Location: /latest.json\r\n")), false },
        // Blanks first: only a reader that stops near 64 KiB misses the manifest at the end.
        { "oneMebibyteBody", always (LoopbackHttpServer::response ("200 OK", std::string (1 << 20, ' ') + goodManifest)), false },
        { "garbageBytes", always (LoopbackHttpServer::response ("200 OK", garbage (8192))), false },
        { "garbageInsteadOfHttp", always (garbage (2048)), false },
        { "truncatedBody", always (LoopbackHttpServer::response ("200 OK", goodManifest).substr (0, 120)), false },
        { "closedWithoutAnswer", always (std::string()), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackHttpServer server (c.responder);
        ASSERT_NE (server.port(), 0);

        const auto info = checkOnce (server.url ("/latest.json"));
        EXPECT_EQ (info.available, c.available);

        if (c.available)
        {
            EXPECT_EQ (info.latestVersion, "1.4.2");
            EXPECT_EQ (info.downloadUrl, "https://tarvo.audio/get");
            EXPECT_EQ (info.notes, juce::String::fromUTF8 (u8"・速い\n・軽い"));
        }
        else
        {
            EXPECT_TRUE (info.latestVersion.isEmpty());
        }

        EXPECT_GE (server.requestCount(), 1);
    }
}

TEST_F (NetworkChecks, OneGetWithOurUserAgent)
{
    LoopbackHttpServer server ([] (const std::string&) { return LoopbackHttpServer::response ("200 OK", goodManifest); });
    checkOnce (server.url ("/path/latest.json"));

    ASSERT_EQ (server.requestCount(), 1) << "no retry";
    const auto head = juce::String (server.request (0));
    EXPECT_TRUE (head.startsWith ("GET /path/latest.json HTTP/1.1\r\n")) << head;
    EXPECT_TRUE (head.containsIgnoreCase (juce::String ("\r\nUser-Agent: ") + kaveta::Release::userAgent + "\r\n")) << head;
    EXPECT_FALSE (head.containsIgnoreCase ("User-Agent: curl")) << head;
}

TEST_F (NetworkChecks, FollowsAtMostTwoRedirects)
{
    LoopbackHttpServer server ([] (const std::string&) { return LoopbackHttpServer::response ("302 Found", {}, "Location: /latest.json\r\n"); });
    EXPECT_FALSE (checkOnce (server.url ("/latest.json")).available);
    EXPECT_EQ (server.requestCount(), 3) << "the request and two redirects";
}

TEST_F (NetworkChecks, RefusedConnectionGivesNoAnswer)
{
    int freePort = 0;
    {
        // A port that was just free and has nobody listening any more.
        LoopbackHttpServer probe ([] (const std::string&) { return std::optional<std::string>(); });
        freePort = probe.port();
    }

    EXPECT_FALSE (checkOnce ("http://127.0.0.1:" + std::to_string (freePort) + "/latest.json").available);
}

TEST_F (NetworkChecks, DefaultAddressIsAnHttpsManifest)
{
    const juce::String address (kaveta::Release::manifestAddress);
    EXPECT_TRUE (address.startsWith ("https://"));
    EXPECT_TRUE (address.endsWith ("/latest.json"));
}

/** A server that accepts the request and never answers. */
LoopbackHttpServer::Responder silent()
{
    return [] (const std::string&) { return std::optional<std::string>(); };
}

TEST_F (NetworkChecks, ClosingDuringAStalledRequestReturnsAtOnce)
{
    LoopbackHttpServer server (silent());

    double closeMs = 0.0;
    {
        auto checker = std::make_unique<UpdateChecker> (juce::String (server.url ("/latest.json")));
        checker->start();
        ASSERT_TRUE (server.waitForRequests (1, 10000));

        // The answer's lock is never held across the request.
        const auto pollStart = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (checker->getResult().available);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - pollStart, 1000.0);
        EXPECT_FALSE (checker->hasFinished());

        const auto start = juce::Time::getMillisecondCounterHiRes();
        checker.reset();
        closeMs = juce::Time::getMillisecondCounterHiRes() - start;
    }

    // A generous bound: closing waits for nothing, far from the 5 s a forced
    // stop would have allowed.
    EXPECT_LT (closeMs, 1000.0);

    // The cancel makes the request return; without it, only libcurl's 4 s
    // stall limit would end it.
    EXPECT_TRUE (kaveta::DetachedJobs::waitUntilNoneRunning (3500));
}

TEST_F (NetworkChecks, ProcessExitsCleanlyWithARequestWindingDown)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            auto* server = new LoopbackHttpServer (silent()); // left running, like a slow remote server
            auto checker = std::make_unique<UpdateChecker> (juce::String (server->url ("/latest.json")));
            checker->start();
            const bool requested = server->waitForRequests (1, 10000);
            checker.reset();

            // The child leaves through exit(), past main's clean-up of its home.
            juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).deleteRecursively();
            std::exit (requested ? 0 : 3);
        },
        ::testing::ExitedWithCode (0), "");
}

struct TestMode : ::testing::Test
{
    static std::optional<std::string> unset() { return std::nullopt; }
};

TEST_F (TestMode, AnswersWithoutAnyRequest)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> version, notes;
        bool available;
        const char* expectedNotes;
    };

    const auto defaultNotes = u8"・これは表示の確認用です（通信していません）\n・KAVETA_UPDATE_TEST を外せば出なくなります";

    const Case cases[] {
        { "currentVersion", "1.0.0", unset(), false, defaultNotes },
        { "newerWithDefaultLog", "1.2.0", unset(), true, defaultNotes },
        { "newerWithOwnLog", "1.2.0", std::string (u8"・新機能"), true, u8"・新機能" },
        { "blankLogIsStillALog", "1.2.0", std::string ("   "), true, "   " },
        { "emptyLogIsStillALog", "1.2.0", std::string(), true, "" },
        { "olderVersion", "0.9.0", unset(), false, defaultNotes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedEnvironment version ("KAVETA_UPDATE_TEST", c.version);
        ScopedEnvironment notes ("KAVETA_UPDATE_TEST_NOTES", c.notes);

        UpdateChecker checker ("http://127.0.0.1:9/never-asked.json");
        checker.start();

        EXPECT_TRUE (checker.hasFinished()) << "answered at once";
        EXPECT_EQ (kaveta::DetachedJobs::numRunning(), 0) << "no thread";

        const auto info = checker.getResult();
        EXPECT_EQ (info.available, c.available);
        EXPECT_EQ (info.latestVersion, juce::String (*c.version));
        EXPECT_EQ (info.downloadUrl, juce::String (kaveta::Release::downloadPage));
        EXPECT_EQ (info.notes, juce::String::fromUTF8 (c.expectedNotes));
    }
}

TEST_F (TestMode, AnEmptyTestVersionMeansARealCheck)
{
    ScopedEnvironment version ("KAVETA_UPDATE_TEST", std::string());
    LoopbackHttpServer server ([] (const std::string&) { return LoopbackHttpServer::response ("200 OK", goodManifest); });

    UpdateChecker checker { juce::String (server.url ("/latest.json")) };
    checker.start();
    EXPECT_TRUE (server.waitForRequests (1, 10000));

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! checker.hasFinished() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    EXPECT_EQ (checker.getResult().latestVersion, "1.4.2");
}

TEST_F (TestMode, OnlyTheFirstStartCounts)
{
    UpdateChecker checker ("http://127.0.0.1:9/never-asked.json");
    EXPECT_FALSE (checker.hasStarted());
    {
        ScopedEnvironment version ("KAVETA_UPDATE_TEST", std::string ("1.2.0"));
        checker.start();
    }
    {
        ScopedEnvironment version ("KAVETA_UPDATE_TEST", std::string ("1.3.0"));
        checker.start();
    }
    EXPECT_TRUE (checker.hasStarted());
    EXPECT_EQ (checker.getResult().latestVersion, "1.2.0");
}

TEST (UpdateCheckerLifetime, NeverStartedDoesNothing)
{
    {
        UpdateChecker checker ("http://127.0.0.1:9/never-asked.json");
        EXPECT_FALSE (checker.hasStarted());
        EXPECT_FALSE (checker.getResult().available);
    }
    EXPECT_EQ (kaveta::DetachedJobs::numRunning(), 0);
}
} // namespace
