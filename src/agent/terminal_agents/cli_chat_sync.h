#pragma once

// The background jobs that tie a chat run in an agent's own command-line
// program to that program's saved session, and carry the program's work
// back into the store: the session a fresh launch made, the transcript of a
// chat's session, the chat's messages and last line mirrored from it, and a
// review or walkthrough answer given in the program. Each runs off the UI
// thread and touches only the store and the agent's own files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/cli_sessions/cli_transcript.h"
#include "store/handle.h"
#include "store/reviews.h"
#include "store/sessions.h"

namespace agent {

// A session counts as the launch's own when it changed at most this long
// before the launch.
inline constexpr std::int64_t new_session_slack_ms = 5000;
// A mirrored message keeps this many characters of its entry.
inline constexpr std::size_t mirrored_text_limit = 8000;

struct NewSessionSearch {
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::string>> env;
    std::string agent_id;
    std::int64_t project_id = 0;
    std::int64_t launched_at = 0;
    // Sessions other terminal agents already hold.
    std::vector<std::string> claimed;
};

// The newest saved session of the agent for the folder that changed no
// earlier than the launch allows, that no entry claimed and that no chat of
// the workspace holds unless it is a "terminal" chat or another agent's.
std::optional<CliSession> find_new_cli_session(const store::StoreHandle& store, const NewSessionSearch& search);

// The transcript of a chat's session: the hooks' path as given; else the
// session id given or the chat's own, looked up in the chat's folder with
// its account's environment.
std::optional<std::filesystem::path> resolve_cli_transcript(const store::StoreHandle& store, const store::Session& chat,
                                                            std::string_view agent_id,
                                                            const std::optional<std::string>& session_id,
                                                            const std::optional<std::filesystem::path>& path);

enum class AnswerOutcome : std::uint8_t { NothingToDo, NotSaved, Saved };
struct AnswerCheck {
    AnswerOutcome outcome = AnswerOutcome::NothingToDo;
    // The review the answer went to, when saved.
    std::int64_t review_id = 0;
    friend bool operator==(const AnswerCheck&, const AnswerCheck&) = default;
};

// Takes what the agent replied since the user's last message for the chat's
// unfinished review: a walkthrough finishes it, any other kind goes through
// the review answer taking.
AnswerCheck save_cli_answer(const store::StoreHandle& store, const store::Session& chat, const store::PrReview& review,
                            std::string_view agent_name, const std::vector<CliTurn>& turns);

// After a turn: the answer for the chat's unfinished review, if the
// program gave one.
AnswerCheck check_review_answer(const store::StoreHandle& store, std::int64_t chat_id, std::string_view agent_id,
                                const std::optional<std::string>& session_id,
                                const std::optional<std::filesystem::path>& path);

// When the agent's terminal goes: the chat's messages replaced by the
// transcript (a "terminal" chat without a kept mark only), its last line,
// and an answer for its unfinished review.
AnswerCheck sync_cli_chat(const store::StoreHandle& store, std::int64_t chat_id, std::string_view agent_id,
                          const std::optional<std::string>& session_id,
                          const std::optional<std::filesystem::path>& path);

}  // namespace agent
