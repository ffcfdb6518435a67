// The agents' usage logs: the rows of each agent's files, the cache file and
// the scan over generated log folders.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "agent/cli_sessions/usage_cache.h"
#include "agent/cli_sessions/usage_rows.h"
#include "agent/cli_sessions/usage_scan.h"
#include "fixtures.h"

namespace agent {
namespace {

namespace fs = std::filesystem;

// Usage logs written to temporary folders are read into rows of time, token counts, a key and
// indices into a list of names. The tests go from the bottom up: read_usage_file for each agent's
// format, then the cache text and its strict reader, then scan_usage_files, which joins both and
// counts a reply once by its key. claude_line builds the log lines that many of them share, and
// name_of turns an index back into its name. Times are milliseconds, and t0 is the moment the
// expected times are counted from.
constexpr std::int64_t t0 = 1'767'312'000'000;  // 2026-01-02T00:00:00Z

std::string claude_line(
    std::string_view id, std::string_view extra = "",
    std::string_view usage =
        R"({"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":7,"output_tokens":3})") {
    return fmt::format(
        R"({{"type":"assistant","timestamp":"2026-01-02T00:00:01.5Z","sessionId":"sess","requestId":"req","cwd":"/tmp/p","message":{{"id":"{}","model":"opus","usage":{}}}{}}})"
        "\n",
        id, usage, extra);
}

std::string name_of(const FileUsage& usage, std::uint32_t index) {
    return index < usage.names.size() ? usage.names[index] : "<none>";
}

TEST(UsageKeys, FnvOfTheAgentWordAndParts) {
    // The value is pinned because keys are stored in the cache file; another hash would no longer
    // match the rows saved before. The Codex test below expects the same number for the response
    // id "abc".
    EXPECT_EQ(usage_key("codex", {"abc"}), 0x81118fc47baa3040ull);
    // Both pairs spell the same letters when joined, so the borders between the parts have to
    // enter the hash.
    EXPECT_NE(usage_key("claude", {"a", "b"}), usage_key("claude", {"ab", ""}));
}

TEST(UsageRows, ClaudeLinesThatCount) {
    qm_test::TempDir dir;
    // Four of these lines count: both of "m1", "cwdnum" and the one with four output tokens and no
    // id. The others drop out for a synthetic model, a null usage, a fractional or negative count,
    // a repeated type, a number as cwd, a time that is missing or has no zone, or the type user.
    // The tail is a line cut after 40 bytes.
    const std::string lines =
        claude_line("m1") + claude_line("m1") +
        claude_line("syn", "", R"({"output_tokens":1})").replace(claude_line("syn").find("opus"), 4, "<synthetic>") +
        claude_line("nu", "", "null") + claude_line("frac", "", R"({"output_tokens":12.5})") +
        claude_line("neg", "", R"({"input_tokens":-1})") + claude_line("dup", R"(,"type":"assistant")") +
        claude_line("cwdnum", R"(,"other":{"cwd":1})") +
        R"({"type":"assistant","cwd":3,"timestamp":"2026-01-02T00:00:00Z","message":{"usage":{}}})"
        "\n"
        R"({"type":"assistant","timestamp":"2026-01-02T00:00:00Z","message":{"usage":{"output_tokens":4}}})"
        "\n"
        R"({"type":"assistant","message":{"id":"x","usage":{}}})"
        "\n"
        R"({"type":"assistant","timestamp":"2026-01-02T00:00:00","message":{"usage":{}}})"
        "\n"
        R"({"type":"user","timestamp":"2026-01-02T00:00:00Z","message":{"usage":{}}} )"
        "\n" +
        claude_line("tail").substr(0, 40);
    auto file = dir.write("abc.jsonl", lines);
    // 7 and 9 are not the true size and time of the file. They come back unchanged below, so the
    // reader records what the caller passes and does not measure again.
    FileUsage usage = read_usage_file(file, UsageAgent::Claude, std::nullopt, 7, 9);
    ASSERT_EQ(usage.rows.size(), 4u);
    const UsageRow& first = usage.rows[0];
    EXPECT_EQ(first.time, t0 + 1500);
    // Input includes the tokens written to the cache, 10 + 5 = 15. Tokens read from the cache stay
    // in their own count.
    EXPECT_EQ(first.input, 15u);
    EXPECT_EQ(first.cache_creation, 5u);
    EXPECT_EQ(first.cache_read, 7u);
    EXPECT_EQ(first.output, 3u);
    EXPECT_EQ(first.key, usage_key("claude", {"m1", "req"}));
    EXPECT_EQ(name_of(usage, first.model), "opus");
    EXPECT_EQ(name_of(usage, first.session), "sess");
    EXPECT_EQ(name_of(usage, first.cwd), "/tmp/p");
    EXPECT_EQ(usage.rows[1].key, first.key) << "repeated lines of one reply share a key";
    EXPECT_EQ(usage.rows[2].key, usage_key("claude", {"cwdnum", "req"})) << "an unlisted member is skipped";
    const UsageRow& bare = usage.rows[3];
    // Without a message id there is nothing to build a key from, and 0 stands for no key.
    EXPECT_EQ(bare.key, 0u);
    EXPECT_EQ(bare.output, 4u);
    EXPECT_EQ(name_of(usage, bare.model), "");
    EXPECT_EQ(name_of(usage, bare.session), "abc") << "the file stem stands in";
    // Each name is stored once, in the order of first use. The bare line adds just the empty
    // string and the file stem.
    EXPECT_EQ(usage.names, (std::vector<std::string>{"opus", "sess", "/tmp/p", "", "abc"}));
    EXPECT_EQ(usage.len, 7u);
    EXPECT_EQ(usage.modified, 9);
    // Reading stops behind the last line feed, so the cut tail is left for the next read.
    EXPECT_EQ(usage.read_to, lines.rfind('\n') + 1);
}

TEST(UsageRows, ClaudeLogsAreReadOnFromWhereTheyStopped) {
    qm_test::TempDir dir;
    // The second line is cut after 30 bytes, like a log caught in the middle of a write.
    auto file = dir.write("s.jsonl", claude_line("a") + claude_line("b").substr(0, 30));
    FileUsage first = read_usage_file(file, UsageAgent::Claude, std::nullopt, fs::file_size(file), 1);
    ASSERT_EQ(first.rows.size(), 1u);
    dir.write("s.jsonl", claude_line("a") + claude_line("b") + claude_line("c"));
    // The earlier result is passed in, and reading goes on from its read_to. Row "a" is kept from
    // it, while "b" and "c" are read from the file.
    FileUsage second = read_usage_file(file, UsageAgent::Claude, first, fs::file_size(file), 2);
    ASSERT_EQ(second.rows.size(), 3u) << "the unfinished line is read whole once finished";
    EXPECT_EQ(second.rows[2].key, usage_key("claude", {"c", "req"}));
    // All lines share model, session and folder, so the names taken over are found again and not
    // added twice.
    EXPECT_EQ(second.names, first.names);
    EXPECT_EQ(second.read_to, fs::file_size(file));

    // One line is shorter than the three already read, so the old position can't be right any
    // more. The old rows are dropped with it.
    dir.write("s.jsonl", claude_line("z"));
    FileUsage shrunk = read_usage_file(file, UsageAgent::Claude, second, fs::file_size(file), 3);
    ASSERT_EQ(shrunk.rows.size(), 1u) << "a shorter file is read again from its start";
    EXPECT_EQ(shrunk.rows[0].key, usage_key("claude", {"z", "req"}));

    fs::remove(file);
    // A size five bytes past read_to makes the file look grown, so the reader tries to go on and
    // can't open it. The rows counted before must survive that.
    FileUsage gone = read_usage_file(file, UsageAgent::Claude, second, second.read_to + 5, 4);
    EXPECT_EQ(gone.rows, second.rows) << "a resumed file that cannot be opened keeps what it had";
    EXPECT_EQ(gone.read_to, second.read_to);
    // With no earlier result to fall back on, a missing file gives a record without rows.
    EXPECT_TRUE(read_usage_file(file, UsageAgent::Claude, std::nullopt, 0, 0).rows.empty());
}

TEST(UsageRows, CodexRecordsWinOverTokenCounts) {
    qm_test::TempDir dir;
    // The totals are running sums for the session, not the use of one reply, so rows come from the
    // difference between one count and the next.
    auto count = [](int input, int cached, int output, std::string_view ts = "2026-01-02T00:00:02Z") {
        return fmt::format(
            R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":{{"input_tokens":{},"cached_input_tokens":{},"output_tokens":{}}}}}}}}})"
            "\n",
            ts, input, cached, output);
    };
    // Only the first line sets the model. In the second the last payload wins and its model is a
    // number, in the third the last type is 1, and the fourth has text after the JSON. The session
    // and folder are named at the very end of the file.
    const std::string counts =
        R"({"type":"turn_context","payload":{"model":"gpt-5"}})"
        "\n"
        // A member given twice counts as its last value.
        R"({"type":"turn_context","payload":{"model":"o3"},"payload":{"model":7}})"
        "\n"
        R"({"type":"turn_context","type":1,"payload":{"model":"o4"}})"
        "\n"
        R"({"type":"turn_context","payload":{"model":"o5"}} trailing)"
        "\n" +
        count(100, 40, 10) + count(100, 40, 10) + count(90, 50, 30) +
        R"({"timestamp":"2026-01-02T00:00:03Z","type":"event_msg","payload":{"type":"token_count","info":null}})"
        "\n" +
        count(200, 50, 40, "not a time") + count(130, 60, 35) +
        R"({"type":"session_meta","payload":{"id":"late-session","cwd":"/w"}})"
        "\n";
    auto counts_file = dir.write("rollout-1.jsonl", counts);
    FileUsage usage = read_usage_file(counts_file, UsageAgent::Codex, std::nullopt, 1, 1);
    // Five counts carry totals, but three rows result: the repeated 100/40/10 brings nothing new,
    // and the count with an unreadable time is dropped.
    ASSERT_EQ(usage.rows.size(), 3u);
    // Cached tokens are taken out of the input: 100 - 40 = 60.
    EXPECT_EQ(usage.rows[0].input, 60u);
    EXPECT_EQ(usage.rows[0].cache_read, 40u);
    EXPECT_EQ(usage.rows[0].output, 10u);
    EXPECT_EQ(usage.rows[1].input, 0u) << "totals that go down give deltas of 0";
    EXPECT_EQ(usage.rows[1].cache_read, 10u);
    EXPECT_EQ(usage.rows[1].output, 20u);
    // The totals before are 90/50/30, so 130/60/35 adds 40 input, of which 10 are cached, and 30
    // remain. The base has thus followed the totals down from 100 to 90, and the dropped count of
    // 200/50/40 has not moved it.
    EXPECT_EQ(usage.rows[2].input, 30u);
    EXPECT_EQ(usage.rows[2].cache_read, 10u);
    EXPECT_EQ(usage.rows[2].output, 5u);
    // The session line comes after the counts, yet every row carries its id and folder. Token
    // counts have no response id, so their key is 0.
    for (const auto& row : usage.rows) {
        EXPECT_EQ(row.key, 0u);
        EXPECT_EQ(name_of(usage, row.model), "gpt-5");
        EXPECT_EQ(name_of(usage, row.session), "late-session");
        EXPECT_EQ(name_of(usage, row.cwd), "/w");
    }

    // The same counts again, followed by two usage records.
    auto records_file = dir.write(
        "rollout-2.jsonl",
        counts +
            R"({"timestamp":"2026-01-02T00:00:05Z","type":"token_usage_record","payload":{"response_id":"abc","usage":{"input_tokens":100,"cached_input_tokens":30,"cache_write_input_tokens":90,"output_tokens":8}}})"
            "\n"
            R"({"timestamp":"2026-01-02T00:00:06Z","type":"token_usage_record","payload":{"model":"mini","usage":{"input_tokens":5,"cached_input_tokens":9}}})"
            "\n");
    FileUsage records = read_usage_file(records_file, UsageAgent::Codex, std::nullopt, 1, 1);
    // Once a file holds usage records, the rows from its token counts are left out; both describe
    // the same use and would count it twice.
    ASSERT_EQ(records.rows.size(), 2u);
    // 100 - 30 = 70 input tokens. The cache write of 90 can't be more than those, so it becomes 70
    // too.
    EXPECT_EQ(records.rows[0].input, 70u);
    EXPECT_EQ(records.rows[0].cache_creation, 70u) << "the cache write is capped by the input";
    EXPECT_EQ(records.rows[0].cache_read, 30u);
    EXPECT_EQ(records.rows[0].key, 0x81118fc47baa3040ull);
    // The first record names no model and takes the one from the turn context, while the second
    // brings its own.
    EXPECT_EQ(name_of(records, records.rows[0].model), "gpt-5");
    // More cached tokens than input, 5 against 9, give 0 and do not wrap around to a huge number.
    EXPECT_EQ(records.rows[1].input, 0u);
    EXPECT_EQ(name_of(records, records.rows[1].model), "mini");
}

TEST(UsageRows, GeminiMessagesAreCollectedById) {
    qm_test::TempDir dir;
    // An empty id leaves the member out altogether. No line feed is added, since the text serves
    // both as a list item and as a line.
    auto message = [](std::string_view id, int input, std::string_view ts = "2026-01-02T00:00:00Z") {
        std::string id_member = id.empty() ? "" : fmt::format(R"("id":"{}",)", id);
        return fmt::format(
            R"({{{}"timestamp":"{}","model":"flash","tokens":{{"input":{},"cached":4,"output":2,"thoughts":1}}}})",
            id_member, ts, input);
    };
    // Six messages, three rows: the three of id "a" fold into one, and the message with the time
    // "bad" is dropped.
    auto json = dir.write("chats/session-x.json",
                          fmt::format(R"({{"messages":[{},{},{},{},{},{}]}})", message("a", 10), message("b", 20),
                                      message("a", 11), message("a", 12), message("", 30), message("c", 1, "bad")));
    FileUsage usage = read_usage_file(json, UsageAgent::Gemini, std::nullopt, 1, 1);
    ASSERT_EQ(usage.rows.size(), 3u);
    // Cached tokens leave the input, 12 - 4 = 8, and thoughts count as output, 2 + 1 = 3.
    EXPECT_EQ(usage.rows[0].input, 8u) << "the third message of the id, at the first's place";
    EXPECT_EQ(usage.rows[0].output, 3u);
    // The file stem is part of the key, so the same message id in another session gets another
    // key.
    EXPECT_EQ(usage.rows[0].key, usage_key("gemini", {"session-x", "a"}));
    EXPECT_EQ(usage.rows[1].input, 16u);
    EXPECT_EQ(usage.rows[2].key, 0u) << "a message without an id has no key";
    // A .json log is one document and is read to its end, unlike a log of lines, which stops
    // behind the last line feed.
    EXPECT_EQ(usage.read_to, fs::file_size(json));

    // Of the three lines, "a" gives the row, "q" has no tokens, and "b" is not finished with a
    // line feed and waits for the next read.
    auto lines =
        dir.write("chats/s.jsonl", message("a", 10) + "\n" + R"({"id":"q","type":"user"})" + "\n" + message("b", 3));
    FileUsage line_usage = read_usage_file(lines, UsageAgent::Gemini, std::nullopt, 1, 1);
    EXPECT_EQ(line_usage.rows.size(), 1u) << "the last line has no line feed yet";
}

TEST(UsageRows, ClineAssistantMetrics) {
    qm_test::TempDir dir;
    // The folder of a session comes from the JSON file next to its messages, not from the messages
    // themselves.
    dir.write("abc/abc.json", R"({"cwd":"/work/app"})");
    // Two of the five messages count. A time written as 1.7e12 is not taken as an integer, one
    // message has no metrics, and one is the user's. An empty metrics object would do, but that
    // message fails on its time.
    auto file = dir.write("abc/abc.messages.messages.json", R"({"messages":[
        {"role":"assistant","id":"m1","ts":1767312000000,"modelInfo":{"id":"claude-x"},"metrics":{"inputTokens":10,"cacheWriteTokens":2,"cacheReadTokens":3,"outputTokens":4}},
        {"role":"assistant","ts":1.7e12,"metrics":{}},
        {"role":"assistant","ts":-5,"metrics":{"outputTokens":1}},
        {"role":"assistant","ts":5},
        {"role":"user","ts":5,"metrics":{}}]})");
    FileUsage usage = read_usage_file(file, UsageAgent::Cline, std::nullopt, 1, 1);
    ASSERT_EQ(usage.rows.size(), 2u);
    EXPECT_EQ(usage.rows[0].time, t0);
    // 10 + 2 = 12: tokens written to the cache are part of the input, as for Claude.
    EXPECT_EQ(usage.rows[0].input, 12u);
    EXPECT_EQ(usage.rows[0].cache_creation, 2u);
    EXPECT_EQ(usage.rows[0].key, usage_key("cline", {"abc", "m1"}));
    EXPECT_EQ(name_of(usage, usage.rows[0].model), "claude-x");
    EXPECT_EQ(name_of(usage, usage.rows[0].session), "abc");
    EXPECT_EQ(name_of(usage, usage.rows[0].cwd), "/work/app");
    // A time before 1970 is kept as it is. This message has no id, so its key is 0.
    EXPECT_EQ(usage.rows[1].time, -5);
    EXPECT_EQ(usage.rows[1].key, 0u);
}

TEST(UsageCacheFile, WritesCompactTextInItsMemberOrderAndReadsItBack) {
    // The row's index 2 points past the two names and still comes back the same, so the cache does
    // not check indices against the list.
    FileUsage usage{12, -3, 10, {"op\"us", "tab\there\x01"}, {{-5, 0, 1, 2, 3, 4, 5, 6, 7}}};
    EXPECT_EQ(
        file_usage_json(usage),
        R"({"len":12,"modified":-3,"read_to":10,"names":["op\"us","tab\there\u0001"],"rows":[[-5,0,1,2,3,4,5,6,7]]})");
    UsageFiles files{{"/logs/a.jsonl", usage}};
    auto text = usage_cache_text(files);
    ASSERT_TRUE(text);
    // The cache text wraps the same record text that file_usage_json gives, so both forms have to
    // change together.
    EXPECT_EQ(*text, R"({"version":2,"files":{"/logs/a.jsonl":)" + file_usage_json(usage) + "}}");
    EXPECT_EQ(read_usage_cache_text(*text).value(), files);
    // JSON text must be Unicode. One path that is not makes the whole text fail, so no entry goes
    // missing unnoticed.
    EXPECT_FALSE(usage_cache_text({{"/logs/\xff.jsonl", usage}}));

    // Every escape, text beyond ASCII, the widest numbers and empty lists keep their form.
    FileUsage edges{18446744073709551615u,
                    std::numeric_limits<std::int64_t>::min(),
                    0,
                    {"back\\slash\b\f\n\r", "\xc3\xa9\x1f\x7f"},
                    {{std::numeric_limits<std::int64_t>::min(), 4294967295u, 0, 0, 18446744073709551615u, 0, 0, 0,
                      18446744073709551615u}}};
    UsageFiles two{{"/logs/\xc3\xa9 \"q\".jsonl", edges}, {"/logs/empty", FileUsage{}}};
    auto written = usage_cache_text(two);
    ASSERT_TRUE(written);
    std::string expected = R"({"version":2,"files":{)";
    bool first = true;
    // The expected text follows the map's own order of iteration, as the writer does, so the test
    // does not depend on which path comes first.
    for (const auto& [path, record] : two) {
        if (!first) expected += ',';
        first = false;
        expected +=
            path == "/logs/empty"
                ? R"("/logs/empty":{"len":0,"modified":0,"read_to":0,"names":[],"rows":[]})"
                : "\"/logs/\xc3\xa9 \\\"q\\\".jsonl\":"
                  R"({"len":18446744073709551615,"modified":-9223372036854775808,"read_to":0,)"
                  "\"names\":[\"back\\\\slash\\b\\f\\n\\r\",\"\xc3\xa9\\u001f\x7f\"],"
                  R"("rows":[[-9223372036854775808,4294967295,0,0,18446744073709551615,0,0,0,18446744073709551615]]})";
    }
    expected += "}}";
    EXPECT_EQ(*written, expected);
    EXPECT_EQ(read_usage_cache_text(*written).value(), two);
}

TEST(UsageCacheFile, ReadingIsStrictAboutShapeAndLenientAboutExtras) {
    const std::string record = R"({"len":1,"modified":2,"read_to":3,"names":["m"],"rows":[[1,0,0,0,1,2,3,4,5]]})";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // Unknown members are passed over, and a record may also be given as an array in member order.
    // A path may appear twice, but a known member such as version or len may not. Numbers must be
    // plain integers that fit their type: 1.0, -1 as a length and 4294967296 as an index are each
    // refused, and one bad record makes the whole text fail.
    const Case cases[] = {
        {"plain", R"({"version":2,"files":{"/a":)" + record + "}}", true},
        {"extras everywhere",
         R"({"x":[1,{"y":null}],"version":2,"files":{"/a":{"len":1,"more":"z","modified":2,"read_to":3,"names":[],"rows":[]}}})",
         true},
        {"arrays for records", R"([2,{"/a":[1,-2,3,["m"],[]]}])", true},
        {"the same path twice", R"({"version":2,"files":{"/a":)" + record + R"(,"/a":)" + record + "}}", true},
        {"white space around",
         " \n"
         R"({"version":2,"files":{}})"
         "\n ",
         true},
        {"version 1", R"({"version":1,"files":{}})", false},
        {"version 3", R"({"version":3,"files":{}})", false},
        {"no files", R"({"version":2})", false},
        {"version twice", R"({"version":2,"version":2,"files":{}})", false},
        {"a key of a record twice",
         R"({"version":2,"files":{"/a":{"len":1,"len":1,"modified":2,"read_to":3,"names":[],"rows":[]}}})", false},
        {"a record without rows", R"({"version":2,"files":{"/a":{"len":1,"modified":2,"read_to":3,"names":[]}}})",
         false},
        {"a row of eight",
         R"({"version":2,"files":{"/a":{"len":1,"modified":2,"read_to":3,"names":[],"rows":[[1,0,0,0,1,2,3,4]]}}})",
         false},
        {"an index beyond 32 bits",
         R"({"version":2,"files":{"/a":{"len":1,"modified":2,"read_to":3,"names":[],"rows":[[1,4294967296,0,0,1,2,3,4,5]]}}})",
         false},
        {"a negative length",
         R"({"version":2,"files":{"/a":{"len":-1,"modified":2,"read_to":3,"names":[],"rows":[]}}})", false},
        {"a fraction", R"({"version":2,"files":{"/a":{"len":1.0,"modified":2,"read_to":3,"names":[],"rows":[]}}})",
         false},
        {"trailing text", R"({"version":2,"files":{}}x)", false},
        {"two values", R"({"version":2,"files":{}} {})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_usage_cache_text(c.text).has_value(), c.ok) << c.name;
    // Of two records under one path the later one stays, here the one with length 9.
    EXPECT_EQ(read_usage_cache_text(R"({"version":2,"files":{"/a":)" + record +
                                    R"(,"/a":{"len":9,"modified":2,"read_to":3,"names":[],"rows":[]}}})")
                  ->at("/a")
                  .len,
              9u);
}

// Gives each test a temporary folder with one place for each agent's logs and a path for the cache
// file. Tests write logs with log, which also sets their modification time, and then call scan.
class UsageScanTest : public ::testing::Test {
protected:
    qm_test::TempDir dir;
    fs::path cache = dir.path() / "data/usage-files.json";

    // One Claude root does not exist, which the scan has to pass over. The lists are in the order
    // Claude, Codex, Gemini, Cline.
    UsageRoots4 roots() const {
        return {std::vector<fs::path>{dir.path() / "missing", dir.path() / "claude"},
                std::vector<fs::path>{dir.path() / "codex"}, std::vector<fs::path>{dir.path() / "gemini"},
                std::vector<fs::path>{dir.path() / "cline"}};
    }
    // The scan chooses files by their modification time, so it is set by hand and not left to the
    // clock. The default is ten seconds after t0.
    fs::path log(const fs::path& relative, std::string_view text, std::int64_t modified = t0 + 10'000) {
        auto file = dir.write(relative, text);
        testing::set_modified(file, modified);
        return file;
    }
    // Without a progress from the caller, a local one takes the counts and is thrown away.
    UsageScan scan(std::int64_t since, UsageProgress* progress = nullptr) {
        UsageProgress own;
        return scan_usage_files(roots(), since, progress ? *progress : own, cache);
    }
};

// One test runs the scan through its states: the cache is process-wide, as
// it is in the program, so the steps share it.
TEST_F(UsageScanTest, ScansReadOnlyWhatChangedAndCountEachReplyOnce) {
    log("claude/-tmp-p/a.jsonl", claude_line("m1") + claude_line("m2"));
    // Six folder levels below the root is found, seven is not.
    log("claude/-tmp-p/deep/1/2/3/six.jsonl", claude_line("m1"));  // the same reply: counted once
    // This file and the next two give no records: it lies too deep, ".jsonl" has no stem, and
    // "A.JSONL" is in capitals. Each has its own message id, so one taken by mistake would show
    // among the keys.
    log("claude/-tmp-p/deep/1/2/3/4/seven.jsonl", claude_line("m9"));
    log("claude/-tmp-p/.jsonl", claude_line("m8"));
    log("claude/-tmp-p/A.JSONL", claude_line("m7"));
    // Written 100 seconds before the start, so the scan leaves it out by its time alone.
    log("claude/-tmp-p/old.jsonl", claude_line("m6"), t0 - 100'000);
    // The folder is "Chats" and not "chats", so this is no Gemini log. Of the four Cline names
    // that follow, the two that end in ".messages.json" count.
    log("gemini/proj/Chats/x.json", R"({"messages":[]})");
    log("cline/s/s.messages.json", R"({"messages":[]})");
    log("cline/s/smessages.json", R"({"messages":[]})");
    log("cline/s/s.messages.json.bak", R"({"messages":[]})");
    log("cline/t/.messages.json", R"({"messages":[]})");
    dir.write("codex", "a root that is a file");

    UsageProgress progress;
    UsageScan first = scan(t0, &progress);
    EXPECT_EQ(progress.total.load(), 4u) << "a.jsonl, six.jsonl and two Cline files";
    EXPECT_EQ(progress.done.load(), 4u);
    // The two files hold three lines, but "m1" occurs in both under the same key, so two records
    // are left.
    ASSERT_EQ(first.records.size(), 2u);
    std::set<std::uint64_t> keys;
    for (const auto& record : first.records) {
        keys.insert(record.key);
        EXPECT_EQ(record.agent, "claude");
        EXPECT_EQ(*record.model, "opus");
    }
    EXPECT_EQ(keys, (std::set<std::uint64_t>{usage_key("claude", {"m1", "req"}), usage_key("claude", {"m2", "req"})}));
    // A folder is listed for each root that exists as a folder. The missing Claude root and the
    // Codex root, which is a file, do not appear.
    ASSERT_EQ(first.folders.size(), 3u);
    EXPECT_EQ(first.folders[0], (std::pair<std::string, fs::path>{"claude", dir.path() / "claude"}));
    EXPECT_EQ(first.folders[1].first, "gemini");
    EXPECT_EQ(first.folders[2].first, "cline");
    ASSERT_TRUE(fs::exists(cache));
    auto saved = read_usage_cache_text(*[&] {
        std::ifstream in(cache);
        return std::optional<std::string>(std::string(std::istreambuf_iterator<char>(in), {}));
    }());
    ASSERT_TRUE(saved);
    // The two Cline files have no rows but are saved all the same, so the next scan knows them and
    // need not read them.
    EXPECT_EQ(saved->size(), 4u);

    // Nothing changed: no file is read and the cache is not written.
    fs::remove(cache);
    UsageScan second = scan(t0);
    EXPECT_EQ(second.records.size(), 2u);
    EXPECT_FALSE(fs::exists(cache));

    // A grown Claude log is read on; the cache is written again.
    std::ofstream(dir.path() / "claude/-tmp-p/a.jsonl", std::ios::app) << claude_line("m3");
    testing::set_modified(dir.path() / "claude/-tmp-p/a.jsonl", t0 + 20'000);
    UsageScan third = scan(t0);
    EXPECT_EQ(third.records.size(), 3u);
    EXPECT_TRUE(fs::exists(cache));

    // A later start drops the older files; the rows before it are not returned.
    UsageScan later = scan(t0 + 15'000);
    EXPECT_EQ(later.records.size(), 0u) << "a.jsonl's rows are all older than the start";
    auto text = [&] {
        std::ifstream in(cache);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(read_usage_cache_text(text)->size(), 1u) << "only a.jsonl was written after the start";

    // An earlier start again reads the dropped files anew.
    UsageScan again = scan(t0);
    EXPECT_EQ(again.records.size(), 3u);
}

TEST(UsageScanRules, LogFileNames) {
    struct Case {
        UsageAgent agent;
        const char* name;
        const char* folder;
        bool log;
    };
    // Names are compared with their case. For Codex a bare ".jsonl" is no log, but for Cline a
    // bare ".messages.json" is one. Gemini also looks at the folder, which must be "chats"
    // exactly.
    const Case cases[] = {
        {UsageAgent::Claude, "a.jsonl", "p", true},
        {UsageAgent::Claude, "a.JSONL", "p", false},
        {UsageAgent::Codex, ".jsonl", "p", false},
        {UsageAgent::Gemini, "a.json", "chats", true},
        {UsageAgent::Gemini, "a.jsonl", "chats", true},
        {UsageAgent::Gemini, "a.json", "Chats", false},
        {UsageAgent::Cline, ".messages.json", "s", true},
        {UsageAgent::Cline, "xmessages.json", "s", false},
        {UsageAgent::Cline, "x.messages.json.1", "s", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_usage_log(c.agent, c.name, c.folder), c.log) << c.name;
}

TEST(UsageScanRules, WorkersTakeEveryJobOnce) {
    // The paths do not exist, so each read gives an empty record at once. The worker still has to
    // report the job and count it as done.
    std::vector<UsageJob> jobs(5);
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].path = fmt::format("/missing/{}.jsonl", i);
    // The threads draw their job numbers from next, and lock guards the list of results. All of
    // these are shared by reference, so they must outlive the threads.
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::mutex lock;
    std::vector<std::pair<std::string, FileUsage>> results;
    std::vector<std::thread> threads;
    // Eight threads for five jobs, so some find nothing left and must stop without reading past
    // the end.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { usage_worker(jobs, next, done, lock, results); });
    // After the joins no thread writes any more, and results can be read without the lock.
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), 5u);
    std::set<std::string> paths;
    for (const auto& [path, usage] : results) paths.insert(path);
    // Five jobs done and five different paths together mean that none was left out or taken twice.
    EXPECT_EQ(paths.size(), 5u);
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

TEST(UsageCacheFile, LoadsOnceAndSavesThroughAPartFile) {
    qm_test::TempDir dir;
    const fs::path path = dir.path() / "data" / "usage-files.json";
    dir.write("data/usage-files.json",
              R"({"version":1,"files":{"/a":{"len":1,"modified":2,"read_to":3,"names":[],"rows":[]}}})");
    UsageCache cache;
    // The file is of version 1, so nothing is taken from it, yet the cache counts as loaded from
    // here on.
    cache.load_once(path);
    EXPECT_TRUE(cache.loaded);
    EXPECT_TRUE(cache.files.empty()) << "another version is ignored";

    dir.write("data/usage-files.json",
              R"({"version":2,"files":{"/a":{"len":1,"modified":2,"read_to":3,"names":[],"rows":[]}}})");
    // The file is valid now, but loaded is already set and the call does not look at it again. A
    // new UsageCache, as below, does read it.
    cache.load_once(path);
    EXPECT_TRUE(cache.files.empty()) << "the file is read once per process";

    UsageCache fresh;
    fresh.load_once(path);
    ASSERT_EQ(fresh.files.size(), 1u);
    fresh.files["/b"] = FileUsage{5, 6, 7, {"x"}, {{1, 0, 0, 0, 1, 1, 1, 1, 0}}};
    // Neither folder exists yet, so save has to create them both.
    const fs::path elsewhere = dir.path() / "new" / "folder" / "usage-files.json";
    ASSERT_TRUE(fresh.save(elsewhere));
    // The text goes to a .part file first, and none may be left behind after a save that worked.
    EXPECT_FALSE(fs::exists(dir.path() / "new/folder/usage-files.json.part"));
    std::ifstream in(elsewhere);
    auto back = read_usage_cache_text(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, fresh.files);

    // The third entry can't be written as JSON, so the save stops before it touches the file. The
    // two entries from the save before are still there.
    fresh.files["/\xff"] = FileUsage{};
    EXPECT_FALSE(fresh.save(elsewhere)) << "a path that is not Unicode stops the save";
    EXPECT_EQ(read_usage_cache_text([&] {
                  std::ifstream again(elsewhere);
                  return std::string(std::istreambuf_iterator<char>(again), {});
              }())
                  ->size(),
              2u)
        << "and leaves the file as it was";
}

TEST(UsageScanRules, NoExistingRootFindsNothing) {
    qm_test::TempDir dir;
    // The first two lists name folders that were never created, and the last two are empty; both
    // cases have to end in no files.
    UsageRoots4 roots{std::vector<fs::path>{dir.path() / "a"}, std::vector<fs::path>{dir.path() / "b"}, {}, {}};
    UsageProgress progress;
    // A count left over from an earlier run. The scan has to set it back to 0, or a progress used
    // again would show more files done than there are.
    progress.done = 3;
    UsageScan scan = scan_usage_files(roots, 0, progress, dir.path() / "usage-files.json");
    EXPECT_TRUE(scan.records.empty());
    EXPECT_TRUE(scan.folders.empty());
    EXPECT_EQ(progress.total.load(), 0u);
    EXPECT_EQ(progress.done.load(), 0u);
}

}  // namespace
}  // namespace agent
