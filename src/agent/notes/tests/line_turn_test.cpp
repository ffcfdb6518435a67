/*
 * Builds chats in a temporary store and a small Git repository beside it, then asks
 * turn_that_wrote which turn put a given text into a given file. The fixture's helpers record work
 * in two ways, as diffs inside tool entries and as checkpoint commits on user messages, and the
 * test compares the session that comes back. Chats have to be created oldest first, because a
 * rising counter supplies their times and decides which one is newest. The commits run through
 * std::system, so git and a POSIX shell must be available.
 */
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/connection/tests/temp_folder.h"
#include "agent/notes/line_turn.h"
#include "agent/records/stored_entry.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace {

using namespace agent;

class LineTurn : public ::testing::Test {
protected:
    // Declared first because root, db and project are initialised from it; members are destroyed
    // in reverse, so the folder outlives the store handle.
    test_support::TempFolder folder;
    // Only a path at this point: the test creates the directory before the first commit.
    std::filesystem::path root = folder.path() / "repo";
    store::StoreHandle db = store::StoreHandle::open(folder.path() / "q.db").value();
    std::int64_t project = store::open_project(db, folder.path()).value().id;
    // Messages and sessions draw from the same counter, so no two stamps tie: a first chat with
    // two entries gets 100 and 101 for its messages and 102 for the session.
    std::int64_t next_time = 100;

    // One chat of one turn per entry list, each newer than the last.
    std::int64_t chat(const std::string& title, const std::vector<StoredEntry>& entries) {
        auto session = store::create_session(db, project, title, "codex").value();
        EXPECT_TRUE(store::set_session_kind(db, session.id, "chat", std::nullopt));
        std::vector<store::NewMessage> rows;
        for (const StoredEntry& entry : entries) rows.push_back({"x", entry.to_json().value()});
        const auto ids = store::add_messages(db, session.id, rows).value();
        for (const std::int64_t id : ids)
            EXPECT_TRUE(db.lock_conn()->execute("UPDATE messages SET created_at = ?2 WHERE id = ?1", id, next_time++));
        EXPECT_TRUE(store::touch_session(db, session.id, next_time++));
        return session.id;
    }
    static StoredEntry user(std::string text, std::optional<std::string> checkpoint = std::nullopt) {
        return {StoredEntry::User{std::move(text), {}, std::move(checkpoint)}};
    }
    // The lines keep their diff prefix: plus for added, minus for removed, a space for unchanged.
    static StoredEntry edit(std::string path, std::vector<std::string> lines) {
        ToolEntry t;
        t.id = "e";
        t.title = "Edit";
        t.kind = ToolKind::Edit;
        t.status = ToolStatus::Done;
        t.diffs = {FileDiff{std::move(path), 1, 0, std::move(lines), 0}};
        return {StoredEntry::Tool{t}};
    }
    // A commit of the file with the text, as a checkpoint would be.
    std::string commit(const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // git reads it.
        std::ofstream(root / "a.txt") << text;
        const std::string out = (folder.path() / "id").string();
        // The -a flag takes tracked files only, hence the git add in the test. The id travels
        // through a file because std::system returns just a status.
        const std::string command = "cd '" + root.string() +
                                    "' && GIT_CONFIG_GLOBAL=/dev/null git -c user.name=t -c user.email=t@t "
                                    "commit -qam c --allow-empty && git rev-parse HEAD > '" +
                                    out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::string id;
        std::ifstream(out) >> id;
        return id;
    }
    // Gives nullopt both when no turn is found and when the turn found has no session.
    std::optional<std::int64_t> winner(const std::string& path, const std::string& text) {
        const auto asked = turn_that_wrote(db, project, root, path, text);
        return asked ? asked->session : std::nullopt;
    }
};

TEST_F(LineTurn, the_newest_turn_that_added_the_text_else_the_newest_that_edited_the_file) {
    std::filesystem::create_directories(root);
    ASSERT_EQ(std::system(("cd '" + root.string() + "' && git init -q && touch a.txt && git add a.txt").c_str()), 0);
    const std::string before = commit("one\n");
    const std::string after = commit("one\n  from a checkpoint\n");

    const auto older = chat("Older", {user("first"), edit("src/a.txt", {"+  wanted  ", "-gone"})});
    const auto newer = chat("Newer", {user("second"), edit("src\\a.txt", {"+other", " wanted"})});
    // No edit is recorded here: the line shows only as the difference between the commit on
    // "third" and the one on "fourth".
    const auto checkpoints = chat("By checkpoints", {user("third", before), user("fourth", after)});
    const auto elsewhere = chat("Elsewhere", {user("fifth"), edit("src/b.txt", {"+wanted"})});

    // The query has a leading space and a trailing tab, the stored line two spaces on each side,
    // so outer white space must not matter.
    EXPECT_EQ(winner("src/a.txt", " wanted\t"), older) << "an unchanged line of a newer edit does not count";
    EXPECT_EQ(winner("src/a.txt", "other"), newer) << "a Windows path names the same file";
    EXPECT_EQ(winner("a.txt", "from a checkpoint"), checkpoints);
    EXPECT_EQ(winner("src/a.txt", "never written"), newer) << "the newest turn that edited the file";
    EXPECT_EQ(winner("src/a.txt", ""), newer);
    EXPECT_EQ(winner("src/b.txt", "wanted"), elsewhere);
    // No chat edited this file, so there is no newest editor to fall back on.
    EXPECT_EQ(winner("src/c.txt", "wanted"), std::nullopt);

    const auto named = turn_that_wrote(db, project, root, "src/a.txt", "other");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->chat, "Newer");
    EXPECT_EQ(named->request, "second");
    EXPECT_FALSE(named->agent.empty());
}

}  // namespace
