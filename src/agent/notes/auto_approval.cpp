#include "agent/notes/auto_approval.h"

#include <fmt/format.h>

#include "agent/notes/command_policy.h"
#include "agent/notes/own_tools.h"

namespace agent {

namespace {

const acp::PermissionOption* first_of_kind(const std::vector<acp::PermissionOption>& options,
                                           acp::PermissionOptionKind kind) {
    for (const acp::PermissionOption& option : options)
        if (option.kind == kind) return &option;
    return nullptr;
}

bool approved(const PermissionCall& call, const ApprovalMarks& marks) {
    if ((marks.github_view || marks.read_only_work) &&
        judge_tool_command(call.kind, call.raw_input, marks.working_folder))
        return true;
    if (marks.own_tools && is_own_tool_call(call.kind, call.title, call.raw_input, allowed_own_tool)) return true;
    if (marks.own_folder && paths_within_folder(call.kind, call.raw_input, *marks.own_folder, marks.working_folder))
        return true;
    if (!marks.own_file_folders.empty() && !marks.github_view) {
        if (is_own_tool_call(call.kind, call.title, call.raw_input, deck_tool_name) ||
            is_own_tool_call(call.kind, call.title, call.raw_input, board_tool_name))
            return true;
        for (const auto& folder : marks.own_file_folders)
            if (paths_within_folder(call.kind, call.raw_input, folder, marks.working_folder)) return true;
    }
    return false;
}

const acp::PermissionOption* approvable(const PermissionCall& call) {
    const acp::PermissionOption* allow = first_of_kind(call.options, acp::PermissionOptionKind::AllowOnce);
    return allow && call.title.find("with every permission") == std::string::npos ? allow : nullptr;
}

}  // namespace

bool judging_looks(const PermissionCall& call, const ApprovalMarks& marks) {
    return approvable(call) &&
           (marks.github_view || marks.read_only_work || marks.own_folder || !marks.own_file_folders.empty());
}

std::vector<std::filesystem::path> judged_folders(const PermissionCall& call, const ApprovalMarks& marks) {
    std::vector<std::filesystem::path> out;
    for (const std::string& path : tool_call_targets(call.raw_input))
        if (!path.empty())
            out.push_back(path.front() == '/' ? std::filesystem::path(path) : marks.working_folder / path);
    out.push_back(marks.working_folder);
    if (marks.own_folder) out.push_back(*marks.own_folder);
    out.insert(out.end(), marks.own_file_folders.begin(), marks.own_file_folders.end());
    return out;
}

PermissionVerdict judge_permission(const PermissionCall& call, const ApprovalMarks& marks) {
    const acp::PermissionOption* allow = approvable(call);
    if (allow && approved(call, marks)) return ApproveWith{allow->option_id.str()};
    if (marks.github_view &&
        (call.kind == ToolKind::Edit || call.kind == ToolKind::Delete || call.kind == ToolKind::Move)) {
        if (const acp::PermissionOption* reject = first_of_kind(call.options, acp::PermissionOptionKind::RejectOnce))
            return RefuseWith{reject->option_id.str(),
                              fmt::format("Refused \xE2\x80\x9C{}\xE2\x80\x9D: chats in the GitHub view only read. "
                                          "Make changes from a workspace.",
                                          call.title)};
    }
    return AskUser{};
}

}  // namespace agent
