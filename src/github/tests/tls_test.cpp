/*
 * Runs real TLS handshakes between GitHubClient and a small server on the loopback address, to
 * show which certificates the client accepts. TlsServer makes its own certificate with the openssl
 * command, listens on a free port and answers on a thread until it is destroyed. The test connects
 * first with that certificate given as ca_file, which must succeed. It then connects with a
 * default agent while the environment names the same certificate, which must be refused.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "github/client.h"
#include "test_support/temp_dir.h"

namespace github {
namespace {

// An https server on 127.0.0.1 with a certificate of its own, made for the
// test: it answers every request with "{}" and closes the connection.
class TlsServer {
public:
    TlsServer() {
        // The certificate carries the address as a subjectAltName because the client connects by
        // IP address and not by host name.
        const std::string command = fmt::format(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '{0}/key.pem' -out '{0}/cert.pem' >/dev/null 2>&1",
            m_dir.path().string());
        m_ready = std::system(command.c_str()) == 0;
        m_context = SSL_CTX_new(TLS_server_method());
        m_ready = m_ready && SSL_CTX_use_certificate_file(m_context, cert().c_str(), SSL_FILETYPE_PEM) == 1 &&
                  SSL_CTX_use_PrivateKey_file(m_context, (m_dir.path() / "key.pem").c_str(), SSL_FILETYPE_PEM) == 1;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        // The port was left at 0 for bind, so the system picked a free one, and this reads it
        // back.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, since serve uses the context and the listener set up above.
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdown wakes the accept4 that serve waits in, which then fails and ends the thread.
    // The join has to come before the close and the free, because the thread uses both until it
    // returns.
    ~TlsServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_context);
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool ready() const { return m_ready; }
    std::string cert() const { return (m_dir.path() / "cert.pem").string(); }
    std::string api_base() const { return fmt::format("https://127.0.0.1:{}/api/v3", m_port); }

private:
    void serve() {
        while (true) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, fd);
            // A client that refuses the certificate makes the handshake fail; the server then
            // drops the connection and waits for the next.
            if (SSL_accept(ssl) == 1) {
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int got = SSL_read(ssl, buffer, sizeof buffer);
                    if (got <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            // OpenSSL keeps errors in a queue per thread, so those of a failed handshake would
            // otherwise be left for the next connection.
            ERR_clear_error();
            ::close(fd);
        }
    }

    qm_test::TempDir m_dir;
    bool m_ready = false;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(Tls, certificates_are_checked_against_the_bundle_given_never_one_the_environment_names) {
    TlsServer server;
    ASSERT_TRUE(server.ready()) << "openssl could not make a certificate";

    HttpAgentOptions trusting;
    trusting.ca_file = server.cert();
    const GitHubClient trusted(server.api_base(), "t", std::make_shared<HttpAgent>(trusting));
    auto reply = trusted.get_json("user");
    // Shows that the server and its certificate work, so the refusal below comes down to trust.
    ASSERT_TRUE(reply) << reply.error().with_causes();

    ::setenv("SSL_CERT_FILE", server.cert().c_str(), 1);
    ::setenv("CURL_CA_BUNDLE", server.cert().c_str(), 1);
    // The variables are set before the agent is made and stay set until the request is over, so
    // they would take effect whether they were read at creation or on connecting.
    const GitHubClient debian(server.api_base(), "t", std::make_shared<HttpAgent>());
    auto refused = debian.get_json("user");
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("CURL_CA_BUNDLE");
    ASSERT_FALSE(refused) << "a certificate that Debian's bundle does not vouch for is refused";
    EXPECT_TRUE(refused.error().is(GitHubErrorKind::Unreachable));
    EXPECT_TRUE(refused.error().message().starts_with("GitHub could not be reached at 127.0.0.1:"))
        << refused.error().message();
}

}  // namespace
}  // namespace github
