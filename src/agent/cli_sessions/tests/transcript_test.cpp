// The turns of the agent CLIs' session records, the tool call summaries, and
// Antigravity's step databases.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fmt/format.h>

#include "agent/cli_sessions/antigravity_steps.h"
#include "agent/cli_sessions/cli_transcript.h"
#include "agent/cli_sessions/tool_summary.h"
#include "fixtures.h"
#include "store/sqlite.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using testing::Home;
using K = CliTurnKind;

// Session text goes in as raw bytes here and comes out as user, agent and tool turns, which each
// test compares as a whole list. turns_of reads one text into a fresh transcript and converts it,
// while the Gemini and Cline tests keep their own transcript because a second read has to meet the
// state of the first. The conversation tests write files below a temporary Home and look them up
// by query. For Antigravity, varint and field build protobuf bytes, make_steps stores them in a
// SQLite table, and the readers must find the texts again.
std::vector<CliTurn> turns_of(TranscriptFormat format, std::string_view text) {
    CliTranscript transcript;
    read_transcript_text(transcript, format, text);
    return transcript_turns(transcript, format);
}

// User text is trimmed first and then judged by how it begins. A text that is refused adds no
// turn, and each text that is kept becomes a turn of its own.
TEST(CliTurns, UserAndAgentTextRules) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> user;
    };
    // Trimming comes before the look at the first character, so "   <context>" is refused like
    // "<context>" would be. A workspace note is cut off up to its blank line; without a blank line
    // nothing is left to keep. The opening "# AGENTS.md" has to match in full: it is eleven bytes
    // long, and the ten bytes of "# AGENTS.m" pass as normal text.
    const Case cases[] = {
        {"trimmed", "  \n fix it \t", "fix it"},
        {"markup after white space", "   <context>", std::nullopt},
        {"note without a blank line", "(Workspace note from Quillmarch: x)\nfix", std::nullopt},
        {"note then text", "(Workspace note from Quillmarch: x)\n\n  fix it ", "fix it"},
        {"continued conversation stays whole", "Context: this continues an earlier conversation in X.\n---\nhi",
         "Context: this continues an earlier conversation in X.\n---\nhi"},
        {"agents file", "# AGENTS.md", std::nullopt},
        {"tool list", "Here is a list of", std::nullopt},
        {"ten bytes of the agents file", "# AGENTS.m", "# AGENTS.m"},
        {"blank", " \n ", std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<CliTurn> turns;
        push_user_text(turns, c.text);
        std::vector<CliTurn> expected;
        // A case without a user text expects an empty list, so a turn with empty text would fail
        // as well.
        if (c.user) expected.push_back({K::User, *c.user});
        EXPECT_EQ(turns, expected) << c.name;
    }

    // Agent texts join the turn before them when that is also the agent's, with a blank line
    // between. The missing and the blank text neither add anything nor break the join, so " one "
    // and "two\n" become "one\n\ntwo". The two user texts stay apart, and "three" opens a new turn
    // because a user turn now stands last.
    std::vector<CliTurn> turns;
    push_agent_text(turns, " one ");
    push_agent_text(turns, std::nullopt);
    push_agent_text(turns, "  ");
    push_agent_text(turns, "two\n");
    push_user_text(turns, "q");
    push_user_text(turns, "r");
    push_agent_text(turns, "three");
    EXPECT_EQ(turns,
              (std::vector<CliTurn>{{K::Agent, "one\n\ntwo"}, {K::User, "q"}, {K::User, "r"}, {K::Agent, "three"}}));
}

TEST(CliRecords, ClaudeLines) {
    // One JSON value per line, with blank lines passed over. The thinking item, the assistant
    // content given as a plain string and the summary line add no turn. The user line that holds
    // just a tool result adds none either, which is why the texts A, B and C on both sides of it
    // still join into one. The last line is cut off inside a string, as in a file that is still
    // being written, and is skipped.
    const std::string lines =
        R"({"type":"user","message":{"content":"Fix the parser"}})"
        "\n"
        R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"Looking."},{"type":"tool_use","name":"Bash","input":{"command":"ls -la\nwc"}}]}})"
        "\n"
        "\n   \n"
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"A"},{"type":"text","text":"B"}]}})"
        "\n"
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":"out"}]}})"
        "\n"
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"C"}]}})"
        "\n"
        R"({"type":"assistant","message":{"content":"a string adds nothing"}})"
        "\n"
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","input":{}}]}})"
        "\n"
        R"({"type":"summary","message":{"content":"x"}})"
        "\n"
        R"({"type":"user","message":{"content":[{"type":"text","text":"One"},{"type":"text","text":"Two"}]}})"
        "\n"
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"cut)";
    // "Looking." and "A" stay apart because the tool turn stands between them. A tool call without
    // a name is shown as "tool", and two text items of one user line give two turns.
    EXPECT_EQ(turns_of(TranscriptFormat::Claude, lines), (std::vector<CliTurn>{{K::User, "Fix the parser"},
                                                                               {K::Agent, "Looking."},
                                                                               {K::Tool, "Bash: ls -la"},
                                                                               {K::Agent, "A\n\nB\n\nC"},
                                                                               {K::Tool, "tool"},
                                                                               {K::User, "One"},
                                                                               {K::User, "Two"}}));
}

TEST(CliRecords, ClaudeLinesNestedTooDeepAreSkipped) {
    // The depth counts the outer object, so depth - 1 arrays go inside it: nested(127) is one
    // object around 126 arrays.
    auto nested = [](int depth) {
        std::string inner = R"({"type":"user","message":{"content":"deep"},"x":)";
        return inner + std::string(static_cast<std::size_t>(depth - 1), '[') +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    // 127 levels are still read and 128 are not. The message itself lies near the top and comes
    // before the deep member, yet the line is dropped as a whole.
    EXPECT_EQ(turns_of(TranscriptFormat::Claude, nested(127)).size(), 1u);
    EXPECT_TRUE(turns_of(TranscriptFormat::Claude, nested(128)).empty());
}

TEST(CliRecords, CodexLines) {
    // The command is pasted in as raw JSON, so a case can hold numbers or an empty list. Doubled
    // braces are fmt's way to write one brace.
    auto exec = [](std::string_view command) {
        return fmt::format(
            R"({{"type":"event_msg","payload":{{"type":"item_completed","item":{{"type":"CommandExecution","command":{}}}}}}})"
            "\n",
            command);
    };
    // The function call carries its arguments as a string that holds JSON itself, so they are
    // parsed a second time; "not json" fails there and leaves the bare tool name. The " <env>"
    // message falls to the same rule for user text as in the first test. The developer message and
    // the agent_message event give no turn.
    const std::string lines =
        exec(R"(["bash","-lc","ls -la"])") + exec(R"(["powershell.exe","-Command","dir"])") +
        exec(R"(["a","b","c","d"])") + exec(R"(["sh","","x"])") + exec(R"(["bash",3,"-lc"])") + exec("[]") +
        R"({"type":"response_item","payload":{"type":"local_shell_call"}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"local_shell_call","action":{"command":["git","status"]}}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"function_call","name":"read","arguments":"not json"}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"function_call","name":"read","arguments":"{\"path\":\"a.rs\"}"}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":" <env>"}]}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"text":"Hi"},{"type":"x"},{"text":"there"}]}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"text":"Done"}]}})"
        "\n"
        R"({"type":"response_item","payload":{"type":"message","role":"developer","content":[{"text":"Rules"}]}})"
        "\n"
        R"({"type":"event_msg","payload":{"type":"agent_message","message":"ignored"}})"
        "\n";
    // ["bash","-lc","ls -la"] shrinks to its script, while the PowerShell call and the four words
    // are joined as they are. An empty string keeps its place, hence the two blanks in "sh  x",
    // but the number in ["bash",3,"-lc"] is left out. An empty command list gives "shell" alone,
    // and a call without an action gives "shell: " with nothing behind it. Text items of one
    // message are joined by a line feed, and an item without text is passed over.
    EXPECT_EQ(turns_of(TranscriptFormat::Codex, lines),
              (std::vector<CliTurn>{{K::Tool, "shell: ls -la"},
                                    {K::Tool, "shell: powershell.exe -Command dir"},
                                    {K::Tool, "shell: a b c d"},
                                    {K::Tool, "shell: sh  x"},
                                    {K::Tool, "shell: bash -lc"},
                                    {K::Tool, "shell"},
                                    {K::Tool, "shell: "},
                                    {K::Tool, "shell: git status"},
                                    {K::Tool, "read"},
                                    {K::Tool, "read: a.rs"},
                                    {K::User, "Hi\nthere"},
                                    {K::Agent, "Done"}}));
}

TEST(CliRecords, GeminiRecordsAreReplacedByIdAndCutBackByRewinds) {
    // Id, type and text are pasted in without escaping, so they must not contain quotes or
    // backslashes. The line feed at the end makes each record a line of its own.
    auto message = [](std::string_view id, std::string_view type, std::string_view text) {
        return fmt::format(R"({{"id":"{}","type":"{}","content":"{}"}})"
                           "\n",
                           id, type, text);
    };
    // This transcript lives through both reads below, since replacing a record by its id needs the
    // records read before.
    CliTranscript transcript;
    // The rewind to B removes B itself and everything after it, so A alone is left and the new B
    // follows it. A rewind to Z, an id that was never read, changes nothing. The record without an
    // id gives no turn.
    read_transcript_text(transcript, TranscriptFormat::Gemini,
                         message("A", "user", "a") + message("B", "gemini", "b") + message("C", "user", "c") +
                             R"({"$rewindTo":"B"})"
                             "\n" +
                             message("B", "user", "b again") + R"({"$rewindTo":"Z"})" + "\n" +
                             R"({"type":"user","content":"no id"})" + "\n");
    EXPECT_EQ(transcript_turns(transcript, TranscriptFormat::Gemini),
              (std::vector<CliTurn>{{K::User, "a"}, {K::User, "b again"}}));

    // Written twice under one id: one turn, the later content, the first place.
    read_transcript_text(
        transcript, TranscriptFormat::Gemini,
        R"({"id":"A","type":"gemini","content":[{"text":"x"},{"text":"y"}],"toolCalls":[{"name":"read_file","args":{"file_path":"a.txt"}},{"args":{}}]})"
        "\n");
    // Record A was a user turn and is now the agent's, so the type is replaced along with the
    // content. Within one record the tool calls come before the text, and the text items are
    // joined by a single line feed.
    EXPECT_EQ(transcript_turns(transcript, TranscriptFormat::Gemini),
              (std::vector<CliTurn>{
                  {K::Tool, "read_file: a.txt"}, {K::Tool, "tool"}, {K::Agent, "x\ny"}, {K::User, "b again"}}));
}

// A Cline session is one JSON document and not a line per record. Reading it fills
// transcript.turns directly, so the test looks there and does not call transcript_turns.
TEST(CliRecords, ClineDocuments) {
    // When a text holds a complete user_input element, just its inside counts: the "<task>" before
    // it and the " and more" after it are dropped. Without the closing tag the text stays whole.
    // Unlike in Claude's lines, an assistant content given as a plain string is taken as text.
    const std::string document = R"({"messages":[
        {"role":"user","content":[{"type":"text","text":"<task>\n<user_input mode=\"act\">fix it</user_input> and more"}]},
        {"role":"user","content":[{"type":"text","text":"see <user_input without end"}]},
        {"role":"user","content":"plain string"},
        {"role":"assistant","content":[{"type":"text","text":"ok"},{"type":"tool_use","name":"read_file","input":{"path":"x"}}]},
        {"role":"assistant","content":"a string is one text item"},
        {"role":"system","content":"ignored"}]})";
    CliTranscript transcript;
    read_transcript_text(transcript, TranscriptFormat::Cline, document);
    EXPECT_EQ(transcript.turns, (std::vector<CliTurn>{{K::User, "fix it"},
                                                      {K::User, "see <user_input without end"},
                                                      {K::User, "plain string"},
                                                      {K::Agent, "ok"},
                                                      {K::Tool, "read_file: x"},
                                                      {K::Agent, "a string is one text item"}}));
    // The first 40 bytes end in the middle of the document. The six turns of the read before must
    // go as well, because each read of a document replaces the earlier result.
    read_transcript_text(transcript, TranscriptFormat::Cline, document.substr(0, 40));
    EXPECT_TRUE(transcript.turns.empty()) << "a document that does not parse leaves no turns";
}

TEST(CliConversation, WholeSessionsThroughTheListingOrAPath) {
    Home home;
    // The folder name is the working directory /tmp/p with hyphens for the slashes, which is how
    // the query below finds the session by its id.
    home.write(".claude/projects/-tmp-p/abc.jsonl",
               R"({"type":"user","message":{"content":"Question"}})"
               "\n"
               R"({"type":"assistant","message":{"content":[{"type":"text","text":"Answer"}]}})"
               "\n");
    home.write(".claude/projects/-tmp-p/empty.jsonl", R"({"type":"ai-title","aiTitle":"Empty"})");
    // The first member is a file path. Left unset, the session is searched by agent, id and
    // working directory; set, as further down, that file is read directly.
    CliSessionQuery query{std::nullopt, "claude", "abc", "/tmp/p", {}};
    EXPECT_EQ(read_cli_conversation(query), (std::vector<CliTurn>{{K::User, "Question"}, {K::Agent, "Answer"}}));
    EXPECT_EQ(count_cli_turns(query), 2u);
    // A session that exists but holds no turns counts 0. An unknown id gives no value at all, so a
    // caller can tell the two apart.
    query.session_id = "empty";
    EXPECT_EQ(count_cli_turns(query), 0u);
    query.session_id = "missing";
    EXPECT_EQ(read_cli_conversation(query), std::nullopt);
    EXPECT_EQ(read_cli_conversation({home.path(), "claude", "x", "/tmp/p", {}}), std::nullopt) << "a folder";
    // The id and the directory are those of the Claude session above, but the agent word differs,
    // so that session must not be returned.
    EXPECT_EQ(read_cli_conversation({std::nullopt, "copilot", "abc", "/tmp/p", {}}), std::nullopt);
    // The byte ff can't occur in UTF-8. It is replaced by U+FFFD, the bytes ef bf bd, so one bad
    // byte does not cost the whole line. Id and directory may stay empty because the path is
    // given.
    auto file = home.write("elsewhere.jsonl", "{\"type\":\"user\",\"message\":{\"content\":\"bad \xff byte\"}}\n");
    EXPECT_EQ(read_cli_conversation({file, "claude", "", "", {}}),
              (std::vector<CliTurn>{{K::User, "bad \xef\xbf\xbd byte"}}));
}

TEST(CliConversation, LastAgentLine) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The last agent entry is chosen first, then its first line that is not blank, trimmed.
    EXPECT_EQ(last_agent_line(Pairs{{"agent", "old"}, {"user", "q"}, {"agent", "\n  \n  First line \nsecond"}}),
              "First line");
    // When the last agent entry is blank, the result is empty; the search does not go back to
    // "old".
    EXPECT_EQ(last_agent_line(Pairs{{"agent", "old"}, {"agent", " \n\n"}}), std::nullopt);
    EXPECT_EQ(last_agent_line(Pairs{{"user", "q"}}), std::nullopt);
    // The limit counts characters and not bytes. Each character here takes two bytes, so 250 of
    // them are cut to 200, which is 400 bytes, and no character is split.
    std::string long_line;
    for (int i = 0; i < 250; ++i) long_line += "\xc3\xa9";
    std::string cut;
    for (int i = 0; i < 200; ++i) cut += "\xc3\xa9";
    EXPECT_EQ(last_agent_line(Pairs{{"agent", long_line}}), cut);
}

TEST(ToolSummaries, TheFirstKeyThatHoldsTextDecides) {
    struct Case {
        const char* name;
        const char* arguments;
        const char* summary;
    };
    // Keys are tried in a fixed order until one holds text or a list. An empty command still ends
    // the search, so "src" is not used and the name stands alone, whereas a number is passed over
    // and the path is taken. "\nrest" is not empty, but its first line is, which leaves "Bash: "
    // with nothing after the colon. Arguments that are not an object give just the name.
    const Case cases[] = {
        {"first line of a command", R"({"command":"make\nmake test","description":"Build"})", "Bash: make"},
        {"a carriage return before the feed", R"({"command":"make\r\nx"})", "Bash: make"},
        {"an empty command decides", R"({"command":"","path":"src"})", "Bash"},
        {"a number does not count", R"({"command":3,"path":"src"})", "Bash: src"},
        {"string items of an array", R"({"command":["git",3,"status"]})", "Bash: git status"},
        {"a detail that begins with a feed", R"({"command":"\nrest"})", "Bash: "},
        {"a string", R"("ls")", "Bash"},
        {"an array", R"(["ls"])", "Bash"},
        {"no key", R"({"other":"x"})", "Bash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool_call_summary("Bash", base::parse_json(c.arguments).value()), c.summary) << c.name;
    // One character over the limit: 161 are cut to 160, with no mark that something is missing.
    base::Json long_detail = {{"url", std::string(161, 'u')}};
    EXPECT_EQ(tool_call_summary("Fetch", long_detail), "Fetch: " + std::string(160, 'u'));
}

TEST(ToolSummaries, InputPathsInTheOrderOfTheKeys) {
    auto input = base::parse_json(R"({"file_path":"a","paths":["b",3,"c"],"path":"d","dir_path":""})").value();
    // The order is path, file_path, dir_path and then the items of paths, whatever the order in
    // the JSON. An empty string is kept as a path, while the number in the list is dropped.
    EXPECT_EQ(tool_input_paths(input), (std::vector<std::string>{"d", "a", "", "b", "c"}));
    // No input, or an input that is not an object, gives an empty list and no error.
    EXPECT_TRUE(tool_input_paths(std::nullopt).empty());
    EXPECT_TRUE(tool_input_paths(base::Json("a")).empty());
}

// Writes a number as a protobuf varint: seven bits per byte, lowest bits first, with the high bit
// set on each byte that has another after it. 300 becomes ac 02, because its low seven bits are 2c
// and 2 remains. The loop runs at least once, so 0 still gives one byte.
std::string varint(std::uint64_t value) {
    std::string out;
    do {
        auto byte = static_cast<char>(value & 0x7F);
        // The shift has to come before the test, which asks whether anything is left for another
        // byte.
        value >>= 7;
        if (value) byte = static_cast<char>(byte | 0x80);
        out += byte;
    } while (value);
    return out;
}

// Writes a length-delimited field, wire type 2: tag, length, then the bytes. For field 19 the tag
// is 19 * 8 + 2 = 154, two bytes as a varint. Nested messages are built by passing the result of
// one call as the bytes of another.
std::string field(std::uint64_t number, std::string_view bytes) {
    return varint(number << 3 | 2) + varint(bytes.size()) + std::string(bytes);
}

TEST(ProtoFields, OnlyLengthDelimitedFieldsMatchAndFaultsEndTheSearch) {
    // The inner message begins with a varint field, number 1 with the value 7, so the search for
    // field 2 must step over it first. The text comes back trimmed.
    const std::string user = field(19, varint(1 << 3) + varint(7) + field(2, "  hello world \n"));
    EXPECT_EQ(proto_nested_text(user, 19, 2), "hello world");
    // A text that is blank after trimming and one that is not valid UTF-8 both count as no text.
    EXPECT_EQ(proto_nested_text(field(19, field(2, " \t ")), 19, 2), std::nullopt);
    EXPECT_EQ(proto_nested_text(field(19, field(2, "\xff")), 19, 2), std::nullopt);
    // With the same field present twice, the first one is taken.
    EXPECT_EQ(proto_nested_text(field(19, field(2, "first")) + field(19, field(2, "second")), 19, 2), "first");
    // A varint field of the same number is passed over; fixed-width ones are skipped.
    std::string mixed = varint(19 << 3) + varint(300) + varint(3 << 3 | 1) + std::string(8, 'x') + varint(4 << 3 | 5) +
                        std::string(4, 'y') + field(19, field(2, "found"));
    // "found" is reached only if each skip has the right width: two bytes for the value 300, eight
    // for wire type 1 and four for wire type 5. A single byte off would read the next tag from the
    // wrong place.
    EXPECT_EQ(proto_nested_text(mixed, 19, 2), "found");
    // Wire type 3 opens a group, which ends the search, although a matching field 19 follows.
    EXPECT_EQ(proto_find_field(varint(5 << 3 | 3) + field(19, "x"), 19), std::nullopt) << "a group";
    // The length says 50 but five bytes follow, so the field is refused and nothing is read past
    // the end.
    EXPECT_EQ(proto_find_field(varint(19 << 3 | 2) + varint(50) + "short", 19), std::nullopt);
    // Every byte announces another one. A 64-bit varint has at most ten bytes, so eleven can't
    // form a tag.
    EXPECT_EQ(proto_find_field(std::string(11, '\x80'), 19), std::nullopt);
    EXPECT_EQ(proto_find_field("", 19), std::nullopt);
}

// Builds a step database with one row for each tuple of step type, kind and payload. The kind
// "text" changes how the type is stored, and "null" replaces the payload. The function returns
// void because gtest's ASSERT macros need that; a failed one leaves this helper but not the test
// that called it.
void make_steps(const fs::path& file, const std::vector<std::tuple<int, std::string, std::string>>& rows,
                bool with_table = true) {
    // SQLite creates the file but not the folders above it.
    fs::create_directories(file.parent_path());
    auto db = store::Connection::open(file.string(), store::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    if (!with_table) {
        ASSERT_TRUE(db->execute_batch("CREATE TABLE other (x)"));
        return;
    }
    // step_type has no declared type, so SQLite stores a value as it is bound. With INTEGER it
    // would turn the text "14" into a number, and the "text" rows would test nothing.
    ASSERT_TRUE(db->execute_batch("CREATE TABLE steps (idx INTEGER, step_type, step_payload)"));
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db->raw(), "INSERT INTO steps VALUES (?1, ?2, ?3)", -1, &raw, nullptr), SQLITE_OK);
    int idx = 0;
    for (const auto& [type, kind, payload] : rows) {
        // The first row gets 100, the next 99 and so on, so the order by idx is the reverse of the
        // order of insertion.
        sqlite3_bind_int(raw, 1, 100 - idx++);
        if (kind == "text")
            sqlite3_bind_text(raw, 2, "14", -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_int(raw, 2, type);
        // A NULL payload differs from an empty blob, so it needs a binding of its own.
        if (kind == "null")
            sqlite3_bind_null(raw, 3);
        else
            sqlite3_bind_blob(raw, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(raw), SQLITE_DONE);
        // A statement has to be reset before it can be bound and run again for the next row.
        sqlite3_reset(raw);
    }
    // Statements must be finalized before their connection closes, which happens when db goes out
    // of scope.
    sqlite3_finalize(raw);
}

TEST(AntigravitySteps, UserInputsAndAgentRepliesInStepOrder) {
    Home home;
    // idx runs backwards, so the rows are read from the last inserted.
    make_steps(home.path() / ".gemini/antigravity-cli/conversations/conv-1.db",
               {
                   {15, "blob", field(20, field(1, "second reply"))},
                   {15, "blob", field(20, field(1, "first reply"))},
                   {15, "null", ""},
                   {14, "text", field(19, field(2, "typed as text"))},
                   {3, "blob", field(19, field(2, "other kind"))},
                   {14, "blob", varint(2 << 3 | 3) + field(19, field(2, "after a group"))},
                   {14, "blob", field(19, field(2, " question "))},
               });
    CliSessionQuery query{std::nullopt, "antigravity", "conv-1", "", {}};
    // In idx order, type 14 gives user text from field 19.2 and type 15 gives agent text from
    // field 20.1. The step whose payload opens with a group, the one of type 3, the one with its
    // type stored as text and the one with a NULL payload all give nothing. The two replies stay
    // separate turns here and are not joined as push_agent_text would do.
    EXPECT_EQ(read_cli_conversation(query),
              (std::vector<CliTurn>{{K::User, "question"}, {K::Agent, "first reply"}, {K::Agent, "second reply"}}));

    // An empty steps table is a session without turns and gives an empty list. A database without
    // that table is not a session and gives no value.
    make_steps(home.path() / ".gemini/antigravity-cli/conversations/empty.db", {});
    EXPECT_EQ(read_antigravity_steps({std::nullopt, "antigravity", "empty", "", {}}), std::vector<CliTurn>{});
    make_steps(home.path() / ".gemini/antigravity-cli/conversations/notable.db", {}, false);
    EXPECT_EQ(read_antigravity_steps({std::nullopt, "antigravity", "notable", "", {}}), std::nullopt);
    // An id that is empty or holds a dot, a slash or a blank gives no value, and neither does a
    // plain id without a database. "../conv-1" therefore does not lead out of the conversations
    // folder.
    for (const char* id : {"", "a.b", "../conv-1", "conv 1", "missing"})
        EXPECT_EQ(read_antigravity_steps({std::nullopt, "antigravity", id, "", {}}), std::nullopt) << id;
}

TEST(AntigravitySteps, TheHomeComesFromTheOverridesThenTheEnvironment) {
    Home home;
    // Both homes hold a session with the same id but another text, so the text read back tells
    // which home was used.
    make_steps(home.path() / "alt/.gemini/antigravity-cli/conversations/c.db",
               {{14, "blob", field(19, field(2, "alt"))}});
    make_steps(home.path() / ".gemini/antigravity-cli/conversations/c.db",
               {{14, "blob", field(19, field(2, "profile"))}});
    home.captured["GEMINI_CLI_HOME"] = (home.path() / "alt").string();
    // Returns the text of the first turn, or "none" when nothing was read, so a failed lookup
    // can't pass for either home.
    auto read = [](EnvOverrides overrides) {
        auto turns = read_antigravity_steps({std::nullopt, "antigravity", "c", "", std::move(overrides)});
        return turns && !turns->empty() ? turns->front().text : std::string("none");
    };
    // Without an override the captured variable decides. An override that is set but empty still
    // hides the captured value, and the reader falls back to the profile's home.
    EXPECT_EQ(read({}), "alt");
    EXPECT_EQ(read({{"GEMINI_CLI_HOME", ""}}), "profile");
    EXPECT_EQ(read({{"GEMINI_CLI_HOME", (home.path() / "alt").string()}}), "alt");
}

}  // namespace
}  // namespace agent
