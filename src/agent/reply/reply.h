#pragma once

// Agent-written Markdown as the user reads it: a text cut into prose and
// Mermaid diagram blocks, each with a view of its own, that follows a
// streamed text without reading again what did not change.
//
//   auto reply = agent::Reply::create(app, "Here is the plan:\n");
//   reply.update(app, [](agent::Reply& r, auto& cx) { r.push_text("```mermaid\n", cx); });
//   ... gui::view(reply) ...
//
// Prose is shown by the kit's Markdown view, fed through the hard line
// breaks of the shared widgets; a diagram is a `Diagram` entity, kept while
// a block with its source exists, so it is drawn once however often the
// text is split again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/thread_entry.h"
#include "agent/reply/diagram.h"
#include "agent/reply/long_text.h"
#include "base/shared_text.h"
#include "gui/element.h"
#include "gui/list/list_state.h"
#include "gui/text_input/window_selection.h"
#include "kit/markdown/nesting.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace gui {
class Window;
}

namespace agent {

enum class ReplyBlockKind : std::uint8_t { Prose, Diagram };

struct ReplyBlock {
    ReplyBlockKind kind = ReplyBlockKind::Prose;
    // Prose: its lines with their breaks. Diagram: the lines between the
    // fences with their breaks, the fence lines left out. A stretch of the
    // text split, whose lines each block takes as they stand.
    std::string_view text;
    friend bool operator==(const ReplyBlock&, const ReplyBlock&) = default;
};

// The blocks of a text, in order; at least one, each a view into `text`. An
// unfinished Mermaid fence is prose until its closing fence arrives.
std::vector<ReplyBlock> split_reply(std::string_view text);
// Whether a text names a diagram at all; one that does not is one block.
inline bool names_diagram(std::string_view text) { return text.find("mermaid") != std::string_view::npos; }
// The same, told whether it names one.
std::vector<ReplyBlock> split_reply(std::string_view text, bool named);

// Whether a growing text holds a line that opens a Mermaid fence, read as
// `split_reply` reads it. Each piece costs what it adds: a line is read only
// until its start decides.
class DiagramFenceScan {
public:
    // Reads a whole text afresh: only its last line when it never names a
    // diagram.
    void reset(std::string_view text);
    void reset(std::string_view text, bool named);
    // Reads `text` whose bytes before `from` were read already.
    bool read(std::string_view text, std::size_t from);
    bool seen() const { return m_seen; }

private:
    bool m_seen = false;
    // Where the line still being written starts, and whether its start
    // already said it opens no fence.
    std::size_t m_line_at = 0;
    bool m_decided = false;
};

// What a link click in a reply does instead of the default (web and mail
// links to the desktop, nothing else).
using ReplyLinkHandler = std::function<void(std::string_view target, gui::Window&, runtime::App&)>;

// What a selection in a reply's prose copies: the reply's own text between
// two of its offsets, a diagram between two prose blocks as its fenced
// source. Every prose view of the reply shown formatted draws from it, each
// from where its block starts; their texts hold it weakly.
class ProseDocument final : public gui::SelectionDocument {
public:
    std::string text_between(std::size_t from, std::size_t to) const override;

    base::SharedText text;
};

// Where a reply stands in a document of more than it, such as its chat's:
// the document's bytes from `offset` on are the reply's text, so that a
// selection runs on from the reply into what stands around it there.
struct ReplyPlace {
    std::shared_ptr<const gui::SelectionDocument> document;
    std::size_t offset = 0;
};

struct ProseView {
    // The block's text as split, before any guarding (`Reply::source_of`).
    // Empty when the block is the reply's whole text, which the reply
    // already holds: a long reply is not kept twice.
    std::string own_source;
    bool whole_text = false;
    // The depth check of `source`, kept as it grows.
    kit::markdown::NestingScan nesting;
    // The source is shown as plain text, under a notice.
    bool fallback = false;
    // The notice, or the text itself.
    runtime::Entity<kit::markdown::MarkdownView> state;
    // A source too long to be checked whole when its view is made is checked
    // by the view as it takes it in, a step at a time: the depth scan before
    // each step (so `nesting` is not kept) and the step's parse itself. Its
    // failing puts the notice in.
    bool checked_by_view = false;
    runtime::Subscription parse_failed = {};
    // A source past the parser's size limit: shown whole, as rows of plain
    // text in a list of their own under the notice.
    std::optional<LongTextBox> long_text = std::nullopt;
    // For a view shown formatted: the reply's document, which its selection copies.
    std::shared_ptr<const gui::SelectionDocument> document = nullptr;
};
struct DiagramView {
    runtime::Entity<Diagram> diagram;
    // Where the diagram's lines stand in the reply's document, so that a
    // selection across it draws its card selected.
    std::shared_ptr<const gui::TextSource> source = nullptr;
};
using BlockView = std::variant<ProseView, DiagramView>;

class Reply {
public:
    using Cx = runtime::Context<Reply>;

    // The text is shared with whoever holds it (the chat's message), not
    // copied. With no place, the reply is a document of its own.
    Reply(base::SharedText text, Cx& cx, ReplyLinkHandler link_handler = {},
          std::optional<ReplyPlace> place = std::nullopt);
    static runtime::Entity<Reply> create(runtime::App& app, base::SharedText text, ReplyLinkHandler link_handler = {},
                                         std::optional<ReplyPlace> place = std::nullopt);

    const base::SharedText& text() const { return m_text; }
    const std::vector<BlockView>& blocks() const { return m_blocks; }
    // A prose block's text as split.
    std::string_view source_of(const ProseView& view) const {
        return view.whole_text ? m_text.view() : std::string_view(view.own_source);
    }
    // Empty for replies of the transcript.
    const std::shared_ptr<const ReplyLinkHandler>& link_handler() const { return m_link_handler; }

    // Replaces the whole text; views whose blocks did not change are kept,
    // and a last prose block that only grew is appended to in place.
    void set_text(base::SharedText text, Cx& cx);
    // Appends a streamed piece. What a piece costs grows with the piece,
    // not with the text before it: the depth check reads only the new
    // bytes, and the view parses the open block once per frame.
    void push_text(std::string_view piece, Cx& cx) { push_text(piece, base::SharedText(), cx); }
    // The same, for a reply that shows `holder` (the message it was made
    // from, which took the piece already): the holder's bytes are shared
    // rather than the piece written a second time.
    void push_text(std::string_view piece, const base::SharedText& holder, Cx& cx);

    // A column of the blocks, 0.5 rem apart.
    gui::Element render(gui::Window& window, Cx& cx);

private:
    // `whole` says the text is the reply's whole text, which is then not kept
    // a second time.
    ProseView make_prose_view(std::string_view text, bool whole, Cx& cx) const;
    // Hands a grown prose block's new bytes to its view.
    void push_to_view(ProseView& view, std::string_view piece, Cx& cx) const;
    // The view of a text shown as `shown`: the text itself, or its fallback.
    // `document_at` is where the text starts in the reply's, when it is a
    // part of it shown as written.
    ProseView prose_view_of(std::string text, bool whole, base::SharedText shown, bool fallback,
                            kit::markdown::NestingScan nesting, Cx& cx, bool checked_by_view = false,
                            std::optional<std::size_t> document_at = std::nullopt) const;
    // Where a block's text starts in the reply's text, when it is a part of it.
    std::optional<std::size_t> offset_in_text(std::string_view part) const;
    // The prose block whose view refused its text or failed to parse it
    // shows the text under the notice that says which.
    void show_unreadable(runtime::EntityId view, Cx& cx);
    void rebuild(std::vector<ReplyBlock> blocks, Cx& cx);
    // Takes in what the long texts' sources gained, a part a frame: the
    // rest is read by the frames after.
    void read_long_texts(Cx& cx);
    // Whether some is left.
    bool follow_long_texts();
    gui::Element render_long_text(std::size_t block, gui::Window& window, Cx& cx) const;
    // The document the reply's selection reads, and where the reply's bytes
    // [at, at + size) stand in it.
    std::shared_ptr<const gui::SelectionDocument> selection_document() const;
    std::shared_ptr<const gui::TextSource> source_at(std::size_t at, std::size_t size) const;
    std::size_t document_offset(std::size_t at) const { return (m_place ? m_place->offset : 0) + at; }

    base::SharedText m_text;
    // Kept while the text only grows, so that a selection holds through a
    // split of the text or a view made again.
    std::shared_ptr<ProseDocument> m_document;
    std::optional<ReplyPlace> m_place;
    // Until a line opens a diagram fence, the text is one block of prose.
    DiagramFenceScan m_fences;
    std::vector<BlockView> m_blocks;
    std::shared_ptr<const ReplyLinkHandler> m_link_handler;
    runtime::Task<void> m_reading;
};

// What a reply too long to be formatted says above its rows.
inline constexpr std::string_view long_text_notice =
    "*This text is too long to be shown formatted. Here it is whole, as plain text.*";

// One block's element: the Markdown view of prose, or the diagram's card.
gui::Element render_reply_block(const BlockView& view, const std::shared_ptr<const ReplyLinkHandler>& link_handler,
                                gui::Window& window, runtime::App& app);
// A link click: the reply's own handler when it has one; otherwise web and
// mail links open on the desktop and anything else is only logged.
void on_reply_link(const std::shared_ptr<const ReplyLinkHandler>& link_handler, std::string_view target,
                   gui::Window& window, runtime::App& app);

}  // namespace agent
