/*
 * Drives a ChatThread through changes to its transcript and checks what follows from them: which
 * rows must be measured again, which picture paths go to release_images, and whether an observer
 * is told. The fixture notes each release and each notification. Rows waiting to be measured are
 * taken away as they are read, so a test empties them before the step it checks. Most entries are
 * pushed straight into the thread; the last test also submits prompts over a fake connection, to
 * have one waiting in the queue.
 */
#include <gtest/gtest.h>

#include "agent/records/tests/scroll_probe.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using test_support::RowRanges;

class Upkeep : public test_support::ThreadFixture {
protected:
    // Holds one inner list for each call of release_images, so a test sees how the paths were
    // batched as well as which ones came.
    std::vector<std::vector<std::string>> released;
    int notified = 0;
    std::vector<runtime::Subscription> observers;

    // Every thread made here reports into the same released and notified. A test that makes
    // several threads therefore compares notified with its value from before the step, not with
    // zero.
    runtime::Entity<ChatThread> thread_with_releases() {
        ChatServices s = services();
        s.release_images = [this](const std::vector<std::string>& paths, runtime::App&) { released.push_back(paths); };
        auto thread = ChatThread::create(app, std::move(s), spec(), claude());
        observers.push_back(app.observe(thread, [this](runtime::App&) { ++notified; }));
        return thread;
    }
    static ThreadEntry tool(std::string id, std::vector<std::string> images = {},
                            std::vector<ToolEntry> children = {}) {
        ToolEntry t;
        t.id = std::move(id);
        t.title = "Read";
        t.status = ToolStatus::Done;
        t.images = std::move(images);
        t.children = std::move(children);
        return ToolCallEntry{std::move(t)};
    }
    static ToolEntry child(std::string id, std::string image) {
        ToolEntry t;
        t.id = std::move(id);
        t.images = {std::move(image)};
        return t;
    }
    // The picture's path goes in the attachment's second field, while notes.txt has a path in its
    // last field alone. Each user message thus carries a file that is no picture, and its path
    // must not turn up in released.
    static ThreadEntry user(std::string text, std::optional<std::string> image = std::nullopt) {
        UserMessage message{std::move(text), {}, std::nullopt};
        if (image) message.attachments.push_back(AttachmentSummary{"shot.png", image, std::nullopt, std::nullopt});
        message.attachments.push_back(AttachmentSummary{"notes.txt", std::nullopt, std::nullopt, "/p/notes.txt"});
        return message;
    }
    void push(const runtime::Entity<ChatThread>& thread, ThreadEntry entry) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(std::move(entry), cx); });
    }
    // Gives the rows marked since the last call and clears them. A range runs from its first row
    // to one past its last, so {5, 7} means rows 5 and 6.
    RowRanges changed_rows(const runtime::Entity<ChatThread>& thread) {
        return test_support::take_unmeasured(rows_of(thread).read(app).list());
    }
};

TEST_F(Upkeep, replacing_the_tail_releases_the_pictures_of_the_removed_entries_and_resets_their_rows) {
    auto thread = thread_with_releases();
    for (int i = 0; i < 5; ++i) push(thread, user("u" + std::to_string(i)));
    push(thread, user("with a picture", "/p/a.png"));
    push(thread, tool("t1", {"/p/b.png"}, {child("c1", "/p/c.png")}));
    push(thread, ThoughtEntry{"hm"});
    (void)changed_rows(thread);

    std::vector<ThreadEntry> fresh;
    fresh.push_back(NoticeEntry{"one", false});
    fresh.push_back(NoticeEntry{"two", false});
    // The five plain messages are entries 0 to 4, so the picture message, the tool call and the
    // thought go. Two notices take their place, which leaves 5 + 2 = 7 entries with rows 5 and 6
    // to measure.
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.replace_entries_from(5, std::move(fresh), cx); });
    EXPECT_EQ(read(thread).entries().size(), 7u);
    EXPECT_EQ(changed_rows(thread), (RowRanges{{5, 7}}));
    EXPECT_EQ(rows_of(thread).read(app).row_count(), 7u);
    // The three paths come in a single batch, in the order of the entries, with the call's own
    // picture before its child's.
    EXPECT_EQ(released, (std::vector<std::vector<std::string>>{{"/p/a.png", "/p/b.png", "/p/c.png"}}));

    // An index past the end removes nothing and adds the new entry at the end: 7 entries become 8.
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.replace_entries_from(99, {NoticeEntry{"end"}}, cx); });
    EXPECT_EQ(read(thread).entries().size(), 8u);
    // With no new entries this only cuts the list, to entries 0 and 1. No picture goes with the
    // removed ones, so released must not gain even an empty batch.
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.replace_entries_from(2, {}, cx); });
    EXPECT_EQ(read(thread).entries().size(), 2u);
    EXPECT_EQ(rows_of(thread).read(app).row_count(), 2u);
    EXPECT_EQ(released.size(), 1u) << "text-only entries hold no pictures";
}

TEST_F(Upkeep, opening_a_tool_call_never_closes_it_and_measures_its_row_again) {
    auto thread = thread_with_releases();
    for (int i = 0; i < 3; ++i) push(thread, user("u"));
    push(thread, tool("a"));
    (void)changed_rows(thread);
    // The second round finds the call already open. A plain toggle would close it there; the row
    // is still marked for measuring.
    for (int round = 0; round < 2; ++round) {
        with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.open_entry(3, cx); });
        EXPECT_TRUE(std::get<ToolCallEntry>(read(thread).entries()[3]).tool.expanded) << round;
        EXPECT_EQ(changed_rows(thread), (RowRanges{{3, 4}})) << round;
    }
}

TEST_F(Upkeep, a_second_note_replaces_the_first_while_both_notices_stay) {
    auto thread = thread_with_releases();
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.set_note_with_notice("note 1", "Continuing A", cx); });
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.set_note_with_notice("note 2", "Continuing B", cx); });
    // The turn has room for one pending note, so the second takes the place of the first, while
    // each notice is an entry of its own in the transcript.
    EXPECT_EQ(read(thread).turn().pending_note, std::optional<std::string>("note 2"));
    ASSERT_EQ(read(thread).entries().size(), 2u);
    EXPECT_EQ(std::get<NoticeEntry>(read(thread).entries()[0]).text, "Continuing A");
    EXPECT_EQ(std::get<NoticeEntry>(read(thread).entries()[1]).text, "Continuing B");
}

TEST_F(Upkeep, a_piece_for_the_last_reply_changes_its_row_alone_and_anything_else_the_transcript) {
    struct Case {
        const char* name;
        std::string first;
        bool later_entry;
        bool rows_alone;
    };
    // A blank reply can sit inside a run of calls and one with words ends that run, so the first
    // words may alter more than the reply's own row. In the second case the transcript revision
    // must therefore move, although the reply is the last entry.
    for (const Case& c : {Case{"last and written", "Hello", false, true}, Case{"blank so far", " \n", false, false},
                          Case{"not the last", "Hello", true, false}}) {
        auto thread = thread_with_releases();
        push(thread, user("go"));
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.push_agent_message(c.first, cx); });
        if (c.later_entry) push(thread, ThoughtEntry{"hm"});
        (void)changed_rows(thread);
        const std::uint64_t revision = read(thread).transcript_revision();
        const int before = notified;

        // Entry 1 is the reply, since the user message took 0.
        with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.append_agent_text(1, "more", cx); });
        EXPECT_EQ(std::get<AgentMessageEntry>(read(thread).entries()[1]).text, c.first + "more") << c.name;
        EXPECT_EQ(changed_rows(thread), (RowRanges{{1, 2}})) << c.name;
        EXPECT_EQ(notified, before + 1) << c.name << ": whoever watches the thread hears of every piece";
        EXPECT_EQ(read(thread).transcript_revision() == revision, c.rows_alone) << c.name;
    }
}

TEST_F(Upkeep, a_released_thread_lets_go_of_every_picture_it_held_queued_prompts_included) {
    auto connection = std::make_shared<test_support::FakeConnection>();
    auto thread = thread_with_releases();
    push(thread, user("look", "/p/a.png"));
    push(thread, tool("t", {"/p/b.png"}, {child("c", "/p/c.png")}));
    // This prompt starts a turn that is still running when the next one is submitted, so that one
    // waits in the queue with its picture.
    submit(thread, "start", connection);
    open(connection);
    QueuedPrompt waiting = prompt("and this");
    waiting.attachments.push_back(AttachmentSummary{"q.png", "/p/q.png", std::nullopt, std::nullopt});
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.submit_message(waiting, connection, cx); });
    ASSERT_EQ(read(thread).queue().size(), 1u);

    // The observers go first, then the test's handle on the thread, and released is read only
    // after the app has run until idle.
    observers.clear();
    thread = {};
    app.run_until_idle();
    EXPECT_EQ(released, (std::vector<std::vector<std::string>>{{"/p/a.png", "/p/b.png", "/p/c.png", "/p/q.png"}}));

    auto plain = thread_with_releases();
    push(plain, user("just text"));
    observers.clear();
    plain = {};
    app.run_until_idle();
    // Still the one batch from the first thread: a thread without pictures adds none when it goes.
    EXPECT_EQ(released.size(), 1u);
}

}  // namespace
}  // namespace agent
