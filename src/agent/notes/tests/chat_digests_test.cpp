#include <gtest/gtest.h>

#include "agent/connection/tests/temp_folder.h"
#include "agent/notes/chat_digests.h"
#include "agent/records/stored_entry.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace {

using namespace agent;

class ChatDigests : public ::testing::Test {
protected:
    test_support::TempFolder folder;
    store::StoreHandle db = store::StoreHandle::open(folder.path() / "q.db").value();
    std::int64_t project = store::open_project(db, folder.path()).value().id;

    std::int64_t chat(const std::string& title, const std::string& kind, std::int64_t updated_at,
                      const std::string& agent = "codex") {
        auto session = store::create_session(db, project, title, agent).value();
        EXPECT_TRUE(store::set_session_kind(db, session.id, kind, std::nullopt));
        m_updated[session.id] = updated_at;
        return session.id;
    }
    // Adds the entries, giving each row the creation time after it in `times`.
    void add(std::int64_t chat, const std::vector<std::pair<StoredEntry, std::int64_t>>& entries,
             std::string extra_body = {}) {
        std::vector<store::NewMessage> rows;
        for (const auto& [entry, at] : entries) rows.push_back({"x", entry.to_json().value()});
        if (!extra_body.empty()) rows.push_back({"x", extra_body});
        auto ids = store::add_messages(db, chat, rows).value();
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_TRUE(db.lock_conn()->execute("UPDATE messages SET created_at = ?2 WHERE id = ?1", ids[i],
                                                entries[i].second));
        EXPECT_TRUE(store::touch_session(db, chat, m_updated[chat]));
    }
    static StoredEntry user(std::string text, std::optional<std::string> checkpoint = std::nullopt) {
        return {StoredEntry::User{std::move(text), {}, std::move(checkpoint)}};
    }
    static StoredEntry reply(std::string text) { return {StoredEntry::Agent{std::move(text)}}; }
    static StoredEntry command(std::string title, ToolStatus status, std::string output = {}) {
        ToolEntry t;
        t.id = "t";
        t.title = std::move(title);
        t.kind = ToolKind::Execute;
        t.status = status;
        t.output = std::move(output);
        return {StoredEntry::Tool{t}};
    }

private:
    std::map<std::int64_t, std::int64_t> m_updated;
};

TEST_F(ChatDigests, OneDigestPerPromptWithCommandsFilesAndCheckpoints) {
    std::int64_t a = chat("Fix the build", "chat", 1000);
    std::int64_t b = chat("Parallel", "parallel", 900, "claude");
    chat("Explain: why", "chat", 2000);
    std::int64_t task = chat("A task", "task", 3000);
    add(task, {{user("ignored"), 50}});

    ToolEntry edit;
    edit.id = "e";
    edit.title = "Edit a.rs";
    edit.kind = ToolKind::Edit;
    edit.status = ToolStatus::Done;
    edit.diffs = {FileDiff{"src/a.rs", 1, 1, {"+new", "-old", " same"}, 0}};
    add(a,
        {{command("echo before any prompt", ToolStatus::Done), 90},
         {user("one", "c1"), 100},
         {reply("first answer"), 101},
         {reply("  \n"), 102},
         {command("make", ToolStatus::Failed), 103},
         {command("cargo test\r\nmore", ToolStatus::Done, "test result: ok. 3 passed; 0 failed"), 104},
         {command("make", ToolStatus::Done), 105},
         {command("npm test", ToolStatus::Done, "no counts"), 106},
         {command("   ", ToolStatus::Done), 107},
         {command("ls", ToolStatus::Running), 108},
         {StoredEntry{StoredEntry::Tool{edit}}, 109},
         {user("two"), 300}},
        R"({"entry":"agent"})");
    add(b, {{user("three", "c3"), 200}, {reply("done three"), 201}});

    auto digests = chat_digests(db, project);
    ASSERT_TRUE(digests) << digests.error().with_causes();
    ASSERT_EQ(digests->size(), 3u);
    const ChatDigest& one = (*digests)[0];
    EXPECT_EQ(one.chat, a);
    EXPECT_EQ(one.title, "Fix the build");
    EXPECT_EQ(one.agent, "Codex");
    EXPECT_EQ(one.request, "one");
    EXPECT_EQ(one.outcome, "first answer");
    EXPECT_EQ(one.commands,
              (std::vector<std::string>{"`cargo test` (3 passed)", "`make` (ran)", "`npm test` (passed)"}));
    EXPECT_EQ(one.files, (std::vector<DigestFile>{{"src/a.rs", {"new"}, {"old"}}}));
    EXPECT_EQ(one.checkpoint, "c1");
    EXPECT_EQ(one.checkpoint_after, "c3");
    EXPECT_EQ(one.at, 100);

    EXPECT_EQ((*digests)[1].request, "three");
    EXPECT_EQ((*digests)[1].agent, "Claude Code");
    EXPECT_EQ((*digests)[1].checkpoint_after, std::nullopt);
    EXPECT_EQ((*digests)[2].request, "two");
    EXPECT_EQ((*digests)[2].outcome, "");
    EXPECT_EQ((*digests)[2].checkpoint_after, std::nullopt);
}

TEST_F(ChatDigests, LimitsChatsCommandsAndCommandLength) {
    for (int i = 0; i < 16; ++i) {
        std::int64_t id = chat(fmt::format("chat {}", i), "chat", 1000 + i);
        add(id, {{user(fmt::format("prompt {}", i)), 10 + i}});
    }
    std::int64_t busy = chat("busy", "chat", 5000, "someone");
    std::vector<std::pair<StoredEntry, std::int64_t>> entries = {{user("go"), 100}};
    for (int i = 0; i < 9; ++i) entries.push_back({command(fmt::format("cmd{}", i), ToolStatus::Done), 101 + i});
    entries.push_back({command(std::string(101, 'x'), ToolStatus::Done), 120});
    add(busy, entries);

    auto digests = chat_digests(db, project).value();
    ASSERT_EQ(digests.size(), 15u);
    EXPECT_EQ(digests.front().request, "prompt 2");  // chats 0 and 1 are the oldest beyond 15
    const ChatDigest& last = digests.back();
    EXPECT_EQ(last.agent, "someone");
    ASSERT_EQ(last.commands.size(), 8u);
    EXPECT_EQ(last.commands.front(), "`cmd2` (ran)");
    EXPECT_EQ(last.commands.back(), fmt::format("`{}\xE2\x80\xA6` (ran)", std::string(100, 'x')));
}

}  // namespace
