/*
 * Runs one accepting thread and one worker thread for each connection, and each worker decrypts
 * what the client sends and encrypts what the backend replies. The constructor makes the
 * certificates, binds a free port and only then starts accepting. The threads share the list of
 * open sockets and the stop flag under one mutex. Destruction shuts those sockets down to wake
 * threads blocked on them, then joins the acceptor before the workers. The backend must already be
 * listening on its port when a client connects.
 */
#pragma once

// HTTPS on 127.0.0.1 in front of a plain loopback server: a certificate
// authority made for the test signs the server's certificate (for
// 127.0.0.1 and localhost), and each connection's bytes pass through to
// the server behind, so the updater's https-only client is what talks to
// the test's routes. It stops and joins its threads when dropped.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "test_support/temp_dir.h"

namespace workspace::updates::testing {

class HttpsFront {
public:
    explicit HttpsFront(int backend_port) : m_backend(backend_port) {
        // A client that hangs up early must not end the test: OpenSSL writes
        // with plain write().
        ::signal(SIGPIPE, SIG_IGN);
        const std::string dir = m_dir.path().string();
        // Clients match the address they dialled against subjectAltName, so the IP address has to
        // be listed as an IP entry and not only as a name.
        m_dir.write("server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        // Three steps joined by && so that one failure fails them all: a self-signed authority, a
        // key and request for the server, and the server certificate signed by that authority.
        // They last one day.
        const std::string made = fmt::format(
            "cd '{}' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj '/CN=Quillmarch test CA' -keyout ca.key -out ca.pem && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 "
            "-keyout key.pem -out server.csr && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
            "-extfile server.ext -out cert.pem",
            dir);
        // The parentheses put the whole chain in a subshell, so the redirection silences all three
        // commands.
        m_ready = std::system(("(" + made + ") >/dev/null 2>&1").c_str()) == 0;
        m_context = SSL_CTX_new(TLS_server_method());
        m_ready = m_ready && m_context &&
                  SSL_CTX_use_certificate_file(m_context, (dir + "/cert.pem").c_str(), SSL_FILETYPE_PEM) == 1 &&
                  SSL_CTX_use_PrivateKey_file(m_context, (dir + "/key.pem").c_str(), SSL_FILETYPE_PEM) == 1;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below, so parallel
        // runs do not collide.
        sockaddr_in address = loopback(0);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, because serve() uses the listener and its workers use the context and the
        // backend port.
        m_acceptor = std::thread([this] { serve(); });
    }
    ~HttpsFront() {
        {
            // Setting the flag and shutting the sockets under one lock leaves no gap: serve()
            // either listed its connection before this or sees the flag afterwards.
            std::lock_guard guard(m_lock);
            m_stopping = true;
            for (const int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(m_listener, SHUT_RDWR);
        // Only the acceptor adds to m_workers, so once it has ended the list can be walked without
        // the lock. The listener is closed after the join, so its number cannot be reused while
        // accept4 may still be using it.
        m_acceptor.join();
        ::close(m_listener);
        for (auto& worker : m_workers) worker.join();
        SSL_CTX_free(m_context);
    }
    HttpsFront(const HttpsFront&) = delete;
    HttpsFront& operator=(const HttpsFront&) = delete;

    // False when openssl could not make the certificates.
    bool ready() const { return m_ready; }
    // The test authority's certificate: the one a client must trust.
    std::string ca_file() const { return (m_dir.path() / "ca.pem").string(); }
    // "https://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path = "") const { return fmt::format("https://127.0.0.1:{}{}", m_port, path); }
    // The same address for a plain-http request: on this port it fails.
    std::string http_url(std::string_view path = "") const {
        return fmt::format("http://127.0.0.1:{}{}", m_port, path);
    }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }

    // Ends when accept4 fails, which shutting down the listener brings about, or when a connection
    // arrives after the stop flag was set.
    void serve() {
        while (true) {
            // SOCK_CLOEXEC keeps programs the tests start from inheriting the connection and
            // holding it open.
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard guard(m_lock);
            if (m_stopping) {
                ::close(fd);
                return;
            }
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] { pass_through(fd); });
        }
    }

    // Serves one client from handshake to close, moving both directions in a single loop on this
    // thread.
    void pass_through(int fd) {
        // A reply passes in pieces: none may wait for the last one's
        // acknowledgement.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, fd);
        const int behind = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(behind, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        sockaddr_in address = loopback(m_backend);
        // The backend is connected only after the handshake succeeds, so a client that rejects the
        // certificate never shows up in the backend's request count.
        if (SSL_accept(ssl) == 1 && ::connect(behind, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            {
                std::lock_guard guard(m_lock);
                m_open.push_back(behind);
            }
            char buffer[65536];
            bool open = true;
            while (open) {
                pollfd both[2] = {{fd, POLLIN, 0}, {behind, POLLIN, 0}};
                // Bytes OpenSSL has already decrypted no longer show on the socket, so polling
                // then could block with data at hand. When the poll is skipped, both revents stay
                // 0 and only the client side is read.
                if (SSL_pending(ssl) == 0 && ::poll(both, 2, -1) < 0) break;
                if (SSL_pending(ssl) > 0 || both[0].revents) {
                    const int got = SSL_read(ssl, buffer, sizeof buffer);
                    // The test of got comes first, so a negative result never reaches the cast to
                    // an unsigned size. Zero or less ends the loop.
                    open = got > 0 && send_all(behind, std::string_view(buffer, static_cast<std::size_t>(got)));
                }
                if (open && both[1].revents) {
                    const auto got = ::recv(behind, buffer, sizeof buffer, 0);
                    open = got > 0 && SSL_write(ssl, buffer, static_cast<int>(got)) == static_cast<int>(got);
                }
            }
            // Sends the TLS closing notice, which lets the client tell a finished reply from a cut
            // connection.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ERR_clear_error();
        // Both numbers leave m_open before they are closed, under the lock, so the destructor
        // cannot shut down an unrelated socket that got the same number. Erasing one that was
        // never added does nothing.
        std::lock_guard guard(m_lock);
        std::erase(m_open, fd);
        std::erase(m_open, behind);
        ::close(behind);
        ::close(fd);
    }

    // One send may take only part of the data, so the rest is offered again until none is left.
    // Empty data counts as sent.
    static bool send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    qm_test::TempDir m_dir;
    int m_backend = 0;
    bool m_ready = false;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    // Guards m_open, m_workers and m_stopping.
    std::mutex m_lock;
    std::vector<int> m_open;
    // Finished workers stay here until the destructor joins them.
    std::vector<std::thread> m_workers;
    bool m_stopping = false;
    std::thread m_acceptor;
};

}  // namespace workspace::updates::testing
