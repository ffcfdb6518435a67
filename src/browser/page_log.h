#pragma once

// The console and network log of one page, in memory while the page's
// browser lives. Both queues share one numbering, which tells what came
// after what.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "browser/credentials.h"
#include "runtime/clock.h"

namespace browser {

enum class ConsoleLevel : std::uint8_t { Debug = 0, Info = 1, Warn = 2, Error = 3 };
std::string_view level_name(ConsoleLevel level);
// "debug", "trace", "verbose"; "warn", "warning"; "error", "assert"; else info.
ConsoleLevel level_from_name(std::string_view name);

struct ConsoleEntry {
    std::string text;
    std::optional<std::string> location;
    std::optional<std::string> stack;
    std::uint64_t seq = 0;
    ConsoleLevel level = ConsoleLevel::Info;
};

struct NetworkEntry {
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> duration_ms;
    // An earlier hop of a redirect chain carries ":redirect" after the id.
    std::string request_id;
    std::string method = "GET";
    std::string url;
    std::string kind;
    std::string status_text;
    std::string mime_type;
    HeaderList request_headers;
    HeaderList response_headers;
    std::optional<std::string> error;
    std::optional<std::string> post_data;
    runtime::Instant started{};
    std::uint64_t seq = 0;
    std::optional<std::uint16_t> status;
    // The server answered 304 and the browser showed its cached copy, which
    // its response event reports as the cached 200.
    bool not_modified = false;

    bool failed() const { return error.has_value() || (status && *status >= 400); }
};

inline constexpr std::size_t page_log_limit = 1000;
inline constexpr std::size_t console_text_limit = 16384;

// Cuts a text above 16,384 bytes on a character boundary and says how much went.
std::string cap_text(std::string text);

struct PageLog {
    std::deque<ConsoleEntry> console;
    std::deque<NetworkEntry> network;
    std::uint64_t next_seq = 0;

    void push_console(ConsoleLevel level, std::string text, std::optional<std::string> location,
                      std::optional<std::string> stack);
    void push_navigation(std::string_view url);
    // Numbers the entry and drops the oldest when the queue is full.
    NetworkEntry& push_request(NetworkEntry entry);
    // The newest request under the id.
    NetworkEntry* find_request(std::string_view request_id);
    // The last `count` entries (errors only, or failed only), oldest first,
    // one line each.
    std::string console_lines(std::size_t count, bool errors_only) const;
    std::string network_lines(std::size_t count, bool failed_only) const;
    // Empties both queues; the numbering goes on.
    void clear();

    // A password a person typed into the page, told once settled: masked in
    // every entry held and in each to come, as typed and as an address or a
    // form sends it. The latest 32 are kept, in memory only.
    void hide_typed_secret(std::string_view value);
    // The text with every typed password masked, the longest first.
    std::string without_typed_secrets(std::string text) const;

private:
    void mask_entries();
    // Each as typed and as sent in an address or a form, longest first.
    std::vector<std::string> m_typed_forms;
    std::deque<std::string> m_typed;
};

// The name of the agent world's binding through which a settled password
// typed by a person is told.
inline constexpr std::string_view typed_secret_binding = "__qmTypedSecret";
// Shorter typing is no secret worth masking everywhere it shows.
inline constexpr std::size_t typed_secret_least = 4;

// What the log gained since `mark` that an agent should hear with its next
// answer: the new console errors, with the oldest one's first 160
// characters, and the failed requests, each pointing at the tool that lists
// them (`console_tool`, `network_tool`).
std::vector<std::string> log_notes(const PageLog& log, std::uint64_t mark, std::string_view console_tool,
                                   std::string_view network_tool);

// "GET https://x/ → 404": the method, the address and the outcome.
std::string network_line(const NetworkEntry& entry);

// DevTools call frames and remote objects as the log writes them.
std::optional<std::string> console_location(const base::Json& frame);
std::optional<std::string> stack_line(const base::Json& frame);
std::string remote_object_text(const base::Json& object);
// A console call's arguments as one line: a first string's specifiers
// (%s, %d, %i, %f, %o, %O) take the arguments after it in turn and %c takes
// its style away; the arguments left follow, one space apart.
std::string console_arguments_text(const base::Json& args);

}  // namespace browser
