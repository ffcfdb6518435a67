#pragma once

// A small HTTP server on 127.0.0.1 for the picture loader's tests: it runs
// on a thread of its own (the loader blocks the thread that asks), answers
// each path with what the test put there, and stops and joins when dropped.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace ui::testing {

class PictureServer {
public:
    struct Reply {
        int status = 200;
        std::string reason = "OK";
        std::string headers;  // extra lines, each ended by \r\n
        std::string body;
        // Announces ten bytes more than it sends and holds the connection
        // open until the server stops, as a stalled download does.
        bool stall = false;
    };

    PictureServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PictureServer() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    PictureServer(const PictureServer&) = delete;
    PictureServer& operator=(const PictureServer&) = delete;

    void set(const std::string& path, Reply reply) {
        std::lock_guard guard(m_lock);
        m_replies[path] = std::move(reply);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int requests() const { return m_requests.load(); }
    // The head of the last request, its request line and headers.
    std::string last_request() {
        std::lock_guard guard(m_lock);
        return m_last_request;
    }

private:
    void serve() {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const auto got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            ++m_requests;
            {
                std::lock_guard guard(m_lock);
                m_last_request = request.substr(0, request.find("\r\n\r\n"));
            }
            const auto first_space = request.find(' ');
            const auto second_space = request.find(' ', first_space + 1);
            const std::string path = first_space == std::string::npos
                                         ? std::string()
                                         : request.substr(first_space + 1, second_space - first_space - 1);
            Reply reply{404, "Not Found", {}, "no such picture"};
            {
                std::lock_guard guard(m_lock);
                if (auto found = m_replies.find(path); found != m_replies.end()) reply = found->second;
            }
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n" + reply.headers +
                              "Content-Length: " + std::to_string(reply.body.size() + (reply.stall ? 10 : 0)) +
                              "\r\nConnection: close\r\n\r\n" + reply.body;
            std::size_t sent = 0;
            while (sent < out.size()) {
                const auto n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            while (reply.stall && !m_stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(client);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::mutex m_lock;
    std::map<std::string, Reply> m_replies;
    std::string m_last_request;
    std::thread m_thread;
};

}  // namespace ui::testing
