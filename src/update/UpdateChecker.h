#pragma once

#include "update/ReleaseInfo.h"
#include "update/UpdateInfo.h"

#include <atomic>
#include <memory>

/** Asks the maker's manifest once, in the background, whether a newer release
    of this product has been published; the editor polls `getResult`.

    The request runs on a detached thread named "KavetaUpdateCheck" at
    background priority: one GET, 4 s timeouts, at most 2 redirects, the body
    cut after about 64 KiB. The request and the answer are shared between this
    object and that thread, so destroying the checker never waits: it cancels
    the request and leaves, and the thread winds down on its own.

    With "KAVETA_UPDATE_TEST" set and not empty, `start` makes no request and
    answers with that version instead ("KAVETA_UPDATE_TEST_NOTES", when
    present even if empty, gives the change log).

    All member functions are called on one thread (the message thread). */
class UpdateChecker
{
public:
    explicit UpdateChecker (juce::String manifestAddress = kaveta::Release::manifestAddress);
    ~UpdateChecker();

    /** Starts the check; every call after the first does nothing. */
    void start();

    /** A copy of the answer so far: empty until a newer version is found. */
    UpdateInfo getResult() const;

    bool hasStarted() const noexcept { return started.load(); }

    /** True once the check is over, with or without an answer. */
    bool hasFinished() const noexcept;

    /** The change log of the test mode when "KAVETA_UPDATE_TEST_NOTES" is unset. */
    static juce::String defaultTestNotes();

private:
    struct Request;

    std::shared_ptr<Request> request;
    std::atomic<bool> started { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};
