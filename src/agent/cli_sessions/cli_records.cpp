/*
 * Turns the records that four agents keep into one list of turns: user text, agent text and tool
 * calls. Claude and Codex lines are turned into turns as they come. Gemini lines are first
 * gathered by keep_gemini_record, because a later line can replace or take back earlier ones, and
 * gemini_turns then converts what is left. Cline's conversation is one document, read in a single
 * go. Records of an unknown kind or shape add nothing, so new kinds do not stop the reading.
 */
#include <algorithm>

#include "agent/cli_sessions/cli_transcript.h"
#include "agent/cli_sessions/tool_summary.h"

namespace agent {

namespace {

// Stands in for missing tool arguments where a reference is needed. At file level it outlives
// every call that uses it.
const base::Json null_json;

// A value that is not an object gives null, which lets the readers test a whole chain of lookups
// by its end.
const base::Json* member(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    return base::json_member(value, key);
}

const std::string* string_member(const base::Json& value, std::string_view key) {
    const base::Json* found = member(value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A missing member and one that is not a string both count as unequal.
bool string_is(const base::Json& value, std::string_view key, std::string_view wanted) {
    const std::string* found = string_member(value, key);
    return found && *found == wanted;
}

// Follows the keys inward and stops with null at the first one that is missing or sits in
// something other than an object.
const base::Json* path(const base::Json& value, std::initializer_list<std::string_view> keys) {
    const base::Json* at = &value;
    for (std::string_view key : keys) {
        at = member(*at, key);
        if (!at) return nullptr;
    }
    return at;
}

// A call without a name is shown as "tool", and one without input is summed up from null, so the
// turn is kept in either case.
void push_tool(std::vector<CliTurn>& turns, const base::Json& item) {
    const std::string* name = string_member(item, "name");
    const base::Json* input = member(item, "input");
    turns.push_back(CliTurn{CliTurnKind::Tool, tool_call_summary(name ? *name : "tool", input ? *input : null_json)});
}

// The string "text" members of the items, joined with line feeds.
std::string joined_texts(const base::Json& items) {
    std::string out;
    // A flag is used and not out.empty(), since an empty first text still counts as an item: ""
    // and "a" give a line feed and then "a".
    bool first = true;
    for (const auto& item : items) {
        const std::string* text = string_member(item, "text");
        if (!text) continue;
        if (!first) out += '\n';
        out += *text;
        first = false;
    }
    return out;
}

// Items that are not strings are dropped, so the result can be shorter than the list. A null
// pointer or a value that is no array gives an empty result.
std::vector<std::string> string_items(const base::Json* list) {
    std::vector<std::string> items;
    if (!list || !list->is_array()) return items;
    for (const auto& item : *list)
        if (item.is_string()) items.push_back(item.get<std::string>());
    return items;
}

// What the user wrote inside Cline's "<user_input ...>" tag, else the whole text.
std::string_view cline_user_input(std::string_view text) {
    // The search leaves out the closing ">" because the tag may carry attributes: <user_input
    // mode="act">fix it</user_input> gives "fix it". Without the end tag, everything after the
    // opening one is taken. The result is a view into the given text.
    std::size_t tag = text.find("<user_input");
    if (tag == std::string_view::npos) return text;
    std::size_t open_end = text.find('>', tag);
    if (open_end == std::string_view::npos) return text;
    std::string_view rest = text.substr(open_end + 1);
    std::size_t close = rest.find("</user_input>");
    return close == std::string_view::npos ? rest : rest.substr(0, close);
}

}  // namespace

// Text and tool calls of an assistant line become turns in the order they stand in the content.
// For a user line only text counts, so tool results sent back under the user's role add no turn.
void read_claude_record(std::vector<CliTurn>& turns, const base::Json& line) {
    const base::Json* content = path(line, {"message", "content"});
    if (!content) return;
    if (string_is(line, "type", "assistant")) {
        if (!content->is_array()) return;
        for (const auto& item : *content) {
            if (string_is(item, "type", "text")) {
                if (const std::string* text = string_member(item, "text")) push_agent_text(turns, *text);
            } else if (string_is(item, "type", "tool_use")) {
                push_tool(turns, item);
            }
        }
    } else if (string_is(line, "type", "user")) {
        // A user's content may be a plain string as well as an array of items; an assistant's is
        // read as an array alone.
        if (content->is_string()) {
            push_user_text(turns, content->get_ref<const std::string&>());
            return;
        }
        if (!content->is_array()) return;
        for (const auto& item : *content)
            if (string_is(item, "type", "text"))
                if (const std::string* text = string_member(item, "text")) push_user_text(turns, *text);
    }
}

// Two kinds of line are used: event_msg for finished commands, and response_item for messages and
// other calls. Lines of another type are ignored.
void read_codex_record(std::vector<CliTurn>& turns, const base::Json& line) {
    const base::Json* payload = member(line, "payload");
    if (!payload || !payload->is_object()) return;
    if (string_is(line, "type", "event_msg")) {
        if (!string_is(*payload, "type", "item_completed")) return;
        const base::Json* item = member(*payload, "item");
        if (!item || !string_is(*item, "type", "CommandExecution")) return;
        std::vector<std::string> parts = string_items(member(*item, "command"));
        std::string command;
        // "bash -lc <script>" and the like stand for the script alone.
        if (parts.size() == 3 && !parts[1].empty() && parts[1].back() == 'c') {
            command = parts[2];
        } else {
            // Joined with single spaces and without quoting, so "git", "status" gives "git
            // status". The text is for display and not for running again.
            for (std::size_t i = 0; i < parts.size(); ++i) command += (i ? " " : "") + parts[i];
        }
        // The command is wrapped in an object so that the summary gets named arguments, as it does
        // for a function call.
        base::Json arguments = base::Json::object();
        arguments["command"] = command;
        turns.push_back(CliTurn{CliTurnKind::Tool, tool_call_summary("shell", arguments)});
        return;
    }
    if (!string_is(line, "type", "response_item")) return;
    const std::string* type = string_member(*payload, "type");
    if (!type) return;
    if (*type == "local_shell_call") {
        const base::Json* command = path(*payload, {"action", "command"});
        turns.push_back(CliTurn{CliTurnKind::Tool, "shell: " + (command ? join_string_items(*command) : "")});
    } else if (*type == "function_call") {
        // The arguments come as JSON inside a string and need a parse of their own. When they are
        // missing or don't parse, they stay null and the call is still shown.
        base::Json arguments;
        if (const std::string* text = string_member(*payload, "arguments"))
            if (auto parsed = json_line(*text)) arguments = std::move(*parsed);
        const std::string* name = string_member(*payload, "name");
        turns.push_back(CliTurn{CliTurnKind::Tool, tool_call_summary(name ? *name : "tool", arguments)});
    } else if (*type == "message") {
        const base::Json* content = member(*payload, "content");
        // Content that is not an array counts as empty text. Roles other than assistant and user
        // add no turn.
        std::string text = content && content->is_array() ? joined_texts(*content) : std::string();
        if (string_is(*payload, "role", "assistant"))
            push_agent_text(turns, text);
        else if (string_is(*payload, "role", "user"))
            push_user_text(turns, text);
    }
}

// Keeps the messages as they stand after this line. The line is taken by value because it is moved
// into the list.
void keep_gemini_record(std::vector<base::Json>& messages, base::Json line) {
    if (const std::string* rewind = string_member(line, "$rewindTo")) {
        auto found = std::find_if(messages.begin(), messages.end(), [&](const base::Json& message) {
            const std::string* id = string_member(message, "id");
            return id && *id == *rewind;
        });
        // Removes the named message and everything after it: a, b, c with a rewind to b leaves a.
        // If the id is not found, found is the end and nothing is removed.
        messages.erase(found, messages.end());
        return;
    }
    if (!string_member(line, "type") || !string_member(line, "id")) return;
    // The check above proves that the member exists, so this lookup adds nothing to the line. The
    // reference points into line and must not be used once line is moved.
    const base::Json& id = line["id"];
    for (auto& message : messages) {
        const base::Json* kept = member(message, "id");
        if (kept && *kept == id) {
            // A later record with the same id replaces the earlier one at its old place, so an
            // updated message does not move to the end.
            message = std::move(line);
            return;
        }
    }
    messages.push_back(std::move(line));
}

// Expects the list left by keep_gemini_record, in conversation order. Content may be a string or
// an array of parts; anything else counts as empty text.
std::vector<CliTurn> gemini_turns(const std::vector<base::Json>& messages) {
    std::vector<CliTurn> turns;
    for (const auto& message : messages) {
        const base::Json* content = member(message, "content");
        std::string text;
        if (content && content->is_array())
            text = joined_texts(*content);
        else if (content && content->is_string())
            text = content->get<std::string>();
        if (string_is(message, "type", "gemini")) {
            // The calls go in before the message's text, so they are shown ahead of the reply that
            // came with them.
            if (const base::Json* calls = member(message, "toolCalls"); calls && calls->is_array()) {
                for (const auto& call : *calls) {
                    const std::string* name = string_member(call, "name");
                    const base::Json* args = member(call, "args");
                    turns.push_back(
                        CliTurn{CliTurnKind::Tool, tool_call_summary(name ? *name : "tool", args ? *args : null_json)});
                }
            }
            push_agent_text(turns, text);
        } else if (string_is(message, "type", "user")) {
            push_user_text(turns, text);
        }
    }
    return turns;
}

void read_cline_document(std::vector<CliTurn>& turns, const base::Json& document) {
    const base::Json* messages = member(document, "messages");
    if (!messages || !messages->is_array()) return;
    for (const auto& message : *messages) {
        const base::Json* content = member(message, "content");
        if (!content) continue;
        // Made anew for each message, so nothing of the one before is carried over.
        base::Json items;
        if (content->is_string()) {
            items = base::Json::array();
            // A plain string becomes an array with one text item, so the loops below handle both
            // forms alike.
            items.push_back(base::Json{{"type", "text"}, {"text", *content}});
        } else if (content->is_array()) {
            items = *content;
        } else {
            continue;
        }
        if (string_is(message, "role", "assistant")) {
            for (const auto& item : items) {
                if (string_is(item, "type", "text")) {
                    if (const std::string* text = string_member(item, "text")) push_agent_text(turns, *text);
                } else if (string_is(item, "type", "tool_use")) {
                    push_tool(turns, item);
                }
            }
        } else if (string_is(message, "role", "user")) {
            // User text is first cut down to what stands inside the input tag, so the wrapping is
            // not shown as the user's words. Items of other types are skipped.
            for (const auto& item : items)
                if (string_is(item, "type", "text"))
                    if (const std::string* text = string_member(item, "text"))
                        push_user_text(turns, cline_user_input(*text));
        }
    }
}

}  // namespace agent
