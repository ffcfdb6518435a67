/*
 * Carries out one prompt: the client's content blocks become text items for agy, and a turn is run
 * with them. When agy reports denied actions, the client is asked once, and a yes starts a second
 * run with permissions lifted. The session's cancelled flag is shared with other threads and is
 * checked again after each step that can take long. The final answer is a stop reason or the
 * turn's error.
 */
#include "agy/prompt.h"

#include <fmt/format.h>

#include "agy/turn.h"
#include "base/utf8.h"

namespace agy {

namespace {

using base::Json;

Json text_item(std::string text) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = std::move(text);
    return item;
}

// Gives null for a missing member and for one that is not a string. The pointer refers into
// `object`, so it must not outlive it.
const Json* string_at(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &*it;
}

// Gives 0 to 15, or -1 for any other character, which the caller uses to leave a malformed escape
// as it is.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Allowed only when the user chose the option "allow"; anything else,
// errors and cancelled outcomes included, is a refusal.
bool allowed(const Json& answer) {
    const Json* at = &answer;
    // Follows {"result":{"outcome":{"optionId":"allow"}}} one level at a time. An error answer has
    // no "result" and stops at the first step.
    for (std::string_view key : {"result", "outcome", "optionId"}) {
        if (!at->is_object()) return false;
        auto it = at->find(key);
        if (it == at->end()) return false;
        at = &*it;
    }
    return at->is_string() && at->get_ref<const std::string&>() == "allow";
}

Json permission_option(std::string_view id, std::string_view name, std::string_view kind) {
    Json option = Json::object();
    option["optionId"] = id;
    option["name"] = name;
    option["kind"] = kind;
    return option;
}

}  // namespace

std::string file_uri_to_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    // Other schemes and plain paths are returned unchanged, with their percent escapes still in
    // place.
    if (!uri.starts_with(scheme)) return std::string(uri);
    std::string_view rest = uri.substr(scheme.size());
    // Drops the slash before a drive letter: "/C:/a" becomes "C:/a".
    if (rest.size() > 2 && rest[0] == '/' && rest[2] == ':') rest.remove_prefix(1);
    std::string bytes;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%2" is copied literally. For "%20",
        // 2 * 16 + 0 gives 32, a space.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            int high = hex_digit(rest[i + 1]), low = hex_digit(rest[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(rest[i]);
    }
    // UTF-8 is checked only once all bytes are decoded, because one character can span several
    // escapes, as in "%C3%A9".
    return base::lossy_utf8(bytes);
}

std::string join_actions(std::span<const std::string> actions) {
    std::string out;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (i > 0) out += ", ";
        out += actions[i];
    }
    return out;
}

Json prompt_items(const Json& prompt) {
    Json items = Json::array();
    // A prompt that is not an array gives no items rather than an error.
    if (!prompt.is_array()) return items;
    for (const Json& block : prompt) {
        if (!block.is_object()) continue;
        const Json* type = string_at(block, "type");
        if (!type) continue;
        const std::string& kind = type->get_ref<const std::string&>();
        if (kind == "text") {
            if (const Json* text = string_at(block, "text")) items.push_back(text_item(text->get<std::string>()));
        } else if (kind == "resource_link") {
            if (const Json* uri = string_at(block, "uri"))
                items.push_back(text_item("Attached file: " + file_uri_to_path(uri->get<std::string>())));
        } else if (kind == "resource") {
            auto resource = block.find("resource");
            if (resource == block.end() || !resource->is_object()) continue;
            const Json* text = string_at(*resource, "text");
            // An embedded resource without text, such as binary content, is left out; a missing
            // uri does not stop the item.
            if (!text) continue;
            const Json* uri = string_at(*resource, "uri");
            std::string path = file_uri_to_path(uri ? uri->get<std::string>() : std::string());
            items.push_back(
                text_item(fmt::format("Attached file {}:\n```\n{}\n```", path, text->get_ref<const std::string&>())));
        }
    }
    return items;
}

// Names the failed tool call when the turn recorded one, so that the question carries that call's
// id. Otherwise the title lists the denied actions: "a" and "b" give "Allow a, b".
Json permission_params(std::string_view session_id, const TurnOutcome& outcome) {
    std::string title =
        outcome.failed_tool ? outcome.failed_tool->title : "Allow " + join_actions(outcome.denied_actions);
    Json tool_call = Json::object();
    tool_call["toolCallId"] = outcome.failed_tool ? outcome.failed_tool->id : "permission";
    // Tells the user how far a yes reaches: it covers the rest of the turn, not only the action
    // named.
    tool_call["title"] = title + " (agy then runs the rest of this turn with every permission)";
    tool_call["kind"] = "other";
    tool_call["status"] = "pending";

    Json options = Json::array();
    // The id must stay the text that allowed() compares with, or a yes would count as a refusal.
    options.push_back(permission_option("allow", "Allow and continue", "allow_once"));
    options.push_back(permission_option("reject", "Don't allow", "reject_once"));

    Json params = Json::object();
    params["sessionId"] = session_id;
    params["toolCall"] = std::move(tool_call);
    params["options"] = std::move(options);
    return params;
}

base::Result<Json> run_prompt_turn(AgySession& session, AdapterState& state, const Json& prompt) {
    // Clears what an earlier cancel left behind; otherwise this turn would be answered as
    // cancelled too.
    session.cancelled.store(false);
    Json items = prompt_items(prompt);
    TurnOutcome outcome = QM_TRY(run_agy_turn(session, state, items, false));

    AgyMode mode;
    {
        // The mode is copied so that the lock is not held during the question, which may wait
        // without limit. It is read after the turn, so a change made meanwhile counts.
        std::lock_guard lock(session.options_mutex);
        mode = session.options.mode;
    }
    // In full access the permissions are already skipped, and in plan mode a yes would lift the
    // limits of a mode meant to change nothing.
    bool may_ask = mode != AgyMode::Plan && mode != AgyMode::FullAccess;
    if (may_ask && !outcome.denied_actions.empty() && !session.cancelled.load()) {
        Json answer = QM_TRY(ask_client(state, "session/request_permission", permission_params(session.id, outcome)));
        // The user may cancel while the question is open, so the flag is checked again before agy
        // gets every permission.
        if (allowed(answer) && !session.cancelled.load()) {
            Json again = Json::array();
            again.push_back(text_item(fmt::format("The user granted permission for: {}. Continue where you left off.",
                                                  join_actions(outcome.denied_actions))));
            // Replaces the first outcome, so the error checked below is that of the second run.
            // Actions denied in this run are not asked about again.
            outcome = QM_TRY(run_agy_turn(session, state, again, true));
        }
    }

    Json result = Json::object();
    // Comes before the error check: cancel() kills agy, and an error that results from this must
    // still be answered as a cancelled turn.
    if (session.cancelled.load()) {
        result["stopReason"] = "cancelled";
        return result;
    }
    if (outcome.error) return base::fail(*outcome.error);
    // A refusal by the user also ends here, when the first run left no error.
    result["stopReason"] = "end_turn";
    return result;
}

}  // namespace agy
