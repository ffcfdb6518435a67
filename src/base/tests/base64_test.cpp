/*
 * Checks the encoder against known strings and a round trip of every byte value, then runs the
 * decoder over one table under four readings. Each row holds one input and the answer expected
 * from each reading.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"

namespace base {
namespace {

TEST(Base64, encodes_with_padding) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("a"), "YQ==");
    EXPECT_EQ(base64_encode("ab"), "YWI=");
    EXPECT_EQ(base64_encode("abc"), "YWJj");
    // The length is given because the zero byte would end a C string; the result uses both / and
    // +.
    EXPECT_EQ(base64_encode(std::string("\xFF\x00\xFE", 3)), "/wD+");
    std::string every_byte;
    for (int i = 0; i < 256; ++i) every_byte.push_back(char(i));
    EXPECT_EQ(base64_decode(base64_encode(every_byte)).value(), every_byte);
}

// Each reading over the same inputs: none means the text is refused.
TEST(Base64, each_reading_forgives_what_its_senders_get_wrong) {
    using enum Base64Reading;
    struct Case {
        const char* text;
        std::optional<std::string> strict, unpadded, until_padding, lenient;
    };
    // In YWJjZB== the B leaves the unused bits 0001 behind the d, which Strict and Unpadded refuse
    // and the others drop. In YW=jZA== UntilPadding stops after one byte, while Lenient skips the
    // sign and reads YWjZA as three bytes, dropping the last six bits.
    const std::vector<Case> cases = {
        {"YWJjZA==", "abcd", "abcd", "abcd", "abcd"},
        {"YWJjZA8=", "abcd\x0f", "abcd\x0f", "abcd\x0f", "abcd\x0f"},
        {"YWJjZA", std::nullopt, "abcd", "abcd", "abcd"},
        {"YWJjZA=", std::nullopt, "abcd", "abcd", "abcd"},
        {"YWJjZB==", std::nullopt, std::nullopt, "abcd", "abcd"},
        {"YW=jZA==", std::nullopt, std::nullopt, "a", "ah\xd9"},
        {"YWJj====", std::nullopt, "abc", "abc", "abc"},
        {"YWJ*", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"YWJjZA==YWJj", std::nullopt, std::nullopt, "abcd", "abcd\x06\x16&"},
        {"Y", std::nullopt, std::nullopt, "", ""},
        {"TW\r\nFu", std::nullopt, std::nullopt, std::nullopt, "Man"},
        {"TW Fu", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", "", "", "", ""},
    };
    // Turns an error into an empty optional, so a refusal compares directly with the table.
    const auto read = [](const char* text, Base64Reading reading) -> std::optional<std::string> {
        auto bytes = base64_decode(text, reading);
        return bytes ? std::optional(*bytes) : std::nullopt;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.text, Strict), c.strict) << c.text;
        EXPECT_EQ(read(c.text, Unpadded), c.unpadded) << c.text;
        EXPECT_EQ(read(c.text, UntilPadding), c.until_padding) << c.text;
        EXPECT_EQ(read(c.text, Lenient), c.lenient) << c.text;
    }
    // The star is the fourth character, so offsets count from zero.
    EXPECT_NE(base64_decode("YWJ*").error().message().find("offset 3"), std::string::npos);
    EXPECT_NE(base64_decode("YW\x01j").error().message().find("0x01"), std::string::npos);
}

}  // namespace
}  // namespace base
