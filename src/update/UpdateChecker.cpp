#include "update/UpdateChecker.h"

#include "update/DetachedJobs.h"
#include "update/Environment.h"
#include "update/Manifest.h"

namespace
{
constexpr int timeoutMs = 4000;
constexpr int maxRedirects = 2;
constexpr int readPieceBytes = 4096;
constexpr size_t bodyLimitBytes = 65535;
} // namespace

/** Everything the background thread touches; it keeps a reference of its own,
    so the checker can go away while a request is still winding down. */
struct UpdateChecker::Request
{
    explicit Request (juce::String addressToAsk) : address (std::move (addressToAsk)) {}

    const juce::String address;

    std::atomic<bool> exitRequested { false };
    std::atomic<bool> finished { false };

    juce::CriticalSection resultLock;
    UpdateInfo answer;

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> openStream;

    void setAnswer (UpdateInfo info)
    {
        const juce::ScopedLock held (resultLock);
        answer = std::move (info);
    }

    /** Makes a pending connect or read return. Run on a helper thread: tearing
        down a libcurl handle can wait for its name lookup to finish. */
    void cancelOpenStream()
    {
        const juce::ScopedLock held (streamLock);
        if (openStream != nullptr)
            openStream->cancel();
    }

    void run()
    {
        auto stream = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
        stream->withExtraHeaders (juce::String ("User-Agent: ") + kaveta::Release::userAgent)
            .withConnectionTimeout (timeoutMs)
            .withNumRedirectsToFollow (maxRedirects);

        juce::WebInputStream* request = nullptr;
        {
            // Checked under the same lock as the cancel, so a close that came
            // first is seen here and a later one finds the stream to cancel.
            const juce::ScopedLock held (streamLock);
            if (exitRequested)
            {
                finished = true;
                return;
            }
            openStream = std::move (stream);
            request = openStream.get();
        }

        juce::MemoryBlock body;
        const bool connected = request->connect (nullptr);

        if (connected)
        {
            char piece[readPieceBytes];

            while (! exitRequested && ! request->isExhausted() && body.getSize() <= bodyLimitBytes)
            {
                const int got = request->read (piece, readPieceBytes);
                if (got <= 0)
                    break;
                body.append (piece, (size_t) got);
            }
        }

        {
            const juce::ScopedLock held (streamLock);
            stream = std::move (openStream);
        }
        stream.reset(); // outside the lock: libcurl's clean-up may take a while

        if (connected && ! exitRequested)
        {
            const auto text = manifestTextFromBytes (body);

            if (text.isNotEmpty())
            {
                auto info = parseManifest (text, kaveta::Release::productEntry, kaveta::Release::currentVersion);
                if (info.available)
                    setAnswer (std::move (info));
            }
        }

        finished = true;
    }
};

UpdateChecker::UpdateChecker (juce::String manifestAddress)
    : request (std::make_shared<Request> (std::move (manifestAddress)))
{
}

UpdateChecker::~UpdateChecker()
{
    request->exitRequested = true;

    if (! started || request->finished)
        return;

    // The cancel runs on a thread of its own and nobody waits for it or for
    // the request: closing the editor must not stall the host's message thread.
    if (! kaveta::DetachedJobs::launch (juce::Thread::Priority::normal,
                                        [shared = request] { shared->cancelOpenStream(); }))
        request->cancelOpenStream();
}

juce::String UpdateChecker::defaultTestNotes()
{
    return juce::String::fromUTF8 (u8"・これは表示の確認用です（通信していません）\n"
                                   u8"・KAVETA_UPDATE_TEST を外せば出なくなります");
}

void UpdateChecker::start()
{
    if (started.exchange (true))
        return;

    const auto testVersion = kaveta::readEnvironmentVariable ("KAVETA_UPDATE_TEST");

    if (! testVersion.has_value() || testVersion->isEmpty())
    {
        const bool launched = kaveta::DetachedJobs::launch (juce::Thread::Priority::background, [shared = request]
        {
            juce::Thread::setCurrentThreadName ("KavetaUpdateCheck");
            shared->run();
        });

        if (! launched)
            request->finished = true;
        return;
    }

    UpdateInfo info;
    info.available = isNewerVersion (*testVersion, kaveta::Release::currentVersion);
    info.latestVersion = *testVersion;
    info.downloadUrl = kaveta::Release::downloadPage;
    info.notes = kaveta::readEnvironmentVariable ("KAVETA_UPDATE_TEST_NOTES").value_or (defaultTestNotes());

    request->setAnswer (std::move (info));
    request->finished = true;
}

UpdateInfo UpdateChecker::getResult() const
{
    const juce::ScopedLock held (request->resultLock);
    return request->answer;
}

bool UpdateChecker::hasFinished() const noexcept
{
    return request->finished.load();
}
