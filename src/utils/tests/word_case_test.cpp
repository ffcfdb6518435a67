#include "utils/word_case.h"

#include <gtest/gtest.h>

#include "base/letter_case.h"

namespace utils {
namespace {

using Words = std::vector<std::string>;

TEST(WordCase, words_of_names_and_phrases) {
    struct Case {
        std::string_view text;
        Words words;
    };
    const Case cases[] = {
        {"helloWorld", {"hello", "world"}},
        {"HTMLParser", {"html", "parser"}},
        {"parseJSONResponse", {"parse", "json", "response"}},
        {"ABC", {"abc"}},
        {"ABCd", {"ab", "cd"}},
        {"IPv6Address", {"i", "pv6", "address"}},
        {"v2beta", {"v2", "beta"}},
        {"3d model", {"3d", "model"}},
        {"version10x", {"version10", "x"}},
        {"get2FAToken", {"get2", "fa", "token"}},
        {"x86_64", {"x86", "64"}},
        {"abc123", {"abc123"}},
        {"foo_bar-baz.qux", {"foo", "bar", "baz", "qux"}},
        {"\u00c9lan vital", {"\u00e9lan", "vital"}},
        {"Stra\u00dfe", {"stra\u00dfe"}},
        {"one\r\ntwo\nthree", {"one", "two", "three"}},
        {"\xff"
         "bad\xc3",
         {"bad"}},
        {" -_. ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

TEST(WordCase, ten_styles) {
    struct Case {
        std::string_view text;
        std::array<std::string_view, 10> values;
    };
    const Case cases[] = {
        {"parseJSONResponse",
         {"parseJsonResponse", "ParseJsonResponse", "parse_json_response", "PARSE_JSON_RESPONSE", "parse-json-response",
          "Parse Json Response", "Parse json response", "parse.json.response", "parsejsonresponse",
          "PARSEJSONRESPONSE"}},
        {"3d model",
         {"3dModel", "3dModel", "3d_model", "3D_MODEL", "3d-model", "3d Model", "3d model", "3d.model", "3d model",
          "3D MODEL"}},
        {"XMLHttpRequest",
         {"xmlHttpRequest", "XmlHttpRequest", "xml_http_request", "XML_HTTP_REQUEST", "xml-http-request",
          "Xml Http Request", "Xml http request", "xml.http.request", "xmlhttprequest", "XMLHTTPREQUEST"}},
        {"First line\nSecond_Line",
         {"firstLineSecondLine", "FirstLineSecondLine", "first_line_second_line", "FIRST_LINE_SECOND_LINE",
          "first-line-second-line", "First Line Second Line", "First line second line", "first.line.second.line",
          "first line\nsecond_line", "FIRST LINE\nSECOND_LINE"}},
        {"\u00e9lan vital",
         {"\u00e9lanVital", "\u00c9lanVital", "\u00e9lan_vital", "\u00c9LAN_VITAL", "\u00e9lan-vital",
          "\u00c9lan Vital", "\u00c9lan vital", "\u00e9lan.vital", "\u00e9lan vital", "\u00c9LAN VITAL"}},
        {"Stra\u00dfe",
         {"stra\u00dfe", "Stra\u00dfe", "stra\u00dfe", "STRASSE", "stra\u00dfe", "Stra\u00dfe", "Stra\u00dfe",
          "stra\u00dfe", "stra\u00dfe", "STRASSE"}},
        {"foo_bar-baz",
         {"fooBarBaz", "FooBarBaz", "foo_bar_baz", "FOO_BAR_BAZ", "foo-bar-baz", "Foo Bar Baz", "Foo bar baz",
          "foo.bar.baz", "foo_bar-baz", "FOO_BAR-BAZ"}},
        {"-- !", {"", "", "", "", "", "", "", "", "-- !", "-- !"}},
        {"", {"", "", "", "", "", "", "", "", "", ""}},
    };
    constexpr std::string_view names[] = {"camelCase",  "PascalCase",    "snake_case", "SCREAMING_SNAKE", "kebab-case",
                                          "Title Case", "Sentence case", "dot.case",   "lowercase",       "UPPERCASE"};
    for (const Case& c : cases) {
        const CaseStyles styles = case_styles(c.text);
        for (std::size_t i = 0; i < styles.size(); ++i) {
            EXPECT_EQ(styles[i].first, names[i]);
            EXPECT_EQ(styles[i].second, c.values[i]) << c.text << " as " << names[i];
        }
    }
    EXPECT_EQ(base::upper_first("\u00dfa"), "SSa");
    EXPECT_EQ(base::upper_first(""), "");
}

}  // namespace
}  // namespace utils
