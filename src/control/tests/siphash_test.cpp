/*
 * Compares SipHash results with fixed expected values and checks the shape and uniqueness of
 * generated endpoint names.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "control/endpoint.h"
#include "control/siphash.h"

namespace {

// The span borrows the characters, so the text must outlive it; the string literals used here last
// for the whole program.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SipHash, matches_the_reference_vectors) {
    // The reference vectors of SipHash-2-4: key 00..0f, messages 00, 00 01, ...
    std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    // One buffer grows through the lengths: empty, 15 bytes (one 8-byte word and 7 left over),
    // then 16 (two whole words), so both a partial and an exact tail are hashed.
    std::vector<std::uint8_t> message;
    EXPECT_EQ((control::siphash<2, 4>(k0, k1, message)), 0x726fdb47dd0e0e31ULL);
    for (std::uint8_t i = 0; i < 15; ++i) message.push_back(i);
    EXPECT_EQ((control::siphash<2, 4>(k0, k1, message)), 0xa129ca6149be45e5ULL);
    message.push_back(15);
    EXPECT_EQ((control::siphash<2, 4>(k0, k1, message)), 0x3f2acc7f57c29bdbULL);

    // SipHash-1-3 under the zero key, as other implementations give it.
    EXPECT_EQ(control::siphash13(0, 0, bytes("a")), 4644417185603328019ULL);
    EXPECT_EQ(control::siphash13(0, 0, bytes("abcdefgh")), 4574395652268504554ULL);
    EXPECT_EQ(control::siphash13(0, 0, bytes("hello world, quillmarch")), 2341712926342197808ULL);
}

TEST(SipHash, endpoint_names_are_the_prefix_and_32_hex_digits) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string name = control::make_pipe_name();
        // An assertion that stops the test, because `substr(11)` below throws on a name shorter
        // than the 11-character prefix.
        ASSERT_EQ(name.size(), 11u + 32u) << name;
        EXPECT_TRUE(name.starts_with("quillmarch-")) << name;
        for (char c : name.substr(11)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << name;
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 50u) << "every name is new";
}

}  // namespace
