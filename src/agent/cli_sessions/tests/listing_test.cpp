// The session listing of each agent CLI's store, from generated stores in a
// temporary home folder.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/cli_sessions/cline_paths.h"
#include "agent/cli_sessions/session_stores.h"
#include "fixtures.h"
#include "store/sqlite.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using testing::Home;

// The tests paste this note into JSON strings as it is, so it must stay free of quotes and
// backslashes. It is also shorter than 120 characters, so a line title returns it uncut.
const std::string workspace_note = "(Workspace note from Quillmarch: the project is at /tmp/p.)";

// Keeps the order of the sessions, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> ids(const std::vector<CliSession>& sessions) {
    std::vector<std::string> out;
    for (const auto& s : sessions) out.push_back(s.id);
    return out;
}

TEST(CliTitles, LineAndPromptTitlesSkipMarkupAndTheProgramsNotes) {
    // In both expected columns nullopt means that the text gives no title at all, which is not the
    // same as an empty title.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> line;
        std::optional<std::string> prompt;
    };
    const std::string long_line(130, 'x');
    // Each accented letter takes two bytes. With 60 plain letters in front, the 120-character cut
    // keeps 60 accents, or 180 bytes, while a cut at 120 bytes would keep only 30.
    auto accents = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "\xc3\xa9";
        return out;
    };
    const Case cases[] = {
        {"first plain line, trimmed", "<ctx>\n   \n  Fix the parser  \r\nmore", "Fix the parser", std::nullopt},
        {"plain text", "Fix the parser\n", "Fix the parser", "Fix the parser"},
        {"cut to 120 characters", long_line, std::string(120, 'x'), std::string(120, 'x')},
        {"120 characters, not bytes", std::string(60, 'x') + accents(70), std::string(60, 'x') + accents(60),
         std::string(60, 'x') + accents(60)},
        {"only markup", "<a>\n<b>", std::nullopt, std::nullopt},
        {"note then a prompt on the next line", workspace_note + "\nFix it",
         "(Workspace note from Quillmarch: the project is "
         "at /tmp/p.)",
         "Fix it"},
        {"note then a prompt", workspace_note + "\n\n  Fix it\n", workspace_note, "Fix it"},
        // An agent's own title for a chat, made from the prompt's first words.
        {"a title cut inside the note", "(Workspace note from Quillmarch: this workspace has no project folder\u2026",
         "(Workspace note from Quillmarch: this workspace has no project folder\u2026", std::nullopt},
        {"continued conversation",
         workspace_note + "\n\nContext: this continues an earlier conversation in Codex.\n"
                          "history\n---\nReal prompt",
         workspace_note, "Real prompt"},
        {"continued conversation without its rule",
         "Context: this continues an earlier conversation in Codex.\nReal prompt",
         "Context: this continues an earlier conversation in Codex.", std::nullopt},
        {"agents file", "# AGENTS.md instructions", "# AGENTS.md instructions", std::nullopt},
        {"tool list", "Here is a list of tools", "Here is a list of tools", std::nullopt},
    };
    // The two functions part ways on purpose. A line title is the first line that is not markup,
    // whatever it says, while a prompt title must be something the user typed: it drops the
    // workspace note and the earlier conversation up to the "---" rule, and gives nothing for an
    // agents file or a tool list.
    for (const auto& c : cases) {
        EXPECT_EQ(line_title(c.text), c.line) << c.name;
        EXPECT_EQ(prompt_title(c.text), c.prompt) << c.name;
    }
    // The prompt title refuses a leading "<" even where the line title finds plain text.
    EXPECT_EQ(prompt_title("  <tag>\nplain words"), std::nullopt);
    EXPECT_EQ(line_title("  <tag>\nplain words"), "plain words");
}

TEST(CliEnvironmentLookup, OverridesThenCapturedThenProcess) {
    Home home;
    // EMPTY is in both maps, which shows that an empty captured value hides the process's value
    // and does not fall through to it. B is missing from the captured map, so there the process is
    // asked.
    home.captured = {{"A", "captured"}, {"EMPTY", ""}};
    home.process = {{"A", "process"}, {"EMPTY", "process"}, {"B", "process"}, {"BAD", "\xff"}};
    EXPECT_EQ(cli_env_var("A"), "captured");
    EXPECT_EQ(cli_env_var("EMPTY"), std::nullopt) << "a name present in the captured map decides";
    EXPECT_EQ(cli_env_var("B"), "process");
    // A lone 0xff byte is not valid UTF-8, and such a value counts as no value.
    EXPECT_EQ(cli_env_var("BAD"), std::nullopt);
    EXPECT_EQ(cli_env_var("MISSING"), std::nullopt);
}

TEST(CliListing, UnknownAgentIdsListNothing) {
    Home home;
    // A store that does list a session for the right id, so the empty results below come from the
    // id alone.
    home.write(".claude/projects/-tmp-p/s.jsonl", R"({"type":"ai-title","aiTitle":"T"})");
    EXPECT_EQ(ids(read_cli_sessions("claude", "/tmp/p")), std::vector<std::string>{"s"});
    // Agent ids are compared with their case.
    EXPECT_TRUE(read_cli_sessions("Claude", "/tmp/p").empty());
    EXPECT_TRUE(read_cli_sessions("copilot", "/tmp/p").empty());
}

TEST(ClaudeStore, ProjectFolderNamesReplaceEveryOtherCharacter) {
    EXPECT_EQ(claude_project_name("/home/me/my-app"), "-home-me-my-app");
    EXPECT_EQ(claude_project_name("/home/me/my app/"), "-home-me-my-app-");
    // The accented letter is two bytes but gives one dash, so the replacement works on characters.
    // The trailing slash in the case above becomes a dash too, which makes the same folder with
    // and without it two different names.
    EXPECT_EQ(claude_project_name("/tmp/caf\xc3\xa9"), "-tmp-caf-");
    // The colon and the backslash after it each give a dash, hence the two in a row.
    EXPECT_EQ(claude_project_name("C:\\Users\\me\\my app"), "C--Users-me-my-app");
}

TEST(ClaudeStore, TitlesComeFromTitleEntriesThenTheFirstUserEntry) {
    // One log and the title it must give; nullopt means that the session is left out altogether.
    struct Case {
        const char* name;
        std::string lines;
        std::optional<std::string> title;
    };
    // In the raw strings \n stays a JSON escape inside one entry, while the separate "\n" literals
    // end a line of the log. The cases also fix the ranking: an AI title beats a later custom
    // title, the later of two AI titles wins if it has a usable line, and an entry with a text
    // part of the wrong type is passed over whole, even when a good part follows.
    const Case cases[] = {
        {"ai title before a later custom title",
         R"({"type":"ai-title","aiTitle":"AI"})"
         "\n"
         R"({"type":"custom-title","customTitle":"Custom"})",
         "AI"},
        {"the later of two ai titles",
         R"({"type":"ai-title","aiTitle":"One"})"
         "\n"
         R"({"type":"ai-title","aiTitle":"Two"})",
         "Two"},
        {"an ai title without a usable line gives way",
         R"({"type":"ai-title","aiTitle":"One"})"
         "\n"
         R"({"type":"ai-title","aiTitle":"<x>"})",
         "One"},
        {"last prompt", R"({"type":"last-prompt","lastPrompt":"Again"})", "Again"},
        {"a user entry of markup gives way to the next",
         R"({"type":"user","message":{"content":"<cmd>\nnot typed"}})"
         "\n"
         R"({"type":"user","message":{"content":"Real title"}})",
         "Real title"},
        {"only markup", R"({"type":"user","message":{"content":"<a>\n<b>"}})", std::nullopt},
        {"the workspace note in front of a prompt is skipped",
         R"({"type":"user","message":{"content":")" + workspace_note + R"(\n\nFix"}})", "Fix"},
        {"the note in front of the last prompt is skipped too",
         R"({"type":"last-prompt","lastPrompt":")" + workspace_note + R"(\n\nAgain"})", "Again"},
        {"a first block holding only the note gives way to the next block",
         R"({"type":"user","message":{"content":[{"type":"text","text":")" + workspace_note +
             R"("},{"type":"text","text":"Fix the parser"}]}})",
         "Fix the parser"},
        {"a text part after an image",
         R"({"type":"user","message":{"content":[{"type":"image"},{"type":"text","text":"Look"}]}})", "Look"},
        {"a numeric text part gives way to the next user entry",
         R"({"type":"user","message":{"content":[{"type":"text","text":3},{"type":"text","text":"No"}]}})"
         "\n"
         R"({"type":"user","message":{"content":"Next"}})",
         "Next"},
        {"a duplicate key keeps the line readable", R"({"type":"user","type":"user","message":{"content":"Dup"}})",
         "Dup"},
    };
    // A new Home for each case keeps the logs apart, as all of them use the same file name.
    for (const auto& c : cases) {
        Home home;
        auto file = home.write("s.jsonl", c.lines);
        auto session = read_claude_session({file, 5});
        ASSERT_EQ(session.has_value(), c.title.has_value()) << c.name;
        if (session) {
            EXPECT_EQ(session->title, *c.title) << c.name;
            // None of the logs contains an id, so "s" can only come from the file name. The 5 is
            // the time passed in and not the file's own, which shows that the reader does not look
            // it up again.
            EXPECT_EQ(session->id, "s");
            EXPECT_EQ(session->path, file);
            EXPECT_EQ(session->modified_ms, 5);
        }
    }
}

TEST(ClaudeStore, LargeFilesAreReadAsTheirFirstAndLast64KiB) {
    Home home;
    const std::string user = R"({"type":"user","message":{"content":"Opening prompt"}})"
                             "\n";
    // Returns exactly the number of bytes asked for, in whole lines, so that titles can be placed
    // at known offsets. A progress line is 39 bytes: for 100 the loop adds two of them (78), then
    // 21 spaces and a line feed make up the rest. The count must be at least 1, or the unsigned
    // subtraction wraps around.
    auto filler = [](std::size_t bytes) {
        std::string text;
        while (text.size() + 40 < bytes)
            text += R"({"type":"progress","data":"........."})"
                    "\n";
        return text + std::string(bytes - text.size() - 1, ' ') + "\n";
    };
    const std::string middle_title = R"({"type":"custom-title","customTitle":"Hidden"})"
                                     "\n";
    const std::string end_title = R"({"type":"ai-title","aiTitle":"At the end"})"
                                  "\n";

    // 200 KiB: the title in the middle is never read, the one at the end is.
    std::string big = user + filler(70'000) + middle_title + filler(70'000);
    auto hidden = home.write("hidden.jsonl", big + filler(204'800 - big.size()));
    EXPECT_EQ(read_claude_session({hidden, 1})->title, "Opening prompt");
    // The filler is shortened by the length of both entries, so this file also has 204,800 bytes
    // and the title is its very last line.
    std::string tailed = user + filler(204'800 - user.size() - end_title.size()) + end_title;
    auto shown = home.write("shown.jsonl", tailed);
    EXPECT_EQ(read_claude_session({shown, 1})->title, "At the end");

    // 100 KiB: the tail starts at 64 KiB, so a title just past it is read.
    std::string medium = user + filler(65'536 - user.size()) + middle_title;
    auto medium_file = home.write("medium.jsonl", medium + filler(102'400 - medium.size()));
    EXPECT_EQ(read_claude_session({medium_file, 1})->title, "Hidden");
}

TEST(ClaudeStore, ListsTheFiftyNewestFilesAndNothingBefore1970) {
    Home home;
    // The files are one second apart, which leaves no ties: s59 is the newest, and the fiftieth
    // counting back from it is s10.
    for (int i = 0; i < 60; ++i)
        home.write(fmt::format(".claude/projects/-tmp-p/s{:02}.jsonl", i), R"({"type":"last-prompt","lastPrompt":"P"})",
                   1'700'000'000'000 + i * 1000);
    home.write(".claude/projects/-tmp-p/notes.txt", "{}");
    auto sessions = list_cli_sessions("claude", "/tmp/p", {});
    ASSERT_EQ(sessions.size(), 50u);
    EXPECT_EQ(sessions.front().id, "s59");
    EXPECT_EQ(sessions.back().id, "s10");
    // The time of s59 is the base plus 59 * 1000 ms, so the listing reports the file's
    // modification time to the millisecond.
    EXPECT_EQ(sessions.front().modified_ms, 1'700'000'059'000);

    // The second Home takes over the environment while the first is still alive, so this listing
    // looks in the new folder. Its times run from -10,000 to -10,059 ms, all before 1970.
    Home old;
    for (int i = 0; i < 60; ++i)
        old.write(fmt::format(".claude/projects/-tmp-p/s{:02}.jsonl", i), R"({"type":"last-prompt","lastPrompt":"P"})",
                  -10'000 - i);
    EXPECT_TRUE(list_cli_sessions("claude", "/tmp/p", {}).empty());
}

TEST(ClaudeStore, ConfigFolderComesFromTheEnvironment) {
    Home home;
    // Only the captured map names the other folder. Both stores hold a session for the same
    // project, so the id tells which one was read.
    home.captured["CLAUDE_CONFIG_DIR"] = (home.path() / "other").string();
    home.write("other/projects/-tmp-p/a.jsonl", R"({"type":"last-prompt","lastPrompt":"P"})");
    home.write(".claude/projects/-tmp-p/b.jsonl", R"({"type":"last-prompt","lastPrompt":"P"})");
    EXPECT_EQ(ids(list_cli_sessions("claude", "/tmp/p", {})), std::vector<std::string>{"a"});
    // An empty override still decides: it hides the captured value and leads back to the default
    // folder under the home.
    EXPECT_EQ(ids(list_cli_sessions("claude", "/tmp/p", {{"CLAUDE_CONFIG_DIR", ""}})), std::vector<std::string>{"b"});
}

// Builds a log with two possible titles, the response item's fixed "Item prompt" and the event's
// own message, so a test can see which one was taken. The arguments are pasted in without JSON
// escaping.
std::string codex_file(std::string_view id, std::string_view cwd, std::string_view prompt) {
    return fmt::format(R"({{"type":"session_meta","payload":{{"id":"{}","cwd":"{}"}}}})"
                       "\n"
                       R"({{"type":"response_item","payload":{{"role":"user","content":[{{"text":"Item prompt"}}]}}}})"
                       "\n"
                       R"({{"type":"event_msg","payload":{{"type":"user_message","message":"{}"}}}})"
                       "\n",
                       id, cwd, prompt);
}

TEST(CodexStore, SessionsMatchTheFolderAsAPathAndTakeTheEventTitle) {
    Home home;
    // The folders of a and b are other spellings of /tmp/p, with a trailing slash, a double slash
    // and a dot, and both must match. The one of c differs only in case and must not.
    home.write(".codex/sessions/2026/01/02/a.jsonl", codex_file("a", "/tmp/p/", "Event prompt"), 3000);
    home.write(".codex/sessions/2026/01/02/b.jsonl", codex_file("b", "/tmp//p/.", "<only markup>"), 2000);
    home.write(".codex/sessions/2026/01/02/c.jsonl", codex_file("c", "/tmp/P", "Other case"), 1000);
    // The folder matches, but the only prompt is markup and there is no response item to fall back
    // on, so d has no title and is left out.
    home.write(".codex/sessions/2026/01/02/d.jsonl",
               R"({"type":"session_meta","payload":{"id":"d","cwd":"/tmp/p"}})"
               "\n"
               R"({"type":"event_msg","payload":{"type":"user_message","message":"<x>"}})"
               "\n",
               500);
    // The first line is longer than 1 MiB. The complete session that follows must not stand in for
    // it, so neither id may show up.
    home.write(".codex/sessions/2026/01/02/long.jsonl",
               R"({"type":"session_meta","payload":{"id":"long","cwd":"/tmp/p","pad":")" + std::string(1 << 20, 'x') +
                   "\"}}\n" + codex_file("x", "/tmp/p", "Late"),
               400);
    // The byte 0xe9 is not valid UTF-8 on its own and spoils the first line. Again the good
    // entries after it do not rescue the file.
    home.write(".codex/sessions/2026/01/02/latin.jsonl",
               "{\"type\":\"session_meta\",\"payload\":{\"id\":\"latin\",\"cwd\":\"/tmp/p\",\"n\":\"\xe9\"}}\n" +
                   codex_file("x", "/tmp/p", "Late"),
               300);
    auto sessions = list_cli_sessions("codex", "/tmp/p", {});
    ASSERT_EQ(ids(sessions), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(sessions[0].title, "Event prompt");
    EXPECT_EQ(sessions[1].title, "Item prompt") << "the response item is the fallback";
    EXPECT_EQ(sessions[0].modified_ms, 3000);
}

TEST(CodexStore, TheWalkTakesWholeDaysUntil300Files) {
    Home home;
    // The newest two days give 120 + 150 = 270 files, still under 300, so the third day is opened
    // and taken whole: 270 + 80 = 350. The limit is checked between days and not within one, and
    // the first of the month is never reached.
    const std::pair<const char*, int> days[] = {{"04", 120}, {"03", 150}, {"02", 80}, {"01", 10}};
    for (const auto& [day, count] : days)
        for (int i = 0; i < count; ++i)
            home.write(fmt::format(".codex/sessions/2026/01/{}/f{:03}.jsonl", day, i),
                       codex_file(fmt::format("{}-{}", day, i), "/tmp/p", "Prompt"));
    // This would make 351 sessions if the walk took files by anything but their .jsonl ending.
    home.write(".codex/sessions/2026/01/02/not-a-session.json", codex_file("z", "/tmp/p", "Prompt"));
    auto sessions = codex_sessions("/tmp/p");
    EXPECT_EQ(sessions.size(), 350u);
    // The ids begin with the day they were written for, so the first two characters tell which
    // folder a session came from.
    for (const auto& session : sessions) EXPECT_NE(session.id.substr(0, 2), "01");
    EXPECT_EQ(sessions.front().id, "04-119") << "newest names first";
}

TEST(CodexStore, AnEmptyOverrideMeansTheDefaultHome) {
    Home home;
    // The captured value points to a second store, so the listing can only reach the default one
    // if the empty override hides it.
    home.captured["CODEX_HOME"] = (home.path() / "elsewhere").string();
    home.write("elsewhere/sessions/2026/01/01/a.jsonl", codex_file("set", "/tmp/p", "P"));
    home.write(".codex/sessions/2026/01/01/a.jsonl", codex_file("default", "/tmp/p", "P"));
    EXPECT_EQ(ids(list_cli_sessions("codex", "/tmp/p", {{"CODEX_HOME", ""}})), std::vector<std::string>{"default"});
    EXPECT_EQ(ids(read_cli_sessions("codex", "/tmp/p")), std::vector<std::string>{"set"})
        << "the overrides end with the listing";
    // A pair for another name is skipped, and the later /x for the same name is not looked at.
    EXPECT_EQ(ids(list_cli_sessions("codex", "/tmp/p", {{"OTHER", "x"}, {"CODEX_HOME", ""}, {"CODEX_HOME", "/x"}})),
              std::vector<std::string>{"default"})
        << "the first pair of a name decides";
}

TEST(GeminiStore, ChatsOfTheMappedProjectWithAPromptTitle) {
    Home home;
    // The project's folder under tmp is looked up in this map by the workspace path. The other two
    // entries map to ".." and to a name with a slash, and both must list nothing.
    home.write(".gemini/projects.json", R"({"projects":{"/tmp/p":"proj","/tmp/up":"..","/tmp/sl":"a/b"}})");
    // The first user entry is only markup, and so is the first part of the second, so the title
    // comes from the next part of the same entry.
    home.write(".gemini/tmp/proj/chats/session-1.jsonl",
               R"({"sessionId":"one"})"
               "\n"
               R"({"type":"user","content":"<ctx>"})"
               "\n"
               R"({"type":"user","content":[{"text":"<x>"},{"text":"Second part"}]})"
               "\n",
               2000);
    // Here the messages sit inside "$set" and not at the top level, and they must be found there
    // too.
    home.write(".gemini/tmp/proj/chats/session-2.json",
               R"({"sessionId":"two","$set":{"messages":[{"type":"user","content":"From set"}]}})", 3000);
    home.write(".gemini/tmp/proj/chats/session-3.jsonl",
               R"({"sessionId":"three"})"
               "\n"
               R"({"type":"user","content":"<only markup>"})",
               4000);
    // Valid JSON spread over several lines, with no message to make a title from, so it is not
    // listed.
    home.write(".gemini/tmp/proj/chats/session-4.json", "{\n  \"sessionId\": \"four\",\n  \"messages\": []\n}", 5000);
    // The prompt comes after more than 300,000 bytes, beyond the part of the file that is searched
    // for a title. The files that must be left out have the newest times, so one let in by mistake
    // would stand at the front of the list.
    std::string far = R"({"sessionId":"five"})"
                      "\n" +
                      std::string(300'000, ' ') + "\n" + R"({"type":"user","content":"Too far"})" + "\n";
    home.write(".gemini/tmp/proj/chats/session-5.jsonl", far, 6000);
    home.write(".gemini/tmp/proj/chats/notes.txt", R"({"sessionId":"six","type":"user","content":"x"})", 7000);
    auto sessions = list_cli_sessions("gemini", "/tmp/p", {});
    ASSERT_EQ(ids(sessions), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(sessions[0].title, "From set");
    EXPECT_EQ(sessions[1].title, "Second part");
    EXPECT_TRUE(list_cli_sessions("gemini", "/tmp/up", {}).empty());
    EXPECT_TRUE(list_cli_sessions("gemini", "/tmp/sl", {}).empty());
    EXPECT_TRUE(list_cli_sessions("gemini", "/tmp/p/", {}).empty()) << "the key is compared exactly";
}

// The columns are declared without a type, so SQLite stores each value as it is given and a number
// stays a number. A fatal assertion in here returns from this helper only, and the calling test
// goes on.
void make_summaries(const fs::path& file, const std::string& rows) {
    fs::create_directories(file.parent_path());
    auto db = store::Connection::open(file.string(), store::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->execute_batch("CREATE TABLE conversation_summaries (conversation_id, title, workspace_uris, "
                          "last_modified_time, parent_conversation_id);" +
                          rows));
}

TEST(AntigravityStore, RowsOfTheFolderFromTheSummaryDatabase) {
    Home home;
    // Each row after the first two breaks a single rule: c has a time without an offset, d a
    // numeric time, e a parent conversation, f another folder, and g a plain string where a list
    // of folders is expected. Row a matches through the second folder of its list, with %20
    // decoded and the trailing slash ignored. The title of b comes from its second line, as the
    // first is markup.
    make_summaries(home.path() / ".gemini/antigravity-cli/conversation_summaries.db",
                   R"(INSERT INTO conversation_summaries VALUES
          ('a', 'First', '["file:///tmp/other","file:///tmp/my%20app/"]', '2026-01-02 03:04:05.5+01:00', ''),
          ('b', '<x>' || char(10) || 'Second', '["file:///tmp/my%20app"]', '2026-01-02T00:00:00Z', ''),
          ('c', 'No offset', '["file:///tmp/my%20app"]', '2026-01-02T00:00:00', ''),
          ('d', 'Number time', '["file:///tmp/my%20app"]', 1767312000, ''),
          ('e', 'Child', '["file:///tmp/my%20app"]', '2026-01-03T00:00:00Z', 'a'),
          ('f', 'Elsewhere', '["file:///tmp/other"]', '2026-01-03T00:00:00Z', ''),
          ('g', 'Not a list', '"file:///tmp/my%20app"', '2026-01-03T00:00:00Z', '');)");
    auto sessions = list_cli_sessions("antigravity", "/tmp/my app/", {});
    ASSERT_EQ(ids(sessions), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(sessions[0].title, "First");
    // 03:04:05.5 at +01:00 is 02:04:05.5 UTC. Midnight of that day is 1,767,312,000 seconds, and
    // 7,445.5 more give this value, so both the offset and the half second are counted.
    EXPECT_EQ(sessions[0].modified_ms, 1'767'319'445'500);
    // The sessions are rows of one shared database, so there is no file of their own to report.
    EXPECT_EQ(sessions[0].path, std::nullopt);
    EXPECT_EQ(sessions[1].title, "Second");
}

TEST(AntigravityStore, DriveLettersAreComparedByteForByte) {
    std::vector<AntigravityRow> rows = {
        {"a", "T", R"(["file:///c%3a/Users/me/app/"])", "2026-01-02T00:00:00Z"},
    };
    // The %3a in the address decodes to the colon, and the trailing slash does not count. The
    // capital C below then fails on its case alone.
    EXPECT_EQ(antigravity_session_rows(rows, "c:/Users/me/app").size(), 1u);
    EXPECT_TRUE(antigravity_session_rows(rows, "C:/Users/me/app").empty());
    rows[0].workspace_uris = R"(["file:///c%3a/Users/%FF/app"])";
    // The folder asked for contains the same 0xff byte that %FF decodes to, so a plain comparison
    // of bytes would have matched.
    EXPECT_TRUE(antigravity_session_rows(rows, "c:/Users/\xff/app").empty()) << "decoded bytes must be UTF-8";
    rows[0].workspace_uris = std::nullopt;
    // A row without a folder list belongs to no folder and is passed over without an error.
    EXPECT_TRUE(antigravity_session_rows(rows, "c:/Users/me/app").empty());
}

TEST(AntigravityStore, ALinkOrAFolderInPlaceOfTheDatabaseListsNothing) {
    Home home;
    // The database is real and its row matches /tmp/p, so the empty list can only come from the
    // link standing in its place.
    make_summaries(
        home.path() / "real.db",
        R"(INSERT INTO conversation_summaries VALUES ('a','T','["file:///tmp/p"]','2026-01-02T00:00:00Z','');)");
    fs::create_directories(home.path() / ".gemini/antigravity-cli");
    fs::create_symlink(home.path() / "real.db", home.path() / ".gemini/antigravity-cli/conversation_summaries.db");
    EXPECT_TRUE(list_cli_sessions("antigravity", "/tmp/p", {}).empty());
}

// The extra text goes in right after the metadata, so it must be empty or start with a comma. The
// prompt is only markup and cannot supply the title, which leaves the one in the metadata.
std::string cline_description(std::string_view cwd, std::string_view extra) {
    return fmt::format(R"({{"cwd":"{}","prompt":"<ctx>","metadata":{{"title":"Meta title"}}{}}})", cwd, extra);
}

TEST(ClineStore, InteractiveSessionsOfTheFolder) {
    Home home;
    // The description is older than s3's, but the messages file written next has the time 5000.
    // That time counts, so s1 comes before s3, which has 2000.
    home.write(".cline/data/sessions/s1/s1.json", cline_description("/tmp/p", ""), 1000);
    home.write(".cline/data/sessions/s1/s1.messages.json", "{}", 5000);
    // Only an explicit false shuts a session out: s1 has no such member and is listed just like
    // s3, which says true.
    home.write(".cline/data/sessions/s2/s2.json", cline_description("/tmp/p", R"(,"interactive":false)"), 1000);
    home.write(".cline/data/sessions/s3/s3.json", cline_description("/tmp/p", R"(,"interactive":true)"), 2000);
    home.write(".cline/data/sessions/s4/s4.json", cline_description("/tmp/q", ""), 1000);
    home.write(".cline/data/sessions/s5/s5.json", "not json", 1000);
    auto sessions = list_cli_sessions("cline", "/tmp/p", {});
    ASSERT_EQ(ids(sessions), (std::vector<std::string>{"s1", "s3"}));
    EXPECT_EQ(sessions[0].title, "Meta title");
    EXPECT_EQ(sessions[0].modified_ms, 5000);
    EXPECT_EQ(sessions[0].path, home.path() / ".cline/data/sessions/s1/s1.messages.json");
    EXPECT_EQ(sessions[1].modified_ms, 2000) << "without a messages file the description's time counts";
    EXPECT_EQ(sessions[1].path, std::nullopt);

    // Only the process map is set here, and from now on the new folder replaces the default store,
    // so s1 and s3 are gone from the list.
    home.process["CLINE_DIR"] = (home.path() / "cl").string();
    home.write("cl/data/sessions/t/t.json", cline_description("/tmp/p", ""));
    EXPECT_EQ(ids(list_cli_sessions("cline", "/tmp/p", {})), std::vector<std::string>{"t"});
    // A variable of nothing but white space must not be taken as a path, or the listing would look
    // in a folder with a blank name.
    home.process["CLINE_SESSION_DATA_DIR"] = " \t";
    EXPECT_EQ(ids(list_cli_sessions("cline", "/tmp/p", {})), std::vector<std::string>{"t"}) << "blank is unset";
}

TEST(ClineStore, SessionsOfEqualTimeKeepTheStoresOrder) {
    Home home;
    // The ids are created in an order that is neither the expected one nor its reverse. All three
    // have the same time, so sorting by time has to leave them as the store gives them, with the
    // names descending.
    for (const char* id : {"a", "c", "b"}) {
        home.write(fmt::format(".cline/data/sessions/{0}/{0}.json", id), cline_description("/tmp/p", ""), 1000);
        home.write(fmt::format(".cline/data/sessions/{0}/{0}.messages.json", id), "{}", 7000);
    }
    EXPECT_EQ(ids(list_cli_sessions("cline", "/tmp/p", {})), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(ClineStore, FoldersFromTheirVariables) {
    std::map<std::string, std::string, std::less<>> vars;
    // Refers to vars and does not copy it, so each variable set below counts in the next call. No
    // Home is needed, as cline_paths gets the home folder and the lookup as arguments.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto found = vars.find(name);
        return found == vars.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    EXPECT_EQ(cline_paths("/home/me", lookup).sessions, fs::path("/home/me/.cline/data/sessions"));
    EXPECT_EQ(cline_paths("/home/me", lookup).providers, fs::path("/home/me/.cline/data/settings/providers.json"));
    vars["CLINE_DIR"] = "/c";
    // CLINE_DIR replaces only the .cline folder, so "data" is still added below it.
    EXPECT_EQ(cline_paths("/home/me", lookup).sessions, fs::path("/c/data/sessions"));
    vars["CLINE_DATA_DIR"] = " \t";
    EXPECT_EQ(cline_paths("/home/me", lookup).sessions, fs::path("/c/data/sessions")) << "blank counts as unset";
    vars["CLINE_DATA_DIR"] = "/d";
    // CLINE_DATA_DIR names the data folder itself and wins over CLINE_DIR, so neither "/c" nor
    // "data" is left in the path. The settings move along with it.
    EXPECT_EQ(cline_paths("/home/me", lookup).sessions, fs::path("/d/sessions"));
    EXPECT_EQ(cline_paths("/home/me", lookup).mcp_settings, fs::path("/d/settings/cline_mcp_settings.json"));
    // The most specific variable wins: its value is the sessions folder as it stands, with nothing
    // added.
    vars["CLINE_SESSION_DATA_DIR"] = "/s";
    EXPECT_EQ(cline_paths("/home/me", lookup).sessions, fs::path("/s"));
}

}  // namespace
}  // namespace agent
