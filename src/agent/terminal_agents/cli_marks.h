#pragma once

// The marks of chats living in their agent's own program: per chat id, how
// many steps the program's own record of the session held when the chat
// moved there, kept in the setting "chat.cli_marks" as one compact JSON
// object. A setting that is not exactly such an object counts as no marks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/handle.h"

namespace runtime {
class App;
}

namespace agent {

inline constexpr std::string_view cli_marks_key = "chat.cli_marks";

// Member names as written; a name that is no chat id is kept as it is.
using CliMarks = std::map<std::string, std::uint64_t>;

CliMarks parse_cli_marks(std::string_view text);
CliMarks read_cli_marks(const store::StoreHandle& store);
// Sets the chat's mark, or removes it without one; the whole setting is
// written again either way. A failed write is logged.
void write_cli_mark(const store::StoreHandle& store, std::int64_t chat_id, std::optional<std::uint64_t> mark);
// The same from the UI thread: read back at once, written on the store's
// writer lane and tried again while the database is locked.
void write_cli_mark(runtime::App& app, const store::StoreHandle& store, std::int64_t chat_id,
                    std::optional<std::uint64_t> mark);
bool has_cli_mark(const store::StoreHandle& store, std::int64_t chat_id);

}  // namespace agent
