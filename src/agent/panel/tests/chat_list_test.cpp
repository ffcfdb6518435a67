/*
 * Tests deleting, renaming, counting and marking chats as seen, with a small struct in place of
 * the real chat thread. Two binding specialisations tell the hub and the chat list how to read
 * that struct, so a test can put a thread in a given state by setting its fields. The sessions
 * live in a real store, which can be told to refuse a statement. State is changed first, then
 * events are emitted and the app is run until idle before the results are read.
 */
#include "agent/panel/chat_list.h"

#include <gtest/gtest.h>

#include "agent/panel/tests/panel_fixture.h"
#include "agent/records/entries.h"
#include "runtime/test_app.h"

namespace agent {

// A thread as the chat list sees it.
struct ListThread {
    // Empty for a thread that has no stored chat; it then has no chat id and shows a default
    // title.
    std::optional<store::Session> row;
    std::vector<ThreadEntry> entries;
    // A set question alone makes the chat count as waiting, whether or not it runs.
    std::optional<std::string> question;
    bool running = false;
    std::string prompt;
};

using ListThreadEvent = std::variant<std::monostate>;

// Both specialisations must be declared before the templates are first used with ListThread, or
// the general form would be picked.
template <>
struct ChatThreadBinding<ListThread> {
    using Event = ListThreadEvent;
    // Whatever is emitted reads as a saved turn, so one empty event is enough to make a chat count
    // as finished.
    static ThreadEventKind kind(const Event&) { return ThreadEventKind::TurnSaved; }
    static ThreadStatusView status(const ListThread& t, const runtime::App&) {
        // The view points at the thread's own entries and must not outlive them.
        return ThreadStatusView{t.question, t.running, std::nullopt, &t.entries, t.row ? t.row->title : "New chat",
                                "claude"};
    }
    static ThreadActivity activity(const ListThread& t, const runtime::App&) {
        return {.waiting = t.question.has_value(), .running = t.running};
    }
    static void save_entries(ListThread&, runtime::Context<ListThread>&) {}
    using Stored = std::monostate;
    static base::Result<Stored> read(const store::StoreHandle&, const store::Session&) { return Stored{}; }
    static runtime::Entity<ListThread> restore(runtime::App& app, const store::StoreHandle&, const WorkspaceInfo&,
                                               store::Session session, Stored) {
        // Restores the session row alone: no entries, no question, not running.
        return app.new_entity<ListThread>([&] { return ListThread{std::move(session), {}, {}, false, {}}; });
    }
};

template <>
struct ChatListBinding<ListThread> {
    using Question = std::string;
    static std::optional<std::int64_t> chat_id(const ListThread& t) {
        return t.row ? std::optional(t.row->id) : std::nullopt;
    }
    static std::optional<Question> newest_waiting_question(const ListThread& t, const runtime::App&) {
        return t.question;
    }
    // Needs a thread with a row. The notification is what the rename test counts.
    static void rename(ListThread& t, const std::string& title, runtime::Context<ListThread>& cx) {
        t.row->title = title;
        cx.notify();
    }
};

namespace {

using Chats = BasicWorkspaceChats<ListThread>;
using Hub = BasicChatHub<ListThread>;
using runtime::Entity;

class ChatList : public ::testing::Test {
protected:
    panel_test::StoreFixture f;
    runtime::TestApp app;

    // Asks the hub again on each call, so the tests rely on getting the same chats for the same
    // project.
    Entity<Chats> chats() { return Hub::workspace_chats_for(app, f.store(), f.project()); }
    // Keeps the callback's result in a variable, so the callback must return something; those with
    // nothing to say return 0. Running until idle delivers what the change set off before the
    // caller looks.
    template <typename F>
    auto with_chats(F&& fn) {
        auto result = chats().update(app, [&](Chats& c, Chats::Cx& cx) { return fn(c, cx); });
        app.run_until_idle();
        return result;
    }
    Entity<ListThread> open(const store::Session& session) {
        // There may be no answer at all, or an answer that is an error, hence two checks before
        // the two dereferences.
        auto opened = app.block_on(Chats::open_stored(app, chats().downgrade(), session));
        EXPECT_TRUE(opened && *opened);
        app.run_until_idle();
        return opened && *opened ? std::move(**opened) : Entity<ListThread>{};
    }
    // The callback gets no context, so it cannot emit or notify; tests that need an event send it
    // separately.
    void set(const Entity<ListThread>& thread, std::function<void(ListThread&)> fn) {
        thread.update(app, [&](ListThread& t) { fn(t); });
    }
    bool loaded(std::int64_t id) { return chats().read(app).chats.contains(id); }
    // Turns a missing answer into a failure, so callers have one result to test.
    static base::Result<void> answer(std::optional<base::Result<void>> taken) {
        return taken ? std::move(*taken) : base::Result<void>(base::fail("no answer"));
    }
    base::Result<void> deleted(std::int64_t id) {
        return answer(app.block_on(delete_chat<ListThread>(app, chats().downgrade(), id)));
    }
    base::Result<void> renamed(std::int64_t id, std::string title) {
        return answer(app.block_on(rename_chat<ListThread>(app, chats().downgrade(), id, std::move(title))));
    }
};

TEST_F(ChatList, DeleteRefusesAWorkingChatAndForgetsADeletedOne) {
    auto busy = f.new_session();
    auto thread = open(busy);
    set(thread, [](ListThread& t) { t.question = "Allow?"; });
    // The thread is not running; the open question alone makes it count as working.
    auto refused = deleted(busy.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the chat is still working");
    EXPECT_TRUE(refused.error().is(PanelErrorKind::StillWorking));
    EXPECT_TRUE(store::get_session(f.store(), busy.id).value());

    set(thread, [](ListThread& t) { t.question.reset(); });
    // Puts the chat on the finished list, so that the deletion below has an entry to clear there.
    thread.update(app, [](ListThread&, runtime::Context<ListThread>& cx) { cx.emit(ListThreadEvent{}); });
    app.run_until_idle();
    ASSERT_EQ(chats().read(app).finished.size(), 1u);
    int changed = 0;
    auto watch = app.subscribe<ChatsChanged>(chats(), [&](const ChatsChanged&) { ++changed; });
    EXPECT_TRUE(deleted(busy.id));
    // Gone from the workspace although the test still holds the thread itself.
    EXPECT_FALSE(loaded(busy.id));
    EXPECT_TRUE(chats().read(app).finished.empty());
    EXPECT_FALSE(store::get_session(f.store(), busy.id).value());
    // Removing the chat and its finished entry is announced once, not once for each.
    EXPECT_EQ(changed, 1);

    // A chat that is not loaded is deleted without the test.
    auto stored = f.new_session();
    EXPECT_TRUE(deleted(stored.id));
    // A deletion the store refuses leaves the chat listed.
    f.refuse("no_delete", "DELETE ON sessions");
    auto other = f.new_session();
    auto kept = open(other);
    EXPECT_FALSE(deleted(other.id));
    EXPECT_TRUE(loaded(other.id));
    EXPECT_TRUE(store::get_session(f.store(), other.id).value());
}

TEST_F(ChatList, RenameStoresTheTitleAndTellsTheLoadedThread) {
    auto session = f.new_session("Old");
    auto thread = open(session);
    int notified = 0;
    auto observer = app.observe(thread, [&] { ++notified; });
    EXPECT_TRUE(renamed(session.id, "New"));
    EXPECT_EQ(thread.read(app).row->title, "New");
    EXPECT_EQ(store::get_session(f.store(), session.id).value()->title, "New");
    // One rename gives one notification.
    EXPECT_EQ(notified, 1);

    // A title the store refuses is not shown: the thread keeps the stored one.
    f.refuse("no_title", "UPDATE OF title ON sessions");
    EXPECT_FALSE(renamed(session.id, "Newer"));
    EXPECT_EQ(thread.read(app).row->title, "New");
    // The unchanged count shows that the thread was not told of the refused title.
    EXPECT_EQ(notified, 1);
}

TEST_F(ChatList, SeenCountsAndQuestions) {
    auto a = f.new_session();
    auto b = f.new_session();
    auto ta = open(a);
    auto tb = open(b);
    set(ta, [](ListThread& t) {
        t.running = true;
        t.question = "Allow?";
    });
    set(tb, [](ListThread& t) { t.running = true; });
    // The first chat is both running and waiting but is counted once, as waiting; the second gives
    // the one running.
    EXPECT_EQ(counts(chats().read(app), app), (ChatCounts{1, 1, 0}));
    EXPECT_EQ(newest_waiting_question(chats().read(app), app, a.id), "Allow?");
    EXPECT_EQ(newest_waiting_question(chats().read(app), app, b.id), std::nullopt);
    EXPECT_TRUE(is_working(chats().read(app), app, b.id));
    // An id that is not loaded answers no instead of failing.
    EXPECT_FALSE(is_working(chats().read(app), app, b.id + 100));

    set(ta, [](ListThread& t) {
        t.running = false;
        t.question.reset();
    });
    set(tb, [](ListThread& t) { t.running = false; });
    EXPECT_EQ(counts(chats().read(app), app), (ChatCounts{0, 0, 0}));
    // A chat being got ready is at work before it is a loaded chat; a
    // workspace notice is not a start.
    with_chats([&](Chats& c, Chats::Cx& cx) {
        c.set_notice(cx, WorkspaceNotice{"Heads up", "Something happened"});
        return 0;
    });
    EXPECT_EQ(counts(chats().read(app), app), (ChatCounts{0, 0, 0}));
    with_chats([&](Chats& c, Chats::Cx& cx) {
        c.set_starting(cx, StartingChat{"Getting a chat ready", "Copying the repository", app.now()});
        return 0;
    });
    EXPECT_EQ(counts(chats().read(app), app), (ChatCounts{1, 0, 0}));
    set(tb, [](ListThread& t) { t.running = true; });
    // The start still under way and the running chat add up to 2.
    EXPECT_EQ(counts(chats().read(app), app), (ChatCounts{2, 0, 0}));
    set(tb, [](ListThread& t) { t.running = false; });

    tb.update(app, [](ListThread&, runtime::Context<ListThread>& cx) { cx.emit(ListThreadEvent{}); });
    app.run_until_idle();
    // Looks at this one field because the start set above is still there and would show up in the
    // running count.
    EXPECT_EQ(counts(chats().read(app), app).finished_while_hidden, 1u);
    int notified = 0;
    auto observer = app.observe(chats(), [&] { ++notified; });
    with_chats([&](Chats& c, Chats::Cx& cx) {
        mark_seen(c, cx, b.id);
        // A second call finds nothing left to mark, and a single notification is expected for the
        // two.
        mark_seen(c, cx, b.id);
        return 0;
    });
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(chats().read(app).unseen.contains(b.id));
    // Seeing the chat clears its finished entry as well as its unseen mark.
    EXPECT_TRUE(chats().read(app).finished.empty());
}

}  // namespace
}  // namespace agent
