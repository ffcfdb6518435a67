#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/protocol/permission.h"
#include "agent/records/tool_kind.h"
#include "base/json.h"

// What a chat does with an agent's permission request before it asks the
// user: approve it by itself, refuse it by itself, or ask.
namespace agent {

// The tool call as the chat understands it: title and kind from the request,
// else from the chat's entry for the call.
struct PermissionCall {
    std::string title;
    ToolKind kind = unknown_tool_kind;
    std::optional<base::Json> raw_input;
    std::vector<acp::PermissionOption> options;
};

// What the chat that receives the request is marked for.
struct ApprovalMarks {
    bool github_view = false;
    // Read-only work runs without asking (GitHub view chats and chats the
    // workspace starts for review notes, among others).
    bool read_only_work = false;
    bool own_tools = false;
    std::filesystem::path working_folder;
    // A folder of its own that the chat works in.
    std::optional<std::filesystem::path> own_folder;
    // The folders of the decks and boards that belong to the chat.
    std::vector<std::filesystem::path> own_file_folders;
};

struct ApproveWith {
    std::string option_id;
};
struct RefuseWith {
    std::string option_id;
    std::string notice;
};
struct AskUser {};
using PermissionVerdict = std::variant<ApproveWith, RefuseWith, AskUser>;

// Whether `judge_permission` looks at files for this call: the command
// policy and the folder checks ask where the call's paths land. Then it
// blocks, unless its looks are answered ahead (`JudgedFromAnswers`); a call
// it decides without a look is decided on any thread.
bool judging_looks(const PermissionCall& call, const ApprovalMarks& marks);
// The call's paths and where it moves them (a relative one taken from the
// working folder), then the chat's folders: where its judgement looks.
std::vector<std::filesystem::path> judged_folders(const PermissionCall& call, const ApprovalMarks& marks);

// Decides in order: approval (only with an "allow_once" option and a title
// that does not give every permission) by the read-only command policy, the
// own tools, the chat's own folder or its decks and boards; then the refusal
// of file changes in GitHub view chats; else the user is asked. An
// "allow_always" option is never chosen on the user's behalf.
// Blocking unless `judging_looks` says no.
PermissionVerdict judge_permission(const PermissionCall& call, const ApprovalMarks& marks);

}  // namespace agent
