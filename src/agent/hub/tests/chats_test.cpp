/*
 * Drives the chat hub and the per-workspace chats with a small fake thread in place of a real
 * agent, on a test application and a fixture store. A test opens or starts chats, changes the fake
 * thread directly, emits one of its events and then looks at the chats' maps, statuses and
 * announcements. Thread events reach the chats as the application runs, so the helpers let it go
 * idle before anything is checked. The window counts as away until a test calls set_window_active,
 * which is why finished turns leave marks. The last tests cover shared connections and the
 * preparation of a panel.
 */
#include "agent/hub/chats.h"

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "agent/records/entries.h"
#include "base/utf8.h"
#include "runtime/test_app.h"
#include "store/settings.h"

namespace agent {

// A small thread: its entries, a waiting question's title, a running flag.
struct FakeThread {
    // Empty until the store has given the chat a row; without it the thread has no chat id.
    std::optional<store::Session> row;
    std::vector<ThreadEntry> entries;
    std::optional<std::string> question;
    bool running = false;
    std::optional<std::string> step;
    std::string agent_id = "claude";
    bool queued = false;
    SavedEntries saved;
    std::optional<store::StoreHandle> store;
    // Counts the calls of save_entries, so a test can tell that a quit reached this thread once.
    int saves = 0;
};

namespace fake_event {
struct TurnEnded {};
struct Stored {};
struct Title {};
struct Card {};
}  // namespace fake_event
using FakeEvent = std::variant<fake_event::TurnEnded, fake_event::Stored, fake_event::Title, fake_event::Card>;

// Supplies what the chats templates need from a thread: the kind of its events, its status and
// activity, and ways to read, restore, start and save it. The templates under test are thus the
// real ones, and only the thread is simple.
template <>
struct ChatThreadBinding<FakeThread> {
    using Event = FakeEvent;
    static ThreadEventKind kind(const Event& e) {
        // The variant index is taken as the kind, so the alternatives of FakeEvent must stay in
        // the order of ThreadEventKind. Stored has index 1 and becomes kind 1; the cap of 3 keeps
        // larger indexes, variant_npos among them, at the last kind.
        return static_cast<ThreadEventKind>(std::min<std::size_t>(e.index(), 3));
    }
    static ThreadStatusView status(const FakeThread& t, const runtime::App&) {
        // The view points at the thread's own entries instead of copying them, so it must be used
        // before the thread changes or goes away.
        return ThreadStatusView{t.question, t.running, t.step, &t.entries, t.row ? t.row->title : "New chat",
                                t.agent_id, t.queued};
    }
    static ThreadActivity activity(const FakeThread& t, const runtime::App&) {
        return {.waiting = t.question.has_value(), .running = t.running};
    }
    static void save_entries(FakeThread& t, runtime::Context<FakeThread>&) {
        ++t.saves;
        save_entries_of(t);
    }
    static void save_entries_of(FakeThread& t) {
        // A thread without a row passes no session id, which lets a save be asked for before the
        // chat is stored.
        agent::save_entries(*t.store, t.row ? std::optional(t.row->id) : std::nullopt, t.entries, t.saved);
    }
    using Stored = std::vector<ThreadEntry>;
    // Reading needs no application and yields plain entries; restore then builds the thread from
    // them. That split leaves room for a second opening of the same chat while a read is under
    // way.
    static base::Result<Stored> read(const store::StoreHandle& store, const store::Session& session) {
        return load_entries(store, session.id);
    }
    static runtime::Entity<FakeThread> restore(runtime::App& app, const store::StoreHandle& store, const WorkspaceInfo&,
                                               store::Session session, Stored stored) {
        return app.new_entity<FakeThread>([&] {
            FakeThread t;
            t.entries = std::move(stored);
            // What was just read is already in the store, so it is counted as saved. The count is
            // taken from t.entries because stored has been moved from.
            t.saved.saved_count = t.entries.size();
            // The agent id must be copied before the next line moves the session into the row.
            t.agent_id = session.agent_id;
            t.row = std::move(session);
            t.store = store;
            return t;
        });
    }
    // Makes start_new leave the row empty. It is static and outlives a test, so a test that sets
    // it must clear it again, or later tests in the same process start chats without a row.
    static inline bool store_fails = false;
    static std::optional<std::int64_t> chat_id(const FakeThread& t) {
        return t.row ? std::optional(t.row->id) : std::nullopt;
    }
    static runtime::Entity<FakeThread> start_new(runtime::App& app, BasicWorkspaceChats<FakeThread>& chats,
                                                 const std::string& title, const std::string& prompt) {
        return app.new_entity<FakeThread>([&] {
            FakeThread t;
            t.entries = {UserMessage{.text = prompt, .attachments = {}, .checkpoint = {}}};
            t.running = true;
            t.store = chats.store;
            // A failed create_session also leaves the row empty; the thread is still made and
            // runs, and it is for the chats to decide whether to keep it.
            if (!store_fails)
                if (auto row = store::create_session(chats.store, chats.info.id, title, "claude")) t.row = *row;
            return t;
        });
    }
};

namespace {

using Chats = BasicWorkspaceChats<FakeThread>;
using Hub = BasicChatHub<FakeThread>;
using runtime::Entity;

class ChatsFixture : public ::testing::Test {
protected:
    // Goes through the hub on each call, so it gives the same entity until the workspace is
    // removed, and a new one after that.
    Entity<Chats> chats() { return Hub::workspace_chats_for(app, f.store(), f.project()); }
    template <typename F>
    auto with_chats(F&& fn) {
        return chats().update(app, [&](Chats& c, Chats::Cx& cx) { return fn(c, cx); });
    }
    // Emits from inside an update of the thread and then runs the application until idle, so the
    // subscribers have handled the event when this returns.
    void emit(const Entity<FakeThread>& thread, FakeEvent event) {
        thread.update(app, [&](FakeThread&, runtime::Context<FakeThread>& cx) { cx.emit(event); });
        app.run_until_idle();
    }
    // Opens a chat and waits for the result. A failed opening is recorded and gives an empty
    // entity, so the test that asked must not go on to use it as a thread.
    Entity<FakeThread> open(const store::Session& session) {
        auto opened = app.block_on(Chats::open_stored(app, chats().downgrade(), session));
        EXPECT_TRUE(opened && *opened);
        return opened && *opened ? std::move(**opened) : Entity<FakeThread>{};
    }
    std::optional<ChatStatus> status(std::int64_t id) { return chats().read(app).chat_status(app, id); }
    bool loaded(std::int64_t id) { return chats().read(app).chats.contains(id); }

    // Declared before app and therefore destroyed after it, so the store fixture is still there
    // while the application and its threads, which hold store handles, are torn down.
    test_support::StoreFixture f;
    runtime::TestApp app;
};

TEST_F(ChatsFixture, statuses_follow_questions_turns_and_the_last_entry) {
    EXPECT_TRUE(chats().read(app).chat_statuses(app).empty());
    auto session = f.new_session("Fix the build");
    auto thread = open(session);
    // A chat that is loaded already is handed out again, not read a second time.
    EXPECT_EQ(open(session), thread);

    auto set = [&](auto fn) {
        thread.update(app, [&](FakeThread& t) { fn(t); });
        app.run_until_idle();
    };
    set([](FakeThread& t) {
        t.entries = {AgentMessageEntry{"## **Done** with `make`\nmore"}, NoticeEntry{"Saved", false}};
    });
    // The text is the first line of the agent's message with its marks removed; the later notice
    // does not replace it because it is no failure.
    EXPECT_EQ(status(session.id),
              (ChatStatus{session.id, "Done with make", "Fix the build", "claude", ChatState::Idle}));

    emit(thread, fake_event::TurnEnded{});
    // The chat is neither the active one nor is the window in front, so the end of its turn marks
    // it as unseen.
    EXPECT_EQ(status(session.id)->state, ChatState::Unseen);
    with_chats([&](Chats& c, Chats::Cx& cx) {
        // The active chat is named first and the window brought forward second; after both, the
        // finished chat counts as seen and is idle again.
        c.set_active(cx, session.id);
        return c.set_window_active(cx, true);
    });
    EXPECT_EQ(status(session.id)->state, ChatState::Idle);

    set([](FakeThread& t) {
        t.running = true;
        t.step = "Reading main.cpp";
        t.question = "Run make";
    });
    // A waiting question outranks the running turn and supplies the text; once it is gone the same
    // thread reads as working.
    EXPECT_EQ(status(session.id)->state, ChatState::Asking);
    EXPECT_EQ(status(session.id)->text, "Run make");
    set([](FakeThread& t) { t.question.reset(); });
    EXPECT_EQ(status(session.id)->state, ChatState::Working);
    set([](FakeThread& t) {
        t.running = false;
        t.entries.push_back(ErrorEntry{"The agent stopped."});
    });
    EXPECT_EQ(status(session.id)->state, ChatState::Failed);
    // An id that is not loaded has no status at all, not an idle one.
    EXPECT_FALSE(status(session.id + 1));
    EXPECT_EQ(chats().read(app).chat_statuses(app).size(), 1u);
}

TEST_F(ChatsFixture, two_openings_of_one_chat_under_way_give_one_thread) {
    auto session = f.new_session("Twice");
    // Both openings are spawned before either has run, so neither can find the chat loaded at its
    // start.
    auto first = app.spawn(Chats::open_stored(app, chats().downgrade(), session));
    auto second = app.spawn(Chats::open_stored(app, chats().downgrade(), session));
    app.run_foreground_until_idle();
    // Both read the store first; the chat is not loaded before a read ends.
    EXPECT_FALSE(loaded(session.id));
    auto a = app.block_on(first);
    auto b = app.block_on(second);
    ASSERT_TRUE(a && *a && b && *b);
    // The opening that ends second must look again after its read and take the thread that the
    // first put in. Otherwise two threads would write to one chat.
    EXPECT_EQ(**a, **b);
    EXPECT_EQ(chats().read(app).chats.size(), 1u);
}

TEST_F(ChatsFixture, the_twenty_fifth_chat_lets_go_of_the_oldest_idle_one) {
    std::vector<store::Session> rows;
    // These handles keep the threads alive even after the chats let them go, so the checks below
    // ask the map and not whether a thread still exists.
    std::vector<Entity<FakeThread>> threads;
    for (std::size_t i = 0; i < loaded_chat_limit; ++i) {
        rows.push_back(f.new_session(fmt::format("chat {}", i)));
        threads.push_back(open(rows.back()));
    }
    // The oldest three may not go: working, asking, finished while hidden;
    // nor may the fifth, which holds prompts the user queued and has not sent.
    threads[0].update(app, [](FakeThread& t) { t.running = true; });
    threads[1].update(app, [](FakeThread& t) { t.question = "Run make?"; });
    // The window is away, so this leaves an unseen mark, and the mark is what protects the chat.
    emit(threads[2], fake_event::TurnEnded{});
    threads[4].update(app, [](FakeThread& t) { t.queued = true; });
    // Opening a loaded chat only refreshes it: the sixth becomes the oldest idle one.
    EXPECT_EQ(open(rows[3]), threads[3]);
    EXPECT_EQ(chats().read(app).chats.size(), loaded_chat_limit);

    auto extra = f.new_session("extra");
    open(extra);
    EXPECT_EQ(chats().read(app).chats.size(), loaded_chat_limit);
    // Indexes 0, 1, 2 and 4 are protected and 3 was just refreshed, which leaves 5 as the oldest
    // chat that may go.
    EXPECT_FALSE(loaded(rows[5].id));
    for (int i : {0, 1, 2, 3, 4}) EXPECT_TRUE(loaded(rows[i].id)) << i;
    EXPECT_TRUE(loaded(extra.id));

    // A chat put in directly keeps the limit too.
    auto inserted = f.new_session("inserted");
    // Built by hand with a row but never read through open_stored, so insert alone has to keep the
    // limit.
    auto thread = app.new_entity<FakeThread>([&] {
        FakeThread t;
        t.row = inserted;
        return t;
    });
    with_chats([&](Chats& c, Chats::Cx& cx) { c.insert(cx, inserted.id, thread); });
    EXPECT_EQ(chats().read(app).chats.size(), loaded_chat_limit);
    // With 5 gone and the protected ones unchanged, 6 is next in line.
    EXPECT_FALSE(loaded(rows[6].id));
    EXPECT_TRUE(loaded(inserted.id));
}

TEST_F(ChatsFixture, nothing_is_let_go_when_every_other_chat_works) {
    // Fills the chats to the limit with running threads, none of which may be dropped.
    for (std::size_t i = 0; i < loaded_chat_limit; ++i)
        open(f.new_session()).update(app, [](FakeThread& t) { t.running = true; });
    auto extra = f.new_session();
    auto thread = app.new_entity<FakeThread>([&] {
        FakeThread t;
        t.row = extra;
        return t;
    });
    with_chats([&](Chats& c, Chats::Cx& cx) { c.insert(cx, extra.id, thread); });
    // The limit gives way when nobody may leave: the map grows by one, and the new chat stays too
    // although it is idle itself.
    EXPECT_EQ(chats().read(app).chats.size(), loaded_chat_limit + 1);
}

TEST_F(ChatsFixture, finished_chats_wait_for_the_window_and_changes_reach_observers) {
    auto first = f.new_session("One");
    auto second = f.new_session("Two");
    auto a = open(first);
    auto b = open(second);
    // Two ways of listening are counted apart: ChatsChanged events, and plain notifications of the
    // chats entity.
    int changed = 0, notified = 0;
    auto events = app.subscribe<ChatsChanged>(chats(), [&](const ChatsChanged&) { ++changed; });
    auto observer = app.observe(chats(), [&] { ++notified; });

    emit(a, fake_event::TurnEnded{});
    emit(b, fake_event::TurnEnded{});
    emit(a, fake_event::TurnEnded{});
    emit(b, fake_event::Title{});
    emit(b, fake_event::Card{});
    // Five events make four announcements, so an event of a thread does not always count as a
    // change of the chats.
    EXPECT_EQ(changed, 4);
    auto handed = with_chats([&](Chats& c, Chats::Cx& cx) { return c.set_window_active(cx, true); });
    // The first chat finished twice but is handed over once, and its later second finish does not
    // move it behind the other.
    EXPECT_EQ(handed, (std::vector<std::int64_t>{first.id, second.id}));
    // The first call took the marks with it, so a repeated activation has nothing left to hand
    // over.
    EXPECT_TRUE(with_chats([&](Chats& c, Chats::Cx& cx) { return c.set_window_active(cx, true); }).empty());
    // The time of finishing outlives the mark; seeing a chat clears only the latter.
    EXPECT_TRUE(chats().read(app).finished_at.contains(first.id));

    const int before = notified;
    // A bare notify on a thread, with no event, must still reach those who observe the chats, or a
    // view of them would miss changes inside a thread.
    a.update(app, [](FakeThread&, runtime::Context<FakeThread>& cx) { cx.notify(); });
    app.run_until_idle();
    EXPECT_GT(notified, before);
}

TEST_F(ChatsFixture, a_forgotten_chat_is_read_again_and_its_marks_go_with_it) {
    auto row = f.new_session("Moved");
    auto thread = open(row);
    emit(thread, fake_event::TurnEnded{});
    // Makes sure there is a mark to lose, since the check after forgetting would otherwise pass
    // for nothing.
    ASSERT_TRUE(chats().read(app).unseen.contains(row.id));
    int changed = 0;
    auto events = app.subscribe<ChatsChanged>(chats(), [&](const ChatsChanged&) { ++changed; });
    with_chats([&](Chats& c, Chats::Cx& cx) { c.forget_thread(cx, row.id); });
    app.run_until_idle();
    EXPECT_FALSE(loaded(row.id));
    EXPECT_FALSE(chats().read(app).unseen.contains(row.id));
    EXPECT_EQ(changed, 1);
    auto again = open(row);
    // The old thread is still held by this test, so a different entity proves that the chat was
    // restored anew and not found through some remaining reference.
    EXPECT_NE(again, thread) << "the next opening reads the store";
    with_chats([&](Chats& c, Chats::Cx& cx) { c.forget_thread(cx, row.id + 100); });
    app.run_until_idle();
    EXPECT_EQ(changed, 1) << "a chat not loaded changes nothing";
}

TEST_F(ChatsFixture, the_summary_counts_running_and_asking_chats_the_one_being_got_ready_and_the_marked_ones) {
    // With no chat loaded the summary equals a default one, so its counts start from zero.
    EXPECT_EQ(chats().read(app).summary(app), ChatsSummary{});
    auto a = open(f.new_session("One"));
    auto b = open(f.new_session("Two"));
    auto c = open(f.new_session("Three"));
    a.update(app, [](FakeThread& t) { t.running = true; });
    b.update(app, [](FakeThread& t) {
        t.running = true;
        t.question = "Run make";
    });
    c.update(app, [](FakeThread& t) { t.question = "Delete the file"; });
    emit(c, fake_event::TurnEnded{});  // the window is away: marked
    with_chats([&](Chats& chats, Chats::Cx& cx) { chats.set_starting(cx, StartingChat{.title = "Four", .step = ""}); });
    // Running counts the first two chats and the one being got ready, which makes 3. Waiting
    // counts the second and third, so the second is in both numbers. Marked is the third, whose
    // turn ended while the window was away.
    EXPECT_EQ(chats().read(app).summary(app), (ChatsSummary{.running = 3, .waiting = 2, .marked = 1}));
    with_chats([&](Chats& chats, Chats::Cx& cx) {
        // Dropping the starting chat takes running from 3 to 2, and activating the window clears
        // the mark; the two questions stay, because looking at a chat does not answer it.
        chats.set_starting(cx, std::nullopt);
        return chats.set_window_active(cx, true);
    });
    EXPECT_EQ(chats().read(app).summary(app), (ChatsSummary{.running = 2, .waiting = 2, .marked = 0}));
}

TEST_F(ChatsFixture, a_reply_watch_fires_once_with_a_cut_reply) {
    auto session = f.new_session();
    auto thread = open(session);
    std::vector<ReplyEvent> replies;
    auto events = app.subscribe<ReplyEvent>(chats(), [&](const ReplyEvent& e) { replies.push_back(e); });
    // The watch is tied to the chat id and carries the label that comes back in the event.
    with_chats([&](Chats& c, Chats::Cx& cx) { c.watch_reply(cx, "Title", session.id, thread); });

    std::string long_reply;
    // Each é is two bytes, so 500 of them are 1000 bytes. The reply is cut to 400 characters,
    // which is 800 bytes; the two checks together show that characters are counted and none is
    // split.
    for (int i = 0; i < 500; ++i) long_reply += "é";
    thread.update(app, [&](FakeThread& t) { t.entries = {AgentMessageEntry{long_reply}}; });
    // A change of title is no end of a turn and must leave the watch in place.
    emit(thread, fake_event::Title{});
    EXPECT_TRUE(replies.empty());
    emit(thread, fake_event::TurnEnded{});
    // The first end used up the watch, so this one finds none and adds no second reply.
    emit(thread, fake_event::TurnEnded{});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].label, "Title");
    EXPECT_EQ(replies[0].chat_id, session.id);
    EXPECT_EQ(base::utf8_char_count(replies[0].reply), 400u);
    EXPECT_EQ(replies[0].reply.size(), 800u);
    EXPECT_FALSE(chats().read(app).reply_watches.contains(session.id));
}

TEST_F(ChatsFixture, a_background_chat_is_kept_and_its_first_reply_told) {
    // Asking by project leads to the same entity as workspace_chats_for, not to a second set of
    // chats for the workspace.
    EXPECT_EQ(Hub::chats_of_project(app, f.store(), f.project()), chats());
    std::vector<ReplyEvent> replies;
    auto events = app.subscribe<ReplyEvent>(chats(), [&](const ReplyEvent& e) { replies.push_back(e); });
    auto id =
        with_chats([&](Chats& c, Chats::Cx& cx) { return c.start_background_chat(cx, "Look", "Look at the logs"); });
    ASSERT_TRUE(id);
    ASSERT_TRUE(loaded(*id));
    // The caller gets only the id, so the thread is fetched from the map. The chats own it from
    // the start, and no panel has to be open for it.
    auto thread = chats().read(app).chats.at(*id).thread;
    thread.update(app, [](FakeThread& t) { t.entries.push_back(AgentMessageEntry{"Found it."}); });
    emit(thread, fake_event::TurnEnded{});
    emit(thread, fake_event::TurnEnded{});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].label, "Look");
    EXPECT_EQ(replies[0].reply, "Found it.");
    EXPECT_EQ(replies[0].chat_id, *id);

    ChatThreadBinding<FakeThread>::store_fails = true;
    // Without a row and without a callback to report one later, the start is refused and the new
    // thread is not kept; the map still holds just the first chat.
    EXPECT_FALSE(with_chats([&](Chats& c, Chats::Cx& cx) { return c.start_background_chat(cx, "Look", "again"); }));
    ChatThreadBinding<FakeThread>::store_fails = false;
    EXPECT_EQ(chats().read(app).chats.size(), 1u);
}

TEST_F(ChatsFixture, a_background_chat_whose_row_comes_later_is_kept_and_told_once_stored) {
    std::vector<ReplyEvent> replies;
    auto events = app.subscribe<ReplyEvent>(chats(), [&](const ReplyEvent& e) { replies.push_back(e); });
    std::vector<std::int64_t> told;
    // The store fails only while the chat is started, so the row can be supplied further down as
    // if it had arrived late.
    ChatThreadBinding<FakeThread>::store_fails = true;
    auto started = with_chats([&](Chats& c, Chats::Cx& cx) {
        // The callback is what allows a start without a row: it is called with the id once there
        // is one.
        return c.start_background_chat(cx, "Look", "Look at the logs",
                                       [&](std::int64_t id, Chats::Cx&) { told.push_back(id); });
    });
    ChatThreadBinding<FakeThread>::store_fails = false;
    EXPECT_EQ(started, Chats::BackgroundStart::Unstored);
    EXPECT_TRUE(told.empty());
    // A chat without an id cannot be in the map of chats, so it is held in a separate one until
    // its row arrives.
    ASSERT_EQ(chats().read(app).unstored.size(), 1u);
    auto thread = chats().read(app).unstored.begin()->second.thread;
    // Another event before the row changes nothing; a quit saves it all the same.
    emit(thread, fake_event::Title{});
    EXPECT_TRUE(told.empty());
    // Called directly instead of quitting, so the test can go on with the same thread afterwards.
    ASSERT_TRUE(Chats::save_all_at_quit(app, chats().downgrade()));
    EXPECT_EQ(thread.read(app).saves, 1);

    const store::Session row = f.new_session("Look");
    // The row must be set before the event, because the chats take the id from the thread when
    // Stored arrives.
    thread.update(app, [&](FakeThread& t) { t.row = row; });
    emit(thread, fake_event::Stored{});
    // The second event comes after the chat has moved to the loaded ones, so the callback must not
    // run again.
    emit(thread, fake_event::Stored{});
    EXPECT_EQ(told, std::vector<std::int64_t>{row.id});
    EXPECT_TRUE(loaded(row.id));
    EXPECT_TRUE(chats().read(app).unstored.empty());
    thread.update(app, [](FakeThread& t) { t.entries.push_back(AgentMessageEntry{"Found it."}); });
    emit(thread, fake_event::TurnEnded{});
    // The reply is still told although the id was unknown at the start, so the watch has to be set
    // when the row arrives.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].chat_id, row.id);
    EXPECT_EQ(replies[0].reply, "Found it.");
}

TEST_F(ChatsFixture, quitting_saves_every_loaded_chat) {
    auto session = f.new_session();
    auto thread = open(session);
    thread.update(app, [](FakeThread& t) { t.entries.push_back(AgentMessageEntry{"kept at quit"}); });
    // The test calls no save itself; quitting has to reach the thread through the chats.
    app.quit();
    app.run_until_idle();
    EXPECT_EQ(thread.read(app).saves, 1);
    // Reads the store as well as the counter, since a counted call alone would not show that the
    // entry was written.
    auto rows = store::messages_of_session(f.store(), session.id);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);

    // An expired handle must give an error and not pass as a successful save of nothing.
    EXPECT_FALSE(Chats::save_all_at_quit(app, runtime::WeakEntity<Chats>{}));
    EXPECT_EQ(Chats::save_all_at_quit(app, runtime::WeakEntity<Chats>{}).error().message(),
              "The workspace's chats were closed before they could be saved.");
}

TEST_F(ChatsFixture, the_hub_keeps_one_chats_entity_per_workspace) {
    // Both finding and removing work before there is a hub, and neither of them creates the
    // global.
    EXPECT_FALSE(Hub::find_chat(app, f.project().id));
    Hub::remove_workspace(app, f.project().id);
    EXPECT_FALSE(app.has_global<Hub>());

    auto first = chats();
    store::Project renamed = f.project();
    renamed.name = "Renamed";
    EXPECT_EQ(Hub::workspace_chats_for(app, f.store(), renamed), first);
    // Looking the workspace up again returns the existing entity and leaves its description alone,
    // even when the project passed in has a newer name. prepare_panel_workspace is the call that
    // refreshes it.
    EXPECT_EQ(first.read(app).info.name, f.project().name);
    EXPECT_EQ(Hub::find_chat(app, f.project().id), first);
    EXPECT_EQ(Hub::all(app).size(), 1u);

    Hub::remove_workspace(app, f.project().id);
    EXPECT_FALSE(Hub::find_chat(app, f.project().id));
    auto fresh = chats();
    // Removal cuts the hub's tie to the old entity, so the next lookup starts with no chats
    // loaded.
    EXPECT_NE(fresh, first);
    EXPECT_TRUE(fresh.read(app).chats.empty());
    // A holder of the removed entity keeps using it.
    EXPECT_EQ(first.read(app).info.id, f.project().id);
}

// A connection that only remembers whether it was stopped.
class FakeConnection final : public ChatConnection {
public:
    std::string agent_name() const override { return "Claude Code"; }
    runtime::SharedTask<ReadyValue> ready() const override { return {}; }
    runtime::Task<CallResult> request(std::string, base::Json) override {
        co_return std::unexpected(CallError::exited());
    }
    SendResult notify(std::string, base::Json) override { return SendResult(); }
    SendResult respond(const base::Json&, ReplyOutcome) override { return SendResult(); }
    bool has_writer() const override { return true; }
    std::vector<std::string> error_tail() const override { return {}; }
    // Returns a reference to the member, so it must not be kept longer than the connection.
    const std::optional<std::string>& exit_message() const override { return m_exit; }
    void set_exit_message(std::string message) override { m_exit = std::move(message); }
    void shut_down(std::string message) override { m_exit = std::move(message); }
    runtime::Task<base::Result<void>> authenticate(std::string) override { co_return base::Result<void>(); }

private:
    // Empty while the connection runs; a message here is how others can tell that it has stopped.
    std::optional<std::string> m_exit;
};

TEST_F(ChatsFixture, chats_of_one_agent_and_account_share_a_connection_until_it_stops) {
    // An empty account adds no separator, so the key is the bare agent name; with an account the
    // two are joined by #.
    EXPECT_EQ(connection_key("claude", ""), "claude");
    EXPECT_EQ(connection_key("claude", "work"), "claude#work");
    // No ConnectionStarter has been set yet, and the answer is then no connection.
    EXPECT_FALSE(with_chats([&](Chats& c, Chats::Cx& cx) { return c.connection(cx.app(), "claude", ""); }));

    std::vector<std::string> started;
    app.set_global(ConnectionStarter{[&](runtime::App&, const store::StoreHandle&, const WorkspaceInfo&,
                                         std::string_view agent, std::string_view account) {
        // Records one key for each start, so sharing shows up as a missing entry.
        started.push_back(connection_key(agent, account));
        return std::make_shared<FakeConnection>();
    }});
    auto get = [&](const char* agent, const char* account) {
        return with_chats([&](Chats& c, Chats::Cx& cx) { return c.connection(cx.app(), agent, account); });
    };
    auto first = get("claude", "");
    EXPECT_EQ(get("claude", ""), first);
    auto work = get("claude", "work");
    EXPECT_NE(work, first);
    // Sets the exit message, after which the chats must not hand this connection out again.
    first->shut_down("stopped");
    auto again = get("claude", "");
    EXPECT_NE(again, first);
    // Four requests led to three starts: the second request shared the first connection, the other
    // account needed its own, and the stopped one was replaced.
    EXPECT_EQ(started, (std::vector<std::string>{"claude", "claude#work", "claude"}));
}

TEST_F(ChatsFixture, a_new_panel_refreshes_the_workspace_description_and_loads_the_view_mode_once) {
    // Stored before any panel is prepared, so the first preparation has a mode to load.
    ASSERT_TRUE(store::set_setting(f.store(), view_mode_key, base::Json("summary")));
    auto first = chats();
    store::Project renamed = f.project();
    renamed.name = "Renamed";
    renamed.color = 4;
    auto panel = prepare_panel_workspace<FakeThread>(app, f.store(), renamed);
    // The entity is the one made before the rename; only its description is replaced, so chats
    // loaded in it would stay.
    EXPECT_EQ(panel.chats, first);
    EXPECT_EQ(first.read(app).info.name, "Renamed");
    EXPECT_EQ(panel.workspace.color_index, 4u);
    EXPECT_EQ(view_mode(app), ChatViewMode::Summary);

    // Changes the stored mode behind the application's back. The second panel must keep Summary,
    // since reading the setting again could undo a choice made in the meantime.
    ASSERT_TRUE(store::set_setting(f.store(), view_mode_key, base::Json("detailed")));
    prepare_panel_workspace<FakeThread>(app, f.store(), renamed);
    EXPECT_EQ(view_mode(app), ChatViewMode::Summary);
}

}  // namespace
}  // namespace agent
