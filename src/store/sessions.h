#pragma once

// Chats ("sessions" in the tables), their entries ("messages"), the facts a
// chat gathered, and the word search over every chat's entries.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace store {

// What a chat did, kept as JSON in the `facts` column.
struct SessionFacts {
    std::uint64_t files = 0;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    std::optional<bool> tests_ok = {};
    std::optional<std::uint64_t> tests_passed = {};
    std::optional<std::uint64_t> tests_failed = {};
    std::uint64_t commands = 0;
    std::uint64_t screenshots = 0;

    friend bool operator==(const SessionFacts&, const SessionFacts&) = default;
};

// The record when the text reads as one; none otherwise.
std::optional<SessionFacts> parse_session_facts(std::string_view text);
// Compact JSON with all eight keys in declared order.
std::string session_facts_to_json(const SessionFacts& facts);

struct Session {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::string title = {};
    std::string agent_id = {};
    std::optional<std::string> acp_session_id = {};
    std::int64_t updated_at = 0;
    std::optional<std::string> cwd = {};
    std::string kind = {};
    std::optional<std::string> last_line = {};
    std::string account = {};
    std::map<std::string, std::string> options = {};
    std::optional<SessionFacts> facts = {};

    [[nodiscard]] static base::Result<Session> from_row(const Row& row);
    friend bool operator==(const Session&, const Session&) = default;
};

struct NewMessage {
    std::string role = {};
    std::string body = {};
};

struct MessageRow {
    std::int64_t id = 0;
    std::string role = {};
    std::string body = {};
    std::int64_t created_at = 0;
};

[[nodiscard]] base::Result<Session> create_session(const StoreHandle& store, std::int64_t project_id,
                                                   const std::string& title, const std::string& agent_id);
[[nodiscard]] base::Result<void> delete_session(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<void> touch_session(const StoreHandle& store, std::int64_t id, std::int64_t time);
[[nodiscard]] base::Result<void> set_session_title(const StoreHandle& store, std::int64_t id, const std::string& title);
[[nodiscard]] base::Result<void> set_session_agent(const StoreHandle& store, std::int64_t id,
                                                   const std::string& agent_id);
[[nodiscard]] base::Result<void> set_last_line(const StoreHandle& store, std::int64_t id,
                                               const std::optional<std::string>& line);
[[nodiscard]] base::Result<void> set_session_facts(const StoreHandle& store, std::int64_t id,
                                                   const SessionFacts& facts);
[[nodiscard]] base::Result<void> set_session_kind(const StoreHandle& store, std::int64_t id, const std::string& kind,
                                                  const std::optional<std::string>& cwd);
[[nodiscard]] base::Result<void> set_acp_session_id(const StoreHandle& store, std::int64_t id,
                                                    const std::optional<std::string>& acp_id);
[[nodiscard]] base::Result<void> set_session_account(const StoreHandle& store, std::int64_t id,
                                                     const std::string& account);
[[nodiscard]] base::Result<void> set_session_options(const StoreHandle& store, std::int64_t id,
                                                     const std::map<std::string, std::string>& options);
[[nodiscard]] base::Result<std::optional<Session>> get_session(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<std::vector<Session>> sessions_of_project(const StoreHandle& store, std::int64_t project_id);

[[nodiscard]] base::Result<std::vector<std::int64_t>> add_messages(const StoreHandle& store, std::int64_t session_id,
                                                                   const std::vector<NewMessage>& messages);
[[nodiscard]] base::Result<void> replace_messages(const StoreHandle& store, std::int64_t session_id,
                                                  const std::vector<NewMessage>& messages);
[[nodiscard]] base::Result<void> update_message_body(const StoreHandle& store, std::int64_t message_id,
                                                     const std::string& body);
// Changes of a chat's rows written in one transaction: rows removed, bodies
// rewritten, then rows added after every other; a row of another chat is left
// alone. Gives the added rows' ids in order, and touches the chat when
// anything changed.
struct MessageChanges {
    std::vector<std::int64_t> removed = {};
    std::vector<std::pair<std::int64_t, std::string>> bodies = {};
    std::vector<NewMessage> added = {};

    bool empty() const { return removed.empty() && bodies.empty() && added.empty(); }
};
[[nodiscard]] base::Result<std::vector<std::int64_t>> change_messages(const StoreHandle& store, std::int64_t session_id,
                                                                      const MessageChanges& changes);
[[nodiscard]] base::Result<std::vector<MessageRow>> messages_of_session(const StoreHandle& store,
                                                                        std::int64_t session_id);
// One row as it is read; its texts live only while it is handed over.
struct MessageRowView {
    std::int64_t id = 0;
    std::string_view role = {};
    std::string_view body = {};
    std::int64_t created_at = 0;
};

// The rows messages_of_session gives, each handed to `take` as soon as it is
// read, so that the caller can work on the first rows while the rest are
// read, and keep of them what it needs. The store stays locked meanwhile:
// `take` must not call it. On a failure the rows handed so far are all there is.
[[nodiscard]] base::Result<void> read_messages_of_session(const StoreHandle& store, std::int64_t session_id,
                                                          const std::function<void(const MessageRowView&)>& take);
// The rows of every chat up to the id `up_to_id` whose body holds one of
// `texts` (compared byte for byte), in id order. It reads the whole table on
// a read-only connection, so it is for work done once, off the UI thread.
[[nodiscard]] base::Result<std::vector<MessageRow>> messages_holding(const StoreHandle& store,
                                                                     const std::vector<std::string>& texts,
                                                                     std::int64_t up_to_id);
// The highest message id so far, 0 for none.
[[nodiscard]] base::Result<std::int64_t> last_message_id(const StoreHandle& store);
[[nodiscard]] base::Result<std::int64_t> count_messages_before(const StoreHandle& store, std::int64_t session_id,
                                                               std::int64_t message_id);

// One found message; the matched words in `snippet` stand between U+0001 and U+0002.
struct SearchHit {
    std::int64_t session_id = 0;
    std::string title = {};
    std::int64_t project_id = 0;
    std::int64_t message_id = 0;
    std::string role = {};
    std::string snippet = {};
    std::int64_t created_at = 0;
};

// The full-text query for typed text: every word a quoted phrase, the last
// one also a prefix; none when the text holds no word.
std::optional<std::string> message_search_query(std::string_view typed);

// The best-matching messages, best first, newer first among equals.
[[nodiscard]] base::Result<std::vector<SearchHit>> search_messages(const StoreHandle& store,
                                                                   std::optional<std::int64_t> project_id,
                                                                   std::string_view text, std::int64_t limit);

}  // namespace store
