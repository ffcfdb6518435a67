#include "agent/transcript/transcript_pane.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/records/permission_request.h"
#include "agent/reply/reply.h"
#include "agent/transcript/chat_document.h"
#include "agent/transcript/entry_view.h"

namespace agent {
namespace {

TranscriptRowMap rows_of(const std::vector<ThreadEntry>& entries) {
    TranscriptRowMap rows;
    rows.reset(entries);
    return rows;
}

}  // namespace

TranscriptPane::TranscriptPane(const runtime::Entity<ChatThread>& thread, std::string id, Cx& cx)
    : m_thread(thread.downgrade()),
      m_id(std::move(id)),
      m_shown(std::make_shared<ChatShown>(ChatShown{.rows = rows_of(thread.read(cx.app()).entries())})),
      m_scroll(TranscriptScroll::create(cx.app(), m_shown->rows.row_count())),
      m_rows(entry_view::transcript_rows(cx.weak_entity())),
      m_document(std::make_shared<const ChatDocument>(cx.app(), thread.downgrade(), m_shown)),
      m_held(HeldReplyViews::of(cx.app())) {
    m_held->add(m_views);
    m_watch = cx.observe(thread, [](TranscriptPane& self, Cx& pcx) {
        const auto live = self.m_thread.upgrade();
        if (live && live.read(pcx.app()).transcript_revision() != self.m_drawn_revision) pcx.notify();
    });
    m_changes = cx.subscribe<TranscriptChange>(
        thread, [](TranscriptPane& self, const TranscriptChange& change, Cx& pcx) { self.take(change, pcx); });
    // The list reads whether the button shows when it renders: a change of
    // it that came with a streamed piece alone is drawn all the same.
    m_scroll_watch = cx.observe(m_scroll, [](TranscriptPane& self, Cx& pcx) {
        if (self.m_scroll.read(pcx.app()).wants_jump() != self.m_drawn_jump) pcx.notify();
    });
}

runtime::Entity<TranscriptPane> TranscriptPane::create(runtime::App& app, const runtime::Entity<ChatThread>& thread,
                                                       std::string id) {
    return app.new_entity<TranscriptPane>([&](Cx& cx) { return TranscriptPane(thread, std::move(id), cx); });
}

void TranscriptPane::take(const TranscriptChange& change, Cx& cx) {
    const auto thread = m_thread.upgrade();
    if (const auto* piece = std::get_if<transcript_change::TextAppended>(&change)) {
        const auto it = m_views->views.find(piece->index);
        if (it == m_views->views.end()) return;
        // The view shares the message's text: the piece is in it already.
        it->second.update(cx.app(),
                          [&](Reply& reply, Reply::Cx& rcx) { reply.push_text(piece->piece(), piece->text, rcx); });
        return;
    }
    if (!thread) return;
    const std::vector<ThreadEntry>& entries = thread.read(cx.app()).entries();
    if (const auto* appended = std::get_if<transcript_change::Appended>(&change)) {
        apply(m_shown->rows.appended(entries, appended->count, appended->remeasure_from), cx);
    } else if (const auto* changed = std::get_if<transcript_change::Changed>(&change)) {
        apply(m_shown->rows.changed(entries, changed->start, changed->end), cx);
    } else if (const auto* replaced = std::get_if<transcript_change::Replaced>(&change)) {
        // Views of the removed messages go with them.
        ReplyViews& v = *m_views;
        v.views.erase(v.views.lower_bound(replaced->start), v.views.end());
        v.uses.erase(v.uses.lower_bound(replaced->start), v.uses.end());
        std::erase_if(v.live, [&](std::size_t index) { return index >= replaced->start; });
        apply(m_shown->rows.replaced(entries, replaced->start, replaced->old_end, replaced->added), cx);
    }
}

void TranscriptPane::apply(const RowChange& change, Cx& cx) {
    if (!change.splice && change.remeasure_start >= change.remeasure_end) return;
    m_scroll.update(cx.app(), [&](TranscriptScroll& rows, TranscriptScroll::Cx& scx) {
        if (const auto& splice = change.splice) rows.replace_rows(splice->start, splice->old_end, splice->count, scx);
        rows.remeasure(change.remeasure_start, change.remeasure_end, scx);
    });
}

// ----- Reading

ChatViewMode TranscriptPane::view_mode() const { return m_shown->mode; }

const std::set<std::string>& TranscriptPane::expanded_runs() const { return m_shown->rows.open_runs(); }

const TranscriptRowMap& TranscriptPane::rows() const { return m_shown->rows; }

std::optional<runtime::Entity<Reply>> TranscriptPane::reply_view(std::size_t index) const {
    const auto it = m_views->views.find(index);
    if (it == m_views->views.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<LongTextBox> TranscriptPane::long_text_box(const std::string& key) const {
    std::shared_ptr<LongTextBox>& box = m_long_texts[key];
    if (!box) box = std::make_shared<LongTextBox>();
    return box;
}

std::optional<gui::ScrollHandle> TranscriptPane::tool_output_scroll(std::string_view tool_id) const {
    const auto kept = m_tool_output_scrolls.find(tool_id);
    if (kept == m_tool_output_scrolls.end()) return std::nullopt;
    return kept->second;
}

// ----- Changes

void TranscriptPane::set_view_mode(ChatViewMode mode, Cx& cx) {
    if (m_shown->mode == mode) return;
    m_shown->mode = mode;
    // The row read now, as its first entry, before runs fold or unfold.
    const std::size_t read = m_shown->rows.entries_of(m_scroll.read(cx.app()).list().scroll_anchor().item).first;
    const RowChange change = m_shown->rows.set_folding(mode == ChatViewMode::Normal);
    m_scroll.update(cx.app(), [&](TranscriptScroll& rows, TranscriptScroll::Cx& scx) {
        if (change.splice)
            rows.reshape(change.splice->count, m_shown->rows.row_of(read), scx);
        else
            rows.remeasure_all(scx);
    });
    cx.notify();
}

void TranscriptPane::toggle_run(std::size_t index, Cx& cx) {
    const std::optional<RowChange> change = m_shown->rows.toggle_run(index);
    if (!change) return;
    apply(*change, cx);
    cx.notify();
}

void TranscriptPane::toggle_entry(std::size_t index, Cx& cx) {
    const auto thread = m_thread.upgrade();
    if (!thread) return;
    thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { t.toggle_entry(index, tcx); });
    const std::vector<ThreadEntry>& entries = thread.read(cx.app()).entries();
    const auto* call = index < entries.size() ? std::get_if<ToolCallEntry>(&entries[index]) : nullptr;
    if (!call) return;
    const ToolEntry& tool = call->tool;
    // An output shown as rows is read anew when opened, at its end for a command.
    m_long_texts.erase(fmt::format("tool-output/{}", tool.id));
    if (tool.expanded && tool.kind == ToolKind::Execute) {
        // The layout stops it at the end, so the newest lines show.
        gui::ScrollHandle at_end;
        at_end.set_offset(QPointF(0, 1e12));
        m_tool_output_scrolls.insert_or_assign(tool.id, std::move(at_end));
    } else if (const auto kept = m_tool_output_scrolls.find(tool.id); kept != m_tool_output_scrolls.end()) {
        m_tool_output_scrolls.erase(kept);
    }
}

void TranscriptPane::reveal_entry(std::size_t index, Cx& cx) {
    const auto thread = m_thread.upgrade();
    if (!thread) return;
    if (m_shown->mode == ChatViewMode::Normal) apply(m_shown->rows.open_run(index), cx);
    thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { t.open_entry(index, tcx); });
    // After the thread's change of the entry reached the rows.
    cx.defer([weak = cx.weak_entity(), index](runtime::App& app) {
        (void)weak.update(app, [&](TranscriptPane& pane, Cx& pcx) { pane.scroll_to_entry(index, pcx); });
    });
}

void TranscriptPane::scroll_to_entry(std::size_t index, Cx& cx) {
    if (index >= m_shown->rows.entry_count()) return;
    const std::size_t row = m_shown->rows.row_of(index);
    m_scroll.update(cx.app(),
                    [row](TranscriptScroll& rows, TranscriptScroll::Cx& scx) { rows.scroll_to_entry(row, scx); });
}

// ----- Reply views

void TranscriptPane::used_reply_view(std::size_t index, std::uint64_t window, std::uint64_t frame, runtime::App& app) {
    ReplyViews& v = *m_views;
    if (const auto it = v.views.find(index); it != v.views.end()) {
        v.uses[index] = {window, frame, it->second.read(app).text().size()};
        if (v.live.empty() || v.live.back() != index) {
            std::erase(v.live, index);
            v.live.push_back(index);
        }
        while (v.live.size() > live_reply_limit) v.let_go(v.live.front());
    }
    // A row kept from the last frame is drawn without being rendered again,
    // so the views of the rows the list lays out count as drawn with any
    // row: a huge reply let go under its own kept row would be made again
    // from its whole text when the row next renders.
    const gui::ItemRange laid_out = m_scroll.read(app).list().laid_out_range();
    for (auto& [at, use] : v.uses)
        if (use.window == window && laid_out.contains(m_shown->rows.row_of(at))) use.frame = frame;
    // Every drawn row checks the weight, so a huge reply goes once rows
    // without a view are drawn in its place too.
    m_held->drawn(window, frame, live_reply_bytes);
}

void TranscriptPane::ensure_reply_view(std::size_t index, std::uint64_t frame, Cx& cx, std::uint64_t window) {
    const auto thread = m_thread.upgrade();
    if (!thread) return;
    const std::vector<ThreadEntry>& entries = thread.read(cx.app()).entries();
    if (index >= entries.size()) return;
    if (const auto* message = std::get_if<AgentMessageEntry>(&entries[index]);
        message && !m_views->views.contains(index)) {
        // Made while its row is drawn, from the text the row shows: the row
        // is measured with it and needs no second layout.
        m_views->views.insert_or_assign(
            index, Reply::create(cx.app(), message->text, {},
                                 ReplyPlace{m_document, ChatDocument::place(index, ChatPart::Words)}));
    } else if (const auto* asked = std::get_if<PermissionEntry>(&entries[index]);
               asked && !m_views->views.contains(index)) {
        // The plan a mode switch proposes reads as the agent's own Markdown.
        const auto* handle = dynamic_cast<const PermissionQuestionHandle*>(asked->request.get());
        const std::optional<std::string>& plan = handle ? handle->entity().read(cx.app()).plan : std::nullopt;
        if (plan)
            m_views->views.insert_or_assign(
                index,
                Reply::create(cx.app(), *plan, {}, ReplyPlace{m_document, ChatDocument::place(index, ChatPart::Plan)}));
    }
    used_reply_view(index, window, frame, cx.app());
}

// ----- Drawing

gui::Element TranscriptPane::render(gui::Window& window, Cx& cx) {
    const auto thread = m_thread.upgrade();
    if (!thread) return gui::div();
    m_drawn_revision = thread.read(cx.app()).transcript_revision();
    m_drawn_jump = m_scroll.read(cx.app()).wants_jump();
    return TranscriptList{.id = m_id, .scroll = m_scroll, .render_row = m_rows}.render(window, cx.app());
}

}  // namespace agent
