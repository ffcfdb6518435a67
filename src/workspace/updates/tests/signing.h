/*
 * Makes a fresh Ed25519 key pair and fills a FeedConfig whose three sources are path prefixes on
 * one fake server behind an HTTPS front. Tests register replies with publish and serve_file and
 * then pass config() to the code under test. Feeds carry a signature made with the private key,
 * and the config holds the matching public key and certificate authority. The object must outlive
 * every fetch, since the servers stop with it.
 */
#pragma once

// A release key of the test's own and three loopback sources behind HTTPS
// with a test authority: feeds are signed with the real openssl program, as
// the release machine signs them, and fetched by the https-only client.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "github/testing/fake_github.h"
#include "test_support/command_line.h"
#include "test_support/temp_dir.h"
#include "workspace/updates/feed.h"
#include "workspace/updates/tests/https_front.h"

namespace workspace::updates::testing {

using qm_test::shell_output;

class Releases {
public:
    Releases() {
        m_key = m_dir.path() / "release.pem";
        shell_output("openssl genpkey -algorithm ed25519 -out '" + m_key.string() + "' 2>/dev/null");
        // The DER form of an Ed25519 public key is 44 bytes, a 12-byte header and then the key
        // itself, so the last 32 bytes are the raw key.
        m_public = shell_output("openssl pkey -in '" + m_key.string() + "' -pubout -outform DER | tail -c 32 | base64");
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string prefix = "/source" + std::to_string(i);
            // The downloads address ends in a slash, so a file's tail can be appended directly.
            m_config.sources[i] = {.name = names[i],
                                   .feed = m_https.url(prefix + "/latest/latest.json"),
                                   .downloads = m_https.url(prefix + "/releases/")};
        }
        m_config.key = m_public;
        m_config.http.ca_file = m_https.ca_file();
        // A fatal gtest assertion returns from the function, which a constructor does not allow,
        // so the failure is only recorded here.
        if (!m_https.ready()) ADD_FAILURE() << "openssl could not make the test certificates";
    }

    // The Base64 signature of `body`.
    std::string sign(const std::string& body) const {
        // Going through a file signs the exact bytes, with no shell quoting to change them. Each
        // call overwrites the one before.
        const auto file = m_dir.write("body", body);
        // Ed25519 signs the message itself and not a digest, hence -rawin. -w0 keeps the 88
        // characters on one line, where base64 would otherwise wrap at 76.
        return shell_output("openssl pkeyutl -sign -rawin -inkey '" + m_key.string() + "' -in '" + file.string() +
                            "' | base64 -w0");
    }

    // Source i answers with this feed and its signature.
    void publish(std::size_t i, const std::string& body, std::optional<std::string> signature = std::nullopt) {
        // A given signature is served unchanged, which lets a test publish a wrong one. Without
        // one, the body is signed and a newline is added.
        const std::string path = "/source" + std::to_string(i) + "/latest/latest.json";
        m_server.on("GET", path, github::testing::FakeReply{.status = 200, .headers = {}, .body = body, .delay = {}});
        m_server.on("GET", path + ".sig",
                    github::testing::FakeReply{
                        .status = 200, .headers = {}, .body = signature.value_or(sign(body) + "\n"), .delay = {}});
    }
    void serve_file(std::size_t i, const std::string& tail, std::string body) {
        m_server.on("GET", "/source" + std::to_string(i) + "/releases/" + tail,
                    github::testing::FakeReply{.status = 200, .headers = {}, .body = std::move(body), .delay = {}});
    }

    const FeedConfig& config() const { return m_config; }
    github::testing::FakeGitHub& server() { return m_server; }
    const HttpsFront& https() const { return m_https; }
    const qm_test::TempDir& dir() const { return m_dir; }

    // A feed naming `version` with one tarball entry under source 0's folder.
    std::string feed(const std::string& version, const std::string& tail, const std::string& sha256,
                     std::uint64_t size) const {
        // The texts are pasted into the JSON unescaped, so they must hold no quotes or
        // backslashes.
        return R"({"version":")" + version + R"(","platforms":{"linux-x86_64-tarball":{"url":")" +
               m_config.sources[0].downloads + tail + R"(","sha256":")" + sha256 + R"(","size":)" +
               std::to_string(size) + "}}}";
    }

private:
    static constexpr const char* names[] = {"GitHub", "the mirror", "the backup mirror"};
    qm_test::TempDir m_dir;
    std::filesystem::path m_key;
    std::string m_public;
    // Must be declared before m_https, which takes its port when constructed. Destruction runs the
    // other way, so the front stops before the server behind it.
    github::testing::FakeGitHub m_server;
    HttpsFront m_https{m_server.port()};
    FeedConfig m_config;
};

inline std::string sha256_of(const std::string& bytes, const qm_test::TempDir& dir) {
    const auto file = dir.write("hashed", bytes);
    // sha256sum prints 64 hex digits and then the file name; only the digits are kept.
    return shell_output("sha256sum '" + file.string() + "'").substr(0, 64);
}

}  // namespace workspace::updates::testing
