/*
 * Tests the path of chat entries into stored rows and back, against a store fixture whose writes
 * can be refused by name. Some tests use save_entries, which keeps its progress in SavedEntries.
 * Others make batches with entry_batch and write them with a StoredRows that carries unwritten and
 * unsettled rows from one call to the next, so the same object must go to each write of a chat.
 * The remaining tests cover loading, the steps of an agent's own record and the search for tool
 * calls in a range.
 */
#include "agent/records/entries.h"

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

using test_support::StoreFixture;

// A permission question with a fixed title whose answer is its only state: no label means it is
// still pending. This lets a test save both an answered and an unanswered question.
class Question final : public PermissionQuestion {
public:
    explicit Question(std::optional<std::string> label) : m_label(std::move(label)) {}
    std::string title() const override { return "Run ls"; }
    std::optional<std::string> answer_label() const override { return m_label; }
    bool pending() const override { return !m_label; }
    void cancel() override { m_label = "Cancelled"; }

private:
    std::optional<std::string> m_label;
};

// Done by default; a test that needs a call in progress sets the status itself.
ToolEntry tool(std::string id, std::string title, ToolKind kind = ToolKind::Execute) {
    ToolEntry t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.kind = kind;
    t.status = ToolStatus::Done;
    return t;
}

// A failed read is recorded as a test failure and gives an empty list, so callers should check the
// size before they index into it.
std::vector<store::MessageRow> rows_of(const StoreFixture& f, std::int64_t session) {
    auto rows = store::messages_of_session(f.store(), session);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<store::MessageRow>{};
}

// The body an entry would be stored with now. The tests compare entries through it, which leaves
// out whatever is not saved.
std::string body_of(const ThreadEntry& entry) {
    auto row = stored_row(entry);
    return row ? row->body : std::string("<none>");
}

std::vector<std::string> stored_bodies(const StoreFixture& f, std::int64_t session) {
    std::vector<std::string> out;
    for (const auto& row : rows_of(f, session)) out.push_back(row.body);
    return out;
}

// Holds one entry of each kind used here, and two permission questions because the answer changes
// the saved text. The indexes matter below: 3 and 4 are the questions, and 7 is the error.
TEST(SavingEntries, a_whole_chat_is_saved_and_read_back_in_order) {
    StoreFixture f;
    auto session = f.new_session();
    ToolEntry edit = tool("t1", "Edit a.txt", ToolKind::Edit);
    edit.diffs = {FileDiff{"a.txt", 3, 1, {"+a"}, 0}};
    std::vector<ThreadEntry> entries = {
        UserMessage{
            "Fix it", {AttachmentSummary{"shot.png", "/tmp/shot.png", std::nullopt, std::nullopt}}, std::nullopt},
        ThoughtEntry{"Looking"},
        ToolCallEntry{edit},
        PermissionEntry{std::make_shared<Question>("Allow")},
        PermissionEntry{std::make_shared<Question>(std::nullopt)},
        PlanEntry{{PlanItem{"Step", "completed"}}},
        AgentMessageEntry{"Done"},
        ErrorEntry{"The agent stopped."},
        NoticeEntry{"Saved", false},
        RestoredEntry{"Restored", "cp9"},
        ReviewEntry{42, nullptr},
    };
    SavedEntries saved;
    save_entries(f.store(), session.id, entries, saved);
    EXPECT_EQ(saved.saved_count, entries.size());
    // Only user messages have their row ids remembered, keyed by the entry's index.
    ASSERT_EQ(saved.user_rows.size(), 1u);

    auto rows = rows_of(f, session.id);
    ASSERT_EQ(rows.size(), entries.size());
    EXPECT_EQ(rows[0].role, "user");
    EXPECT_EQ(saved.user_rows[0], rows[0].id);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].role, "agent");
    // A question is saved as a plain notice made of its title and its answer, so it cannot come
    // back as a question.
    EXPECT_EQ(rows[3].body, R"({"entry":"notice","text":"Run ls — Allow","is_error":false})");
    EXPECT_EQ(rows[4].body, R"({"entry":"notice","text":"Run ls — not answered","is_error":false})");

    auto read = load_entries(f.store(), session.id);
    ASSERT_TRUE(read);
    const auto& loaded = *read;
    ASSERT_EQ(loaded.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        // The questions return as notices, so only their kind is checked here; their text was
        // checked in the rows above.
        if (i == 3 || i == 4) {
            EXPECT_TRUE(std::holds_alternative<NoticeEntry>(loaded[i]));
            continue;
        }
        // An error has no stored form of its own: it returns as a notice whose error flag is set.
        if (i == 7) {
            ASSERT_TRUE(std::holds_alternative<NoticeEntry>(loaded[i]));
            EXPECT_TRUE(std::get<NoticeEntry>(loaded[i]).is_error);
            continue;
        }
        // The review card at index 10 passes here too: without a maker given, it is still loaded
        // from its id.
        EXPECT_EQ(body_of(loaded[i]), body_of(entries[i]));
    }

    auto stored = store::get_session(f.store(), session.id);
    ASSERT_TRUE(stored && *stored && (*stored)->facts);
    // The facts are stored by the same save and come from the one diff of the edit call: one file,
    // 3 lines added.
    EXPECT_EQ((*stored)->facts->files, 1u);
    EXPECT_EQ((*stored)->facts->added, 3u);
}

TEST(SavingEntries, a_second_save_without_new_entries_writes_nothing) {
    StoreFixture f;
    auto session = f.new_session();
    std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt}, AgentMessageEntry{"Hello"}};
    SavedEntries saved;
    save_entries(f.store(), session.id, entries, saved);
    // Sets a time that no real write would give, so that a second save which stamped the session
    // would show.
    ASSERT_TRUE(store::touch_session(f.store(), session.id, 1));
    save_entries(f.store(), session.id, entries, saved);
    EXPECT_EQ(rows_of(f, session.id).size(), 2u);
    auto stored = store::get_session(f.store(), session.id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->updated_at, 1);

    // A chat without a session id has nowhere to go: nothing is saved and no progress is noted.
    SavedEntries unsaved;
    save_entries(f.store(), std::nullopt, entries, unsaved);
    EXPECT_EQ(unsaved.saved_count, 0u);
}

TEST(SavingEntries, a_failed_save_offers_the_same_entries_again_in_one_batch) {
    StoreFixture f;
    auto session = f.new_session();
    std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt}};
    SavedEntries saved;
    // Both writes are refused, so that neither the rows nor the facts can record progress on their
    // own.
    f.refuse("no_rows", "INSERT ON messages");
    f.refuse("no_facts", "UPDATE OF facts ON sessions");
    save_entries(f.store(), session.id, entries, saved);
    // Progress moves only with a successful write; otherwise the next save would start after
    // entries that were never stored.
    EXPECT_EQ(saved.saved_count, 0u);
    EXPECT_TRUE(saved.user_rows.empty());
    EXPECT_FALSE(saved.facts);
    EXPECT_TRUE(rows_of(f, session.id).empty());

    f.refuse("no_rows", "", false);
    f.refuse("no_facts", "", false);
    entries.push_back(AgentMessageEntry{"Hello"});
    save_entries(f.store(), session.id, entries, saved);
    auto rows = rows_of(f, session.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].role, "user");
    // Equal times show that the old entry and the new one went in together, not in two writes.
    EXPECT_EQ(rows[0].created_at, rows[1].created_at);
    EXPECT_EQ(saved.user_rows.at(0), rows[0].id);
    EXPECT_TRUE(saved.facts);
}

// Covers a caller that does not look back: it hands on new entries from where it left off, and
// StoredRows keeps what the store refused.
TEST(SavingEntries, rows_of_a_failed_write_go_first_in_the_next_batch_and_take_a_late_checkpoint) {
    StoreFixture f;
    auto session = f.new_session();
    std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt}};
    StoredRows stored;
    f.refuse("no_rows", "INSERT ON messages");
    EXPECT_FALSE(write_entry_batch(f.store(), session.id, entry_batch(entries, 0), stored));
    EXPECT_EQ(stored.saved.saved_count, 0u);
    // The refused row waits in `open`, from where the next write takes it.
    ASSERT_EQ(stored.open.size(), 1u);
    // The checkpoint of a row that waits changes the row that is written.
    UserMessage with_checkpoint{"Hi", {}, std::string("cp")};
    write_user_checkpoint(f.store(), 0, *stored_row(ThreadEntry{with_checkpoint}), stored);

    f.refuse("no_rows", "", false);
    entries.push_back(AgentMessageEntry{"Hello"});
    // The next batch starts after what was handed on, not after what was written.
    EXPECT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, 1), stored));
    // The batch held entry 1 alone, yet two rows are there, with the waiting one first and its
    // checkpoint in place.
    auto rows = rows_of(f, session.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].body, R"({"entry":"user","text":"Hi","attachments":[],"checkpoint":"cp"})");
    EXPECT_EQ(rows[1].body, R"({"entry":"agent","text":"Hello"})");
    EXPECT_EQ(stored.saved.saved_count, 2u);
    EXPECT_EQ(stored.saved.user_rows.at(0), rows[0].id);
    EXPECT_TRUE(stored.open.empty());
}

// Walks through the stages of a retry: rows and facts both refused, then rows alone let in, then
// the facts as well. A retry must neither repeat finished work nor report success while the facts
// are still due.
TEST(SavingEntries, a_retry_without_a_new_batch_writes_what_a_failed_write_left) {
    StoreFixture f;
    auto session = f.new_session();
    const std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt}, AgentMessageEntry{"Hello"}};
    StoredRows stored;
    f.refuse("no_rows", "INSERT ON messages");
    f.refuse("no_facts", "UPDATE OF facts ON sessions");
    EXPECT_FALSE(write_entry_batch(f.store(), session.id, entry_batch(entries, 0), stored));
    // Nothing has changed in the store yet, so the retry fails like the first write and must keep
    // the rows.
    EXPECT_FALSE(write_unwritten(f.store(), session.id, stored));
    f.refuse("no_rows", "", false);
    // The rows went in; the facts still fail, and so does the retry.
    EXPECT_FALSE(write_unwritten(f.store(), session.id, stored));
    EXPECT_EQ(rows_of(f, session.id).size(), 2u);
    f.refuse("no_facts", "", false);
    // Only the facts are left. The row count stays at 2, so the rows stored by the previous retry
    // are not inserted again.
    EXPECT_TRUE(write_unwritten(f.store(), session.id, stored));
    EXPECT_EQ(rows_of(f, session.id).size(), 2u);
    EXPECT_EQ(stored.saved.saved_count, 2u);
    EXPECT_TRUE(stored.open.empty());
    EXPECT_FALSE(stored.facts_due);
    EXPECT_TRUE(store::get_session(f.store(), session.id).value()->facts);
}

// A reply of tens of MB is saved as it streams: the batch the UI thread
// hands over shares the reply's bytes, and the row's JSON is made by the
// writer, from the text as it stood when the batch was made, while the
// reply grows on.
TEST(SavingEntries, a_batch_shares_a_long_replys_bytes_and_its_writer_makes_the_row_as_the_batch_saw_it) {
    // The reply is 1,048,576 letters and a quoted word. The quotes need escaping in JSON, so the
    // row's text differs from the reply's bytes and has to be built.
    StoreFixture f;
    auto session = f.new_session();
    std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt},
                                        AgentMessageEntry{std::string(1 << 20, 'a') + "\"quoted\""}};
    StoredRows stored;
    // Starts at entry 1, so the user message is left out. The last argument, false, marks the turn
    // as unfinished: its rows may be written again.
    EntryBatch batch = entry_batch(entries, 1, false);
    ASSERT_EQ(batch.entries.size(), 1u);
    const auto& handed = std::get<StoredEntry::Agent>(batch.entries[0].second.value);
    // Compares storage and not content, since a copy would have equal text and slip through.
    EXPECT_TRUE(handed.text.shares_storage_with(std::get<AgentMessageEntry>(entries[1]).text))
        << "the reply was copied into the batch";
    // A separate copy for the comparison, taken before the reply grows.
    const std::string at_batch = std::get<AgentMessageEntry>(entries[1]).text.str();
    std::get<AgentMessageEntry>(entries[1]).text.append(" and more");

    ASSERT_TRUE(write_entry_batch(f.store(), session.id, std::move(batch), stored));
    // The text appended after the batch was made must not be in the row, and the only row is that
    // of entry 1.
    ASSERT_EQ(stored_bodies(f, session.id), (std::vector<std::string>{body_of(AgentMessageEntry{at_batch})}));
    ASSERT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, 0), stored));
    // Entry 1 was stored before entry 0, but the rows must read in the order of the chat, and the
    // reply now has its added text.
    EXPECT_EQ(stored_bodies(f, session.id), (std::vector<std::string>{body_of(entries[0]), body_of(entries[1])}));
}

// Follows one turn through unfinished writes, a refused one and the settled one at its end. Row
// ids are compared throughout, because an entry that changes must keep its row and not get a
// second one.
TEST(SavingEntries, a_turn_saved_as_it_goes_rewrites_its_rows_in_place_and_its_end_settles_them) {
    StoreFixture f;
    auto session = f.new_session();
    const auto bodies = [&] { return stored_bodies(f, session.id); };
    const auto ids = [&] {
        std::vector<std::int64_t> out;
        for (const auto& row : rows_of(f, session.id)) out.push_back(row.id);
        return out;
    };
    std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt}};
    StoredRows stored;
    EXPECT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, 0), stored));
    ASSERT_EQ(stored.saved.saved_count, 1u);

    // The turn: a reply streaming in, then a tool call.
    entries.push_back(AgentMessageEntry{"Hel"});
    EXPECT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, 1, false), stored));
    // Kept to show later that the grown reply still stands in the same row.
    const std::vector<std::int64_t> first_ids = ids();
    std::get<AgentMessageEntry>(entries[1]).text = "Hello";
    ToolEntry call = tool("t1", "Run ls");
    call.status = ToolStatus::Pending;
    entries.push_back(ToolCallEntry{call});
    // A write that fails leaves its rows for the next one.
    f.refuse("no_rows", "INSERT ON messages");
    EXPECT_FALSE(write_entry_batch(f.store(), session.id, entry_batch(entries, 1, false), stored));
    // The new call's row was refused, so only the user message and the reply are stored.
    EXPECT_EQ(bodies().size(), 2u);
    f.refuse("no_rows", "", false);
    std::get<ToolCallEntry>(entries[2]).tool.status = ToolStatus::Done;
    // Only the call changed since: the batch holds its row alone.
    EXPECT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, 2, false), stored));
    // The batch held just the call, so "Hello" can only have come from the refused write, whose
    // rows were kept. The call itself is stored in its newer state, Done.
    EXPECT_EQ(bodies(), (std::vector<std::string>{body_of(entries[0]), body_of(entries[1]), body_of(entries[2])}));
    EXPECT_EQ(ids()[1], first_ids[1]) << "the reply's row is rewritten where it stands";
    EXPECT_EQ(stored.saved.saved_count, 1u) << "the turn is not settled yet";
    EXPECT_EQ(store::get_session(f.store(), session.id).value()->facts->commands, 0u) << "its facts wait for its end";

    // The turn's end writes the same rows once, settled.
    std::vector<std::int64_t> before_end = ids();
    // The settled batch below starts at 1 again, so it covers the reply and the call that are
    // already stored as well as this new entry.
    entries.push_back(AgentMessageEntry{"Done"});
    EXPECT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, 1), stored));
    ASSERT_EQ(bodies().size(), 4u);
    // Only the last id may be new; the comparison that follows fails if any earlier row was
    // replaced or moved.
    before_end.push_back(ids().back());
    EXPECT_EQ(ids(), before_end);
    EXPECT_EQ(bodies().back(), R"({"entry":"agent","text":"Done"})");
    // The whole turn counts as saved at once: the count goes from 1 to 4, and no row stays open.
    EXPECT_EQ(stored.saved.saved_count, 4u);
    EXPECT_TRUE(stored.open.empty());
    EXPECT_EQ(store::get_session(f.store(), session.id).value()->facts->commands, 1u);
    auto read = load_entries(f.store(), session.id);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ(std::get<AgentMessageEntry>((*read)[1]).text, "Hello");
}

// Guards the cost of saving during a turn: the work of a write should follow the rows in its batch
// and not the rows still open, whose number grows with every call.
TEST(SavingEntries, each_write_of_a_long_turn_reads_the_rows_that_changed_not_the_turn) {
    StoreFixture f;
    auto session = f.new_session();
    std::vector<ThreadEntry> entries = {UserMessage{"Read them all", {}, std::nullopt}};
    StoredRows stored;
    ASSERT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, 0), stored));
    // Each call comes and then completes, and each is saved as it goes.
    constexpr std::size_t calls = 400;
    // Two writes for each call make 800 in all, and no row is settled in between, so the open rows
    // pile up to 400.
    for (std::size_t i = 0; i < calls; ++i) {
        ToolEntry call = tool("t" + std::to_string(i), "Read a file", ToolKind::Read);
        call.status = ToolStatus::Pending;
        entries.push_back(ToolCallEntry{call});
        ASSERT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, entries.size() - 1, false), stored));
        std::get<ToolCallEntry>(entries.back()).tool.status = ToolStatus::Done;
        ASSERT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, entries.size() - 1, false), stored));
    }
    // A walk of every open row at each write would read calls * calls.
    EXPECT_LT(stored.rows_read, 10 * calls);
    entries.push_back(AgentMessageEntry{"Done"});
    ASSERT_TRUE(write_entry_batch(f.store(), session.id, entry_batch(entries, 1), stored));
    EXPECT_TRUE(stored.open.empty());
    EXPECT_TRUE(stored.due.empty());
    auto read = load_entries(f.store(), session.id);
    ASSERT_TRUE(read);
    // The 400 calls stand between the user message and the closing reply, so call `t0` is at index
    // 1.
    ASSERT_EQ(read->size(), calls + 2);
    for (std::size_t i = 1; i <= calls; ++i) {
        const auto* call = std::get_if<ToolCallEntry>(&(*read)[i]);
        ASSERT_TRUE(call) << i;
        EXPECT_EQ(call->tool.id, "t" + std::to_string(i - 1));
        // A row left as it was at the first of its two writes would still say Pending.
        EXPECT_EQ(call->tool.status, ToolStatus::Done) << i;
    }
}

// Covers batches that pile up while a write is running. One write_handed call takes whatever is
// waiting, so the number of transactions follows the writes that ran and not the batches handed
// in.
TEST(SavingEntries, batches_handed_in_before_a_write_runs_go_in_its_one_transaction) {
    StoreFixture f;
    auto session = f.new_session();
    const auto bodies = [&] { return stored_bodies(f, session.id); };
    const auto bodies_of = [](const std::vector<ThreadEntry>& entries) {
        std::vector<std::string> out;
        for (const ThreadEntry& entry : entries) out.push_back(body_of(entry));
        return out;
    };
    std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt}};
    StoredRows stored;
    HandedBatches handed;
    handed.hand_in(entry_batch(entries, 0));
    ASSERT_TRUE(write_handed(f.store(), session.id, handed, stored));
    // The first write has one batch and makes one transaction; later counts build on this.
    EXPECT_EQ(stored.transactions, 1u);

    // While that write ran, the turn went on: a call came and completed, a
    // reply began and grew, and the turn ended, each handed in as it came.
    ToolEntry call = tool("t1", "Run ls");
    call.status = ToolStatus::Pending;
    entries.push_back(ToolCallEntry{call});
    // Five batches are handed in before the next write. They overlap on entries 1 and 2, and for
    // each entry the state from the latest batch must win.
    handed.hand_in(entry_batch(entries, 1, false));
    std::get<ToolCallEntry>(entries[1]).tool.status = ToolStatus::Done;
    handed.hand_in(entry_batch(entries, 1, false));
    entries.push_back(AgentMessageEntry{"Hel"});
    handed.hand_in(entry_batch(entries, 2, false));
    std::get<AgentMessageEntry>(entries[2]).text = "Hello";
    handed.hand_in(entry_batch(entries, 2, false));
    // The settled batch covers entries 1 and 2 once more and ends the turn, so the whole chat
    // counts as saved after the write.
    handed.hand_in(entry_batch(entries, 1));
    ASSERT_TRUE(write_handed(f.store(), session.id, handed, stored));
    EXPECT_EQ(stored.transactions, 2u);
    EXPECT_EQ(bodies(), bodies_of(entries));
    EXPECT_EQ(stored.saved.saved_count, entries.size());
    EXPECT_TRUE(stored.open.empty());
    // The writes queued behind the batches already taken find nothing to do.
    ASSERT_TRUE(write_handed(f.store(), session.id, handed, stored));
    // The count stays at 2: with no batch waiting and nothing left over, the call succeeds without
    // opening a transaction.
    EXPECT_EQ(stored.transactions, 2u);

    // One of them after a write the store refused writes what it left.
    entries.push_back(UserMessage{"More", {}, std::nullopt});
    handed.hand_in(entry_batch(entries, 3));
    f.refuse("no_rows", "INSERT ON messages");
    EXPECT_FALSE(write_handed(f.store(), session.id, handed, stored));
    f.refuse("no_rows", "", false);
    // No batch was handed in since the refusal, so the row must come from what `stored` kept.
    ASSERT_TRUE(write_handed(f.store(), session.id, handed, stored));
    EXPECT_EQ(bodies(), bodies_of(entries));
    EXPECT_EQ(stored.saved.saved_count, entries.size());
}

// An entry with no valid stored form must not block those after it, or each later save would fail
// on it again.
TEST(SavingEntries, an_entry_that_cannot_be_written_is_passed_over) {
    StoreFixture f;
    auto session = f.new_session();
    std::vector<ThreadEntry> entries = {
        UserMessage{
            "Look", {AttachmentSummary{"bad", std::nullopt, std::nullopt, std::string("/tmp/\xff")}}, std::nullopt},
        AgentMessageEntry{"Seen"}};
    SavedEntries saved;
    save_entries(f.store(), session.id, entries, saved);
    // Counts the entries dealt with and not the rows: both are passed, though only one was stored.
    EXPECT_EQ(saved.saved_count, 2u);
    // No row id is kept for the skipped message, so there is no row for a late checkpoint to
    // rewrite.
    EXPECT_TRUE(saved.user_rows.empty());
    auto rows = rows_of(f, session.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].body, R"({"entry":"agent","text":"Seen"})");
}

TEST(SavingEntries, a_late_checkpoint_rewrites_the_saved_user_row) {
    StoreFixture f;
    auto session = f.new_session();
    std::vector<ThreadEntry> entries = {UserMessage{"Hi", {}, std::nullopt}};
    SavedEntries saved;
    save_entries(f.store(), session.id, entries, saved);
    // The row exists by now, so the checkpoint has to reach the store as well as the entry in
    // memory.
    set_user_checkpoint(f.store(), entries, saved, 0, "cp1");
    EXPECT_EQ(rows_of(f, session.id)[0].body, R"({"entry":"user","text":"Hi","attachments":[],"checkpoint":"cp1"})");

    // Known before the first save: the first row carries it.
    entries.push_back(UserMessage{"Again", {}, std::nullopt});
    // Entry 1 has no row yet. The checkpoint goes into the entry, and the next save writes it with
    // the rest.
    set_user_checkpoint(f.store(), entries, saved, 1, "cp2");
    // An index past the end or of another kind changes nothing.
    set_user_checkpoint(f.store(), entries, saved, 7, "cp3");
    save_entries(f.store(), session.id, entries, saved);
    auto rows = rows_of(f, session.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].body, R"({"entry":"user","text":"Again","attachments":[],"checkpoint":"cp2"})");
}

// One bad row must not keep a chat from opening. Of the five rows, the one that is not JSON and
// the card the maker declines are dropped, and the other three keep their order.
TEST(LoadingEntries, unreadable_rows_are_left_out_and_review_cards_come_from_the_maker) {
    StoreFixture f;
    auto session = f.new_session();
    ASSERT_TRUE(store::add_messages(f.store(), session.id,
                                    {{"agent", R"({"entry":"agent","text":"one"})"},
                                     {"agent", "not json"},
                                     {"agent", R"({"entry":"review","review_id":5})"},
                                     {"agent", R"({"entry":"review","review_id":6})"},
                                     {"agent", R"({"entry":"agent","text":"two"})"}}));
    // The maker turns a stored review id into a card; returning nullopt leaves that entry out of
    // the chat.
    auto read = load_entries(f.store(), session.id, [](std::int64_t id) -> std::optional<ReviewEntry> {
        if (id != 5) return std::nullopt;
        return ReviewEntry{id, nullptr};
    });
    ASSERT_TRUE(read);
    const auto& loaded = *read;
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(std::get<AgentMessageEntry>(loaded[0]).text, "one");
    EXPECT_EQ(std::get<ReviewEntry>(loaded[1]).review_id, 5);
    EXPECT_EQ(std::get<AgentMessageEntry>(loaded[2]).text, "two");

    // A session without rows reads as an empty chat and not as an error.
    auto unknown = load_entries(f.store(), session.id + 100);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->empty());
}

TEST(LoadingEntries, a_row_that_is_not_utf8_opens_with_replacement_characters_and_stays_stored_as_it_was) {
    StoreFixture f;
    auto session = f.new_session();
    // A cut two-byte sequence and a byte that starts none.
    const std::string damaged = "{\"entry\":\"agent\",\"text\":\"caf\xC3 \xFF ok\"}";
    ASSERT_TRUE(store::add_messages(f.store(), session.id,
                                    {{"user", R"({"entry":"user","text":"before","attachments":[]})"},
                                     {"agent", damaged},
                                     {"agent", R"({"entry":"agent","text":"after"})"}}));
    auto read = load_entries(f.store(), session.id);
    ASSERT_TRUE(read) << read.error().with_causes();
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ(std::get<UserMessage>((*read)[0]).text, "before");
    // Each damaged byte becomes one replacement character, and the spaces around it are kept.
    EXPECT_EQ(std::get<AgentMessageEntry>((*read)[1]).text, "caf\uFFFD \uFFFD ok");
    EXPECT_EQ(std::get<AgentMessageEntry>((*read)[2]).text, "after");

    auto conn = f.store().lock_conn();
    // Reads the bytes as hex, so that no text decoding stands between the stored body and the
    // check. The damaged row is the first agent row by id, and query_row gives that one.
    auto stored = conn->query_row(
        "SELECT hex(body) FROM messages WHERE session_id = ?1 AND role = 'agent' ORDER BY id",
        [](const store::Row& r) { return r.text_at(0); }, session.id);
    ASSERT_TRUE(stored && *stored);
    std::string hex;
    // The unsigned type keeps bytes above 0x7F from being sign-extended; two uppercase digits
    // match the output of hex().
    for (unsigned char c : damaged) hex += fmt::format("{:02X}", c);
    EXPECT_EQ(**stored, hex);
}

// Compares loading a whole chat with decoding its rows one at a time through entry_from_stored.
// Whatever way the load divides its work, the entries, their order and the calls to the maker must
// be the same.
TEST(LoadingEntries, a_long_chat_reads_to_the_same_entries_in_the_same_order_as_each_row_alone) {
    StoreFixture f;
    auto session = f.new_session();
    // Long enough to be cut into slices; the odd rows stand at slice edges
    // and in between.
    std::vector<store::NewMessage> rows;
    for (std::size_t i = 0; i < 2000; ++i) {
        // Matches 499, 999, 1499 and 1999, so four rows are unreadable and one of them is the very
        // last.
        if (i % 500 == 499) {
            rows.push_back({"agent", "not json"});
        } else if (i % 300 == 7) {
            rows.push_back({"agent", fmt::format(R"({{"entry":"review","review_id":{}}})", i)});
        } else if (i % 250 == 0) {
            // The array form is not what to_json writes, so read_written_form gives none for it
            // and the slower reading has to step in.
            rows.push_back({"agent", fmt::format(R"(["thought", "in the array form {}"])", i)});
        } else if (i % 2 == 0) {
            // In the raw string `\n` stays a JSON escape, and the doubled braces are literal ones
            // to fmt. The escape makes the reader decode the text instead of copying it.
            rows.push_back({"user", fmt::format(R"({{"entry":"user","text":"line {}\nnext","attachments":[]}})", i)});
        } else {
            StoredEntry entry{StoredEntry::Tool{tool(fmt::format("t{}", i), fmt::format("Run \"{}\"", i))}};
            // The title has quotes in it, so these bodies carry escapes too.
            rows.push_back({"agent", *entry.to_json()});
        }
    }
    ASSERT_TRUE(store::add_messages(f.store(), session.id, rows));

    std::vector<std::int64_t> cards_asked;
    auto read = load_entries(f.store(), session.id, [&](std::int64_t id) -> std::optional<ReviewEntry> {
        cards_asked.push_back(id);
        if (id == 607) return std::nullopt;
        return ReviewEntry{id, nullptr};
    });
    ASSERT_TRUE(read);

    std::vector<ThreadEntry> one_by_one;
    std::vector<std::int64_t> cards_one_by_one;
    for (const store::NewMessage& row : rows) {
        auto entry = entry_from_stored(row.body, [&](std::int64_t id) -> std::optional<ReviewEntry> {
            cards_one_by_one.push_back(id);
            if (id == 607) return std::nullopt;
            return ReviewEntry{id, nullptr};
        });
        if (entry) one_by_one.push_back(std::move(*entry));
    }
    // Ids must be asked for in row order and once each, including the declined one.
    EXPECT_EQ(cards_asked, cards_one_by_one);
    // 2000 rows less the 4 unreadable ones and the declined card leaves 1995.
    ASSERT_EQ(one_by_one.size(), rows.size() - 4 - 1);
    ASSERT_EQ(read->size(), one_by_one.size());
    for (std::size_t i = 0; i < read->size(); ++i) {
        // The kind is compared besides the body, since two kinds can share a body: an answered
        // question is saved as a notice.
        ASSERT_EQ((*read)[i].index(), one_by_one[i].index()) << i;
        EXPECT_EQ(body_of((*read)[i]), body_of(one_by_one[i])) << i;
    }
}

TEST(CliSteps, later_steps_are_appended_and_a_shorter_record_writes_nothing) {
    StoreFixture f;
    auto session = f.new_session();
    std::vector<CliTurn> steps;
    for (int i = 0; i < 10; ++i) {
        // The kinds repeat as user, agent, tool, so steps 7, 8 and 9 are an agent text, a tool
        // call and a user text.
        auto kind = i % 3 == 0 ? CliTurnKind::User : i % 3 == 1 ? CliTurnKind::Agent : CliTurnKind::Tool;
        steps.push_back({kind, fmt::format("step {}", i)});
    }
    // The chat already knows 7 steps, so only those at indexes 7 to 9 are appended.
    auto written = append_cli_steps(f.store(), session.id, steps, 7);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 3u);
    auto rows = rows_of(f, session.id);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].role, "agent");
    EXPECT_EQ(rows[0].body, R"({"entry":"agent","text":"step 7"})");
    EXPECT_EQ(
        rows[1].body,
        R"({"entry":"tool","id":"cli-8","title":"step 8","kind":"other","status":"done","output":"","diffs":[]})");
    EXPECT_EQ(rows[2].role, "user");

    // The record now holds fewer steps than the chat knew, so there is no telling which ones are
    // new. The call fails with both counts in its message and leaves the rows alone.
    steps.resize(5);
    auto refused = append_cli_steps(f.store(), session.id, steps, 7);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the agent's record holds 5 steps, fewer than the 7 the chat knew");
    EXPECT_EQ(rows_of(f, session.id).size(), 3u);

    ASSERT_TRUE(append_notice(f.store(), session.id, "Moved to the terminal"));
    EXPECT_EQ(rows_of(f, session.id).back().body,
              R"({"entry":"notice","text":"Moved to the terminal","is_error":false})");
}

TEST(CliSteps, the_messages_of_an_agents_own_record_are_its_user_and_agent_texts) {
    qm_test::TempDir folder;
    // Two JSON lines: a user message whose content is a plain string, and a reply whose content is
    // a list with a tool use before its text. The tool use must not appear among the messages.
    const auto file = folder.write(
        "s.jsonl",
        R"({"type":"user","message":{"content":"q"}})"
        "\n"
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{}},{"type":"text","text":"a"}]}})"
        "\n");
    using Messages = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(cli_record_messages("claude", file), (Messages{{"user", "q"}, {"agent", "a"}}));
    // A missing file and an unknown agent name both give no result, which is distinct from an
    // empty list of messages.
    EXPECT_FALSE(cli_record_messages("claude", folder.path() / "missing.jsonl"));
    EXPECT_FALSE(cli_record_messages("nobody", file));
}

// The range is half open: 1 to 4 looks at indexes 1, 2 and 3, so call `c` at index 4 is left out.
TEST(ToolEntriesIn, finds_the_tool_calls_of_a_range_in_order) {
    std::vector<ThreadEntry> entries = {UserMessage{"go", {}, std::nullopt}, ToolCallEntry{tool("a", "A")},
                                        AgentMessageEntry{"ok"}, ToolCallEntry{tool("b", "B")},
                                        ToolCallEntry{tool("c", "C")}};
    std::vector<std::string> ids;
    for (ToolCallEntry* call : tool_entries_in(entries, 1, 4)) ids.push_back(call->tool.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    // Index 2 is an agent message, so a range can hold entries and still give no calls.
    EXPECT_TRUE(tool_entries_in(entries, 2, 3).empty());
    // Both ends may equal the size of the list; that range is empty and reads nothing.
    EXPECT_TRUE(tool_entries_in(entries, 5, 5).empty());
    // The pointers lead into `entries` itself, so a change shows there. They hold only until the
    // vector reallocates or drops those entries.
    tool_entries_in(entries, 0, 5).back()->tool.title = "changed";
    EXPECT_EQ(std::get<ToolCallEntry>(entries[4]).tool.title, "changed");
}

}  // namespace
}  // namespace agent
