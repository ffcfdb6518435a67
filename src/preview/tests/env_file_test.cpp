#include "preview/env_file.h"

#include <gtest/gtest.h>

namespace preview {
namespace {

TEST(EnvFile, lines_give_variables_comments_or_nothing) {
    struct Case {
        const char* line;
        std::vector<EnvRow> rows;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"\n   \nnot a variable\n", {}},
        {"  # note  ", {EnvComment{"note"}}},
        {"#", {EnvComment{""}}},
        {"export FOO=bar", {EnvVar{"FOO", "bar"}}},
        {"export  FOO=bar", {EnvVar{"FOO", "bar"}}},
        {"exportFOO=1", {EnvVar{"exportFOO", "1"}}},
        {"export\tFOO=1", {EnvVar{"export\tFOO", "1", true}}},
        {"FOO=bar # a comment", {EnvVar{"FOO", "bar"}}},
        {"FOO=bar#not", {EnvVar{"FOO", "bar#not"}}},
        {"A=1\t# c", {EnvVar{"A", "1"}}},
        {"A=1 \t#c", {EnvVar{"A", "1"}}},
        {"A=a\t#b # c", {EnvVar{"A", "a"}}},
        {"FOO= #x", {EnvVar{"FOO", "#x"}}},
        {"FOO=\"bar # kept\"", {EnvVar{"FOO", "bar # kept"}}},
        {"FOO=\"bar\" # gone", {EnvVar{"FOO", "bar"}}},
        {"PASS=\"p#ss word\" # note", {EnvVar{"PASS", "p#ss word"}}},
        {"FOO=\"bar\"#gone", {EnvVar{"FOO", "bar"}}},
        {"FOO=\"bar\" junk", {EnvVar{"FOO", "\"bar\" junk"}}},
        {"FOO=\"a\\\"b\"", {EnvVar{"FOO", "a\\\"b"}}},
        // A quoted value's lines are its own: a base64 line ending in "=" is no variable.
        {"KEY=\"-----BEGIN PRIVATE KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEFAASC==\n-----END PRIVATE KEY-----\"\nNEXT=1",
         {EnvVar{"KEY", "-----BEGIN PRIVATE KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEFAASC==\n-----END PRIVATE KEY-----"},
          EnvVar{"NEXT", "1"}}},
        {"JSON='{\n  \"token\": \"abc\n def\"\n}' # the token\nB=2",
         {EnvVar{"JSON", "{\n  \"token\": \"abc\n def\"\n}"}, EnvVar{"B", "2"}}},
        {"A=\"never closed\nB=2", {EnvVar{"A", "\"never closed"}, EnvVar{"B", "2", true}}},
        // A quote left open takes the next quote as its end: the lines after it
        // may be a key's, and their names are hidden like values.
        {"A=\"never closed\nKEY=\"-----BEGIN PRIVATE KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEFAASC==\n"
         "-----END PRIVATE KEY-----\"\nNEXT=1",
         {EnvVar{"A", "\"never closed\nKEY=\"-----BEGIN PRIVATE KEY-----"},
          EnvVar{"MIIBVQIBADANBgkqhkiG9w0BAQEFAASC", "=", true}, EnvVar{"NEXT", "1", true}}},
        {"FOO='a\\nb'", {EnvVar{"FOO", "a\\nb"}}},
        {"FOO=\"\"", {EnvVar{"FOO", ""}}},
        {"FOO=\"", {EnvVar{"FOO", "\""}}},
        {"FOO='x\"", {EnvVar{"FOO", "'x\""}}},
        {"A=1=2", {EnvVar{"A", "1=2"}}},
        {"=v", {EnvVar{"", "v", true}}},
        {" KEY = spaced value \r", {EnvVar{"KEY", "spaced value"}}},
        {"A=1\nA=2", {EnvVar{"A", "1"}, EnvVar{"A", "2"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_env_file(c.line), c.rows) << c.line;
}

TEST(EnvFile, a_mask_hides_short_lengths_and_caps_long_ones) {
    const auto bullets = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += "\u2022";
        return out;
    };
    EXPECT_EQ(masked_env_value("abc"), bullets(6));
    EXPECT_EQ(masked_env_value("0123456789"), bullets(10));
    EXPECT_EQ(masked_env_value(std::string(40, 'x')), bullets(16));
    EXPECT_EQ(masked_env_value("ééééééé"), bullets(7));
}

}  // namespace
}  // namespace preview
