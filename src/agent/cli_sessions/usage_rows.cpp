/*
 * Turns one agent's log file into a FileUsage: rows of token counts whose model, session and cwd
 * are positions in its list of names. read_usage_file picks the reader for the agent and decides
 * whether earlier rows are kept. Claude and Codex logs are read line by line, Cline's as one JSON
 * document, and Gemini's either way by file extension. The readers share one meaning of the
 * counts: input holds what did not come from the cache, cache_creation is a part of it, and
 * cache_read stands apart. Claude logs alone can be read on from read_to; the others start at the
 * beginning each time.
 */
#include "agent/cli_sessions/usage_rows.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "agent/cli_sessions/files.h"
#include "base/json_record.h"
#include "base/utf8.h"
#include "platform/fd_io.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t read_buffer_size = 1 << 20;
// Room for a line that spans two reads; the string grows past it for longer lines.
constexpr std::size_t line_buffer_start = 1 << 16;

bool contains(std::string_view text, std::string_view word) {
    return ::memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

// Keeps unsigned counts from wrapping: 3 less 5 gives 0, not a number near the top of the range.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Feeds each complete line (with its line feed) from `start` on to `on_line`;
// a last piece without a line feed is left for a later reading. Answers
// whether the file could be opened and positioned, and the bytes consumed.
template <typename F>
bool for_each_line(const fs::path& path, std::uint64_t start, std::uint64_t& consumed, F&& on_line) {
    // The view given to on_line points into buffers that are used again, so it holds only during
    // that call. With reads of "ab\ncd" and "e\n", the calls get "ab\n" and "cde\n", and consumed
    // goes from 3 to 7.
    consumed = 0;
    const base::Result<platform::NamedFile> opened = platform::NamedFile::open(path);
    if (!opened) return false;
    const platform::NamedFile& fd = *opened;
    if (::lseek(fd.fd(), static_cast<off_t>(start), SEEK_SET) < 0) return false;
    std::unique_ptr<char[]> buffer(new char[read_buffer_size]);
    std::string line;
    line.reserve(line_buffer_start);
    while (true) {
        ssize_t n = platform::retry_on_eintr([&] { return ::read(fd.fd(), buffer.get(), read_buffer_size); });
        if (n <= 0) break;
        std::string_view chunk(buffer.get(), static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const void* feed = ::memchr(chunk.data(), '\n', chunk.size());
            if (!feed) {
                // The start of an unfinished line waits here and is not yet in consumed, so a
                // later reading that starts at the consumed position meets the line whole.
                line.append(chunk);
                break;
            }
            std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - chunk.data()) + 1;
            // A line that lies within one read is passed on without a copy.
            if (line.empty()) {
                consumed += length;
                on_line(chunk.substr(0, length));
            } else {
                line.append(chunk.substr(0, length));
                // Counts the kept start as well as the new piece, since neither was counted
                // before.
                consumed += line.size();
                on_line(std::string_view(line));
                line.clear();
            }
            chunk.remove_prefix(length);
        }
    }
    return true;
}

// ---- Claude Code -----------------------------------------------------------

struct ClaudeLine {
    std::optional<std::string> type, timestamp, session_id, request_id, cwd;
    // These flags tell a missing or null object from one that is there with zero counts;
    // read_claude skips a line that lacks either.
    bool has_message = false;
    std::optional<std::string> id, model;
    bool has_usage = false;
    std::uint64_t input = 0, cache_creation = 0, cache_read = 0, output = 0;
};

// The position of each key matters: the first five match the texts array in read_claude_line, and
// 5 is the message. The two lists below are tied in the same way to read_claude_message and to the
// counts array in read_claude_usage.
constexpr std::string_view claude_row_keys[] = {"type", "timestamp", "sessionId", "requestId", "cwd", "message"};
constexpr std::string_view claude_message_keys[] = {"id", "model", "usage"};
constexpr std::string_view claude_usage_keys[] = {"input_tokens", "cache_creation_input_tokens",
                                                  "cache_read_input_tokens", "output_tokens"};

base::Error unreadable() { return base::Error("The line is not a usage record."); }

// Drops what the walk reports on success and keeps its error, so a nested walk can be the result
// of a member callback.
base::Result<void> walked(base::Result<base::RecordWalk> walk) {
    if (!walk) return std::unexpected(std::move(walk).error());
    return {};
}

// A member that may hold a string or null.
base::Result<void> read_optional_string(const base::Json& value, std::optional<std::string>& out) {
    if (value.is_null()) return {};
    auto text = base::string_value(value);
    if (!text) return std::unexpected(unreadable());
    out = std::move(*text);
    return {};
}

// Unlike the string members, a count gets no exception for null. An error here travels up through
// the walks and spoils the whole line.
base::Result<void> read_count(const base::Json& value, std::uint64_t& out) {
    auto count = base::u64_value(value);
    if (!count) return std::unexpected(unreadable());
    out = *count;
    return {};
}

base::Result<void> read_claude_usage(const base::Json& value, ClaudeLine& line) {
    if (value.is_null()) return {};
    // The record walk also takes arrays, so this test is what limits usage to the form with named
    // members.
    if (!value.is_object()) return std::unexpected(unreadable());
    line.has_usage = true;
    // In the order of claude_usage_keys. A count that is not given stays at 0.
    std::uint64_t* counts[] = {&line.input, &line.cache_creation, &line.cache_read, &line.output};
    return walked(base::walk_record(
        value, claude_usage_keys,
        [&](std::size_t key, const base::Json& member, std::size_t) { return read_count(member, *counts[key]); }));
}

base::Result<void> read_claude_message(const base::Json& value, ClaudeLine& line) {
    if (value.is_null()) return {};
    if (!value.is_object()) return std::unexpected(unreadable());
    line.has_message = true;
    return walked(base::walk_record(value, claude_message_keys,
                                    [&](std::size_t key, const base::Json& member, std::size_t) -> base::Result<void> {
                                        if (key == 0) return read_optional_string(member, line.id);
                                        if (key == 1) return read_optional_string(member, line.model);
                                        return read_claude_usage(member, line);
                                    }));
}

// Follows the listed keys down through message and usage in the raw text. Two "id" members inside
// message spoil the line, while two members of a name outside the lists do not.
bool claude_line_repeats_a_listed_key(std::string_view text) {
    return cli_files::repeats_a_listed_key(text, claude_row_keys, [](std::size_t key, std::string_view message) {
        return key == 5 && cli_files::repeats_a_listed_key(
                               message, claude_message_keys, [](std::size_t inner, std::string_view usage) {
                                   return inner == 2 && cli_files::repeats_a_listed_key(usage, claude_usage_keys);
                               });
    });
}

std::optional<ClaudeLine> read_claude_line(std::string_view text) {
    // Lines with a repeated key are rare: only they pay for telling a listed
    // member given twice, which spoils the line, from any other repeat.
    base::Result<base::Json> parsed = base::parse_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) {
        if (!parsed.error().is(base::JsonErrorKind::DuplicateKey) || claude_line_repeats_a_listed_key(text))
            return std::nullopt;
        parsed = base::parse_json(text);
        if (!parsed) return std::nullopt;
    }
    if (!parsed->is_object()) return std::nullopt;
    ClaudeLine line;
    // In the order of the first five claude_row_keys, as the walk hands over positions and not
    // names.
    std::optional<std::string>* texts[] = {&line.type, &line.timestamp, &line.session_id, &line.request_id, &line.cwd};
    auto walk = base::walk_record(*parsed, claude_row_keys,
                                  [&](std::size_t key, const base::Json& member, std::size_t) -> base::Result<void> {
                                      if (key == 5) return read_claude_message(member, line);
                                      return read_optional_string(member, *texts[key]);
                                  });
    if (!walk) return std::nullopt;
    return line;
}

// Gives each distinct text one position in names. It holds a reference to the list, so the list
// must outlive it, and other code must not add names meanwhile or the index falls behind.
struct Interner {
    std::vector<std::string>& names;
    UsageNameIndex index;
    explicit Interner(std::vector<std::string>& n) : names(n) {
        index.reserve(names.size() * 2 + 8);
        // Names from an earlier reading are indexed first, so rows already stored keep their
        // positions and known names are not added again.
        for (std::uint32_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);
    }
    std::uint32_t operator()(std::string_view text) { return intern_usage_name(names, index, text); }
};

void read_claude(const fs::path& path, FileUsage& usage, std::uint64_t start) {
    Interner intern(usage.names);
    const std::string stem = usage_file_stem(path);
    std::uint64_t consumed = 0;
    bool opened = for_each_line(path, start, consumed, [&](std::string_view text) {
        // A cheap byte search that spares parsing for most lines that cannot count; a line that
        // passes is still checked by its parsed members below.
        if (!contains(text, "\"assistant\"") || !contains(text, "\"usage\"")) return;
        auto line = read_claude_line(text);
        // An absent type compares unequal to "assistant", so it needs no test of its own.
        if (!line || line->type != "assistant" || !line->has_message || !line->has_usage) return;
        if (line->model && *line->model == "<synthetic>") return;
        if (!line->timestamp) return;
        auto time = cli_files::parse_instant_ms(*line->timestamp);
        if (!time) return;
        UsageRow row;
        row.time = *time;
        // Held at the largest count: a file's counts may be anything.
        if (__builtin_add_overflow(line->input, line->cache_creation, &row.input))
            row.input = std::numeric_limits<std::uint64_t>::max();
        row.cache_creation = line->cache_creation;
        row.cache_read = line->cache_read;
        row.output = line->output;
        // Lines with the same message id and request id get the same key, and each still adds its
        // own row here. Without a message id no key is set.
        if (line->id) row.key = usage_key("claude", {*line->id, line->request_id.value_or("")});
        row.model = intern(line->model.value_or(""));
        // The file's stem stands in for a session id the line does not give.
        row.session = intern(line->session_id ? *line->session_id : stem);
        row.cwd = intern(line->cwd.value_or(""));
        usage.rows.push_back(row);
    });
    // Moves past complete lines only: from 1000 with 250 bytes consumed the next start is 1250. If
    // the file did not open, the earlier position stays.
    if (opened) usage.read_to = start + consumed;
}

// ---- Codex, Gemini CLI, Cline ------------------------------------------------

std::uint64_t count_of(const base::Json* object, std::string_view key) {
    if (!object || !object->is_object()) return 0;
    const base::Json* value = base::json_member(*object, key);
    return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

// The pointer leads into the given JSON, so it must not be used after that value is gone or
// changed.
const std::string* string_member(const base::Json* value, std::string_view key) {
    if (!value || !value->is_object()) return nullptr;
    const base::Json* found = base::json_member(*value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// What a Codex line holds for the usage rows. A member given twice counts
// as its last value, and a member of another kind as absent, as when the
// line is read whole.
struct CodexCounts {
    // Tells totals of zero from no totals at all. A token_count line without totals is skipped and
    // leaves the last seen totals alone.
    bool present = false;
    std::uint64_t input = 0, cached = 0, cache_write = 0, output = 0;
};

struct CodexPayload {
    std::optional<std::string> type, id, cwd, model, response_id;
    // token_usage_record lines use usage, the counts of one response; token_count lines use
    // totals, a running sum found under info.
    CodexCounts usage;
    CodexCounts totals;
};

struct CodexLine {
    std::optional<std::string> type, timestamp;
    std::optional<CodexPayload> payload;
};

// A member of another kind reads as absent, and a number that is not a
// count as zero.
std::optional<std::string> text_or_absent(const base::Json& object, std::string_view key) {
    return base::json_string(object, key);
}

CodexCounts codex_counts(const base::Json* value) {
    CodexCounts counts;
    if (!value || !value->is_object()) return counts;
    counts.present = true;
    counts.input = base::json_u64(*value, "input_tokens").value_or(0);
    counts.cached = base::json_u64(*value, "cached_input_tokens").value_or(0);
    counts.cache_write = base::json_u64(*value, "cache_write_input_tokens").value_or(0);
    counts.output = base::json_u64(*value, "output_tokens").value_or(0);
    return counts;
}

std::optional<CodexPayload> codex_payload(const base::Json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    CodexPayload payload;
    payload.type = text_or_absent(*value, "type");
    payload.id = text_or_absent(*value, "id");
    payload.cwd = text_or_absent(*value, "cwd");
    payload.model = text_or_absent(*value, "model");
    payload.response_id = text_or_absent(*value, "response_id");
    payload.usage = codex_counts(base::json_member(*value, "usage"));
    if (const base::Json* info = base::json_object(*value, "info"))
        payload.totals = codex_counts(base::json_member(*info, "total_token_usage"));
    return payload;
}

// None when the line is not one JSON object. A member given twice counts as
// its last value.
std::optional<CodexLine> read_codex_line(std::string_view text) {
    base::Result<base::Json> parsed = base::parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    CodexLine line;
    line.type = text_or_absent(*parsed, "type");
    line.timestamp = text_or_absent(*parsed, "timestamp");
    line.payload = codex_payload(base::json_member(*parsed, "payload"));
    return line;
}

// Reads the whole log from the start, because the model, the session and the running totals depend
// on earlier lines. Two lists are gathered, one from token_usage_record lines and one from
// token_count lines, and just one of them becomes rows.
void read_codex(const fs::path& path, FileUsage& usage) {
    struct Kept {
        std::int64_t time;
        std::string model;
        std::uint64_t input, cache_write, cached, output, key;
    };
    // Holds until a session_meta line names an id. Session and cwd are applied after the reading,
    // so the last values seen go to every row of the file.
    std::string session = usage_file_stem(path);
    std::string cwd;
    // The model of the latest turn_context, copied into each entry as it is met, so a later change
    // of model leaves earlier entries as they were.
    std::string model;
    std::optional<std::array<std::uint64_t, 3>> last;
    std::vector<Kept> records, counts;
    std::uint64_t consumed = 0;
    bool opened = for_each_line(path, 0, consumed, [&](std::string_view text) {
        auto line = read_codex_line(text);
        if (!line || !line->type) return;
        const std::string& type = *line->type;
        const CodexPayload* payload = line->payload ? &*line->payload : nullptr;
        auto time = [&] { return line->timestamp ? cli_files::parse_instant_ms(*line->timestamp) : std::nullopt; };
        if (type == "session_meta") {
            if (payload && payload->id) session = *payload->id;
            if (payload && payload->cwd) cwd = *payload->cwd;
        } else if (type == "turn_context") {
            if (payload && payload->model) model = *payload->model;
        } else if (type == "token_usage_record") {
            auto at = time();
            if (!at) return;
            CodexCounts counts_seen = payload ? payload->usage : CodexCounts{};
            // The record's own model comes first, then that of the turn. Input of 100 with 30
            // cached is kept as 70 and 30, and a record without a response id gets key 0.
            records.push_back(Kept{*at, payload && payload->model ? *payload->model : model,
                                   saturating_sub(counts_seen.input, counts_seen.cached), counts_seen.cache_write,
                                   counts_seen.cached, counts_seen.output,
                                   payload && payload->response_id ? usage_key("codex", {*payload->response_id}) : 0});
        } else if (type == "event_msg" && payload && payload->type == "token_count") {
            if (!payload->totals.present) return;
            auto at = time();
            if (!at) return;
            const CodexCounts& totals = payload->totals;
            std::array<std::uint64_t, 3> now = {totals.input, totals.cached, totals.output};
            // The first totals count in full; later ones count by their growth. From 100 input, 40
            // cached, 10 output to 150, 60, 25 the growth is 50, 20, 15, kept as 30 input, 20
            // cached and 15 output.
            std::array<std::uint64_t, 3> delta = now;
            if (last)
                for (int i = 0; i < 3; ++i) delta[i] = saturating_sub(now[i], (*last)[i]);
            // Repeated totals add no entry, and neither does growth in the cached count alone.
            if (delta[0] + delta[2] != 0)
                counts.push_back(Kept{*at, model, saturating_sub(delta[0], delta[1]), 0, delta[1], delta[2], 0});
            // Taken over even when no entry was added, so after totals that fell, growth is
            // counted from the lower ones. A line without a readable time returns earlier, and its
            // growth falls to the next line that has one.
            last = now;
        }
    });
    (void)opened;
    usage.read_to = consumed;
    Interner intern(usage.names);
    // A single record line is enough to set aside what the token_count lines gave, so the two
    // sources are never mixed in one file.
    const bool from_records = !records.empty();
    for (const Kept& kept : from_records ? records : counts) {
        UsageRow row;
        row.time = kept.time;
        row.input = kept.input;
        // Held to the input so that it remains a part of it: 90 written to the cache with an input
        // of 70 gives 70. The token_count entries carry no such number.
        row.cache_creation = from_records ? std::min(kept.cache_write, kept.input) : 0;
        row.cache_read = kept.cached;
        row.output = kept.output;
        row.key = kept.key;
        row.model = intern(kept.model);
        row.session = intern(session);
        row.cwd = intern(cwd);
        usage.rows.push_back(row);
    }
}

// Gathers the messages first and makes rows at the end, because a later message with the same id
// replaces the earlier one.
void read_gemini(const fs::path& path, FileUsage& usage) {
    struct Message {
        std::string id;
        std::int64_t time;
        std::string model;
        std::uint64_t input, cached, output;
    };
    std::vector<Message> messages;
    // From an id to its place in messages. The ids a, b, a leave two messages, with the second a
    // standing in the first place.
    std::unordered_map<std::string, std::size_t> positions;
    auto take = [&](const base::Json& message) {
        if (!message.is_object()) return;
        const base::Json* tokens = base::json_object(message, "tokens");
        if (!tokens) return;
        auto time = usage_line_time(message);
        if (!time) return;
        std::string id;
        // A message without an id gets one that starts with a zero byte, followed by the number of
        // ids so far. That number grows with each new id, so two such messages do not replace each
        // other.
        if (const std::string* given = string_member(&message, "id"))
            id = *given;
        else
            id = std::string(1, '\0') + std::to_string(positions.size());
        // This points into the message, so the text is copied into taken and outlives the parsed
        // line.
        const std::string* model = string_member(&message, "model");
        Message taken{id,
                      *time,
                      model ? *model : std::string(),
                      saturating_sub(count_of(tokens, "input"), count_of(tokens, "cached")),
                      count_of(tokens, "cached"),
                      count_of(tokens, "output") + count_of(tokens, "thoughts")};
        auto [at, fresh] = positions.emplace(id, messages.size());
        if (fresh)
            messages.push_back(std::move(taken));
        else
            messages[at->second] = std::move(taken);
    };
    const std::string name = path.filename().native();
    auto extension = cli_files::extension_of(name);
    // A .json file is one document with a messages list; any other extension, or none, is read as
    // one JSON value a line.
    if (extension && *extension == "json") {
        auto bytes = cli_files::read_whole(path);
        if (bytes) {
            // Set before parsing, so a document that is not valid JSON still counts as read to its
            // end, with no rows.
            usage.read_to = bytes->size();
            if (auto root = base::parse_json(*bytes); root && root->is_object())
                if (const base::Json* list = base::json_array(*root, "messages"))
                    for (const auto& message : *list) take(message);
        }
    } else {
        std::uint64_t consumed = 0;
        for_each_line(path, 0, consumed, [&](std::string_view text) {
            if (!contains(text, "\"tokens\"")) return;
            if (auto value = base::parse_json(text)) take(*value);
        });
        usage.read_to = consumed;
    }
    const std::string session = usage_file_stem(path);
    Interner intern(usage.names);
    for (const Message& message : messages) {
        UsageRow row;
        row.time = message.time;
        row.input = message.input;
        row.cache_read = message.cached;
        row.output = message.output;
        // The test for empty must come first, as front() needs at least one character. A made-up
        // id gives key 0, since it says nothing about the message beyond this reading.
        bool made_up = !message.id.empty() && message.id.front() == '\0';
        // The session is part of the key, so the same message id in two sessions gives two keys.
        row.key = made_up ? 0 : usage_key("gemini", {session, message.id});
        row.model = intern(message.model);
        row.session = intern(session);
        // No folder is read from these logs; the empty name still gets a position, so that cwd
        // points at a real entry of names.
        row.cwd = intern("");
        usage.rows.push_back(row);
    }
}

// Reads one JSON document of messages, with the folder taken from a second file beside it. Each
// assistant message with metrics and a whole-number ts gives a row.
void read_cline(const fs::path& path, FileUsage& usage) {
    auto bytes = cli_files::read_whole(path);
    if (!bytes) return;
    usage.read_to = bytes->size();
    auto root = base::parse_json(*bytes);
    if (!root) return;
    std::string session;
    if (const std::string* given = string_member(&*root, "sessionId")) {
        session = *given;
    } else {
        session = usage_file_stem(path);
        constexpr std::string_view suffix = ".messages";
        // Runs until no such ending is left: the stem "x.messages" gives "x", and so does
        // "x.messages.messages".
        while (session.size() >= suffix.size() &&
               session.compare(session.size() - suffix.size(), suffix.size(), suffix) == 0)
            session.resize(session.size() - suffix.size());
    }
    std::string cwd;
    // The description is optional: if it is missing, is not JSON or has no cwd, the folder stays
    // empty and the rows are still made.
    if (auto description = cli_files::read_whole(path.parent_path() / (session + ".json")))
        if (auto value = base::parse_json(*description))
            if (const std::string* folder = string_member(&*value, "cwd")) cwd = *folder;
    const base::Json* messages = root->is_object() ? base::json_array(*root, "messages") : nullptr;
    if (!messages) return;
    Interner intern(usage.names);
    for (const auto& message : *messages) {
        const std::string* role = string_member(&message, "role");
        if (!role || *role != "assistant") continue;
        const base::Json* metrics = base::json_object(message, "metrics");
        const base::Json* ts = base::json_member(message, "ts");
        if (!metrics || !ts) continue;
        std::int64_t time = 0;
        // The unsigned test comes first because is_number_integer also holds for unsigned numbers.
        // A value above the signed maximum is skipped, as the cast would make it negative.
        if (ts->is_number_unsigned()) {
            if (ts->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                continue;
            time = static_cast<std::int64_t>(ts->get<std::uint64_t>());
        } else if (ts->is_number_integer()) {
            time = ts->get<std::int64_t>();
        } else {
            continue;
        }
        UsageRow row;
        row.time = time;
        // Set before input, which adds it in: 10 input tokens and 5 written to the cache give an
        // input of 15.
        row.cache_creation = count_of(metrics, "cacheWriteTokens");
        row.input = count_of(metrics, "inputTokens") + row.cache_creation;
        row.cache_read = count_of(metrics, "cacheReadTokens");
        row.output = count_of(metrics, "outputTokens");
        const std::string* id = string_member(&message, "id");
        // An empty id is treated as none, or all such messages of a session would share one key.
        if (id && !id->empty()) row.key = usage_key("cline", {session, *id});
        const base::Json* model_info = base::json_object(message, "modelInfo");
        // string_member takes a null object, so a message without modelInfo ends up with the empty
        // model name.
        const std::string* model = string_member(model_info, "id");
        row.model = intern(model ? *model : std::string_view());
        row.session = intern(session);
        row.cwd = intern(cwd);
        usage.rows.push_back(row);
    }
}

}  // namespace

// The same words go into usage_key in the readers above. A value outside the four named ones reads
// as "claude".
std::string_view usage_agent_name(UsageAgent agent) {
    switch (agent) {
        case UsageAgent::Claude:
            return "claude";
        case UsageAgent::Codex:
            return "codex";
        case UsageAgent::Gemini:
            return "gemini";
        case UsageAgent::Cline:
            return "cline";
    }
    return "claude";
}

// Gives the position of text in names, adding it at the end when it is new: with names holding
// only "a", the text "b" gets 1. Names and index must grow together, and entries must not move,
// because rows store these positions.
std::uint32_t intern_usage_name(std::vector<std::string>& names, UsageNameIndex& index, std::string_view text) {
    auto found = index.find(std::string(text));
    if (found != index.end()) return found->second;
    auto position = static_cast<std::uint32_t>(names.size());
    names.emplace_back(text);
    index.emplace(std::string(text), position);
    return position;
}

// A 64-bit FNV-1a hash over the agent's word and the parts, so ids of different agents are kept
// apart. The keys are written into the usage cache; after a change to the hash, rows already
// stored there would no longer match new ones.
std::uint64_t usage_key(std::string_view agent_word, std::initializer_list<std::string_view> parts) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto feed = [&](std::string_view bytes) {
        for (char c : bytes) {
            // Through an unsigned byte, because char may be signed and a negative one would flip
            // the upper bits as well.
            hash ^= static_cast<std::uint8_t>(c);
            hash *= 0x100000001b3ull;
        }
        // Closes each part with a byte that UTF-8 text does not contain, so "ab" and "c" hash
        // differently from "a" and "bc".
        hash ^= 0xFF;
        hash *= 0x100000001b3ull;
    };
    feed(agent_word);
    for (std::string_view part : parts) feed(part);
    // Keeps 0 free, which the readers use for a row without a key.
    return hash == 0 ? 1 : hash;
}

std::optional<std::int64_t> usage_line_time(const base::Json& record) {
    const std::string* text = string_member(&record, "timestamp");
    if (!text) return std::nullopt;
    return cli_files::parse_instant_ms(*text);
}

std::string usage_file_stem(const fs::path& path) {
    // A copy that has to live as long as stem, which is a view into it.
    const std::string name = path.filename().native();
    std::string_view stem = name;
    // The name ".." is kept whole. Otherwise the extension goes together with its dot, which is
    // the extra 1: "a.jsonl" gives "a".
    if (name != "..")
        if (auto extension = cli_files::extension_of(name)) stem.remove_suffix(extension->size() + 1);
    // Made valid UTF-8, as the stem can become a session name, and names are written out as JSON.
    return base::lossy_utf8(stem);
}

FileUsage read_usage_file(const fs::path& path, UsageAgent agent, std::optional<FileUsage> previous, std::uint64_t len,
                          std::int64_t modified) {
    FileUsage usage;
    std::uint64_t start = 0;
    // A log at least as long as the part already read is taken to have grown. With read_to at
    // 1000, a length of 1200 keeps the old rows and goes on at 1000, while a length of 800 drops
    // them and starts at 0.
    if (agent == UsageAgent::Claude && previous && len >= previous->read_to) {
        usage = std::move(*previous);
        start = usage.read_to;
    } else {
        usage.read_to = 0;
    }
    // The caller's length and time are stored as given, not measured again after the reading.
    usage.len = len;
    usage.modified = modified;
    switch (agent) {
        case UsageAgent::Claude:
            read_claude(path, usage, start);
            break;
        case UsageAgent::Codex:
            read_codex(path, usage);
            break;
        case UsageAgent::Gemini:
            read_gemini(path, usage);
            break;
        case UsageAgent::Cline:
            read_cline(path, usage);
            break;
    }
    return usage;
}

}  // namespace agent
