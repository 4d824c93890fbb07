#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
/** A tiny HTTP server on 127.0.0.1 (and nowhere else), one connection at a
    time on a thread of its own. For each request the responder returns the
    raw bytes to send before closing, or nothing to hold the connection open
    without ever answering. */
class LoopbackHttpServer
{
public:
    using Responder = std::function<std::optional<std::string> (const std::string& requestHead)>;

    explicit LoopbackHttpServer (Responder responderToUse) : responder (std::move (responderToUse))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (listener, 8) != 0)
            return;

        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        portNumber = ntohs (address.sin_port);
        thread = std::thread ([this] { serve(); });
    }

    ~LoopbackHttpServer()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();

        for (int held : heldConnections)
            ::close (held);
        ::close (listener);
    }

    int port() const { return portNumber; }

    std::string url (const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string (portNumber) + path;
    }

    int requestCount() const
    {
        const std::lock_guard<std::mutex> held (lock);
        return (int) requests.size();
    }

    std::string request (int index) const
    {
        const std::lock_guard<std::mutex> held (lock);
        return requests.at ((size_t) index);
    }

    /** Waits for that many requests to have arrived, at most the given time. */
    bool waitForRequests (int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> held (lock);
        return arrived.wait_for (held, std::chrono::milliseconds (timeoutMs), [&] { return (int) requests.size() >= count; });
    }

    /** A complete response that closes the connection. */
    static std::string response (const std::string& status, const std::string& body, const std::string& extraHeaders = {})
    {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string (body.size())
               + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    bool waitReadable (int fd)
    {
        pollfd p { fd, POLLIN, 0 };
        while (! stopping)
            if (::poll (&p, 1, 20) > 0)
                return true;
        return false;
    }

    std::string readHead (int connection)
    {
        std::string head;
        char buffer[1024];

        while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 65536 && waitReadable (connection))
        {
            const auto got = ::recv (connection, buffer, sizeof (buffer), 0);
            if (got <= 0)
                break;
            head.append (buffer, (size_t) got);
        }

        return head;
    }

    static void sendAll (int connection, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            const auto n = ::send (connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return; // the client went away, as a capped reader does
            sent += (size_t) n;
        }
    }

    void serve()
    {
        while (waitReadable (listener))
        {
            const int connection = ::accept (listener, nullptr, nullptr);
            if (connection < 0)
                continue;

            const auto head = readHead (connection);
            {
                const std::lock_guard<std::mutex> held (lock);
                requests.push_back (head);
            }
            arrived.notify_all();

            if (auto reply = responder (head))
            {
                sendAll (connection, *reply);
                ::shutdown (connection, SHUT_RDWR);
                ::close (connection);
            }
            else
            {
                heldConnections.push_back (connection);
            }
        }
    }

    Responder responder;
    int listener = -1;
    int portNumber = 0;
    std::atomic<bool> stopping { false };
    std::vector<int> heldConnections;

    mutable std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> requests;

    std::thread thread;
};
} // namespace testsupport
