/*
 * Checks which utilities are offered for a pasted text. One function lists the ids of the tools
 * that can read it, a second picks an offer for the page the user is on, and a third words that
 * offer. Staying silent matters as much as a hit, so many rows expect an empty list.
 */
#include "utils/paste_suggestion.h"

#include <gtest/gtest.h>

namespace utils {
namespace {

using Ids = std::vector<std::string_view>;

TEST(PasteSuggestion, lists_the_tools_that_read_a_text) {
    struct Case {
        std::string text;
        Ids ids;
    };
    // Near misses get nothing: an 8-digit number is not taken for a time, 30 February never comes
    // round in a cron line, and a single "name: demo" is too little for YAML. The same Base64
    // characters that get no offer alone do get one behind a data: prefix. The last row is one
    // character over the length limit.
    const Case cases[] = {
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", {"x509"}},
        {R"({"a": 1, "b": [true]})", {"json"}},
        {"{\n  \"a\": 1,\n  \"b\": 2\n}", {"json"}},
        {"<a><b/></a>", {"xml"}},
        {"1700000000", {"time"}},
        {"-1700000000", {"time"}},
        {"17000000", {}},
        {"2026-10-24T09:00:00Z", {"time"}},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", {"ids"}},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", {"ids"}},
        {"*/5 * * * *", {"cron"}},
        {"@daily", {"cron"}},
        {"0 0 30 2 *", {}},
        {"#3b82f6", {"color"}},
        {"rgb(59, 130, 246)", {"color"}},
        {"255", {}},
        {"https://example.com/a%20b?x=1", {"url"}},
        {"a%20b", {"url"}},
        {"10.0.0.0/24", {"ip"}},
        {"0xff", {"numbers"}},
        {"aGVsbG8gd29ybGQh", {"base64"}},
        {"abcdefgh_ijklmno", {}},
        {"AAECAwQFBgcICQoL", {}},
        {"data:application/octet-stream;base64,AAECAwQFBgcICQoL", {"base64"}},
        {"name: demo\nsteps:\n  - run: make", {"yaml"}},
        {"name: demo", {}},
        {"[package]\nname = \"demo\"\nversion = \"1.0\"", {"toml"}},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln", {"jwt"}},
        {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln", {"jwt"}},
        {"   ", {}},
        {std::string(suggestion_text_limit + 1, '1'), {}},
    };
    // The text is cut to 60 characters so that the over-long row does not flood the failure
    // message.
    for (const Case& c : cases) EXPECT_EQ(suggest_utilities(c.text), c.ids) << c.text.substr(0, 60);
}

TEST(PasteSuggestion, the_banner_offers_another_tool_than_the_pages_own) {
    struct Case {
        std::string text;
        std::string_view page;
        std::optional<std::string_view> offer;
    };
    // The same JSON is offered on the YAML page but not on its own page, where nullopt means there
    // is nothing to offer.
    const Case cases[] = {
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", "json", "x509"},
        {R"({"a":1})", "json", std::nullopt},
        {R"({"a":1})", "yaml", "json"},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "json", "ids"},
        {"*/5 * * * *", "json", "cron"},
        {"#3b82f6", "json", "color"},
    };
    for (const Case& c : cases) EXPECT_EQ(suggestion_for(c.text, c.page), c.offer) << c.text << " on " << c.page;
    EXPECT_EQ(suggestion_phrase("x509"), "a certificate");
    // An id without a phrase of its own gets this general wording.
    EXPECT_EQ(suggestion_phrase("qr"), "something another utility reads");
}

}  // namespace
}  // namespace utils
