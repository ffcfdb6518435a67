/*
 * Pins down the text form of control requests and responses: which lines read, which messages and
 * columns the failures carry, and how records are written back. Request reading is driven by a
 * table of cases, the rest by single examples. The last tests cover the error helpers, which turn
 * a failure into a response or tell a lost connection from a failed method, and the UTF-8 and
 * trimming helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control/messages.h"
#include "platform/folders.h"

namespace {

using base::Json;
using control::Request;
using control::Response;

struct RequestCase {
    const char* name;
    std::string line;
    // Empty when the line reads; else the start of the reader's message.
    std::string error;
    // The defaults serve rows that leave the fields out. Null params are a real expectation: a
    // request without params reads as if they were null. For rows with an error neither field is
    // looked at.
    std::uint64_t id = 0;
    Json params = nullptr;
};

// For example, nested(2) gives `[[]]`.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ControlMessages, requests_read_as_the_rules_say) {
    // Columns count from 1 and point at where the reader noticed the fault. A missing field shows
    // at the closing brace, column 14 of `{"method":"m"}`; a repeated one at the end of its second
    // key, column 12, before the value is read. 18446744073709551616 is 2^64, too large for the
    // id's type, so it is reported as a floating point number. The record itself is one level of
    // nesting: 126 arrays inside make 127 and pass, 127 make 128 and fail.
    const RequestCase cases[] = {
        {"without params", R"({"id":1,"method":"m"})", "", 1},
        {"params null", R"({"id":2,"method":"m","params":null})", "", 2},
        {"array of id and method", R"([3,"m"])", "", 3},
        {"array with params", R"([3,"m",{"a":1}])", "", 3, Json{{"a", 1}}},
        {"white space around tokens", " {\t\"id\" : 4 ,\r\"method\":\"m\" }  ", "", 4},
        {"escaped key", R"({"\u0069d":5,"method":"m"})", "", 5},
        {"largest id", R"({"id":18446744073709551615,"method":"m"})", "", 18446744073709551615ull},
        {"unknown keys ignored", R"({"x":{"deep":[1,[2]]},"id":6,"y":null,"method":"m","z":"w"})", "", 6},
        {"repeated unknown key", R"({"x":1,"x":2,"id":7,"method":"m"})", "", 7},
        {"missing id", R"({"method":"m"})", "missing field `id` at line 1 column 14"},
        {"missing method", R"({"id":9})", "missing field `method` at line 1 column 8"},
        {"negative id", R"({"id":-1,"method":"m"})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
        {"fractional id", R"({"id":1.5,"method":"m"})", "invalid type: floating point `1.5`, expected u64"},
        {"quoted id", R"({"id":"1","method":"m"})", "invalid type: string \"1\", expected u64"},
        {"too large id", R"({"id":18446744073709551616,"method":"m"})",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {"method not a string", R"({"id":1,"method":5})", "invalid type: integer `5`, expected a string"},
        {"method null", R"({"id":1,"method":null})", "invalid type: null, expected a string"},
        {"field twice", R"({"id":1,"id":2,"method":"m"})", "duplicate field `id` at line 1 column 12"},
        {"field twice, first of wrong type", R"({"id":"a","id":2,"method":"m"})", "invalid type: string \"a\""},
        {"short array", R"([1])", "invalid length 1, expected struct Request with 3 elements at line 1 column 3"},
        {"empty array", R"([])", "invalid length 0, expected struct Request with 3 elements"},
        {"fourth element", R"([1,"m",null,4])", "trailing characters at line 1 column 13"},
        {"not a record", "5", "invalid type: integer `5`, expected struct Request at line 1 column 1"},
        {"a string", R"("x")", "invalid type: string \"x\", expected struct Request"},
        {"text after the record", R"({"id":1,"method":"m"} x)", "trailing characters"},
        {"not JSON", "hello", "expected"},
        {"127 levels", "{\"id\":1,\"method\":\"m\",\"params\":" + nested(126) + "}", "", 1},
        {"128 levels", "{\"id\":1,\"method\":\"m\",\"params\":" + nested(127) + "}", "recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        auto request = control::read_request(c.line);
        if (c.error.empty()) {
            ASSERT_TRUE(request) << c.name << ": " << request.error().with_causes();
            EXPECT_EQ(request->id, c.id) << c.name;
            EXPECT_EQ(request->method, "m") << c.name;
            // This row's params are 126 nested arrays, which the table does not repeat, so its
            // expected value is still the default null.
            if (std::string(c.name) != "127 levels") {
                EXPECT_EQ(request->params, c.params) << c.name;
            }
        } else {
            ASSERT_FALSE(request) << c.name;
            // Comparing the start lets a row leave out the position; the next check then asks for
            // one in any case.
            EXPECT_TRUE(request.error().message().starts_with(c.error)) << c.name << ": " << request.error().message();
            EXPECT_NE(request.error().message().find(" at line 1 column "), std::string::npos) << c.name;
            EXPECT_TRUE(control::is_connection_lost(request.error())) << "a reading failure: " << c.name;
        }
    }
}

TEST(ControlMessages, params_keep_their_order_and_number_kinds) {
    auto request = control::read_request(R"({"id":1,"method":"m","params":{"z":1,"a":-2,"m":3.0,"k":{"y":1,"b":2}}})");
    ASSERT_TRUE(request);
    // Compared as text, because key order and the `.0` of 3.0 would not show when comparing
    // values.
    EXPECT_EQ(base::to_json_text(request->params), R"({"z":1,"a":-2,"m":3.0,"k":{"y":1,"b":2}})");
    EXPECT_TRUE(request->params["z"].is_number_unsigned());
    // This also holds for unsigned numbers; what matters for -2 is that it did not become a
    // floating point number.
    EXPECT_TRUE(request->params["a"].is_number_integer());
    EXPECT_TRUE(request->params["m"].is_number_float());
}

TEST(ControlMessages, responses_read_as_the_rules_say) {
    auto r = control::read_response(R"({"id":7,"result":5})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, 7u);
    EXPECT_EQ(r->result, Json(5));
    EXPECT_FALSE(r->error);

    // A null error is no error, so this response has neither part, and that is allowed.
    r = control::read_response(R"({"id":1,"error":null})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->result);
    EXPECT_FALSE(r->error);

    r = control::read_response(R"({"id":1,"result":null,"error":"bad"})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->result) << "null counts as absent";
    EXPECT_EQ(r->error, "bad");

    // The array form gives id, result and error by place. The line feed at the end is white space
    // and does no harm.
    r = control::read_response("[3,[1,2],\"no\"]\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, 3u);
    EXPECT_EQ(r->result, Json::parse("[1,2]"));
    EXPECT_EQ(r->error, "no");

    // The id alone is enough for a response, whereas a request array needs the method too and
    // fails with one element.
    EXPECT_TRUE(control::read_response("[3]"));
    auto bad = control::read_response(R"({"id":1,"error":5})");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("invalid type: integer `5`, expected a string"));
    bad = control::read_response("[]");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("invalid length 0, expected struct Response with 3 elements"));
    bad = control::read_response("true");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("invalid type: boolean `true`, expected struct Response"));
}

TEST(ControlMessages, records_are_written_compact_in_field_order) {
    Json params = Json::object();
    params["b"] = 1;
    params["a"] = "é\x01";
    // JSON has no NaN, so it is written as null. The round trip at the end of this test therefore
    // gives null and not the number.
    params["nan"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(control::write_request({.id = 1, .method = "app.ping", .params = nullptr}),
              "{\"id\":1,\"method\":\"app.ping\",\"params\":null}\n");
    EXPECT_EQ(control::write_request({.id = 2, .method = "m", .params = params}),
              "{\"id\":2,\"method\":\"m\",\"params\":{\"b\":1,\"a\":\"é\\u0001\",\"nan\":null}}\n");
    // An optional that holds a null is written as `"result":null`; an empty optional leaves the
    // field out, as with the error here.
    EXPECT_EQ(control::write_response({.id = 3, .result = Json(nullptr), .error = std::nullopt}),
              "{\"id\":3,\"result\":null}\n");
    EXPECT_EQ(control::write_response({.id = 4, .result = std::nullopt, .error = "it \"failed\""}),
              "{\"id\":4,\"error\":\"it \\\"failed\\\"\"}\n");

    auto back = control::read_request(control::write_request({.id = 9, .method = "x.y", .params = params}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 9u);
    EXPECT_EQ(back->method, "x.y");
    EXPECT_EQ(base::to_json_text(back->params), R"({"b":1,"a":"é\u0001","nan":null})");
}

TEST(ControlMessages, an_unreadable_line_is_answered_with_id_zero) {
    // The id 5 is readable, but a failed read gives an error and no record, so the answer can't
    // name it and uses 0.
    auto request = control::read_request(R"({"id":5})");
    ASSERT_FALSE(request);
    Response answer = control::malformed_request_response(request.error());
    EXPECT_EQ(answer.id, 0u);
    EXPECT_FALSE(answer.result);
    EXPECT_EQ(answer.error, "malformed request: missing field `method` at line 1 column 8");

    base::Error with_causes = base::Error("outer").with_cause(base::Error("inner"));
    // The whole chain of causes goes into the answer, joined by colons, since the response has a
    // single text for it.
    EXPECT_EQ(control::error_response(3, with_causes).error, "outer: inner");
}

TEST(ControlMessages, lost_connections_are_told_from_failed_methods) {
    // Three signs of a lost connection: the client's own closing message, an input/output error of
    // the platform, and a JSON reading error.
    EXPECT_TRUE(control::is_connection_lost(base::Error("Quillmarch closed the control connection")));
    // The kind is still found after context was put around the error.
    EXPECT_TRUE(control::is_connection_lost(
        base::Error(platform::PlatformErrorKind::Io, "Broken pipe (os error 32)").context("writing failed")));
    EXPECT_TRUE(control::is_connection_lost(base::Error(base::JsonErrorKind::Syntax, "expected value")));
    EXPECT_FALSE(control::is_connection_lost(base::Error("unknown method `app.nope`")));
    // The closing message counts as the outer message but not as a cause: here a method failed for
    // that reason, while this connection still works.
    EXPECT_FALSE(control::is_connection_lost(
        base::Error("the tab is gone").with_cause(base::Error("Quillmarch closed the control connection"))));
}

TEST(ControlMessages, text_helpers) {
    EXPECT_TRUE(control::is_valid_utf8("plain é € 𝄞"));
    EXPECT_FALSE(control::is_valid_utf8("\xff"));
    // The first byte of a two-byte character with the second one missing.
    EXPECT_FALSE(control::is_valid_utf8("\xc3"));
    EXPECT_FALSE(control::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
    // A no-break space and an ideographic space are trimmed like ASCII blanks, so trimming has to
    // go by whole characters and not by bytes.
    EXPECT_EQ(control::trim_unicode_space("\u00a0 \t/x/quillmarch-1\n\u3000"), "/x/quillmarch-1");
    EXPECT_EQ(control::trim_unicode_space(" \u2028 "), "");
    EXPECT_EQ(control::trim_unicode_space("é"), "é");
}

}  // namespace
