#include <gtest/gtest.h>

#include "agent/connection/tests/temp_folder.h"
#include "agent/notes/asked_records.h"
#include "agent/records/stored_entry.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace {

using namespace agent;

class AskedRecords : public ::testing::Test {
protected:
    test_support::TempFolder folder;
    std::filesystem::path root = folder.path() / "repo";
    store::StoreHandle db = store::StoreHandle::open(folder.path() / "q.db").value();
    store::Project project = [this] {
        std::filesystem::create_directories(root / "app");
        return store::open_project(db, root / "app").value();
    }();
    std::int64_t next_time = 100;

    // A chat whose rows are the raw bodies, then the entries; newer than
    // every chat before it.
    std::int64_t chat(const std::string& title, const std::vector<StoredEntry>& entries,
                      const std::vector<std::string>& raw = {}) {
        auto session = store::create_session(db, project.id, title, "codex").value();
        std::vector<store::NewMessage> rows;
        for (const std::string& body : raw) rows.push_back({"x", body});
        for (const StoredEntry& entry : entries) rows.push_back({"x", entry.to_json().value()});
        EXPECT_TRUE(store::add_messages(db, session.id, rows));
        EXPECT_TRUE(store::touch_session(db, session.id, next_time++));
        return session.id;
    }
    static StoredEntry user(std::string text) { return {StoredEntry::User{std::move(text), {}, std::nullopt}}; }
    static StoredEntry reply(std::string text) { return {StoredEntry::Agent{std::move(text)}}; }
    static ToolEntry tool(ToolKind kind, std::string title) {
        ToolEntry t;
        t.id = "t";
        t.title = std::move(title);
        t.kind = kind;
        t.status = ToolStatus::Done;
        return t;
    }
    static StoredEntry edit(std::string path, std::vector<std::string> lines) {
        ToolEntry t = tool(ToolKind::Edit, "Edit");
        t.diffs = {FileDiff{std::move(path), 1, 1, std::move(lines), 0}};
        return {StoredEntry::Tool{t}};
    }
    static StoredEntry command(std::string line) { return {StoredEntry::Tool{tool(ToolKind::Execute, line)}}; }
    std::vector<review::Asked> asked(const std::vector<git::ChangedLines>& hunks) {
        return asked_records(db, project, root, hunks);
    }
};

TEST_F(AskedRecords, only_the_chat_whose_edit_shares_a_changed_line_with_its_last_matching_turn) {
    const std::vector<git::ChangedLines> hunks = {{"app/src/main.rs", {"    start();", "}", "    stop();"}}};
    const auto worked = chat(
        "Start the engine",
        {user("first try"), edit("src/main.rs", {"+    warm_up();"}), reply("Warmed up."), user("call start instead"),
         command("  cargo build\nmore"), command("cargo build"), reply("  Calls start now.  "), reply("   "),
         edit((root / "app/src/main.rs").string(), {" x", "+  start();"}), user("and test it"), command("cargo test")},
        {"not json", R"({"entry":"nobody"})"});
    chat("Elsewhere", {user("tidy the readme"), edit("README.md", {"+    start();"}), command("ls")});
    chat("Braces only", {user("fix the braces"), edit("src/main.rs", {"+}", "-", " start();"})});

    EXPECT_EQ(asked(hunks), (std::vector<review::Asked>{{.chat = "Start the engine",
                                                         .agent = "Codex",
                                                         .session = worked,
                                                         .request = "call start instead",
                                                         .outcome = "Calls start now.",
                                                         .commands = {"cargo build"}}}));
}

TEST_F(AskedRecords, edits_are_found_in_tool_children_and_by_paths_from_the_top_folder_or_the_chat_folder) {
    ToolEntry task = tool(ToolKind::Other, "Task");
    ToolEntry child = tool(ToolKind::Edit, "Edit");
    child.diffs = {FileDiff{"lib\\util.rs", 1, 0, {"-fn old() {}"}, 0}};
    task.children = {child};
    const auto nested = chat("Nested", {user("move it"), {StoredEntry::Tool{task}}});
    const auto from_top = chat("From the top", {user("again"), edit("app/lib/util.rs", {"-fn old() {}"})});
    const auto elsewhere = chat("Its own folder", {user("there"), edit("util.rs", {"-fn old() {}"})});
    ASSERT_TRUE(store::set_session_kind(db, elsewhere, "chat", (root / "app/lib").string()));
    chat("Another repository", {user("no"), edit("/elsewhere/app/lib/util.rs", {"-fn old() {}"})});

    std::vector<std::optional<std::int64_t>> sessions;
    for (const review::Asked& record : asked({{"app/lib/util.rs", {"fn old() {}"}}}))
        sessions.push_back(record.session);
    EXPECT_EQ(sessions, (std::vector<std::optional<std::int64_t>>{elsewhere, from_top, nested}));
}

TEST_F(AskedRecords, nothing_matches_gives_an_empty_list) {
    chat("Some work", {user("do it"), edit("src/main.rs", {"+    start();"})});
    EXPECT_TRUE(asked({}).empty());
    EXPECT_TRUE(asked({{"app/src/main.rs", {"    other();"}}}).empty());
    EXPECT_TRUE(asked({{"app/src/main.rs", {"", "  ", "});"}}}).empty());
}

}  // namespace
