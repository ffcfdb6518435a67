#pragma once

// What a chat said that the store refused at the quit (the database locked
// by another process, most often), kept as a file beside the database and
// stored at the next start once the database takes it. One file a chat, in
// the "unsaved-chats" folder next to the database file, named
// "chat-<ms>-<pid>-<n>.json" and marked inside as ours: nothing else there
// is read or removed. A file is removed only once what it holds is stored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/notes/turn.h"
#include "base/error.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "store/sessions.h"

namespace agent {

struct KeptChat {
    // The chat's row; none for a chat whose row was never made.
    std::optional<std::int64_t> chat;
    // The row to make first when there is none.
    std::optional<NewChatRow> new_chat;
    // What the store lacks of the chat's messages.
    store::MessageChanges changes;
    // The chat's facts, when the store lacks them.
    std::optional<store::SessionFacts> facts;
};

std::string kept_chat_text(const KeptChat& kept);
// Fails on a text that is not a kept chat of ours, with the reason.
[[nodiscard]] base::Result<KeptChat> kept_chat_from_text(std::string_view text);

// The folder beside the database; none for a database without a file.
std::optional<std::filesystem::path> kept_chats_folder(const store::StoreHandle& store);

// Writes the chat into a file of its own, atomically.
[[nodiscard]] base::Result<void> keep_chat(const store::StoreHandle& store, const KeptChat& kept);

// What the quit's keeping of the chats beside the database did in this
// run (an application global): an ending that nobody answers has only its
// last log line to say it.
struct ChatsKeptAtQuit {
    std::size_t kept = 0;
    std::size_t lost = 0;
    // The first failure, as the log says it.
    std::optional<std::string> failure;
};

struct KeptChatsStored {
    std::size_t stored = 0;
    // The files the store refused (locked), to be tried again.
    std::size_t refused = 0;
    // The first refusal, for the log.
    std::optional<base::Error> refusal;
};
// Blocking, on the store's writer: stores every kept chat found and removes
// its file. A file that does not read as ours, or whose chat cannot be
// stored for another reason than a lock, is logged and left for the next
// start.
KeptChatsStored store_kept_chats(const store::StoreHandle& store);

// At the start: stores the kept chats on the store's writer lane, tried
// again every few seconds while the database is locked.
void store_kept_chats_later(runtime::App& app, const store::StoreHandle& store);

}  // namespace agent
