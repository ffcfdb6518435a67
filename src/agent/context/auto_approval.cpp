/*
 * Answers an agent's permission request from the chat's marks: approve it once, refuse it, or
 * leave it to the user. Approval is tried first, so in the GitHub view the refusal is reached only
 * by calls that no mark covers. Each answer needs a matching option among those offered.
 */
#include "agent/context/auto_approval.h"

#include <fmt/format.h>

#include "agent/context/command_policy.h"
#include "agent/context/own_tools.h"

namespace agent {

namespace {

// The pointer leads into the caller's list and lasts only as long as that list.
const OfferedOption* first_of_kind(const std::vector<OfferedOption>& options, std::string_view kind) {
    for (const OfferedOption& option : options)
        if (option.kind == kind) return &option;
    return nullptr;
}

// The marks are alternatives: the first one that covers the call settles it, and a mark that does
// not fit never vetoes another.
bool approved(const PermissionCall& call, const ApprovalMarks& marks) {
    if ((marks.github_view || marks.read_only_work) &&
        judge_tool_command(call.kind, call.raw_input, marks.working_folder))
        return true;
    if (marks.own_tools && is_own_tool_call(call.kind, call.title, call.raw_input, allowed_own_tool)) return true;
    if (marks.own_folder &&
        paths_within_folder(call.kind, call.raw_input, *marks.own_folder, marks.working_folder))
        return true;
    // In the GitHub view these folders count for nothing, and neither do the deck and board tools
    // tied to them.
    if (!marks.own_file_folders.empty() && !marks.github_view) {
        if (is_own_tool_call(call.kind, call.title, call.raw_input, deck_tool_name) ||
            is_own_tool_call(call.kind, call.title, call.raw_input, board_tool_name))
            return true;
        for (const auto& folder : marks.own_file_folders)
            if (paths_within_folder(call.kind, call.raw_input, folder, marks.working_folder)) return true;
    }
    return false;
}

}  // namespace

PermissionVerdict judge_permission(const PermissionCall& call, const ApprovalMarks& marks) {
    const OfferedOption* allow = first_of_kind(call.options, "allow_once");
    // A title with this phrase is never approved here, whatever the marks say.
    if (allow && call.title.find("with every permission") == std::string::npos && approved(call, marks))
        return ApproveWith{allow->id};
    if (marks.github_view &&
        (call.kind == ToolKind::Edit || call.kind == ToolKind::Delete || call.kind == ToolKind::Move)) {
        // Without a one-time reject option the call falls through to the user.
        if (const OfferedOption* reject = first_of_kind(call.options, "reject_once"))
            return RefuseWith{reject->id,
                              fmt::format("Refused \xE2\x80\x9C{}\xE2\x80\x9D: chats in the GitHub view only read. "
                                          "Make changes from a workspace.",
                                          call.title)};
    }
    return AskUser{};
}

}  // namespace agent
