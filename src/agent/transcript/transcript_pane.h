#pragma once

// A chat's transcript list as a view of its own, so that what draws the rest
// of the chat can render again without building the list's rows anew. It
// renders again when the thread changes in a way its rows do not take up by
// themselves (a piece streamed into a reply only remeasures the reply's
// row, which its list then draws again), and when the "Jump to latest"
// button is to come or go.
//
//   auto pane = agent::TranscriptPane::create(app, thread, "chat-transcript");
//   ... gui::view(pane) ...

#include <cstdint>
#include <memory>
#include <string>

#include "agent/thread/chat_thread.h"
#include "agent/transcript/transcript_list.h"
#include "gui/element.h"
#include "runtime/app.h"

namespace gui {
class Window;
}

namespace agent {

class TranscriptPane {
public:
    using Cx = runtime::Context<TranscriptPane>;

    TranscriptPane(runtime::Entity<ChatThread> thread, std::string id, Cx& cx);
    static runtime::Entity<TranscriptPane> create(runtime::App& app, runtime::Entity<ChatThread> thread,
                                                  std::string id);

    const runtime::Entity<ChatThread>& thread() const { return m_thread; }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    runtime::Entity<ChatThread> m_thread;
    std::string m_id;
    std::shared_ptr<const TranscriptRowRenderer> m_rows;
    // What the last render drew from.
    std::uint64_t m_drawn_revision = 0;
    bool m_drawn_jump = false;
    runtime::Subscription m_watch;
};

}  // namespace agent
