/*
 * Turns a chat the store refused into a JSON file beside the database, and feeds such files back
 * into the store later. On the way out, keep_chat serialises the chat and writes it under a fresh
 * name. On the way in, store_kept_chats_later runs store_kept_chats in rounds, and each round
 * lists the folders, parses each file and hands it to store_one. The file itself records how far a
 * chat has got: it is rewritten between steps and removed last. Only a lock leads to another
 * round.
 */
#include "agent/thread/kept_chats.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "agent/notes/store_turn_store.h"
#include "agent/thread/thread_tasks.h"
#include "base/json.h"
#include "platform/beneath.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "platform/root.h"
#include "store/kept_beside.h"
#include "store/writer_lane.h"

namespace agent {

namespace {

namespace fs = std::filesystem;

// Written under "kept" in each file and compared on reading. A file with another value there fails
// to parse, so changing this text leaves earlier kept chats unread on disk.
constexpr std::string_view mark = "quillmarch unsaved chat";
// Used both to name new files and to list the kept ones, so the two have to change together.
constexpr std::string_view name_start = "chat-";
constexpr std::chrono::seconds retry_after{2};
// Far above the longest chat kept at a quit; a file past it is not read.
constexpr std::size_t most_kept_chat_bytes = 256 * 1024 * 1024;

// The keys here must match those new_chat_of reads. An optional without a value is written as
// null, so the key is still present in the file.
base::Json new_chat_json(const NewChatRow& row) {
    base::Json options = base::Json::object();
    for (const auto& [key, value] : row.options) options[key] = value;
    return base::Json{{"project_id", row.project_id},
                      {"title", row.title},
                      {"agent_id", row.agent_id},
                      {"acp_session_id", row.acp_session_id ? base::Json(*row.acp_session_id) : base::Json()},
                      {"account", row.account},
                      {"options", std::move(options)},
                      {"kind", row.kind ? base::Json(*row.kind) : base::Json()},
                      {"cwd", row.cwd},
                      {"review_link", row.review_link ? base::Json(*row.review_link) : base::Json()}};
}

// Only the workspace, title and agent are required, and without one of them the whole row fails. A
// missing account or folder becomes an empty string, and an option whose value is not a string is
// skipped rather than failing the row.
base::Result<NewChatRow> new_chat_of(const base::Json& json) {
    NewChatRow row;
    auto project = base::json_i64(json, "project_id");
    auto title = base::json_string(json, "title");
    auto agent = base::json_string(json, "agent_id");
    if (!project || !title || !agent)
        return base::fail(base::Error("the new chat lacks its workspace, title or agent"));
    row.project_id = *project;
    row.title = std::move(*title);
    row.agent_id = std::move(*agent);
    row.acp_session_id = base::json_string(json, "acp_session_id");
    row.account = base::json_string(json, "account").value_or("");
    if (const base::Json* options = base::json_object(json, "options"))
        for (const auto& [key, value] : options->items())
            if (value.is_string()) row.options[key] = value.get<std::string>();
    row.kind = base::json_string(json, "kind");
    row.cwd = base::json_string(json, "cwd").value_or("");
    row.review_link = base::json_i64(json, "review_link");
    return row;
}

std::string new_kept_name() { return store::new_kept_beside_name(name_start); }

bool refused_by_lock(const base::Error& error) { return error.is(store::StoreErrorKind::Busy); }

// Stores one kept chat; each step that went in is written back to its file
// first, so that a refusal half-way never stores a part twice.
base::Result<void> store_one(const store::StoreHandle& store, const platform::Root& folder, const std::string& name,
                             KeptChat kept) {
    // Messages and facts are stored under the row's id, so a chat without a row gets one first.
    // The id then takes the place of new_chat in the file. If a later step is refused, the next
    // round finds the id, skips this branch and does not make a second row.
    if (!kept.chat) {
        if (!kept.new_chat) return base::fail(base::Error("the kept chat names no chat"));
        StoreTurnStore turn_store(store);
        const store::Session made = QM_TRY(store_chat_row(turn_store, *kept.new_chat));
        kept.chat = made.id;
        kept.new_chat.reset();
        QM_TRY(platform::write_file_atomically(folder, name, kept_chat_text(kept)));
    }
    // The added messages would go in again if they were replayed, so once they are stored the file
    // is rewritten without them, provided the facts are still to come. With no facts left, the
    // next step is the removal of the file and no rewrite is made.
    if (!kept.changes.empty()) {
        QM_TRY(store::change_messages(store, *kept.chat, kept.changes));
        if (kept.facts) {
            kept.changes = {};
            QM_TRY(platform::write_file_atomically(folder, name, kept_chat_text(kept)));
        }
    }
    if (kept.facts) QM_TRY(store::set_session_facts(store, *kept.chat, *kept.facts));
    // Reached only when each step above succeeded, since QM_TRY returns early on an error and
    // leaves the file as it was last written.
    return platform::remove_beneath(folder, name);
}

}  // namespace

// The counterpart of kept_chat_from_text. It also writes the shortened chat between the steps of
// store_one, so it must produce a readable file for a chat that has only part of its contents
// left.
std::string kept_chat_text(const KeptChat& kept) {
    base::Json removed = base::Json::array();
    for (const std::int64_t id : kept.changes.removed) removed.push_back(id);
    base::Json bodies = base::Json::array();
    // Pairs in an array keep the row ids as integers, which JSON object keys could not. A new body
    // "hi" for row 3 is written as [3,"hi"].
    for (const auto& [id, body] : kept.changes.bodies) bodies.push_back(base::Json::array({id, body}));
    base::Json added = base::Json::array();
    for (const store::NewMessage& row : kept.changes.added)
        added.push_back(base::Json{{"role", row.role}, {"body", row.body}});
    return base::to_json_text(base::Json{
        {"kept", mark},
        {"chat", kept.chat ? base::Json(*kept.chat) : base::Json()},
        {"new_chat", kept.new_chat ? new_chat_json(*kept.new_chat) : base::Json()},
        {"removed", std::move(removed)},
        {"bodies", std::move(bodies)},
        {"added", std::move(added)},
        {"facts", kept.facts ? base::Json(store::session_facts_to_json(*kept.facts)) : base::Json()},
    });
}

// Reading is all or nothing: one malformed row fails the whole text, so a chat is not stored with
// a part silently dropped. A list that is absent counts as empty.
base::Result<KeptChat> kept_chat_from_text(std::string_view text) {
    const base::Json json = QM_TRY(base::parse_json(text));
    // A missing "kept" gives an empty optional, which also differs from the mark, so another
    // program's JSON is refused here before its contents are looked at.
    if (!json.is_object() || base::json_string(json, "kept") != mark)
        return base::fail(base::Error("the file is not a chat this program kept"));
    KeptChat kept;
    kept.chat = base::json_i64(json, "chat");
    if (const base::Json* row = base::json_object(json, "new_chat")) kept.new_chat = QM_TRY(new_chat_of(*row));
    if (!kept.chat && !kept.new_chat) return base::fail(base::Error("the kept chat names no chat"));
    const auto fault = [](std::string_view what) {
        return base::fail(base::Error(fmt::format("the kept chat's {} do not read", what)));
    };
    if (const base::Json* removed = base::json_array(json, "removed"))
        for (const base::Json& id : *removed) {
            if (!id.is_number_integer()) return fault("removed rows");
            kept.changes.removed.push_back(id.get<std::int64_t>());
        }
    if (const base::Json* bodies = base::json_array(json, "bodies"))
        for (const base::Json& pair : *bodies) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_string())
                return fault("changed rows");
            kept.changes.bodies.emplace_back(pair[0].get<std::int64_t>(), pair[1].get<std::string>());
        }
    if (const base::Json* added = base::json_array(json, "added"))
        for (const base::Json& row : *added) {
            auto role = base::json_string(row, "role");
            auto body = base::json_string(row, "body");
            if (!role || !body) return fault("added rows");
            kept.changes.added.push_back(store::NewMessage{std::move(*role), std::move(*body)});
        }
    // The facts are a JSON text held inside a string, in the store's own format, so they are
    // parsed a second time here. A string that does not parse is a fault, while no string means
    // that there are no facts to store.
    if (auto facts = base::json_string(json, "facts")) {
        kept.facts = store::parse_session_facts(*facts);
        if (!kept.facts) return fault("facts");
    }
    return kept;
}

std::optional<fs::path> kept_chats_folder(const store::StoreHandle& store) { return store::kept_beside_folder(store); }

// A database without a file has no folder to keep the chat in. That is an error rather than a
// quiet success, so the caller learns that nothing was written.
base::Result<void> keep_chat(const store::StoreHandle& store, const KeptChat& kept) {
    if (!kept_chats_folder(store)) return base::fail(base::Error("the database has no file to keep the chat beside"));
    QM_TRY(store::keep_beside(store, new_kept_name(), kept_chat_text(kept)));
    return {};
}

// A file ends as stored, refused, or only logged. With three files, of which one is stored, one
// meets a lock and one does not parse, the result is stored 1 and refused 1, and the third appears
// in neither count.
KeptChatsStored store_kept_chats(const store::StoreHandle& store) {
    KeptChatsStored result;
    // Beside the database first, then what it refused at a later quit.
    // A folder that is not there, or cannot be opened, holds nothing kept.
    for (const store::KeptFolder& kept_in : store::open_kept_folders(store)) {
        const fs::path& folder = kept_in.path;
        const platform::Root* root = &kept_in.root;
        // Oldest first: a chat kept at two quits has its earlier part stored first.
        for (const std::string& name : store::kept_names_oldest_first(*root, name_start)) {
            base::Result<std::string> text = platform::read_file_beneath(*root, name, most_kept_chat_bytes);
            base::Result<KeptChat> kept =
                text ? kept_chat_from_text(*text) : base::Result<KeptChat>(std::unexpected(std::move(text).error()));
            if (!kept) {
                QM_THREAD_WARN("the kept chat {} was left as it is: {}", (folder / name).string(),
                               kept.error().with_causes());
                continue;
            }
            if (auto stored = store_one(store, *root, name, std::move(*kept)); !stored) {
                // A lock on one chat does not end the round, and the files after it are still
                // tried. Just the first such error is kept, as one reason is enough for the
                // caller's log line.
                if (refused_by_lock(stored.error())) {
                    ++result.refused;
                    if (!result.refusal) result.refusal = std::move(stored).error();
                } else {
                    QM_THREAD_WARN("the kept chat {} could not be stored and was left as it is: {}",
                                   (folder / name).string(), stored.error().with_causes());
                }
                continue;
            }
            ++result.stored;
        }
    }
    return result;
}

void store_kept_chats_later(runtime::App& app, const store::StoreHandle& store) {
    // The lambda holds its own copy of the store handle because the task is detached and runs on
    // after this function has returned.
    app.spawn([store](runtime::App& a) -> runtime::Task<void> {
           for (;;) {
               // Each round lists the folders afresh. Chats stored in an earlier round have lost
               // their files by then, so only what is left is tried again.
               const KeptChatsStored done = co_await store::write_later(
                   a, store, [](const store::StoreHandle& s) { return store_kept_chats(s); });
               if (done.stored > 0) QM_THREAD_INFO("stored {} chat(s) kept at the last quit", done.stored);
               // Files left for a reason other than a lock are not counted as refused. Otherwise a
               // single unreadable file would keep this loop running for the life of the program.
               if (done.refused == 0) co_return;
               QM_THREAD_INFO("the database refused {} kept chat(s), trying again: {}", done.refused,
                              done.refusal ? done.refusal->with_causes() : std::string());
               // The pause is awaited here, between two writes, and not inside the function given
               // to the writer, which would hold up other writes for its whole length.
               co_await a.background().timer(retry_after);
           }
       })
        .detach();
}

}  // namespace agent
