/*
 * Turns one parsed agy event at a time into session updates for the client, or into the outcome
 * that ends the turn. Text and thought deltas become chunks. A tool step is announced when its
 * index is first seen and closed with a second update once it is done or has failed. The
 * translator passed in carries the state between events: the indexes already announced and the
 * latest failed tool, which the result event takes out. Events are read leniently: a member that
 * is missing or has the wrong type leads to a default or to no update.
 */
#include "agy/translate.h"

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/paths.h"

namespace agy {

namespace {

using base::Json;

// Compared with the lowercased parameter name, so entries here must be lowercase: "AbsolutePath"
// matches "absolutepath". Underscores are kept, so "file_path" would need its own entry.
constexpr std::string_view path_keys[] = {"path", "absolutepath", "targetfile", "file", "filepath", "directorypath"};
// Asked only when no parameter gave a path.
constexpr std::string_view text_keys[] = {"commandline", "command", "query", "pattern", "url"};
constexpr std::size_t shown_text_chars = 80;

// The span does not own its words; it points at the constant arrays below, which live as long as
// the program.
struct KindGroup {
    std::span<const std::string_view> words;
    std::string_view kind;
};

constexpr std::string_view read_words[] = {"read", "view", "list_dir", "get_dom"};
constexpr std::string_view edit_words[] = {"write", "edit", "replace", "create"};
constexpr std::string_view delete_words[] = {"delete", "remove"};
constexpr std::string_view move_words[] = {"move", "rename"};
constexpr std::string_view search_words[] = {"search", "grep", "find"};
constexpr std::string_view execute_words[] = {"command", "shell", "terminal", "run"};
constexpr std::string_view fetch_words[] = {"browser", "url", "fetch", "web"};

// The order decides when a name fits several groups. Delete must stay before move because "remove"
// contains "move", and read before fetch so that "browser_get_dom" counts as reading.
constexpr KindGroup kind_groups[] = {
    {read_words, "read"},     {edit_words, "edit"},       {delete_words, "delete"}, {move_words, "move"},
    {search_words, "search"}, {execute_words, "execute"}, {fetch_words, "fetch"},
};

// Returned by reference in place of a missing member, so it has to be static to outlive the call.
const Json& empty_object() {
    static const Json empty = Json::object();
    return empty;
}

// The member when `value` is an object that has it, else null.
const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    // The pointer refers into `value` and is good only while that value lives unchanged.
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::string> non_empty_string(const Json& value, std::string_view key) {
    auto text = string_member(value, key);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// Counts UTF-8 sequences and not bytes, so the cut does not split a valid character.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        std::size_t length = base::utf8_sequence_length(text, at);
        // A length of 0 is taken as a single byte; without that the loop would stand still at such
        // a byte while using up the count.
        at += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, at));
}

Json notification(const TurnTranslator& translator, Json update) {
    Json out = Json::object();
    out["sessionId"] = translator.session_id;
    out["update"] = std::move(update);
    return out;
}

// Appends up to two updates for one tool event: the announcement if the index is new, and the
// closing update if the state is final. An event that does both must add them in this order.
void tool_step(TurnTranslator& translator, const Json& step, std::vector<Json>& updates) {
    std::uint64_t index = 0;
    // A negative, fractional or missing index leaves 0, so all such steps share the id "step-0"
    // and are announced once between them.
    if (const Json* value = member(step, "step_index"); value && value->is_number_unsigned())
        index = value->get<std::uint64_t>();
    std::string id = "step-" + std::to_string(index);

    const Json* info_member = member(step, "tool_info");
    const Json& info = info_member ? *info_member : empty_object();

    std::string name = "tool";
    // tool_name wins by being present: if it is there but is not a string, the name stays "tool"
    // and tool_info is not asked.
    if (const Json* chosen = member(step, "tool_name")) {
        if (chosen->is_string()) name = chosen->get<std::string>();
    } else if (const Json* named = member(info, "name")) {
        if (named->is_string()) name = named->get<std::string>();
    }

    const Json* parameters = member(info, "parameters");
    // Null stands for missing parameters. The title code accepts it, as it finds no names in a
    // value that is not an object.
    Json raw_input = parameters ? *parameters : Json(nullptr);

    auto state = string_member(step, "state");
    // A missing state compares unequal to both texts, so it counts as in progress, like every
    // state other than ERROR and DONE.
    std::string_view status = state == "ERROR" ? "failed" : state == "DONE" ? "completed" : "in_progress";

    // insert() reports true only the first time an index is seen, which is what keeps a step from
    // being announced twice.
    if (translator.seen_steps.insert(index).second) {
        ToolTitle title = tool_title(name, raw_input, translator.cwd);
        // Copies the title, which must happen before it is moved into the announcement below.
        if (status == "failed") translator.failed_tool = FailedTool{.id = id, .title = title.title};
        Json locations = Json::array();
        if (title.path) {
            Json location = Json::object();
            location["path"] = *title.path;
            locations.push_back(std::move(location));
        }
        Json call = Json::object();
        call["sessionUpdate"] = "tool_call";
        call["toolCallId"] = id;
        call["title"] = std::move(title.title);
        call["kind"] = tool_kind(name);
        // Fixed even for a step that is already finished; its real status follows in the closing
        // update.
        call["status"] = "in_progress";
        call["rawInput"] = raw_input;
        call["locations"] = std::move(locations);
        updates.push_back(notification(translator, std::move(call)));
    } else if (status == "failed") {
        // The step was announced earlier and fails now. A later failure replaces an earlier one,
        // so the outcome names the newest.
        translator.failed_tool = FailedTool{.id = id, .title = tool_title(name, raw_input, translator.cwd).title};
    }

    // Progress of a known step ends here without an update.
    if (status == "in_progress") return;
    std::optional<std::string> text;
    if (status == "failed") {
        // A failed step shows its error message and not its output; an error that is not an object
        // gives no text.
        if (const Json* error = member(info, "error")) text = non_empty_string(*error, "message");
    } else {
        text = non_empty_string(info, "output");
    }
    // Stays an empty array when there is no text, so the member is present in each closing update.
    Json content = Json::array();
    if (text) {
        Json inner = Json::object();
        inner["type"] = "text";
        inner["text"] = std::move(*text);
        Json item = Json::object();
        item["type"] = "content";
        item["content"] = std::move(inner);
        content.push_back(std::move(item));
    }
    Json done = Json::object();
    done["sessionUpdate"] = "tool_call_update";
    done["toolCallId"] = id;
    done["status"] = status;
    done["content"] = std::move(content);
    updates.push_back(notification(translator, std::move(done)));
}

// Builds the outcome from the result event and from what the translator remembered. Without a
// usable result it holds at most the failed tool.
TurnOutcome finish(TurnTranslator& translator, const Json& event) {
    const Json* result_member = member(event, "result");
    const Json& result = result_member ? *result_member : empty_object();
    TurnOutcome outcome;
    if (const Json* denied = member(result, "denied_actions")) outcome.denied_actions = denied_action_names(*denied);
    // The error text counts only with exactly this status. The standard text replaces a missing
    // error, not an empty one.
    if (string_member(result, "status") == "ERROR")
        outcome.error = string_member(result, "error").value_or("agy reported an error");
    // Takes the failure out of the translator, so a later result does not report it again.
    outcome.failed_tool = std::exchange(translator.failed_tool, std::nullopt);
    return outcome;
}

}  // namespace

// An update list, even an empty one, means the turn goes on; an outcome is returned only for a
// "result" event. Unknown events and step types give an empty list.
Translation translate_agy_event(TurnTranslator& translator, const Json& event) {
    auto kind = string_member(event, "event");
    if (!kind) return UpdateList{};
    if (*kind == "step_update") {
        const Json* step_member = member(event, "step_update");
        const Json& step = step_member ? *step_member : empty_object();
        auto step_type = string_member(step, "step_type");
        if (!step_type) return UpdateList{};
        UpdateList updates;
        if (*step_type == "agent_response") {
            // The thought goes first, so a client that gets both from one event sees it before the
            // answer text.
            if (auto thought = non_empty_string(step, "thinking_delta"))
                updates.push_back(notification(translator, chunk_update("agent_thought_chunk", *thought)));
            if (auto text = non_empty_string(step, "text_delta"))
                updates.push_back(notification(translator, chunk_update("agent_message_chunk", *text)));
        } else if (*step_type == "tool") {
            tool_step(translator, step, updates);
        }
        return updates;
    }
    if (*kind == "result") return finish(translator, event);
    return UpdateList{};
}

Json chunk_update(std::string_view kind, std::string_view text) {
    Json content = Json::object();
    content["type"] = "text";
    content["text"] = text;
    Json out = Json::object();
    out["sessionUpdate"] = kind;
    out["content"] = std::move(content);
    return out;
}

// Goes through the parameters in their own order and takes the first string whose name is in
// `keys`, so the order of `keys` has no effect. For {"path":3,"file":"/w/x"} the number is skipped
// and "/w/x" returned.
std::optional<std::string> find_string_param(std::span<const std::string_view> keys, const Json& parameters) {
    if (!parameters.is_object()) return std::nullopt;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (!it.value().is_string()) continue;
        std::string lowered = base::ascii_lower(it.key());
        for (std::string_view key : keys)
            if (lowered == key) return it.value().get<std::string>();
    }
    return std::nullopt;
}

// Looks for each word anywhere in the name, with case counting.
bool contains_any(std::span<const std::string_view> words, std::string_view name) {
    for (std::string_view word : words)
        if (name.find(word) != std::string_view::npos) return true;
    return false;
}

std::string_view tool_kind(std::string_view name) {
    for (const auto& group : kind_groups)
        if (contains_any(group.words, name)) return group.kind;
    return "other";
}

// Gives the path relative to `folder`, written with "/", or nothing when it lies outside. The
// folder itself gives an empty string, which is not the same as nothing.
std::optional<std::string> path_inside(std::string_view path, std::string_view folder) {
    // The agent writes either separator; the one lexical check reads "/".
    const auto slashed = [](std::string_view text) {
        std::string out(text);
        std::ranges::replace(out, '\\', '/');
        return out;
    };
    std::optional<std::filesystem::path> below = platform::lexically_below(slashed(folder), slashed(path));
    if (!below) return std::nullopt;
    return below->string();
}

// With the folder /w, "view_file" on "/w/a/b.txt" becomes "View file a/b.txt". Without a path the
// first command, query or similar text is shown in backquotes, and without that the name stands
// alone.
ToolTitle tool_title(std::string_view name, const Json& parameters, std::string_view cwd) {
    std::string base_title(name);
    for (char& c : base_title)
        if (c == '_') c = ' ';
    // Only ASCII letters are raised, so the first byte of a longer UTF-8 character is left whole.
    if (!base_title.empty() && base_title.front() >= 'a' && base_title.front() <= 'z')
        base_title.front() = static_cast<char>(base_title.front() - 'a' + 'A');

    if (auto path = find_string_param(path_keys, parameters)) {
        std::string shown = path_inside(*path, cwd).value_or(*path);
        // The title shows the shortened path, while .path keeps what the agent wrote, as it
        // becomes the location in the announcement.
        return {.title = base_title + " " + shown, .path = std::move(*path)};
    }
    if (auto text = find_string_param(text_keys, parameters))
        return {.title = base_title + " `" + first_chars(*text, shown_text_chars) + "`", .path = std::nullopt};
    return {.title = std::move(base_title), .path = std::nullopt};
}

// Keeps the order of the entries and skips those that are not objects or have no usable name, so
// the list may be shorter than the input.
std::vector<std::string> denied_action_names(const Json& denied_actions) {
    std::vector<std::string> out;
    if (!denied_actions.is_array()) return out;
    for (const Json& action : denied_actions) {
        if (!action.is_object()) continue;
        const Json* chosen = member(action, "display_name");
        // The action is used only when display_name is absent; a display_name that is not a string
        // drops the entry.
        if (!chosen) chosen = member(action, "action");
        if (chosen && chosen->is_string()) out.push_back(chosen->get<std::string>());
    }
    return out;
}

}  // namespace agy
