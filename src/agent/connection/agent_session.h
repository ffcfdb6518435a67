#pragma once

// A chat's agent session on a connection: the load-or-new decision, the
// requests that open one, closing one the chat lets go of, and the texts the
// chat shows about it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/handshake.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/executor.h"
#include "runtime/task.h"

namespace agent {

// What became of a wanted resume.
enum class ResumeOutcome { NotAsked, Loaded, CannotLoad, LoadFailed };

// The decision before opening: load the recorded session, or start a new one
// and say why the earlier one is not picked up.
enum class ResumeDecision { NotAsked, TryLoad, CannotLoad };
struct ResumeFacts {
    bool stored = false;
    std::optional<std::string> recorded_session_id;
    bool agent_loads_sessions = false;  // the handshake's load_session
    bool agent_never_resumes = false;   // the row's no_resume
};
ResumeDecision decide_resume(const ResumeFacts& facts);

// The params of "session/load" and "session/new"; "additionalDirectories"
// only when there is at least one extra folder.
base::Json session_load_params(std::string_view session_id, const std::filesystem::path& folder,
                               const base::Json& mcp_servers, const std::vector<std::filesystem::path>& extra_folders);
base::Json session_new_params(const std::filesystem::path& folder, const base::Json& mcp_servers,
                              const std::vector<std::filesystem::path>& extra_folders);
// The session id of a "session/new" result, or "The agent did not return a session id".
[[nodiscard]] base::Result<std::string> new_session_id(const base::Json& result);
// "Could not start a session: " and the error with its causes.
std::string session_start_failure(const base::Error& error);

// The notice of a chat that starts fresh; none for NotAsked and Loaded.
std::optional<std::string> resume_notice(std::string_view agent_name, ResumeOutcome outcome);
// The notice when Gemini refuses a mode in a folder it does not trust.
std::string gemini_trust_notice(const std::filesystem::path& folder);
// Whether a refusal is Gemini's refusal of an untrusted folder.
bool is_gemini_trust_refusal(std::string_view agent_id, std::string_view error_text);
std::string lost_model_notice(std::string_view agent_name, std::string_view old_label, std::string_view new_label);
std::string stuck_agent_notice(std::string_view agent_name);
// A stop while the agent had not answered its start-up ended its process.
std::string unanswered_start_notice(std::string_view agent_name);
// A stop of a start whose program other chats are at work with: only this
// chat's session step was let go.
std::string unopened_session_notice(std::string_view agent_name);
// Stop while signing in, on a process other chats keep working with.
std::string unfinished_sign_in_notice(std::string_view agent_name);
// The program quit while the agent had said nothing to the chat's last message.
std::string unanswered_at_quit_notice(std::string_view agent_name);
std::string stopped_from_other_chat(std::string_view agent_name);
std::string restarted_reason(std::string_view agent_name);
// The refusals of a hand-over to the agent's CLI, in the order they are tried.
std::string hand_over_busy(std::string_view agent_name);
std::string hand_over_question(std::string_view agent_name);
std::string hand_over_queued();
std::string hand_over_other_chat(std::string_view agent_name);

}  // namespace agent
