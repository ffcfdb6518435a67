#pragma once

// A chat's transcript list as a view of its own, so that what draws the rest
// of the chat can render again without building the list's rows anew. It
// holds what the drawing of a chat keeps and the chat does not: the rows'
// scroll model, the runs shown open, the view mode, the reply views of
// agent messages and the scroll of opened command outputs. The thread tells
// of every change of its entries (`TranscriptChange`), which the pane turns
// into changes of its rows (`TranscriptRowMap`): a run of tool calls folded
// under its header is one row, so a call added to it costs one row.
//
// It renders again when the thread changes in a way its rows do not take up
// by themselves (a piece streamed into a reply only remeasures the reply's
// row, which its list then draws again), and when the "Jump to latest"
// button is to come or go.
//
//   auto pane = agent::TranscriptPane::create(app, thread, "chat-transcript");
//   ... gui::view(pane) ...

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "agent/records/transcript_scroll.h"
#include "agent/reply/long_text.h"
#include "agent/thread/chat_thread.h"
#include "agent/thread/chat_view_mode.h"
#include "agent/transcript/held_reply_views.h"
#include "agent/transcript/row_map.h"
#include "agent/transcript/transcript_list.h"
#include "gui/element.h"
#include "runtime/app.h"

namespace gui {
class Window;
}

namespace agent {

class ChatDocument;
struct ChatShown;
class Reply;

class TranscriptPane {
public:
    using Cx = runtime::Context<TranscriptPane>;

    // At most this many agent messages keep a live reply view; the others
    // keep their text and get a new view when drawn again.
    static constexpr std::size_t live_reply_limit = 48;
    // The views not drawn in the latest frame of their window keep at most
    // this much text between them, those of every pane: a view holds its
    // message's text again, and a huge reply scrolled away, or in a chat not
    // shown, gives that copy back.
    static constexpr std::size_t live_reply_bytes = 16 * 1024 * 1024;

    // Holds the thread weakly: a pane kept for a chat shown earlier does
    // not keep the chat loaded, and draws nothing once it went.
    TranscriptPane(const runtime::Entity<ChatThread>& thread, std::string id, Cx& cx);
    static runtime::Entity<TranscriptPane> create(runtime::App& app, const runtime::Entity<ChatThread>& thread,
                                                  std::string id);

    const runtime::WeakEntity<ChatThread>& thread() const { return m_thread; }
    const runtime::Entity<TranscriptScroll>& scroll() const { return m_scroll; }
    ChatViewMode view_mode() const;
    // The runs shown open, by the id of each run's first tool call.
    const std::set<std::string>& expanded_runs() const;
    // Which entries each row of the list draws.
    const TranscriptRowMap& rows() const;
    // The live view of the agent message at `index` (or of the plan a
    // question proposes); none for other entries and for a view let go.
    std::optional<runtime::Entity<Reply>> reply_view(std::size_t index) const;
    // The indexes of the entries holding a view, least recently used first.
    const std::deque<std::size_t>& live_replies() const { return m_views->live; }
    // The scroll position of an opened command's output; none for others.
    std::optional<gui::ScrollHandle> tool_output_scroll(std::string_view tool_id) const;
    // The chat as one selection document, which the rows' selectable texts
    // and reply views stand in: a selection's ends are places in the chat.
    const std::shared_ptr<const ChatDocument>& chat_document() const { return m_document; }
    // The rows of a long text the pane shows as rows (a tool's output, a
    // message the user sent), by a key of the text's own, kept while the
    // pane is; drawing follows the text into them.
    std::shared_ptr<LongTextBox> long_text_box(const std::string& key) const;

    // The application's view mode changed: every row is measured again, and
    // the runs fold or unfold with the reader kept at the entry they read.
    void set_view_mode(ChatViewMode mode, Cx& cx);
    // Opens or closes the tool run that holds the entry; nothing outside a run.
    void toggle_run(std::size_t index, Cx& cx);
    // Opens or closes a thought or a tool call of the chat; an opened
    // command's output starts scrolled to its end.
    void toggle_entry(std::size_t index, Cx& cx);
    // Opens the entry (and, in the normal view mode, its run) and scrolls it
    // to the top. Revealing never closes anything.
    void reveal_entry(std::size_t index, Cx& cx);
    // Stops following and puts the entry's row (its run's, when folded) at the top.
    void scroll_to_entry(std::size_t index, Cx& cx);
    // Run before the row drawing entry `index` is drawn in frame `frame` of
    // the window `window` (its `id()`): an agent
    // message whose view was let go gets a new one, and the message becomes
    // the most recently used. The row is drawn with the view it gets, so it
    // is not measured again.
    void ensure_reply_view(std::size_t index, std::uint64_t frame, Cx& cx, std::uint64_t window = 0);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    void take(const TranscriptChange& change, Cx& cx);
    void apply(const RowChange& change, Cx& cx);
    // The reply-view queue after the view of `index` was used.
    void used_reply_view(std::size_t index, std::uint64_t window, std::uint64_t frame, runtime::App& app);

    runtime::WeakEntity<ChatThread> m_thread;
    std::string m_id;
    // The rows and the view mode, which the chat's document copies by.
    std::shared_ptr<ChatShown> m_shown;
    runtime::Entity<TranscriptScroll> m_scroll;
    std::shared_ptr<const TranscriptRowRenderer> m_rows;
    std::shared_ptr<const ChatDocument> m_document;
    // The live reply views, which the program's other panes may let go of.
    std::shared_ptr<ReplyViews> m_views = std::make_shared<ReplyViews>();
    std::shared_ptr<HeldReplyViews> m_held;
    std::map<std::string, gui::ScrollHandle, std::less<>> m_tool_output_scrolls;
    // Rows are found as a frame draws their text.
    mutable std::map<std::string, std::shared_ptr<LongTextBox>, std::less<>> m_long_texts;
    // What the last render drew from.
    std::uint64_t m_drawn_revision = 0;
    bool m_drawn_jump = false;
    runtime::Subscription m_watch;
    runtime::Subscription m_changes;
    runtime::Subscription m_scroll_watch;
};

}  // namespace agent
