/*
 * Checks the requests that open, load, prompt and steer a session, and the server descriptions
 * they carry. Server and session records hold file system paths, so writing them can fail, and
 * they go through a wrapper that unpacks the write result; prompt and steering requests use the
 * plain helper. Apart from round trips, the tests fix how paths that are not UTF-8 are reported
 * and that a list with one unwritable server yields no output at all.
 */
#include <gtest/gtest.h>

#include "agent/protocol/requests.h"
#include "round_trip.h"

namespace acp {
namespace {

using testing::Failure;
using testing::RoundTrip;

// `Record` must be named at the call, as it cannot be deduced from the cases. The two functions
// passed on adapt records whose `to_json` returns a result that may hold an error instead of JSON.
template <typename Record>
void expect_written_round_trips(std::span<const RoundTrip> cases) {
    testing::expect_round_trips(
        cases, [](const Json& json) { return Record::from_json(json); },
        [](const Record& record) {
            // A failed write is recorded with its message and replaced by an empty `Json`, so the
            // result is not dereferenced and the remaining cases can run. An `ASSERT_` macro would
            // not compile here, because it returns without a value.
            auto json = record.to_json();
            EXPECT_TRUE(json) << (json ? "" : json.error().message());
            return json ? *json : Json();
        });
}

// A server without a type is a stdio server; `http` and `sse` share one layout and the type is
// written first wherever it stood in the input. Empty `args`, `env` and `headers` are written too,
// which matters because reading requires those keys.
const RoundTrip kServers[] = {
    {"stdio without arguments or variables", R"({"name":"n","command":"/bin/x","args":[],"env":[]})"},
    {"stdio with everything",
     R"({"name":"quillmarch","command":"/opt/q/quillmarch-mcp","args":["mcp","--project","/w","--agent","agent-a","--workspace","-3"],"env":[{"name":"QUILLMARCH_DATA_DIR","value":"/d"},{"name":"X","value":"1","_meta":{}}],"_meta":{"k":1}})"},
    {"http without headers", R"({"type":"http","name":"h","url":"https://example.invalid/mcp","headers":[]})"},
    {"http with headers",
     R"({"type":"http","name":"h","url":"u","headers":[{"name":"Authorization","value":"Bearer x"},{"name":"X","value":"y","_meta":{"m":[]}}]})"},
    {"sse differs only in its type", R"({"type":"sse","name":"h","url":"u","headers":[],"_meta":{}})"},
    {"type given last is written first", R"({"name":"h","url":"u","headers":[],"type":"http"})",
     R"({"type":"http","name":"h","url":"u","headers":[]})"},
};

TEST(McpServer, RoundTrip) { expect_written_round_trips<McpServer>(kServers); }

TEST(McpServer, ReadingErrors) {
    const Failure cases[] = {
        {"unknown type", R"({"type":"ws","name":"h","url":"u","headers":[]})",
         "unknown variant `ws`, expected `http` or `sse`"},
        {"stdio without arguments", R"({"name":"n","command":"/bin/x","env":[]})", "missing field `args`"},
        {"http without headers", R"({"type":"http","name":"h","url":"u"})", "missing field `headers`"},
        {"variable without value", R"({"name":"n","command":"c","args":[],"env":[{"name":"A"}]})",
         "missing field `value`"},
    };
    testing::expect_failures<McpServer>(cases);
}

// Writes a good server followed by a bad one, then swaps the bad one for a good one to show that
// it alone caused the failure.
TEST(McpServer, ListIsWrittenWholeOrNotAtAll) {
    EXPECT_EQ(base::to_json_text(*write_mcp_servers({})), "[]");

    std::vector<McpServer> servers;
    servers.push_back({McpServerHttp{.name = "h", .url = "u"}});
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this path cannot become a JSON
    // string.
    servers.push_back({McpServerStdio{.name = "bad", .command = std::filesystem::path("/tmp/\xff\xfe")}});
    auto written = write_mcp_servers(servers);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "path contains invalid UTF-8 characters");
    EXPECT_TRUE(written.error().is(ProtocolErrorKind::Write));

    // Removes only the bad server; the http server stays first, and the expected text below relies
    // on that order.
    servers.pop_back();
    servers.push_back({McpServerStdio{.name = "s", .command = "/usr/bin/tool"}});
    written = write_mcp_servers(servers);
    ASSERT_TRUE(written);
    EXPECT_EQ(
        base::to_json_text(*written),
        R"([{"type":"http","name":"h","url":"u","headers":[]},{"name":"s","command":"/usr/bin/tool","args":[],"env":[]}])");
}

// `mcpServers` is written even when empty, but an empty `additionalDirectories` is left out, so an
// explicit empty list and a missing one give the same text.
const RoundTrip kNewSessions[] = {
    {"no further folders", R"({"cwd":"/work/p","mcpServers":[]})"},
    {"further folders",
     R"({"cwd":"/work/p","mcpServers":[{"name":"n","command":"c","args":[],"env":[]}],"additionalDirectories":["/a","/b c"]})"},
    {"empty further folders are left out", R"({"cwd":"/w","mcpServers":[],"additionalDirectories":[]})",
     R"({"cwd":"/w","mcpServers":[]})"},
};

const RoundTrip kLoadSessions[] = {
    {"session id first", R"({"sessionId":"sess-1","cwd":"/w","mcpServers":[]})"},
    {"with further folders", R"({"sessionId":"s","cwd":"/w","mcpServers":[],"additionalDirectories":["/x"]})"},
};

TEST(SessionRequests, RoundTrip) {
    expect_written_round_trips<NewSessionRequest>(kNewSessions);
    expect_written_round_trips<LoadSessionRequest>(kLoadSessions);
}

// Covers two kinds of broken text in two fields: 0xc3 opens a two-byte character that never ends,
// and 0x80 is a continuation byte with nothing before it. The working folder and the further
// folders both have to be checked.
TEST(SessionRequests, AFolderThatIsNotUtf8CannotBeSent) {
    NewSessionRequest request{.cwd = std::filesystem::path("/w/\xc3")};
    auto json = request.to_json();
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().message(), "path contains invalid UTF-8 characters");
    LoadSessionRequest load{.session_id = "s", .cwd = "/w", .additional_directories = {std::filesystem::path("/\x80")}};
    EXPECT_FALSE(load.to_json());
}

// Blocks of different types keep their order within one prompt. A `size` of 0 is written, so zero
// must not be mistaken for absent.
const RoundTrip kPrompts[] = {
    {"empty prompt", R"({"sessionId":"s","prompt":[]})"},
    {"every kind of block",
     R"({"sessionId":"s","prompt":[{"type":"text","text":"Fix it"},{"type":"image","data":"iVBO","mimeType":"image/png"},{"type":"audio","data":"UklG","mimeType":"audio/wav"},{"type":"resource_link","name":"a.rs","size":0,"uri":"file:///a.rs"},{"type":"resource","resource":{"mimeType":"text/x-rust","text":"fn main() {}","uri":"file:///m.rs"}}]})"},
    {"annotations right after the type",
     R"({"sessionId":"s","prompt":[{"type":"text","annotations":{"audience":["user"]},"text":"x"}]})"},
};

TEST(PromptRequest, RoundTrip) { testing::expect_round_trips<PromptRequest>(kPrompts); }

// The marker comes from the writer, not from the input: metadata of `{"other":1}` is replaced by
// it rather than merged with it.
TEST(SteeringRequest, CarriesTheFixedMarker) {
    const RoundTrip cases[] = {
        {"steering",
         R"({"sessionId":"s","prompt":[{"type":"text","text":"also this"}],"_meta":{"steering":{"idleBehavior":"promptRequired"}}})"},
        {"the marker is always the same", R"({"sessionId":"s","prompt":[],"_meta":{"other":1}})",
         R"({"sessionId":"s","prompt":[],"_meta":{"steering":{"idleBehavior":"promptRequired"}}})"},
    };
    testing::expect_round_trips<SteeringRequest>(cases);
}

}  // namespace
}  // namespace acp
