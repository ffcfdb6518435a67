/*
 * Decides what happens when an agent asks for permission or for input. A permission request is
 * first given a title and a kind, then judged. The verdict either answers it at once or lets it
 * become a ChatQuestion for the user, and an input request becomes a question directly. The
 * responder moves into the question's answer function, so whatever becomes of the question also
 * settles the agent's request. The helpers above the two methods prepare the text that the
 * question shows.
 */
#include "agent/context/auto_approval.h"
#include "agent/context/text.h"
#include "agent/context/tool_label.h"
#include "agent/thread/thread_tasks.h"
#include "agent/thread/tool_updates.h"

namespace agent {

namespace {

using Cx = ChatThread::Cx;

// Searches from the end, so an id that occurs twice gives the later call. A call is checked before
// its children, and children are searched one level deep. The pointer leads into the entries and
// is good only until they change.
const ToolEntry* newest_tool(const std::vector<ThreadEntry>& entries, std::string_view id) {
    for (std::size_t i = entries.size(); i > 0; --i) {
        const auto* call = std::get_if<ToolCallEntry>(&entries[i - 1]);
        if (!call) continue;
        if (call->tool.id == id) return &call->tool;
        for (const ToolEntry& child : call->tool.children)
            if (child.id == id) return &child;
    }
    return nullptr;
}

// The limit counts characters, not bytes, and the ellipsis comes on top: with n at 600, a text of
// 601 characters becomes the first 600 plus the ellipsis.
std::string cut_text(std::string_view text, std::size_t n) {
    if (text::char_count(text) <= n) return std::string(text);
    std::string cut(text::first_chars(text, n));
    cut += "\u2026";
    return cut;
}

// Tries the keys in order and takes the first whose value is a string or an array; other values
// fall through to the next key. Expects an object, which question_details checks. Array items that
// are not strings are left out, and an array without strings gives an empty text, which the caller
// drops.
std::optional<std::string> command_text(const base::Json& input) {
    for (const char* key : {"command", "cmd", "script", "commands"}) {
        auto it = input.find(key);
        if (it == input.end()) continue;
        if (it->is_string()) return it->get<std::string>();
        if (!it->is_array()) continue;
        std::vector<std::string> items;
        for (const auto& item : *it)
            if (item.is_string()) items.push_back(item.get<std::string>());
        const bool commands = std::string_view(key) == "commands";
        // Unwraps a shell call to the script inside it: ["bash","-lc","ls -la"] gives "ls -la",
        // while ["git","status"] is joined to "git status". Entries under "commands" are separate
        // commands, so they are not unwrapped and stand on a line each.
        if (!commands && items.size() == 3 && items[1].starts_with("-") && items[1].ends_with("c")) return items[2];
        std::string joined;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) joined += commands ? "\n" : " ";
            joined += items[i];
        }
        return joined;
    }
    return std::nullopt;
}

// Gives one "key: value" line for each field that holds something: {"limit":5,"note":""} becomes
// "limit: 5". Each value is cut on its own, so one long field cannot crowd out the rest.
std::optional<std::string> input_summary(const base::Json& input) {
    if (!input.is_object()) return std::nullopt;
    std::string lines;
    for (const auto& [key, value] : input.items()) {
        if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) continue;
        std::string shown = value.is_string() ? value.get<std::string>() : base::to_json_text(value);
        if (!lines.empty()) lines += '\n';
        lines += fmt::format("{}: {}", key, cut_text(shown, 600));
    }
    return lines;
}

// What the question shows under its title: the command of a command call,
// else the input of calls whose title says little.
std::optional<std::string> question_details(const std::string& title, ToolKind kind,
                                            const std::optional<base::Json>& raw_input, bool has_locations) {
    std::optional<std::string> detail;
    const bool object = raw_input && raw_input->is_object();
    switch (kind) {
    case ToolKind::Execute:
        if (object) detail = command_text(*raw_input);
        break;
    case ToolKind::Edit:
    case ToolKind::Delete:
    case ToolKind::Move:
        // Locations already tell which files an edit, delete or move touches, so the raw input is
        // shown only when there are none.
        if (!has_locations && object) detail = input_summary(*raw_input);
        break;
    case ToolKind::Read:
    case ToolKind::Search:
    case ToolKind::Think:
        break;
    default:
        if (object) detail = input_summary(*raw_input);
        break;
    }
    if (!detail) return std::nullopt;
    std::string_view trimmed = text::trim(*detail);
    // A detail that the title already contains would be said twice: under the title "Run ls -la"
    // the command "ls -la" is left out. The test uses the whole trimmed detail, before it is cut.
    if (trimmed.empty() || title.find(trimmed) != std::string::npos) return std::nullopt;
    return cut_text(trimmed, 4000);
}

}  // namespace

void ChatThread::take_permission_request(const acp::RequestPermissionRequest& request,
                                         PermissionResponder responder, Cx& cx) {
    const acp::ToolCallUpdate& call = request.tool_call;
    const std::string id = call.tool_call_id.str();
    const ToolEntry* known = newest_tool(turn.entries, id);

    // The request's own title comes first, then that of the call already in the thread, then a
    // general phrase, so the question is never left without one.
    std::string title;
    if (call.fields.title) {
        const ToolKind kind = call.fields.kind ? tool_kind_of(*call.fields.kind) : unknown_tool_kind;
        title = tool_display_title(tool_call_label(*call.fields.title, kind, call.fields.raw_input));
    } else if (known) {
        title = tool_display_title(known->title);
    } else {
        title = "Use a tool";
    }

    ToolKind kind = unknown_tool_kind;
    if (call.fields.kind) kind = tool_kind_of(*call.fields.kind);
    else if (known && known->kind != ToolKind::Fetch && known->kind != ToolKind::Other) kind = known->kind;

    ApprovalMarks marks;
    marks.github_view = spec.github_view;
    // Any one of the four conditions is enough to mark the work as read-only.
    marks.read_only_work = turn.review_link || turn.harvest || turn.turn_commands_pass || spec.github_view;
    marks.own_tools = turn.turn_own_tools_pass || own_tools_pass;
    marks.working_folder = spec.folder;
    marks.own_folder = edit_folder;
    if (services.own_files) marks.own_file_folders = services.own_files(spec.workspace_id);

    // Judged before a question is built, so a call that is approved or refused here never reaches
    // the user. A refusal leaves a notice in the chat, while an approval adds no entry from here.
    const PermissionVerdict verdict =
        judge_permission(PermissionCall{title, kind, call.fields.raw_input, request.options}, marks);
    if (const auto* approve = std::get_if<ApproveWith>(&verdict)) {
        responder.send_outcome(approve->option_id);
        return;
    }
    if (const auto* refuse = std::get_if<RefuseWith>(&verdict)) {
        responder.send_outcome(refuse->option_id);
        push_entry(notice(refuse->notice, false), cx);
        return;
    }

    ChatQuestion::Fields fields;
    fields.label = fmt::format("{} · {}", spec.name, this->title());
    fields.title = title;
    for (const acp::PermissionOption& option : request.options) {
        const bool allows = option.kind == acp::PermissionOptionKind::AllowOnce ||
                            option.kind == acp::PermissionOptionKind::AllowAlways;
        fields.choices.push_back(QuestionChoice{option.option_id.str(), option.name, allows});
    }
    // The update is applied to a copy, so building the question does not alter the thread's own
    // entry. The pointer still holds at this point because the branch above that adds an entry has
    // returned.
    ToolEntry copy = known ? *known : ToolEntry{};
    if (!known) copy.id = id;
    apply_tool_update(copy, call.fields);
    if (call.fields.kind && *call.fields.kind == acp::ToolCallKind::Other) {
        if (!text::is_blank(copy.output)) fields.text = copy.output;
    } else {
        for (FileDiff& diff : copy.diffs) {
            std::error_code ec;
            const std::filesystem::path path(diff.path);
            const std::filesystem::path relative = path.lexically_relative(spec.folder);
            if (!relative.empty() && !relative.string().starts_with("..") && path.is_absolute())
                diff.path = relative.string();
        }
        const bool has_locations = call.fields.locations && !call.fields.locations->empty();
        fields.details = question_details(title, copy.kind, call.fields.raw_input, has_locations);
    }

    // The question now owns the responder. Any answer but a chosen option is sent as no option,
    // which the agent sees as cancelled, and a question destroyed unanswered ends the same way
    // through the responder's destructor.
    auto question = std::make_shared<ChatQuestion>(
        std::move(fields), [responder = std::move(responder)](const QuestionAnswer& answer) mutable {
            if (const auto* chosen = std::get_if<answer::Chosen>(&answer)) responder.send_outcome(chosen->option_id);
            else responder.send_outcome(std::nullopt);
        });
    add_permission_request(std::move(question), cx);
}

void ChatThread::take_input_request(AgentForm form, ElicitationResponder responder, Cx& cx) {
    ChatQuestion::Fields fields;
    fields.label = fmt::format("{} · {}", spec.name, title());
    // The title is taken from the form before the next line moves the form away.
    fields.title = form_request_title(form);
    fields.form = std::move(form);
    auto question = std::make_shared<ChatQuestion>(
        std::move(fields), [responder = std::move(responder)](const QuestionAnswer& answer) mutable {
            // A filled form is accepted with its content and a skipped one declined. Every other
            // answer cancels, as does dropping the question.
            if (const auto* filled = std::get_if<answer::FormFilled>(&answer))
                responder.send(FormAction::Accept, filled->content);
            else if (std::holds_alternative<answer::Skipped>(answer))
                responder.send(FormAction::Decline);
            else
                responder.send(FormAction::Cancel);
        });
    add_permission_request(std::move(question), cx);
}

}  // namespace agent
