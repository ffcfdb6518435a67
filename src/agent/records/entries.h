#pragma once

// Saving a chat's entries as `messages` rows and reading them back. A chat
// appends its new entries at the resting points of its entry list; the one
// later change of a saved row is the checkpoint of a user entry that became
// known after the entry was saved.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli_sessions/cli_transcript.h"
#include "agent/records/stored_entry.h"
#include "agent/records/thread_entry.h"
#include "store/handle.h"
#include "store/sessions.h"

namespace agent {

// The row handed to the store for one entry: role "user" for a user prompt,
// "agent" for everything else.
using MessageRow = store::NewMessage;

// What a chat keeps so that each save writes only what is new.
struct SavedEntries {
    // How many entries, from the first, are in the store.
    std::size_t saved_count = 0;
    // Entry index of each saved user entry -> its `messages` row id.
    std::map<std::size_t, std::int64_t> user_rows;
    // The facts last written; none until the first write of a new chat.
    std::optional<store::SessionFacts> facts;
};

// The stored record of one entry; none only when it cannot be written.
// The tool-call entries among entries [start, end), in list order; the
// range lies within the list.
std::vector<ToolCallEntry*> tool_entries_in(std::vector<ThreadEntry>& entries, std::size_t start, std::size_t end);

std::optional<StoredEntry> stored_entry_of(const ThreadEntry& entry);
std::optional<MessageRow> stored_row(const ThreadEntry& entry);
std::optional<MessageRow> stored_row(const StoredEntry& entry);

// Appends the entries from `saved.saved_count` on in one transaction, then
// writes the chat's facts when they changed. Nothing without a session id.
// Failures are logged and leave `saved` so that the next save offers the
// same entries (and facts) again.
void save_entries(const store::StoreHandle& store, std::optional<std::int64_t> session_id,
                  const std::vector<ThreadEntry>& entries, SavedEntries& saved);

// A save made on the UI thread and written elsewhere: the rows of the
// entries from some index on, and the chat's facts at that moment.
struct EntryBatch {
    // The first entry the batch stands for; rows of earlier entries stay as
    // earlier batches gave them.
    std::size_t first = 0;
    // The number of entries the chat holds once the batch is written.
    std::size_t end = 0;
    // (entry index, its stored form), in entry order; an entry without one
    // is left out. The writer makes their rows: a row's JSON of a long reply
    // or of thousands of tool calls is not made on the UI thread.
    std::vector<std::pair<std::size_t, StoredEntry>> entries;
    // Only with a settled batch: a turn under way counts its facts at its end.
    std::optional<store::SessionFacts> facts;
    // A settled batch's entries are done with; the entries of a turn under
    // way may change yet, and a later batch rewrites their rows in place
    // (the turn's end settles them) instead of adding them again.
    bool settled = true;
};
EntryBatch entry_batch(const std::vector<ThreadEntry>& entries, std::size_t first, bool settled = true);

// What the store holds of a chat, kept by the one writer of its rows.
struct StoredRows {
    // A row past the settled entries: of a failed write, or of a turn under way.
    struct Open {
        MessageRow row;
        // Its `messages` row once written.
        std::optional<std::int64_t> id;
        // The store's row has an older body, or none yet.
        bool stale = true;
    };

    SavedEntries saved;
    // By entry index, in entry order; written again in front of the next batch.
    std::map<std::size_t, Open> open;
    // The open rows a write has to touch (no id yet, or stale), so that a
    // turn of many thousand rows costs each write what changed, not the turn.
    std::set<std::size_t> due;
    // How many open rows writes have looked at in all, and how many writes
    // went to the store, so that a test can see the work stay in proportion
    // to what changed.
    std::uint64_t rows_read = 0;
    std::uint64_t transactions = 0;
    // Written rows that stand for nothing any more, removed with the next write.
    std::vector<std::int64_t> removed;
    // The end of a settled batch whose rows are not all written yet.
    std::optional<std::size_t> settling;
    // The facts of a settled batch that could not be written yet.
    std::optional<store::SessionFacts> facts_due;
};

// What the store lacks of the open rows, as one change of the chat's
// messages: the next write's, or the one kept where the next start finds it
// when the store refuses it at the quit. The open rows are marked as the
// write will leave them to be added again.
store::MessageChanges changes_due(StoredRows& stored);

// Takes the batch in, then writes every open row that changed in one
// transaction (rows keep entry order in their ids), then the facts when they
// changed. A failure is logged and keeps the rows open, so that no later
// batch is written without them; it is the answer while the store lacks any
// of what was handed in so far.
[[nodiscard]] base::Result<void> write_entry_batch(const store::StoreHandle& store, std::int64_t session_id,
                                                   EntryBatch batch, StoredRows& stored);
// Only takes the batch in, as the next write's due: for a write that may be
// refused before it starts.
void take_entry_batch(EntryBatch batch, StoredRows& stored);
// Writes again what earlier writes left unwritten, with no new batch: the
// retry of a failed save. Fails as `write_entry_batch` does.
[[nodiscard]] base::Result<void> write_unwritten(const store::StoreHandle& store, std::int64_t session_id,
                                                 StoredRows& stored);

// The batches a chat has handed to its writer that no write has taken yet.
// The UI thread hands them in, each with a write queued behind it; a write
// on the writer's lane takes every batch handed in by then, so that what
// came while an earlier write ran goes into the store together, in one
// transaction, and the writes queued for batches already taken find nothing
// to do. No batch waits longer than it would have: it is taken by the first
// write that runs after it came.
class HandedBatches {
public:
    void hand_in(EntryBatch batch);
    // Takes every batch handed in so far into the rows, in the order handed in.
    void take_into(StoredRows& stored);

private:
    std::mutex m_mutex;
    std::vector<EntryBatch> m_batches;
};

// Takes what was handed in, then writes what the store lacks of the open
// rows as `write_unwritten` does; with nothing new and nothing left
// unwritten it touches no store.
[[nodiscard]] base::Result<void> write_handed(const store::StoreHandle& store, std::int64_t session_id,
                                              HandedBatches& handed, StoredRows& stored);

// The late checkpoint of a user entry that was handed to the writer: its row
// is rewritten when it exists, or the open row gets the new body.
void write_user_checkpoint(const store::StoreHandle& store, std::size_t index, MessageRow row, StoredRows& stored);

// The checkpoint of a prompt that became known: sets it on the user entry at
// `index` and rewrites that entry's row when it was saved already.
void set_user_checkpoint(const store::StoreHandle& store, std::vector<ThreadEntry>& entries, const SavedEntries& saved,
                         std::size_t index, std::string checkpoint);

// Makes the entry of a stored review round with its live card; none when the
// card cannot be made.
using ReviewCardMaker = std::function<std::optional<ReviewEntry>(std::int64_t review_id)>;

// One row's body as an entry: user, agent, restored, thought, tool and plan
// come back as their own kinds, a notice (also a saved permission question or
// error) as a notice. A review becomes the entry that `make_card` gives, and
// is left out when it gives none; without a maker the entry keeps its review
// id and no card. Any failure gives none, silently.
std::optional<ThreadEntry> entry_from_stored(std::string_view body, const ReviewCardMaker& make_card = {});

// A chat's rows read back in id order; rows that do not read are left out.
// Fails only when the rows cannot be queried.
[[nodiscard]] base::Result<std::vector<ThreadEntry>> load_entries(const store::StoreHandle& store,
                                                                  std::int64_t session_id,
                                                                  const ReviewCardMaker& make_card = {});

// Ends a call and its children still open (pending or running) as failed:
// the program that ran them is gone. Whether any was.
bool close_open_calls(ToolEntry& tool);

// Closes, in the store, every tool call still held as open in the rows up to
// `up_to_id`, children included, and gives how many rows were written back.
// The bound is the last row when the program started: a chat live in this
// process stores the calls of its turn under way as running in rows of its
// own, past the bound, and a reader that closed them would fail a call still
// at work. It reads the whole table, so it runs off the UI thread.
[[nodiscard]] base::Result<std::size_t> close_calls_left_open(const store::StoreHandle& store, std::int64_t up_to_id);
// At the start: takes the bound now and runs the close above on the store's
// writer lane, logging its outcome, so that neither the start nor the window
// waits for the scan.
[[nodiscard]] base::Result<void> close_calls_left_open_later(const store::StoreHandle& store);

// Appends a notice (not an error) to a stored chat that need not be open.
[[nodiscard]] base::Result<void> append_notice(const store::StoreHandle& store, std::int64_t session_id,
                                               const std::string& text);

// The row of the step at `position` of an agent program's own record of a
// session (its turns as the CLI transcript reader gives them).
MessageRow cli_step_row(const CliTurn& step, std::size_t position);

// Writes the steps after the first `known` ones with one insert; gives the
// number of rows written. A record shorter than `known` writes nothing.
[[nodiscard]] base::Result<std::size_t> append_cli_steps(const store::StoreHandle& store, std::int64_t session_id,
                                                         const std::vector<CliTurn>& steps, std::size_t known);

// The user and agent messages with text of the agent program's own session
// file, in record order, as (role, text) with role "user" or "agent"; none
// when the file cannot be read as the agent's record. Blocking.
std::optional<std::vector<std::pair<std::string, std::string>>> cli_record_messages(std::string_view agent_id,
                                                                                    const std::filesystem::path& path);

}  // namespace agent
