#include <algorithm>

#include "agent/thread/chat_thread.h"
#include "agent/thread/folder_trust.h"
#include "platform/environment.h"

namespace agent {

void ChatThread::explain_agent_failure(std::string_view error, const std::vector<SignInMethod>& methods, Cx& cx) {
    // Only a failure that signing in may cure, from an agent that offers a
    // way to sign in, becomes an entry with the buttons; the turn's end then
    // shows no second copy of the text.
    if (methods.empty() || !is_sign_in_error(error)) return;
    ErrorEntry offer;
    offer.text = std::string(error);
    TrustInputs trust;
    trust.agent_id = m_agent.info.id;
    trust.agent_name = m_agent.info.display_name;
    trust.folder = m_spec.folder;
    // Taking the login environment may start a shell: only the agent whose
    // trust is checked asks for it.
    const LaunchEnvironment surroundings = m_services.launch_surroundings();
    auto env = std::make_shared<std::optional<platform::EnvironmentMap>>();
    trust.login_var = [env, take = surroundings.current_env](std::string_view name) -> std::optional<std::string> {
        if (!*env) *env = take ? take() : platform::EnvironmentMap{};
        auto found = (*env)->find(std::string(name));
        if (found == (*env)->end()) return std::nullopt;
        return found->second;
    };
    if (m_agent.info.id == "gemini" && surroundings.home_folder)
        if (std::filesystem::path home = surroundings.home_folder(); !home.empty()) trust.profile_folder = home;
    if (auto explained = explain_untrusted_folder(trust, error, !methods.empty())) {
        offer.title = std::move(explained->title);
        offer.text = std::move(explained->message);
    }
    offer.sign_in_methods = methods;
    offer_sign_in(std::move(offer), cx);
}

void ChatThread::offer_sign_in(ErrorEntry offer, Cx& cx) {
    // One card a need: the card that still stands unanswered is the one the
    // user would answer. With nothing new after it, it already says this;
    // else it gives way to the new one, which stands where the user looks,
    // after their message, and keeps its place, saved as the notice it was,
    // so that no entry moves and the store holds what it held.
    if (m_sign_in_card && *m_sign_in_card < m_turn.entries.size())
        if (const auto* standing = std::get_if<ErrorEntry>(&m_turn.entries[*m_sign_in_card])) {
            if (*m_sign_in_card + 1 == m_turn.entries.size() && standing->text == offer.text &&
                standing->title == offer.title && standing->sign_in_methods == offer.sign_in_methods)
                return;
            const std::size_t at = *m_sign_in_card;
            const bool only_messages_after =
                std::all_of(m_turn.entries.begin() + static_cast<std::ptrdiff_t>(at) + 1, m_turn.entries.end(),
                            [](const ThreadEntry& entry) { return std::holds_alternative<UserMessage>(entry); });
            if (only_messages_after) {
                // The card right under the user's message says it all.
                ErrorEntry given_way{.text = standing->text, .given_way = true};
                m_turn.entries[at] = std::move(given_way);
            } else {
                // Words the chat went on from stay where they came.
                m_turn.entries[at] = notice(standing->text, true);
            }
            entry_updated(at, cx);
        }
    push_entry(ThreadEntry(std::move(offer)), cx);
    m_sign_in_card = m_turn.entries.size() - 1;
}

void ChatThread::toggle_entry(std::size_t index, Cx& cx) {
    if (index >= m_turn.entries.size()) return;
    ThreadEntry& entry = m_turn.entries[index];
    if (auto* thought = std::get_if<ThoughtEntry>(&entry))
        thought->expanded = !thought->expanded;
    else if (auto* call = std::get_if<ToolCallEntry>(&entry))
        call->tool.expanded = !call->tool.expanded;
    else
        return;
    entry_updated(index, cx);
}

}  // namespace agent
