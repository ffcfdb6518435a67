#include "workspace/app/screen_requests.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "test_support/temp_dir.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

TEST(Links, local_servers_open_inside_and_everything_else_outside) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {
        {"http://LOCALHOST:3000/app?x=1", true},
        {"http://localhost.example.com/", false},
        {"https://user:secret@127.0.0.1:8080/", true},
        {"http://[::1]:5173/#top", true},
        {"http://0.0.0.0", true},
        {"https://example.com/localhost", false},
        {"localhost:3000", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> inside, outside;
        LinkTargets targets{.builtin_browser = [&](const std::string& a) { inside.push_back(a); },
                            .system_browser = [&](const std::string& a) { outside.push_back(a); },
                            .files_tool = {}};
        open_web_link({c.address}, targets);
        EXPECT_EQ(inside.size(), c.local ? 1u : 0u) << c.address;
        EXPECT_EQ(outside.size(), c.local ? 0u : 1u) << c.address;
        // The whole text goes on as it was given.
        EXPECT_EQ(c.local ? inside.front() : outside.front(), c.address);
    }
}

class FileLinks : public ::testing::Test {
protected:
    FileLinks() {
        for (const char* file : {"base/src/main.cpp", "one/src/main.cpp", "one/lib/util.h", "two/NOTES.md"}) {
            fs::create_directories((root.path() / file).parent_path());
            std::ofstream(root.path() / file) << "x";
        }
        fs::create_directories(root.path() / "one/folder");
    }
    // What the files tool was asked to open: "<display path>@<line>", or nothing.
    std::vector<std::string> open(FileLink link, std::vector<fs::path> folders) {
        std::vector<std::string> opened;
        LinkTargets targets{.builtin_browser = {},
                            .system_browser = {},
                            .files_tool = [&](const std::string& shown, std::optional<std::uint32_t> line) {
                                opened.push_back(shown + "@" + (line ? std::to_string(*line) : "top"));
                            }};
        open_file_link(link, folders, targets);
        return opened;
    }
    fs::path at(std::string_view rest) const { return root.path() / rest; }
    qm_test::TempDir root;
};

TEST_F(FileLinks, a_file_opens_only_when_it_exists_inside_the_workspace) {
    const std::vector<fs::path> one = {at("one")};
    const std::vector<fs::path> both = {at("one"), at("two")};
    using V = std::vector<std::string>;
    EXPECT_EQ(open({"src/main.cpp", 12, ""}, one), (V{"src/main.cpp@11"}));
    EXPECT_EQ(open({"src/main.cpp", 0, ""}, one), (V{"src/main.cpp@0"}));
    EXPECT_EQ(open({at("one/lib/util.h").string(), std::nullopt, ""}, one), (V{"lib/util.h@top"}));
    EXPECT_EQ(open({"NOTES.md", std::nullopt, ""}, both), (V{"two/NOTES.md@top"}));
    // A ".." step is refused even when the file it names is there.
    EXPECT_EQ(open({"lib/../lib/util.h", std::nullopt, at("one").string()}, one), V{});
    EXPECT_EQ(open({"folder", std::nullopt, ""}, one), V{});
    EXPECT_EQ(open({"missing.txt", 3, ""}, one), V{});
    // Under the base folder first: that copy lies outside the workspace, so nothing opens.
    EXPECT_EQ(open({"src/main.cpp", std::nullopt, at("base").string()}, one), V{});
    EXPECT_EQ(open({"src/main.cpp", std::nullopt, at("one").string()}, both), (V{"one/src/main.cpp@top"}));
}

TEST(ChatRequests, captures_quotes_and_parallel_runs_become_what_the_chat_takes) {
    using A = std::vector<Attachment>;
    EXPECT_EQ(capture_attachments({.text = TextAttachment{"t", "b"}, .files = {}, .note = std::nullopt}),
              (A{TextAttachment{"t", "b"}}));
    EXPECT_EQ(capture_attachments({.text = std::nullopt, .files = {}, .note = "look"}),
              (A{TextAttachment{"\nAbout the capture", "look"}}));
    EXPECT_EQ(capture_attachments({.text = std::nullopt, .files = {{"shot.png", "/tmp/shot.png"}}, .note = "n"}),
              (A{FileAttachment{"shot.png", "/tmp/shot.png"}, TextAttachment{"\nAbout the shot.png", "n"}}));
    EXPECT_EQ(quote_attachment("t", "b"), (TextAttachment{"t", "t:\n```\nb\n```"}));

    EXPECT_EQ(parallel_chat_title("Fix it\r\nand more"), "Fix it");
    EXPECT_EQ(base::utf8_char_count(parallel_chat_title(std::string(80, 'a') + "\nx")), 50u);
    EXPECT_EQ(parallel_run_notice({"Claude", "Codex", "Gemini"}),
              "Claude and Codex and Gemini are working side by side. Compare and keep one in Parallel runs (Ctrl+K).");
}

TEST(AgentTerminals, the_transcript_is_the_session_saved_since_the_program_started) {
    EXPECT_EQ(transcript_kind("claude"), 0);
    EXPECT_EQ(transcript_kind("cline"), 3);
    EXPECT_EQ(transcript_kind("agy"), std::nullopt);
    EXPECT_EQ(transcript_kind("Claude"), std::nullopt);

    const std::int64_t start = 100'000;
    std::vector<SavedCliSession> sessions = {{"old", start - 6000, "/s/old"}, {"recent", start - 4000, "/s/recent"}};
    EXPECT_EQ(pick_transcript_session(sessions, std::nullopt, start), "/s/recent");
    EXPECT_EQ(pick_transcript_session({sessions[0]}, std::nullopt, start), std::nullopt);
    // The program's own id wins, unless another session changed later since the start.
    EXPECT_EQ(pick_transcript_session(sessions, std::string("old"), start), "/s/old");
    sessions.push_back({"newest", start + 10, "/s/newest"});
    EXPECT_EQ(pick_transcript_session(sessions, std::string("old"), start), "/s/recent");
    EXPECT_EQ(pick_transcript_session({{"mine", start, std::nullopt}}, std::string("mine"), start), std::nullopt);
}

}  // namespace
}  // namespace workspace
