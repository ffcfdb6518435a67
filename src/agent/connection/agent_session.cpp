/*
 * Decides whether a chat's recorded session can be taken up again, builds the parameters for
 * loading or creating a session, and words the notices shown when something about an agent's
 * session goes wrong. Loading sends the recorded id along; creating sends none, and new_session_id
 * takes the id from the agent's answer. Each result depends on the arguments alone: nothing is
 * sent, stored or stopped here, so a notice is true only if the caller has already done what it
 * says.
 */
#include "agent/connection/agent_session.h"

#include <chrono>
#include <memory>

#include "agent/connection/await.h"
#include "agent/connection/log_targets.h"
#include "base/text.h"
#include "base/utf8.h"
#include "runtime/channel.h"

namespace agent {

namespace fs = std::filesystem;

// Without a stored chat or a recorded id there is nothing to resume, and the agent's abilities are
// not looked at. Otherwise agent_never_resumes outweighs agent_loads_sessions: with both set the
// answer is CannotLoad, which, unlike NotAsked, means that a recorded session is being given up.
ResumeDecision decide_resume(const ResumeFacts& facts) {
    if (!facts.stored || !facts.recorded_session_id) return ResumeDecision::NotAsked;
    if (facts.agent_loads_sessions && !facts.agent_never_resumes) return ResumeDecision::TryLoad;
    return ResumeDecision::CannotLoad;
}

namespace {

// JSON text must be UTF-8 while a path may hold other bytes. Such bytes are replaced, so the agent
// then sees a name that differs from the one on disk.
base::Json folder_list(const std::vector<fs::path>& folders) {
    base::Json list = base::Json::array();
    for (const fs::path& folder : folders) list.push_back(base::lossy_utf8(folder.string()));
    return list;
}

}  // namespace

base::Json session_load_params(std::string_view session_id, const fs::path& folder, const base::Json& mcp_servers,
                               const std::vector<fs::path>& extra_folders) {
    base::Json params = base::Json::object();
    params["sessionId"] = session_id;
    params["cwd"] = base::lossy_utf8(folder.string());
    params["mcpServers"] = mcp_servers;
    // The key is left out rather than sent as an empty list, so a chat without extra folders makes
    // a request that does not mention them.
    if (!extra_folders.empty()) params["additionalDirectories"] = folder_list(extra_folders);
    return params;
}

// The same parameters as for loading but without "sessionId", which the agent assigns. A change to
// the folders or servers here usually belongs in session_load_params too.
base::Json session_new_params(const fs::path& folder, const base::Json& mcp_servers,
                              const std::vector<fs::path>& extra_folders) {
    base::Json params = base::Json::object();
    params["cwd"] = base::lossy_utf8(folder.string());
    params["mcpServers"] = mcp_servers;
    if (!extra_folders.empty()) params["additionalDirectories"] = folder_list(extra_folders);
    return params;
}

// An answer without the id counts as a failure even though the request itself succeeded, since a
// later load would have no session to name.
base::Result<std::string> new_session_id(const base::Json& result) {
    if (auto id = base::json_string(result, "sessionId")) return *id;
    return base::fail("The agent did not return a session id");
}

std::string session_start_failure(const base::Error& error) {
    return fmt::format("Could not start a session: {}", error);
}

// No notice is due when nothing was asked or the session was loaded. Every other outcome must set
// a reason that reads on from the agent's name, as in "{name} cannot pick a chat up where it left
// off, so it starts fresh here"; a new outcome without one would leave a gap in the sentence.
std::optional<std::string> resume_notice(std::string_view agent_name, ResumeOutcome outcome) {
    std::string_view reason;
    switch (outcome) {
        case ResumeOutcome::NotAsked:
        case ResumeOutcome::Loaded:
            return std::nullopt;
        case ResumeOutcome::LoadFailed:
            reason = "could not open its own record of this chat";
            break;
        case ResumeOutcome::CannotLoad:
            reason = "cannot pick a chat up where it left off";
            break;
    }
    return fmt::format("{} {}, so it starts fresh here. It is given a summary of what was said, not all it knew.",
                       agent_name, reason);
}

// Says that the mode has not changed, so it fits only after a refused change of mode.
std::string gemini_trust_notice(const fs::path& folder) {
    return fmt::format(
        "Gemini takes this mode only in folders it trusts, and this one is not: {}\n\n"
        "It stays in the mode it was in. To trust the folder:\n"
        "\u2022 Switch to CLI above and answer Gemini's question about the folder, then switch back to Chat.\n"
        "\u2022 Or set GEMINI_CLI_TRUST_WORKSPACE=true for Gemini CLI in Settings \u2192 Agents (it then trusts every "
        "folder opened here).",
        base::lossy_utf8(folder.string()));
}

// The refusal is known only by its wording. The error is lowered first, so the phrase searched for
// must stay in lower case; "Untrusted folder" then matches, and the same words from another agent
// do not.
bool is_gemini_trust_refusal(std::string_view agent_id, std::string_view error_text) {
    return agent_id == "gemini" && base::ascii_lower(error_text).find("untrusted folder") != std::string::npos;
}

// Names the model the chat goes on with, so the replacement must be settled before this is worded.
std::string lost_model_notice(std::string_view agent_name, std::string_view old_label, std::string_view new_label) {
    return fmt::format("{} no longer offers {}, the model chosen for this chat. It goes on with {}.", agent_name,
                       old_label, new_label);
}

// For an agent that ignored a stop; the next notice is for one still starting. Both say that the
// process was ended.
std::string stuck_agent_notice(std::string_view agent_name) {
    return fmt::format("{} did not stop when asked, so its process was ended. Your next message starts it again.",
                       agent_name);
}

std::string unanswered_start_notice(std::string_view agent_name) {
    return fmt::format("{} had not finished starting, so its process was ended. Your next message starts it again.",
                       agent_name);
}

// Here the process lives on because other chats use it, so the text promises only that this chat's
// session is asked for again, not a restart.
std::string unopened_session_notice(std::string_view agent_name) {
    return fmt::format(
        "{} had not opened this chat's session; it goes on for the other chats. Your next message "
        "asks it again.",
        agent_name);
}

std::string unfinished_sign_in_notice(std::string_view agent_name) {
    return fmt::format("{} had not finished signing in; it goes on for the other chats. Sign in again to go on.",
                       agent_name);
}

// Written in the past tense because it is read after the program has been started again.
std::string unanswered_at_quit_notice(std::string_view agent_name) {
    return fmt::format("{} had not answered this message when the program quit. Send it again to go on.", agent_name);
}

std::string stopped_from_other_chat(std::string_view agent_name) {
    return fmt::format("{} was stopped from another chat. Send a message to go on.", agent_name);
}

std::string restarted_reason(std::string_view agent_name) { return fmt::format("{} restarted.", agent_name); }

// This and the next three texts each give a reason why a chat cannot be switched to the agent's
// CLI yet, and what has to end first.
std::string hand_over_busy(std::string_view agent_name) {
    return fmt::format("{} is still working. Stop it, or wait, then switch to its CLI.", agent_name);
}

std::string hand_over_question(std::string_view agent_name) {
    return fmt::format("{} waits for an answer. Answer it, then switch.", agent_name);
}

std::string hand_over_queued() { return "Messages are still waiting to be sent in this chat."; }

// The chat being switched may itself be idle: what stands in the way is another chat of the same
// agent.
std::string hand_over_other_chat(std::string_view agent_name) {
    return fmt::format(
        "{} cannot let go of this conversation while another of its chats here is at work. Wait for that chat, then "
        "switch.",
        agent_name);
}

}  // namespace agent
