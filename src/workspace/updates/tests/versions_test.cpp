/*
 * Checks the pure helpers behind an update decision: comparing and screening versions, strict
 * Base64, release file paths and checksums. They run as tables of inputs with no server or files,
 * and the refused inputs sit close to accepted ones to mark where each rule begins.
 */
#include "workspace/updates/versions.h"

#include <gtest/gtest.h>

#include "workspace/updates/download.h"
#include "workspace/updates/feed.h"

namespace workspace::updates {
namespace {

TEST(Versions, numbers_decide_then_the_pre_release) {
    struct Case {
        std::string_view feed;
        std::string_view running;
        bool newer;
    };
    // Parts compare as numbers, so 0.8.10 beats 0.8.2, and absent parts count as 0. With equal
    // numbers a pre-release ranks below the release, and its own parts compare in turn: beta.11 is
    // above beta.2, a word is above a number, and more parts are above fewer. The last case does
    // not fit in 64 bits and must not pass for a newer version.
    const Case cases[] = {
        {"0.8.10", "0.8.2", true},
        {"0.8.2.1", "0.8.2", true},
        {"0.8.2.0", "0.8.2", false},
        {"v0.8.2", "0.8.2", false},
        {"0.9.0-beta.1", "0.8.2", true},
        {"0.8.2-rc.1", "0.8.2", false},
        {"0.8.3+build.1", "0.8.2", false},
        {" vv0.8.3 ", "0.8.2", true},
        {"1.0.0-alpha.1", "1.0.0-alpha", true},
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
        {"1.0.0-beta", "1.0.0-alpha.beta", true},
        {"1.0.0-beta.2", "1.0.0-beta", true},
        {"1.0.0-beta.11", "1.0.0-beta.2", true},
        {"1.0.0", "1.0.0-beta.11", true},
        {"1.0.0-beta.2", "1.0.0-beta.11", false},
        {"1.0.0-alpha", "1.0.0-alpha", false},
        {"99999999999999999999.0", "0.8.2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_newer(c.feed, c.running), c.newer) << c.feed << " vs " << c.running;
    // An empty part keeps its place as 0, so the parts after it do not shift.
    EXPECT_EQ(parse_version("1..2").numbers, (std::vector<std::uint64_t>{1, 0, 2}));
    EXPECT_EQ(parse_version("1.0-").pre_release, std::optional<std::string>(""));
}

TEST(Versions, only_plain_versions_pass) {
    for (std::string_view plain : {"0.9.0", "1.2.3-beta.1+build.5", "2025.10"}) EXPECT_TRUE(is_plain_version(plain));
    for (std::string_view odd : {"", ".1", "1..2", "1 2", "v1/2", "1_2"}) EXPECT_FALSE(is_plain_version(odd)) << odd;
    // The length limit is 32 characters, and one more is refused.
    EXPECT_TRUE(is_plain_version(std::string(32, '1')));
    EXPECT_FALSE(is_plain_version(std::string(33, '1')));
}

TEST(Base64, only_canonical_text_decodes) {
    EXPECT_EQ(decode_base64_strict("QQ=="), (std::vector<std::uint8_t>{'A'}));
    EXPECT_EQ(decode_base64_strict("QUJD"), (std::vector<std::uint8_t>{'A', 'B', 'C'}));
    EXPECT_EQ(decode_base64_strict(""), std::vector<std::uint8_t>{});
    // "QR==" would give the same byte as "QQ==": R is 17, binary 010001, so its last four bits are
    // left over and not zero. Allowing it would give one value two spellings. The others break the
    // padding, the length or the alphabet.
    for (std::string_view bad : {"QR==", "Q===", "QQ=", "QQ", "Q=Q=", "QU JD", "QU-D", "====", "QUJ=QUJD"})
        EXPECT_FALSE(decode_base64_strict(bad)) << bad;
}

TEST(ReleaseFiles, only_plain_paths_under_the_release_folder_pass) {
    const std::string base = "https://github.com/Tamberline/Quillmarch/releases/download/";
    EXPECT_EQ(release_tail(base + "v0.9.0/quillmarch-0.9.0.tar.gz", base), "v0.9.0/quillmarch-0.9.0.tar.gz");
    // Each tail breaks one rule, such as an empty or hidden folder name, a step upwards, a percent
    // escape, a query or a closing slash.
    for (std::string tail :
         {"", "../x.tar.gz", "v1//x", "v1/.hidden", "v1/a%20b", "v1/a?b", "v1/~a", "v1/a b", "v1/x/"})
        EXPECT_FALSE(release_tail(base + tail, base)) << tail;
    // The tail would be plain, but the address does not begin with the given release folder.
    EXPECT_FALSE(release_tail("https://downloads.quillmarch.app/quillmarch/releases/v1/x", base));
}

TEST(ReleaseFiles, the_checksum_ignores_case_and_surrounding_blanks) {
    const std::string digest(64, 'a');
    EXPECT_TRUE(checksum_matches(digest, std::string(64, 'A') + "\n"));
    EXPECT_TRUE(checksum_matches(digest, "  " + digest));
    // One digit short, 63 in place of 64.
    EXPECT_FALSE(checksum_matches(digest, digest.substr(1)));
    EXPECT_FALSE(checksum_matches(digest, std::string(64, 'b')));
}

}  // namespace
}  // namespace workspace::updates
