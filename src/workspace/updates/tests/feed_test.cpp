/*
 * Checks how release feeds are verified, parsed and fetched, with a Releases object running three
 * loopback sources over HTTPS. The first two tests hand text straight to verify_feed and
 * read_manifest; the others publish feeds on numbered sources and let the client fetch them.
 * Request counts on the shared server show which sources were asked and which connections were
 * refused before a request got through. Each Releases object makes its own key, so a signature
 * holds only with the config of the object that made it.
 */
#include "workspace/updates/feed.h"

#include <gtest/gtest.h>

#include "workspace/updates/tests/signing.h"
#include "workspace/updates/update_http.h"

namespace workspace::updates {
namespace {

using testing::Releases;

const std::string plain_feed = R"({"version":"0.9.0","platforms":{}})";

TEST(ReleaseFeed, the_signature_covers_the_exact_bytes) {
    Releases releases;
    const std::string signature = releases.sign(plain_feed);
    auto read = verify_feed(plain_feed, "  " + signature + "\n", releases.config().key);
    ASSERT_TRUE(read) << read.error().with_causes();
    EXPECT_EQ(read->version, "0.9.0");

    // The same JSON with one more blank, a signature of the wrong length,
    // and a key that is not the release key all fail alike.
    for (auto [body, sig, key] : {std::tuple{plain_feed + " ", signature, releases.config().key},
                                  std::tuple{plain_feed, signature.substr(4), releases.config().key},
                                  std::tuple{plain_feed, signature, release_sources().key}}) {
        // Cutting four Base64 characters leaves 84 of 88, which still decode, but to 61 bytes
        // instead of the 64 of an Ed25519 signature.
        auto refused = verify_feed(body, sig, key);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "its latest.json is not signed with the release key");
    }
}

// A name given twice is refused for the version and for a platform's field, while a repeated
// platform is read. Unknown fields are skipped whatever they hold, and the size may be absent but
// not negative or fractional.
TEST(ReleaseFeed, manifests_are_read_strictly) {
    struct Case {
        std::string body;
        std::string_view error;  // empty: read
    };
    const Case cases[] = {
        {R"({"version":"1.0"})", ""},
        {R"( {"version":"1.0","extra":[1,{"version":2}]} )", ""},
        {R"({"version":"1.0","platforms":{"a":{"url":"u","sha256":"s"},"a":{"url":"v","sha256":"s"}}})", ""},
        {R"({"version":"1.0","version":"1.1"})", "the release's latest.json could not be read"},
        {R"({"version":"1.0","platforms":{"a":{"url":"u","url":"v","sha256":"s"}}})",
         "the release's latest.json could not be read"},
        {R"({"version":"1.0","platforms":{"a":{"url":"u","sha256":"s","size":-1}}})",
         "the release's latest.json could not be read"},
        {R"({"version":"1.0","platforms":{"a":{"url":"u","sha256":"s","size":1.5}}})",
         "the release's latest.json could not be read"},
        {R"({"version":"1.0"} x)", "the release's latest.json could not be read"},
        {R"({"platforms":{}})", "the release's latest.json could not be read"},
        {R"({"version":"1..0"})", "the release's latest.json names no plain version"},
    };
    for (const Case& c : cases) {
        auto read = read_manifest(c.body);
        // gtest evaluates the streamed text only when a check fails, so error() is not called on a
        // result that holds a value.
        if (c.error.empty())
            EXPECT_TRUE(read) << c.body << ": " << read.error().with_causes();
        else
            EXPECT_TRUE(!read && read.error().message() == c.error) << c.body;
    }
    // Index 2 is the case that lists platform "a" twice, and the later entry wins. New cases must
    // go after it or this index must move.
    auto repeated = read_manifest(cases[2].body);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->platforms.at("a").url, "v");
}

TEST(ReleaseFeed, the_sources_are_asked_in_turn) {
    Releases releases;
    // GitHub's feed was re-indented after signing; the mirror's is whole.
    releases.publish(0, plain_feed + "\n", releases.sign(plain_feed));
    releases.publish(1, plain_feed);
    releases.publish(2, plain_feed);
    auto feed = check_release_feed(releases.config());
    ASSERT_TRUE(feed) << feed.error().with_causes();
    EXPECT_EQ(feed->source, 1U);
    // Sources 0 and 1 cost two requests each, the feed and its .sig, which makes 4.
    EXPECT_EQ(releases.server().request_count(), 4U);  // the backup mirror is not asked

    Releases none;
    none.publish(0, plain_feed, "x");
    // publish signs this body correctly, so it passes the signature check and fails on its
    // version. Source 2 has nothing published, and the check below leaves the wording of its
    // failure open.
    none.publish(1, R"({"version":"bad version"})");
    auto failed = check_release_feed(none.config());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with(
        "no update source answered (GitHub: its latest.json is not signed with the release key; the mirror: the "
        "release's latest.json names no plain version; the backup mirror: "))
        << failed.error().message();
}

TEST(ReleaseFeed, the_client_speaks_only_https_and_trusts_only_the_authority_it_is_given) {
    Releases releases;
    releases.publish(0, plain_feed);
    const std::string path = "/source0/latest/latest.json";
    releases.server().on("GET", "/moved", github::testing::FakeGitHub::redirect(302, releases.server().url(path)));
    const HttpSettings& trusting = releases.config().http;
    auto read = http_get_limited(releases.https().url(path), 4096, trusting);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, plain_feed);

    // The scheme is refused before anything is sent, so this call adds nothing to the request
    // count.
    EXPECT_FALSE(http_get_limited(releases.server().url(path), 4096, trusting));
    EXPECT_FALSE(http_get_limited(releases.https().url("/moved"), 4096, trusting));
    HttpSettings debian = trusting;
    // Without a ca_file the client uses the system bundle, which does not hold the authority made
    // for this test. The handshake fails and the server behind sees no request.
    debian.ca_file.clear();
    auto unknown = http_get_limited(releases.https().url(path), 4096, debian);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message().starts_with(releases.https().url(path) + ": ")) << unknown.error().message();
    EXPECT_EQ(releases.server().request_count(), 2U);  // the feed, and the redirect that was not followed
}

TEST(ReleaseFeed, the_feed_and_signature_limits_hold) {
    Releases releases;
    std::string exact = R"({"version":"1.0"})";
    // Blanks after the JSON are allowed, so they pad its 17 bytes to exactly feed_limit; one blank
    // more must fail.
    exact += std::string(feed_limit - exact.size(), ' ');
    releases.publish(0, exact);
    EXPECT_TRUE(fetch_release_feed(0, releases.config()));
    releases.publish(1, exact + " ");
    EXPECT_FALSE(fetch_release_feed(1, releases.config()));
    // 64 signature bytes take 88 Base64 characters, so the padded text is one byte longer than
    // signature_limit.
    releases.publish(2, plain_feed, releases.sign(plain_feed) + std::string(signature_limit + 1 - 88, ' '));
    auto long_sig = fetch_release_feed(2, releases.config());
    ASSERT_FALSE(long_sig);
    // The signature itself is valid, so a message other than the signature one shows that the
    // length was what failed.
    EXPECT_NE(long_sig.error().message(), "its latest.json is not signed with the release key");
}

}  // namespace
}  // namespace workspace::updates
