/*
 * Turns a chat's entries into stored message rows and back. For writing, entry_batch copies the
 * entries into a batch, take_entry_batch merges it into StoredRows, and write_unwritten sends the
 * store only the difference, so what failed stays due. Rows stay open to change until a settled
 * batch is written; after that SavedEntries keeps how far saving got and the ids of the user rows.
 * For reading, load_entries decodes the bodies, on several threads for a long chat, and then makes
 * the entries in row order. The remaining functions work on stored rows directly, closing open
 * tool calls or appending notices and CLI steps.
 */
#include "agent/records/entries.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "agent/protocol/plan.h"
#include "agent/records/chat_facts.h"
#include "base/assert.h"
#include "base/cores.h"
#include "base/json.h"
#include "base/log.h"
#include "runtime/thread_lane.h"

namespace agent {

std::string left_out_note(std::size_t count, std::string_view one, std::string_view many) {
    return count == 1 ? fmt::format("1 more {} was left out.", one)
                      : fmt::format("{} more {} were left out.", count, many);
}

namespace {

// Not every kind keeps a form of its own: permissions and errors both become notices, and load as
// notices. std::visit needs an overload for each alternative, so a new entry kind has to be given
// one here.
struct ToStored {
    std::optional<StoredEntry> operator()(const UserMessage& m) const {
        return StoredEntry{StoredEntry::User{m.text, m.attachments, m.checkpoint}};
    }
    std::optional<StoredEntry> operator()(const AgentMessageEntry& m) const {
        return StoredEntry{StoredEntry::Agent{m.text}};
    }
    std::optional<StoredEntry> operator()(const RestoredEntry& r) const {
        return StoredEntry{StoredEntry::Restored{r.text, r.undo_checkpoint}};
    }
    std::optional<StoredEntry> operator()(const ThoughtEntry& t) const {
        return StoredEntry{StoredEntry::Thought{t.text}};
    }
    std::optional<StoredEntry> operator()(const ToolCallEntry& t) const {
        return StoredEntry{StoredEntry::Tool{t.tool}};
    }
    std::optional<StoredEntry> operator()(const PlanEntry& p) const { return StoredEntry{StoredEntry::Plan{p.items}}; }
    std::optional<StoredEntry> operator()(const PermissionEntry& p) const {
        if (!p.request) return std::nullopt;
        // The text depends on the answer at the time of the call. When a permission is answered
        // while its row is still open, the body differs from the earlier one, and take_batch marks
        // the row to be rewritten.
        auto label = p.request->answer_label();
        std::string text = label ? fmt::format("{} \u2014 {}", p.request->title(), *label)
                                 : fmt::format("{} \u2014 not answered", p.request->title());
        return StoredEntry{StoredEntry::Notice{std::move(text), false}};
    }
    std::optional<StoredEntry> operator()(const NoticeEntry& n) const {
        return StoredEntry{StoredEntry::Notice{n.text, n.is_error}};
    }
    std::optional<StoredEntry> operator()(const ErrorEntry& e) const {
        return StoredEntry{StoredEntry::Notice{e.text, true}};
    }
    std::optional<StoredEntry> operator()(const ReviewEntry& r) const {
        return StoredEntry{StoredEntry::Review{r.review_id}};
    }
};

base::Result<void> save_facts(const store::StoreHandle& store, std::int64_t session_id,
                              const store::SessionFacts& facts, SavedEntries& saved) {
    // Unchanged facts cost no write. The copy in `saved` is set only after the store took them, so
    // a failed write is tried again when the same facts come next.
    if (saved.facts && *saved.facts == facts) return {};
    if (auto written = store::set_session_facts(store, session_id, facts); !written) {
        QM_WARN("saving what the chat did failed: {}", written.error());
        return written;
    }
    saved.facts = facts;
    return {};
}

}  // namespace

// Covers `start` up to but not including `end`; a range outside the entries gives an empty list.
// The pointers go into the vector itself and hold only until it reallocates.
std::vector<ToolCallEntry*> tool_entries_in(std::vector<ThreadEntry>& entries, std::size_t start, std::size_t end) {
    std::vector<ToolCallEntry*> found;
    if (!QM_ASSERT(start <= end && end <= entries.size())) return found;
    for (std::size_t i = start; i < end; ++i)
        if (auto* call = std::get_if<ToolCallEntry>(&entries[i])) found.push_back(call);
    return found;
}

std::optional<StoredEntry> stored_entry_of(const ThreadEntry& entry) { return std::visit(ToStored{}, entry); }

// The role only tells the user's messages from everything else: a thought, a plan or a notice is
// stored as "agent", and its kind is read back from the body. None when the body cannot be
// written.
std::optional<MessageRow> stored_row(const StoredEntry& entry) {
    auto body = entry.to_json();
    if (!body) return std::nullopt;
    return MessageRow{std::holds_alternative<StoredEntry::User>(entry.value) ? "user" : "agent", std::move(*body)};
}

std::optional<MessageRow> stored_row(const ThreadEntry& entry) {
    auto stored = stored_entry_of(entry);
    if (!stored) return std::nullopt;
    return stored_row(*stored);
}

void save_entries(const store::StoreHandle& store, std::optional<std::int64_t> session_id,
                  const std::vector<ThreadEntry>& entries, SavedEntries& saved) {
    if (!session_id) return;
    StoredRows stored;
    // `saved` is moved out for the call and moved back whether or not the write succeeded. The
    // open rows start empty here, so each storable entry from saved_count on is added as a new
    // row.
    stored.saved = std::move(saved);
    // Logged where it failed; `saved` offers the same entries next time.
    (void)write_entry_batch(store, *session_id, entry_batch(entries, stored.saved.saved_count), stored);
    saved = std::move(stored.saved);
}

EntryBatch entry_batch(const std::vector<ThreadEntry>& entries, std::size_t first, bool settled) {
    EntryBatch batch;
    batch.first = first;
    batch.end = entries.size();
    batch.settled = settled;
    // Each stored form keeps its entry's index, so entries without one leave gaps: of entries 4, 5
    // and 6 with 5 not storable, the batch holds 4 and 6. Later steps match rows by this index.
    for (std::size_t i = first; i < entries.size(); ++i)
        if (auto stored = stored_entry_of(entries[i])) batch.entries.emplace_back(i, std::move(*stored));
    // The facts cover all entries, also those before `first`, because they replace the chat's
    // earlier totals rather than add to them.
    if (settled) batch.facts = facts_of(entries);
    return batch;
}

namespace {

using OpenRows = std::map<std::size_t, StoredRows::Open>;

// Takes a row out of each place that refers to it. A written row's id is queued for removal, while
// an unwritten one just disappears. Returns the next row, so that the caller's walk can go on
// after the erase.
OpenRows::iterator drop_open(OpenRows::iterator at, StoredRows& stored) {
    if (at->second.id) stored.removed.push_back(*at->second.id);
    if (at->second.row.role == "user") stored.saved.user_rows.erase(at->first);
    stored.due.erase(at->first);
    return stored.open.erase(at);
}

// The batch's rows replace the open rows from its first entry on: a row
// that changed is rewritten where it stands, one that came is added.
void take_batch(EntryBatch& batch, StoredRows& stored) {
    // Both sides are in index order, so one pass merges them. With open rows 3, 4 and 5 and a
    // batch from 3 that holds 3 and 5, row 3 is compared, 4 is dropped, and 5 is compared. Open
    // rows below 3 are not touched.
    auto at = stored.open.lower_bound(batch.first);
    for (const auto& [index, entry] : batch.entries) {
        std::optional<MessageRow> made = stored_row(entry);
        // A row that cannot be written stands for nothing, as an entry without a stored form.
        if (!made) continue;
        MessageRow& row = *made;
        while (at != stored.open.end() && at->first < index) at = drop_open(at, stored);
        if (at == stored.open.end() || at->first != index) {
            stored.open.emplace_hint(at, index, StoredRows::Open{std::move(row), std::nullopt, true});
            stored.due.insert(index);
            continue;
        }
        StoredRows::Open& open = at->second;
        if (open.row.role != row.role) {
            // Its kind changed: the row is made anew, in its place in order.
            if (open.id) stored.removed.push_back(*open.id);
            open.id.reset();
            open.stale = true;
            open.row = std::move(row);
            stored.due.insert(index);
        } else if (open.row.body != row.body) {
            open.row.body = std::move(row.body);
            open.stale = true;
            stored.due.insert(index);
        }
        ++at;
    }
    while (at != stored.open.end()) at = drop_open(at, stored);
    // Several batches can be taken before a write succeeds, so the furthest settled end is kept.
    if (batch.settled) stored.settling = std::max(stored.settling.value_or(0), batch.end);
}

}  // namespace

// Changes `stored` besides returning the changes. Say rows 4, 5 and 6 had the ids 10, 11 and 12,
// and row 5 is to be made anew: row 6 gives up id 12 and is added again after 5, while row 4 keeps
// id 10.
store::MessageChanges changes_due(StoredRows& stored) {
    // Ids keep entry order: a row to be added goes after every written one,
    // so the written rows of later entries are added again after it.
    const auto first_added = std::ranges::find_if(stored.due, [&](std::size_t index) {
        ++stored.rows_read;
        return !stored.open.at(index).id;
    });
    if (first_added != stored.due.end())
        for (auto at = stored.open.upper_bound(*first_added); at != stored.open.end(); ++at) {
            ++stored.rows_read;
            StoredRows::Open& open = at->second;
            if (!open.id) continue;
            stored.removed.push_back(*open.id);
            open.id.reset();
            open.stale = true;
            stored.due.insert(at->first);
        }
    store::MessageChanges changes;
    // Copied rather than moved: the list is cleared only once the store has accepted the changes,
    // so after a failure the next call offers the same removals again.
    changes.removed = stored.removed;
    for (const std::size_t index : stored.due) {
        ++stored.rows_read;
        const StoredRows::Open& open = stored.open.at(index);
        if (!open.id)
            changes.added.push_back(open.row);
        else if (open.stale)
            changes.bodies.emplace_back(*open.id, open.row.body);
    }
    return changes;
}

namespace {

// Writes what the store lacks of the open rows; settles what a settled
// batch ended with once it is all written.
base::Result<void> write_open_rows(const store::StoreHandle& store, std::int64_t session_id, StoredRows& stored) {
    const store::MessageChanges changes = changes_due(stored);
    if (!changes.empty()) {
        ++stored.transactions;
        auto ids = store::change_messages(store, session_id, changes);
        if (!ids) {
            QM_WARN("saving what the chat did failed: {}", ids.error());
            return std::unexpected(std::move(ids).error());
        }
        // The returned ids belong to the added rows in the order they were offered. changes_due
        // and this loop both walk `due` by rising index, so counting up pairs each new id with its
        // row.
        std::size_t next = 0;
        for (const std::size_t index : stored.due) {
            ++stored.rows_read;
            StoredRows::Open& open = stored.open.at(index);
            if (!open.id) open.id = (*ids)[next++];
            open.stale = false;
            // The ids of user rows are kept past settling, so that a checkpoint can still reach a
            // row that is no longer open.
            if (open.row.role == "user") stored.saved.user_rows[index] = *open.id;
        }
        stored.due.clear();
        stored.removed.clear();
    }
    if (!stored.settling) return {};
    stored.due.erase(stored.due.begin(), stored.due.lower_bound(*stored.settling));
    stored.open.erase(stored.open.begin(), stored.open.lower_bound(*stored.settling));
    stored.saved.saved_count = *stored.settling;
    stored.settling.reset();
    return {};
}

}  // namespace

base::Result<void> write_entry_batch(const store::StoreHandle& store, std::int64_t session_id, EntryBatch batch,
                                     StoredRows& stored) {
    take_entry_batch(std::move(batch), stored);
    return write_unwritten(store, session_id, stored);
}

void take_entry_batch(EntryBatch batch, StoredRows& stored) {
    take_batch(batch, stored);
    if (batch.facts) stored.facts_due = std::move(batch.facts);
}

base::Result<void> write_unwritten(const store::StoreHandle& store, std::int64_t session_id, StoredRows& stored) {
    base::Result<void> rows = write_open_rows(store, session_id, stored);
    // Facts are tried even when the rows failed, and stay due until they are saved. When both
    // fail, the result carries the rows' error and the facts' error is only logged.
    if (stored.facts_due) {
        base::Result<void> facts = save_facts(store, session_id, *stored.facts_due, stored.saved);
        if (facts)
            stored.facts_due.reset();
        else if (rows)
            return facts;
    }
    return rows;
}

void HandedBatches::hand_in(EntryBatch batch) {
    const std::lock_guard lock(m_mutex);
    m_batches.push_back(std::move(batch));
}

void HandedBatches::take_into(StoredRows& stored) {
    std::vector<EntryBatch> taken;
    {
        // The lock is held just for the swap, so handing in a batch does not wait for the merging.
        // The batches are then merged in the order they came, since a later one overrides an
        // earlier one.
        const std::lock_guard lock(m_mutex);
        taken.swap(m_batches);
    }
    for (EntryBatch& batch : taken) take_entry_batch(std::move(batch), stored);
}

base::Result<void> write_handed(const store::StoreHandle& store, std::int64_t session_id, HandedBatches& handed,
                                StoredRows& stored) {
    handed.take_into(stored);
    return write_unwritten(store, session_id, stored);
}

// Finds the user row where it stands: among the open rows, or after settling through the id kept
// in user_rows. An index found in neither place is left alone.
void write_user_checkpoint(const store::StoreHandle& store, std::size_t index, MessageRow row, StoredRows& stored) {
    if (auto open = stored.open.find(index); open != stored.open.end()) {
        open->second.row = std::move(row);
        open->second.stale = true;
        stored.due.insert(index);
        // A row without an id has nothing to update in the store; the next write adds it with the
        // new body.
        if (!open->second.id) return;
        if (auto updated = store::update_message_body(store, *open->second.id, open->second.row.body); !updated) {
            QM_WARN("saving the checkpoint failed: {}", updated.error());
        } else {
            // Only a successful update takes the row off the due list; after a failure the next
            // write sends the body again.
            open->second.stale = false;
            stored.due.erase(index);
        }
        return;
    }
    auto row_id = stored.saved.user_rows.find(index);
    if (row_id == stored.saved.user_rows.end()) return;
    if (auto updated = store::update_message_body(store, row_id->second, row.body); !updated)
        QM_WARN("saving the checkpoint failed: {}", updated.error());
}

// The entry is changed first, so one that has no row yet carries the checkpoint along when it is
// stored. Only a row already known in user_rows is updated here. An index past the end, or one of
// another kind of entry, changes nothing.
void set_user_checkpoint(const store::StoreHandle& store, std::vector<ThreadEntry>& entries, const SavedEntries& saved,
                         std::size_t index, std::string checkpoint) {
    if (index >= entries.size()) return;
    auto* user = std::get_if<UserMessage>(&entries[index]);
    if (!user) return;
    user->checkpoint = std::move(checkpoint);
    auto row_id = saved.user_rows.find(index);
    if (row_id == saved.user_rows.end()) return;
    auto row = stored_row(entries[index]);
    if (!row) return;
    if (auto updated = store::update_message_body(store, row_id->second, row->body); !updated)
        QM_WARN("saving the checkpoint failed: {}", updated.error());
}

namespace {

std::optional<ThreadEntry> entry_of(StoredEntry&& stored, const ReviewCardMaker& make_card) {
    return std::visit(
        [&](auto&& v) -> std::optional<ThreadEntry> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, StoredEntry::User>) {
                return UserMessage{std::move(v.text), std::move(v.attachments), std::move(v.checkpoint)};
            } else if constexpr (std::is_same_v<T, StoredEntry::Agent>) {
                return AgentMessageEntry{std::move(v.text)};
            } else if constexpr (std::is_same_v<T, StoredEntry::Restored>) {
                return RestoredEntry{std::move(v.text), std::move(v.undo)};
            } else if constexpr (std::is_same_v<T, StoredEntry::Thought>) {
                return ThoughtEntry{std::move(v.text)};
            } else if constexpr (std::is_same_v<T, StoredEntry::Tool>) {
                return ToolCallEntry{std::move(v.entry)};
            } else if constexpr (std::is_same_v<T, StoredEntry::Plan>) {
                // A plan stored before plans were bounded is cut as one read now.
                PlanEntry plan{std::move(v.items)};
                // With three more stored items than the bound allows, the last three are cut off
                // and left_out becomes 3.
                if (plan.items.size() > acp::max_plan_entries) {
                    plan.left_out = plan.items.size() - acp::max_plan_entries;
                    plan.items.resize(acp::max_plan_entries);
                }
                return plan;
            } else if constexpr (std::is_same_v<T, StoredEntry::Notice>) {
                return NoticeEntry{std::move(v.text), v.is_error};
            } else {
                // Without a card maker the entry keeps just the review's id and a null card. With
                // one, a maker that returns none drops the entry.
                if (!make_card) return ReviewEntry{v.review_id, nullptr};
                auto made = make_card(v.review_id);
                if (!made) return std::nullopt;
                return std::move(*made);
            }
        },
        std::move(stored.value));
}

std::optional<StoredEntry> decoded(std::string_view body) {
    auto stored = StoredEntry::from_json(body);
    if (!stored) return std::nullopt;
    return std::move(*stored);
}

// Rows are handed to the decoders this many at a time.
constexpr std::size_t chunk_rows = 128;
// Below this many rows a chat decodes faster than threads start.
constexpr std::size_t parallel_rows = 512;
constexpr unsigned most_decoders = 4;

struct Chunk {
    // The bodies one after another, and where each ends: one buffer rather
    // than a string per row keeps the reading thread out of the allocator.
    std::string bodies;
    // End offsets, not lengths: bodies of 5 and 7 bytes give 5 and 12, so the second body is the 7
    // bytes that start at 5.
    std::vector<std::size_t> ends;
    // One per row, none where the body does not read.
    std::vector<std::optional<StoredEntry>> stored;
    std::exception_ptr failure;
};

void decode(Chunk& chunk) {
    try {
        chunk.stored.reserve(chunk.ends.size());
        const std::string_view bodies = chunk.bodies;
        std::size_t begin = 0;
        for (const std::size_t end : chunk.ends) {
            chunk.stored.push_back(decoded(bodies.substr(begin, end - begin)));
            begin = end;
        }
        chunk.bodies = {};
        chunk.ends = {};
    } catch (...) {
        // An exception that left a thread's function would end the program, so it is kept in the
        // chunk until finish rethrows it on the reading thread.
        chunk.failure = std::current_exception();
    }
}

// Decodes a chat's bodies while its rows are still being read: the reading
// thread hands over each full chunk, and once the chat proves long a few
// threads decode the chunks in turn. Decoding touches nothing but its own
// chunk. The chunks keep row order.
class Decoders {
public:
    Decoders() { m_filling.ends.reserve(chunk_rows); }
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;
    ~Decoders() {
        // Reading failed: what is still waiting is not wanted.
        {
            const std::scoped_lock lock(m_mutex);
            // Counts the waiting chunks as taken, so each worker leaves work() after the chunk it
            // holds at that moment.
            m_next = m_chunks.size();
            m_done = true;
        }
        m_ready.notify_all();
    }

    void add(std::string_view body) {
        // m_filling belongs to the reading thread alone and needs no lock; its rows are shared
        // only once hand_over has moved them into m_chunks.
        m_filling.bodies.append(body);
        m_filling.ends.push_back(m_filling.bodies.size());
        if (m_filling.ends.size() == chunk_rows) hand_over();
    }

    // Every chunk decoded, the reading thread taking its share; rethrows what
    // a decoder threw.
    std::deque<Chunk> finish() {
        if (!m_filling.ends.empty()) hand_over();
        {
            const std::scoped_lock lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_all();
        work();
        // When work() returns here each chunk has been taken, but another thread may still be
        // decoding its last one. Clearing the jthreads joins them, so the loop below can read the
        // chunks without the lock.
        m_threads.clear();
        for (Chunk& chunk : m_chunks)
            if (chunk.failure) std::rethrow_exception(chunk.failure);
        return std::move(m_chunks);
    }

private:
    void hand_over() {
        std::size_t handed = 0;
        const std::size_t bytes = m_filling.bodies.size();
        {
            const std::scoped_lock lock(m_mutex);
            m_chunks.push_back(std::move(m_filling));
            handed = m_chunks.size();
        }
        // The next chunk most likely holds about as much.
        m_filling = Chunk{};
        m_filling.bodies.reserve(bytes + bytes / 4);
        m_filling.ends.reserve(chunk_rows);
        m_ready.notify_one();
        // Threads start at the fourth chunk, as 4 * 128 reaches 512. Eight cores give min(4, 7) =
        // 4 threads and two cores give 1. With a single core none start, and the reading thread
        // decodes everything in finish.
        if (m_threads.empty() && handed * chunk_rows >= parallel_rows) {
            const std::size_t cores = base::usable_cores();
            const std::size_t count = std::min<std::size_t>(most_decoders, cores - 1);
            m_threads.reserve(count);
            for (unsigned i = 0; i < count; ++i) m_threads.emplace_back([this] { work(); });
        }
    }

    // Decodes waiting chunks until reading is done and none is left.
    void work() {
        while (true) {
            Chunk* chunk = nullptr;
            {
                std::unique_lock lock(m_mutex);
                // m_done alone does not end a worker: it goes on while chunks are left and returns
                // only when the last one has been taken.
                m_ready.wait(lock, [&] { return m_next < m_chunks.size() || m_done; });
                if (m_next == m_chunks.size()) return;
                // A deque keeps its elements in place as it grows.
                chunk = &m_chunks[m_next++];
            }
            // Runs outside the lock, so chunks decode side by side. Raising m_next under the lock
            // has given this chunk to one thread only.
            decode(*chunk);
        }
    }

    Chunk m_filling;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk> m_chunks;
    std::size_t m_next = 0;
    bool m_done = false;
    // Last, so that the threads are joined before what they use goes.
    std::vector<std::jthread> m_threads;
};

}  // namespace

std::optional<ThreadEntry> entry_from_stored(std::string_view body, const ReviewCardMaker& make_card) {
    auto stored = decoded(body);
    if (!stored) return std::nullopt;
    return entry_of(std::move(*stored), make_card);
}

base::Result<std::vector<ThreadEntry>> load_entries(const store::StoreHandle& store, std::int64_t session_id,
                                                    const ReviewCardMaker& make_card) {
    Decoders decoders;
    QM_TRY(store::read_messages_of_session(store, session_id,
                                           [&](const store::MessageRowView& row) { decoders.add(row.body); }));
    std::deque<Chunk> chunks = decoders.finish();
    std::size_t count = 0;
    for (const Chunk& chunk : chunks) count += chunk.stored.size();
    // Review cards read the store, so entries are made in order on this thread.
    std::vector<ThreadEntry> entries;
    entries.reserve(count);
    for (Chunk& chunk : chunks) {
        for (auto& stored : chunk.stored) {
            // A body that did not read leaves no entry and the rest of the chat still loads, so
            // `count` is only an upper bound.
            if (!stored) continue;
            if (auto entry = entry_of(std::move(*stored), make_card)) entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

// Reaches the call and its direct children. Done and Failed calls keep their status, and the
// result tells the caller whether anything changed and has to be written.
bool close_open_calls(ToolEntry& tool) {
    bool closed = false;
    auto close = [&](ToolEntry& one) {
        if (one.status != ToolStatus::Pending && one.status != ToolStatus::Running) return;
        one.status = ToolStatus::Failed;
        closed = true;
    };
    close(tool);
    for (ToolEntry& child : tool.children) close(child);
    return closed;
}

base::Result<std::size_t> close_calls_left_open(const store::StoreHandle& store, std::int64_t up_to_id) {
    // Only the bodies that name an open status are read and decoded; the
    // rest of the store is left alone.
    std::vector<std::string> open;
    for (const ToolStatus status : {ToolStatus::Pending, ToolStatus::Running}) {
        // The member as the writer writes it into a body, its braces taken off.
        const std::string member = base::to_json_text(base::Json{{"status", std::string(tool_status_name(status))}});
        open.push_back(member.substr(1, member.size() - 2));
    }
    const std::vector<store::MessageRow> rows = QM_TRY(store::messages_holding(store, open, up_to_id));
    std::size_t written = 0;
    for (const store::MessageRow& row : rows) {
        std::optional<StoredEntry> stored = decoded(row.body);
        auto* tool = stored ? std::get_if<StoredEntry::Tool>(&stored->value) : nullptr;
        // The text search only narrows the rows down, as a body can hold the same text elsewhere.
        // The decoded entry decides, and a body in which nothing was closed is not rewritten.
        if (!tool || !close_open_calls(tool->entry)) continue;
        auto body = stored->to_json();
        if (!body) {
            QM_WARN("closing a tool call left open failed: {}", body.error());
            continue;
        }
        // A failed update ends the run with its error. Rows rewritten before it stay closed, so a
        // later run has only the others left.
        QM_TRY(store::update_message_body(store, row.id, *body));
        ++written;
    }
    return written;
}

base::Result<void> close_calls_left_open_later(const store::StoreHandle& store) {
    // The last id is read before the work is posted, so rows added while it waits lie above the
    // bound and their running calls are not marked as failed.
    const std::int64_t up_to_id = QM_TRY(store::last_message_id(store));
    // The lambda holds its own copy of the handle, since the caller's reference may be gone when
    // it runs. By then the caller has its result, so a failure can only be logged.
    store.writer_lane().post([store, up_to_id] {
        if (auto closed = close_calls_left_open(store, up_to_id); !closed)
            QM_WARN("closing the tool calls a past run left open failed: {}", closed.error().with_causes());
        else if (*closed > 0)
            QM_INFO("closed {} tool calls a past run left open", *closed);
    });
    return {};
}

base::Result<void> append_notice(const store::StoreHandle& store, std::int64_t session_id, const std::string& text) {
    StoredEntry notice{StoredEntry::Notice{text, false}};
    std::string body = QM_TRY(notice.to_json());
    std::vector<MessageRow> rows{MessageRow{"agent", std::move(body)}};
    QM_TRY(store::add_messages(store, session_id, rows));
    return {};
}

MessageRow cli_step_row(const CliTurn& step, std::size_t position) {
    const std::string& text = step.text;
    StoredEntry entry;
    switch (step.kind) {
        case CliTurnKind::User:
            entry.value = StoredEntry::User{text, {}, std::nullopt};
            break;
        case CliTurnKind::Agent:
            entry.value = StoredEntry::Agent{text};
            break;
        case CliTurnKind::Tool: {
            ToolEntry tool;
            // The position counts from the start of the whole record, so ids stay distinct across
            // appends: the step at 7 becomes "cli-7" whether it comes with the first import or a
            // later one.
            tool.id = fmt::format("cli-{}", position);
            tool.title = text;
            tool.kind = ToolKind::Other;
            tool.status = ToolStatus::Done;
            entry.value = StoredEntry::Tool{std::move(tool)};
            break;
        }
    }
    // Neither variant holds a path, so writing cannot fail.
    auto body = entry.to_json();
    return MessageRow{step.kind == CliTurnKind::User ? "user" : "agent", body ? std::move(*body) : std::string()};
}

base::Result<std::size_t> append_cli_steps(const store::StoreHandle& store, std::int64_t session_id,
                                           const std::vector<CliTurn>& steps, std::size_t known) {
    // Steps are only ever added after the known ones, so a shorter record cannot be continued. The
    // check also keeps the unsigned subtraction below from wrapping around.
    if (steps.size() < known)
        return base::fail(
            HubErrorKind::Store,
            fmt::format("the agent's record holds {} steps, fewer than the {} the chat knew", steps.size(), known));
    std::vector<MessageRow> rows;
    rows.reserve(steps.size() - known);
    // With 3 steps known and 5 in the record, those at 3 and 4 are added and the result is 2.
    for (std::size_t i = known; i < steps.size(); ++i) rows.push_back(cli_step_row(steps[i], i));
    QM_TRY(store::add_messages(store, session_id, rows));
    return rows.size();
}

// None means that the record could not be read, while an empty list means that it holds no text
// from either side. Tool steps and empty texts are skipped, and the others keep their order.
std::optional<std::vector<std::pair<std::string, std::string>>> cli_record_messages(std::string_view agent_id,
                                                                                    const std::filesystem::path& path) {
    CliSessionQuery query;
    query.path = path;
    query.agent_id = std::string(agent_id);
    std::optional<std::vector<CliTurn>> steps = read_cli_conversation(query);
    if (!steps) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> messages;
    for (CliTurn& step : *steps) {
        if (step.kind == CliTurnKind::Tool || step.text.empty()) continue;
        messages.emplace_back(step.kind == CliTurnKind::User ? "user" : "agent", std::move(step.text));
    }
    return messages;
}

}  // namespace agent
