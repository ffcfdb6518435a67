#include "agent/terminal_agents/cli_chat_sync.h"

#include <algorithm>

#include <QString>

#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "agent/terminal_agents/cli_marks.h"
#include "base/json.h"
#include "base/log.h"
#include "review/markers.h"
#include "review/take.h"

namespace agent {

namespace {

std::string first_characters(std::string_view text, std::size_t count) {
    const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (all.size() <= static_cast<qsizetype>(count)) return std::string(text);
    // Counted in characters, never splitting a surrogate pair.
    qsizetype cut = 0;
    std::size_t seen = 0;
    while (cut < all.size() && seen < count) {
        cut += all.at(cut).isHighSurrogate() && cut + 1 < all.size() ? 2 : 1;
        ++seen;
    }
    return all.left(cut).toStdString();
}

std::vector<std::pair<std::string, std::string>> role_pairs(const std::vector<CliTurn>& turns) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const CliTurn& turn : turns) {
        if (turn.kind == CliTurnKind::User) pairs.emplace_back("user", turn.text);
        if (turn.kind == CliTurnKind::Agent) pairs.emplace_back("agent", turn.text);
    }
    return pairs;
}

std::string agent_name_of(std::string_view agent_id) {
    const SupportedAgent* supported = supported_agent(agent_id);
    return std::string(supported ? supported->name : agent_id);
}

std::vector<CliTurn> read_turns(std::string_view agent_id, const std::filesystem::path& transcript) {
    auto turns = read_cli_conversation(
        {.path = transcript, .agent_id = std::string(agent_id), .session_id = {}, .folder = {}, .env_overrides = {}});
    return turns ? std::move(*turns) : std::vector<CliTurn>{};
}

}  // namespace

std::optional<CliSession> find_new_cli_session(const store::StoreHandle& store, const NewSessionSearch& search) {
    std::vector<std::string> taken;
    if (auto chats = store::sessions_of_project(store, search.project_id))
        for (const auto& chat : *chats)
            if (chat.kind != "terminal" && chat.agent_id == search.agent_id && chat.acp_session_id)
                taken.push_back(*chat.acp_session_id);
    auto passed_over = [&](const std::string& id) {
        return std::ranges::find(search.claimed, id) != search.claimed.end() ||
               std::ranges::find(taken, id) != taken.end();
    };
    for (auto& session : list_cli_sessions(search.agent_id, search.folder, search.env))
        if (session.modified_ms >= search.launched_at - new_session_slack_ms && !passed_over(session.id))
            return std::move(session);
    return std::nullopt;
}

std::optional<std::filesystem::path> resolve_cli_transcript(const store::StoreHandle& store, const store::Session& chat,
                                                            std::string_view agent_id,
                                                            const std::optional<std::string>& session_id,
                                                            const std::optional<std::filesystem::path>& path) {
    if (path) return path;
    const std::optional<std::string> id = session_id ? session_id : chat.acp_session_id;
    if (!id || !chat.cwd) return std::nullopt;
    const Profile profile = profile_of(agent_profiles(store), agent_id);
    return find_cli_session_path(agent_id, *chat.cwd, launch_environment(profile, chat.account), *id);
}

AnswerCheck save_cli_answer(const store::StoreHandle& store, const store::Session& chat, const store::PrReview& review,
                            std::string_view agent_name, const std::vector<CliTurn>& turns) {
    // Only what the agent said since the user last spoke, newest first.
    std::vector<const CliTurn*> replies;
    for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
        if (it->kind == CliTurnKind::Tool) continue;
        if (it->kind != CliTurnKind::Agent) break;
        replies.push_back(&*it);
    }
    const AnswerCheck not_saved{.outcome = AnswerOutcome::NotSaved, .review_id = 0};
    const AnswerCheck saved{.outcome = AnswerOutcome::Saved, .review_id = review.id};
    if (review.kind == "walkthrough") {
        for (const CliTurn* reply : replies) {
            auto text = review::extract_walkthrough(reply->text);
            if (!text) continue;
            auto done = store::finish_review_with_data(store, review.id, review::walkthrough_headline(*text),
                                                       review::Walkthrough::to_json(*text));
            if (!done) {
                QM_WARN("saving a walkthrough: {}", done.error().with_causes());
                return not_saved;
            }
            return saved;
        }
        return not_saved;
    }
    if (!chat.cwd) return not_saved;
    for (const CliTurn* reply : replies) {
        auto taken = review::take_review_answer(store, review, reply->text, *chat.cwd, agent_name);
        if (!taken) {
            QM_WARN("saving a review answered in a CLI: {}", taken.error().with_causes());
            return not_saved;
        }
        if (*taken) return saved;
    }
    return not_saved;
}

AnswerCheck check_review_answer(const store::StoreHandle& store, std::int64_t chat_id, std::string_view agent_id,
                                const std::optional<std::string>& session_id,
                                const std::optional<std::filesystem::path>& path) {
    auto chat = store::get_session(store, chat_id);
    if (!chat || !*chat) return {};
    auto review = store::review_of_session(store, chat_id);
    if (!review || !*review || (*review)->finished) return {};
    auto transcript = resolve_cli_transcript(store, **chat, agent_id, session_id, path);
    if (!transcript_format(agent_id) || !transcript) return {.outcome = AnswerOutcome::NotSaved, .review_id = 0};
    return save_cli_answer(store, **chat, **review, agent_name_of(agent_id), read_turns(agent_id, *transcript));
}

AnswerCheck sync_cli_chat(const store::StoreHandle& store, std::int64_t chat_id, std::string_view agent_id,
                          const std::optional<std::string>& session_id,
                          const std::optional<std::filesystem::path>& path) {
    auto chat = store::get_session(store, chat_id);
    if (!chat || !*chat) return {};
    const bool mirrored = (*chat)->kind == "terminal" && !has_cli_mark(store, chat_id);
    auto transcript = resolve_cli_transcript(store, **chat, agent_id, session_id, path);
    if (!transcript) return {};
    const std::vector<CliTurn> turns = read_turns(agent_id, *transcript);
    AnswerCheck outcome{.outcome = AnswerOutcome::NotSaved, .review_id = 0};
    if (auto review = store::review_of_session(store, chat_id); review && *review && !(*review)->finished)
        outcome = save_cli_answer(store, **chat, **review, agent_name_of(agent_id), turns);
    const auto pairs = role_pairs(turns);
    // An unreadable transcript reads as no entries; the chat keeps what it had.
    if (mirrored && !pairs.empty()) {
        std::vector<store::NewMessage> messages;
        messages.reserve(pairs.size());
        for (const auto& [role, text] : pairs)
            messages.push_back(
                {.role = role, .body = base::Json{{"text", first_characters(text, mirrored_text_limit)}}.dump()});
        // The next sync mirrors the transcript again.
        if (auto mirrored_now = store::replace_messages(store, chat_id, messages); !mirrored_now)
            QM_WARN("mirroring the terminal chat {} failed: {}", chat_id, mirrored_now.error().with_causes());
    }
    if (auto line = last_agent_line(pairs))
        if (auto kept = store::set_last_line(store, chat_id, *line); !kept)
            QM_WARN("keeping the last line of the terminal chat {} failed: {}", chat_id, kept.error().with_causes());
    return outcome;
}

}  // namespace agent
