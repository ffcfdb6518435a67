/*
 * Cuts a byte stream into lines and turns each line of agent output into at most one queued
 * message. A line without a method is a reply and is matched by id to a waiting call; one with a
 * method is a request if it has an id, else a notification. The table of waiting calls is shared
 * under its mutex, and a reply slot is moved out of it before use. When the stream ends, the table
 * is marked closed and the calls still in it are answered with an error.
 */
#include "agent/connection/reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/connection/log_targets.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/memory.h"

namespace agent {

base::Result<std::size_t> TextSource::read_some(std::span<char> buffer) {
    // Ten bytes of text with a chunk of 4 come out as 4, 4 and 2, then 0 for the end, given a
    // buffer of at least 4.
    std::size_t n = std::min({buffer.size(), m_chunk, m_text.size() - m_at});
    std::memcpy(buffer.data(), m_text.data() + m_at, n);
    m_at += n;
    return n;
}

// A line may span several reads, so its bytes gather in `line`. The view passed to `on_line`
// points into that string and is valid only during the call.
void for_each_line(ByteSource& source, OnReadError on_error, const std::function<void(std::string_view)>& on_line) {
    std::vector<char> buffer(read_buffer_size);
    std::string line;
    const auto emit = [&](bool had_line_feed) {
        std::string_view view(line);
        if (had_line_feed) {
            view.remove_suffix(1);
            // Only one carriage return goes: "ab\r\r\n" is reported as "ab\r".
            if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
        }
        on_line(view);
        // Clearing keeps the capacity, so ordinary lines reuse one buffer.
        line.clear();
        // One huge line must not keep its buffer for the life of the stream.
        if (line.capacity() > large_line_size) std::string().swap(line);
    };
    for (;;) {
        base::Result<std::size_t> n = source.read_some(buffer);
        if (!n || *n == 0) {
            // The platform retries interrupted reads; any other failure ends
            // the stream like its end.
            if (!line.empty() && (n || on_error == OnReadError::KeepPartialLine)) emit(false);
            return;
        }
        std::string_view chunk(buffer.data(), *n);
        while (!chunk.empty()) {
            std::size_t feed = chunk.find('\n');
            if (feed == std::string_view::npos) {
                line.append(chunk);
                break;
            }
            // The line feed is stored too, and emit strips it; a blank line is thus still
            // reported, as an empty view.
            line.append(chunk.substr(0, feed + 1));
            chunk.remove_prefix(feed + 1);
            emit(true);
        }
    }
}

namespace {

// The plain ASCII test comes first and settles blank lines cheaply; the trim catches other Unicode
// spaces. Empty text counts as white space.
bool only_whitespace(std::string_view text) {
    return std::all_of(
               text.begin(), text.end(),
               [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }) ||
           base::trim_unicode_space(text).empty();
}

// Takes 7 but not -1, 7.0, "7" or null, since the waiting calls are keyed by unsigned integers.
std::optional<std::uint64_t> reply_id(const base::Json& id) {
    if (id.is_number_unsigned()) return id.get<std::uint64_t>();
    if (id.is_number_integer()) {
        auto value = id.get<std::int64_t>();
        if (value >= 0) return static_cast<std::uint64_t>(value);
    }
    return std::nullopt;
}

// Moves the value out instead of copying a possibly large tree, so the member must not be read
// from the object afterwards. A missing key gives null.
base::Json take_member(base::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return base::Json();
    return std::move(*it);
}

// Follows the keys down nested objects and gives null when a step is missing or is not an object.
// The result points into `value` and lives no longer than it.
const base::Json* path(const base::Json& value, std::initializer_list<const char*> keys) {
    const base::Json* at = &value;
    for (const char* key : keys) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

// The two metadata fields are optional, and one of the wrong type is simply left unset. They
// travel only with an update that reads: a rate limit beside an unreadable update is lost with it.
void handle_session_update(const base::Json& params, const IncomingSender& queue) {
    AgentMessage::SessionUpdate entry;
    if (const base::Json* parent = path(params, {"update", "_meta", "claudeCode", "parentToolUseId"});
        parent && parent->is_string())
        entry.parent_tool_use_id = parent->get<std::string>();
    if (const base::Json* limit = path(params, {"update", "_meta", "_claude/rateLimit"}); limit && limit->is_object())
        entry.rate_limit = *limit;
    base::Result<SessionNotificationRead> read = read_session_notification(params);
    // An update that does not read is dropped without a word.
    if (!read) return;
    entry.session_id = std::move(read->session_id);
    entry.update = std::move(read->update);
    queue.send(AgentMessage{std::move(entry)});
}

}  // namespace

void handle_agent_line(std::string_view bytes, PendingCalls& pending, const IncomingSender& queue) {
    // Most lines are valid UTF-8 and are parsed where they lie.
    std::string repaired;
    std::string_view text = bytes;
    if (!base::is_valid_utf8(bytes)) {
        // `repaired` is declared outside this block because `text` points into it for the rest of
        // the function.
        repaired = base::lossy_utf8(bytes);
        text = repaired;
    }
    if (only_whitespace(text)) return;
    // Nesting deeper than 128 fails like malformed text: the line is logged and dropped, and the
    // reader goes on with the next one.
    base::Result<base::Json> parsed = base::parse_json(text, {.max_depth = 128, .refuse_duplicate_keys = false});
    if (!parsed) {
        QM_LOG_TO(log_target::rpc, base::log::Level::Warn, "agent sent invalid JSON ({}): {}", parsed.error(),
                  base::first_chars(text, 200));
        return;
    }
    base::Json& message = *parsed;
    std::optional<std::string> method;
    const base::Json* id = nullptr;
    if (message.is_object()) {
        // A method that is not a string counts as absent, so {"method":5,"id":7} is handled as a
        // reply to call 7.
        if (auto it = message.find("method"); it != message.end() && it->is_string()) method = it->get<std::string>();
        if (auto it = message.find("id"); it != message.end()) id = &*it;
    }
    if (!method && !id) {
        QM_LOG_TO(log_target::rpc, base::log::Level::Warn, "agent sent a message with neither method nor id");
        return;
    }
    if (!method) {
        std::optional<std::uint64_t> number = reply_id(*id);
        if (!number) return;
        ReplySender slot;
        {
            // Finding, taking and erasing the slot under one lock means a second reply with the
            // same id finds nothing and is dropped. The lock is released before the outcome is
            // built and queued.
            std::lock_guard lock(pending.mutex);
            auto it = pending.calls.find(*number);
            if (it == pending.calls.end()) return;
            slot = std::move(it->second);
            pending.calls.erase(it);
        }
        queue.send(AgentMessage{AgentMessage::Response{std::move(slot), reply_outcome(message)}});
        return;
    }
    if (id) {
        // The id is copied because `id` is a const pointer into the message, while the params are
        // moved out.
        base::Json id_value = *id;
        queue.send(AgentMessage{
            AgentMessage::Request{std::move(*method), std::move(id_value), take_member(message, "params")}});
        return;
    }
    // Reached only without an id; a "session/update" that carries one has already gone out as a
    // request.
    if (*method == "session/update") {
        handle_session_update(take_member(message, "params"), queue);
        return;
    }
    queue.send(AgentMessage{AgentMessage::Notification{std::move(*method), take_member(message, "params")}});
}

void read_agent_messages(ByteSource& output, std::shared_ptr<PendingCalls> pending, IncomingSender queue) {
    for_each_line(output, OnReadError::KeepPartialLine, [&](std::string_view line) {
        handle_agent_line(line, *pending, queue);
        // The line's buffer and its parsed tree are freed by now; the heap
        // gives their pages back rather than keep them for the next message.
        if (line.size() > large_line_size) platform::trim_memory();
    });
    output.close();
    std::unordered_map<std::uint64_t, ReplySender> waiting;
    {
        std::lock_guard lock(pending->mutex);
        // Closing the table and emptying it under one lock means that whoever locks it next sees
        // both changes together.
        pending->closed = true;
        waiting.swap(pending->calls);
    }
    // Queued ahead of the failures: with three calls waiting, the consumer gets one Closed and
    // then three error responses, in no particular order of id.
    queue.send(AgentMessage{AgentMessage::Closed{}});
    for (auto& [id, slot] : waiting) {
        queue.send(AgentMessage{AgentMessage::Response{
            std::move(slot), std::unexpected(RpcError{rpc_agent_exited, agent_exited_message})}});
    }
    // Dropping `queue` closes it; the consumer then sees nothing after what is queued.
}

}  // namespace agent
