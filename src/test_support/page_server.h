#pragma once

// Fixed pages served on 127.0.0.1 at a port of their own, for the tests that
// drive a real browser; the server stops with the test.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace qm_test {

// Answers each request with the page set for its path, or 404, and keeps
// what each asked (its method and body). Each connection
// is served on its own thread: a browser opens spare connections that it
// may never send on, and one of those must not hold up the next request,
// least of all another browser's.
class PageServer {
public:
    explicit PageServer(std::map<std::string, std::string> pages) : m_pages(std::move(pages)) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PageServer() {
        m_stop = true;
        m_thread.join();
        for (std::thread& client : m_clients) client.join();
        ::close(m_socket);
    }
    std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", m_port, path); }
    void set(const std::string& path, std::string body) {
        std::lock_guard lock(m_lock);
        m_pages[path] = std::move(body);
    }
    // The page at `path` answers with this status line and these extra
    // header lines (each ended by CRLF), its body as set.
    void set_status(const std::string& path, std::string status, std::string headers = {}) {
        std::lock_guard lock(m_lock);
        m_statuses[path] = {std::move(status), std::move(headers)};
    }
    // How many requests named `path` so far.
    std::size_t hits(const std::string& path) {
        std::lock_guard lock(m_lock);
        return m_hits[path];
    }
    // Each request that named `path` so far: its method, a space, its body.
    std::vector<std::string> requests(const std::string& path) {
        std::lock_guard lock(m_lock);
        return m_requests[path];
    }
    // The page at `path` carries this entity tag, to be checked again on each
    // use, and a request that names it is answered 304 Not Modified.
    void set_etag(const std::string& path, std::string tag) {
        std::lock_guard lock(m_lock);
        m_etags[path] = "\"" + tag + "\"";
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd waiting{m_socket, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            int client = ::accept(m_socket, nullptr, nullptr);
            if (client >= 0) m_clients.emplace_back([this, client] { answer(client); });
        }
    }

    void answer(int client) {
        std::string request;
        char buffer[4096];
        while (!m_stop && request.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 50) == 0) continue;
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        if (request.size() < 5 || request.find("\r\n\r\n") == std::string::npos) {
            ::close(client);
            return;
        }
        const std::size_t head_end = request.find("\r\n\r\n") + 4;
        const std::size_t verb_end = request.find(' ');
        const std::string verb = request.substr(0, verb_end);
        std::string path = request.substr(verb_end + 1, request.find(' ', verb_end + 1) - verb_end - 1);
        // The query only makes the address another one.
        path = path.substr(0, path.find('?'));
        std::size_t length = 0;
        const std::string lower = base::ascii_lower(request.substr(0, head_end));
        if (const std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
        while (!m_stop && request.size() < head_end + length) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 50) == 0) continue;
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::string body;
        std::string etag;
        bool found = false;
        std::pair<std::string, std::string> status;
        {
            std::lock_guard lock(m_lock);
            ++m_hits[path];
            m_requests[path].push_back(verb + " " + request.substr(head_end));
            if (auto given = m_statuses.find(path); given != m_statuses.end()) status = given->second;
            if (auto page = m_pages.find(path); page != m_pages.end()) {
                body = page->second;
                found = true;
            }
            if (auto tag = m_etags.find(path); tag != m_etags.end()) etag = tag->second;
        }
        std::string type = path.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8";
        std::string cache = status.second;
        if (found && !etag.empty()) {
            cache = fmt::format("ETag: {}\r\nCache-Control: no-cache\r\n", etag);
            if (base::ascii_lower(request).find("\r\nif-none-match: " + base::ascii_lower(etag)) != std::string::npos) {
                std::string reply = fmt::format("HTTP/1.1 304 Not Modified\r\n{}Connection: close\r\n\r\n", cache);
                ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                ::close(client);
                return;
            }
        }
        std::string reply =
            fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n{}",
                        !status.first.empty() ? status.first
                        : found               ? std::string("200 OK")
                                              : std::string("404 Not Found"),
                        type, body.size(), cache, body);
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    std::map<std::string, std::string> m_pages;
    std::map<std::string, std::string> m_etags;
    std::map<std::string, std::pair<std::string, std::string>> m_statuses;
    std::map<std::string, std::size_t> m_hits;
    std::map<std::string, std::vector<std::string>> m_requests;
    std::mutex m_lock;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop = false;
    // Only the accepting thread adds to it; the destructor joins them after it.
    std::vector<std::thread> m_clients;
    std::thread m_thread;
};

}  // namespace qm_test
