#include "agent/panel/chat_panel.h"

namespace agent {

void ChatPanel::sign_in(std::size_t entry_index, std::size_t method, Cx& cx) {
    m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) {
        const std::vector<ThreadEntry>& entries = t.entries();
        if (entry_index >= entries.size()) return;
        const auto* failure = std::get_if<ErrorEntry>(&entries[entry_index]);
        if (!failure || method >= failure->sign_in_methods.size()) return;
        // A copy: signing in adds an entry, which may move the one read here.
        const SignInMethod chosen = failure->sign_in_methods[method];
        t.sign_in(chosen, tcx);
    });
}

}  // namespace agent
