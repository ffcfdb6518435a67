#include "agent/thread/chat_thread.h"

namespace agent {

void ChatThread::explain_agent_failure(std::string_view error, const std::vector<SignInMethod>& methods, Cx& cx) {
    // Only a failure that signing in may cure, from an agent that offers a
    // way to sign in, becomes an entry with the buttons; the turn's end then
    // shows no second copy of the text.
    if (methods.empty() || !is_sign_in_error(error)) return;
    ErrorEntry offer;
    offer.text = std::string(error);
    offer.sign_in_methods = methods;
    push_entry(ThreadEntry(std::move(offer)), cx);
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
