#include "agent/reply/reply.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include <QString>
#include <QUrl>

#include "base/log.h"
#include "base/text.h"
#include "gui/list_element.h"
#include "gui/services.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/markdown/parse.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"
#include "ui/links.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/guard.h"
#include "ui/markdown/hooks.h"
#include "ui/markdown/nesting.h"

namespace agent {
namespace {

constexpr std::string_view backtick_open = "```mermaid";
constexpr std::string_view tilde_open = "~~~mermaid";

// Code blocks reach the highlighter by their language in lower case.
std::string language_key(std::string_view name) { return base::ascii_lower(name); }

// What the start of one line says of a diagram fence, as `split_reply`
// reads it: the line opens one, cannot open one however it goes on, or may
// still open one once more of it arrives.
enum class FenceStart { Opens, Never, Undecided };

FenceStart fence_start(std::string_view line) {
    const std::string_view lead = base::trim_unicode_space_start(line);
    if (lead.starts_with(backtick_open) || lead.starts_with(tilde_open)) return FenceStart::Opens;
    // A lead still all white space, the start of a fence, or a character cut
    // by the piece's end that may yet be white space.
    if (lead.empty() || backtick_open.starts_with(lead) || tilde_open.starts_with(lead)) return FenceStart::Undecided;
    if (static_cast<unsigned char>(lead.front()) >= 0x80 && lead.size() < 4) return FenceStart::Undecided;
    return FenceStart::Never;
}

}  // namespace

void DiagramFenceScan::reset(std::string_view text) { reset(text, names_diagram(text)); }

void DiagramFenceScan::reset(std::string_view text, bool named) {
    m_seen = false;
    m_line_at = 0;
    m_decided = false;
    // No line of a text that never names a diagram opens a fence: only the
    // line still being written may yet.
    if (!named) {
        const std::size_t feed = text.rfind('\n');
        m_line_at = feed == std::string_view::npos ? 0 : feed + 1;
    }
    read(text, m_line_at);
}

bool DiagramFenceScan::read(std::string_view text, std::size_t from) {
    if (m_seen) return true;
    for (;;) {
        const std::size_t feed = text.find('\n', from);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        if (!m_decided) {
            const FenceStart start = fence_start(text.substr(m_line_at, end - m_line_at));
            if (start == FenceStart::Opens) return m_seen = true;
            m_decided = start == FenceStart::Never;
        }
        if (feed == std::string_view::npos) return false;
        from = m_line_at = end;
        m_decided = false;
    }
}

std::vector<ReplyBlock> split_reply(std::string_view text) { return split_reply(text, names_diagram(text)); }

std::vector<ReplyBlock> split_reply(std::string_view text, bool named) {
    std::vector<ReplyBlock> blocks;
    // Most replies hold no diagram: one block of prose, read in one pass.
    if (!named) {
        blocks.push_back({ReplyBlockKind::Prose, text});
        return blocks;
    }
    // Each block is a stretch of lines: the prose since the last diagram
    // closed (an open fence and what follows it among them), and a
    // diagram's lines between its fences.
    std::size_t prose_at = 0;
    std::size_t fence_at = 0;
    std::string_view closing;
    bool in_diagram = false;

    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        const std::string_view line = text.substr(at, end - at);
        const std::size_t line_at = std::exchange(at, end);
        if (!in_diagram) {
            const std::string_view lead = base::trim_unicode_space_start(line);
            if (lead.starts_with(backtick_open) || lead.starts_with(tilde_open)) {
                in_diagram = true;
                closing = lead.starts_with(backtick_open) ? "```" : "~~~";
                fence_at = line_at;
            }
            continue;
        }
        if (base::trim_unicode_space(line) != closing) continue;
        in_diagram = false;
        const std::string_view prose = text.substr(prose_at, fence_at - prose_at);
        if (!base::is_blank(prose)) blocks.push_back({ReplyBlockKind::Prose, prose});
        const std::size_t diagram_at = text.find('\n', fence_at) + 1;
        blocks.push_back({ReplyBlockKind::Diagram, text.substr(diagram_at, line_at - diagram_at)});
        prose_at = end;
    }
    const std::string_view prose = text.substr(prose_at);
    if (!prose.empty() || blocks.empty()) blocks.push_back({ReplyBlockKind::Prose, prose});
    return blocks;
}

Reply::Reply(base::SharedText text, Cx& cx, ReplyLinkHandler link_handler, std::optional<ReplyPlace> place)
    : m_place(std::move(place)) {
    if (link_handler) m_link_handler = std::make_shared<const ReplyLinkHandler>(std::move(link_handler));
    set_text(std::move(text), cx);
}

runtime::Entity<Reply> Reply::create(runtime::App& app, base::SharedText text, ReplyLinkHandler link_handler,
                                     std::optional<ReplyPlace> place) {
    return app.new_entity<Reply>(
        [&](Cx& cx) { return Reply(std::move(text), cx, std::move(link_handler), std::move(place)); });
}

std::shared_ptr<const gui::SelectionDocument> Reply::selection_document() const {
    if (m_place && m_place->document) return m_place->document;
    return m_document;
}

std::shared_ptr<const gui::TextSource> Reply::source_at(std::size_t at, std::size_t size) const {
    return std::make_shared<const gui::TextSource>(gui::TextSource{
        selection_document(), {{.text = 0, .document = document_offset(at)}}, document_offset(at + size)});
}

ProseView Reply::make_prose_view(std::string_view text, bool whole, Cx& cx) const {
    if (text.size() > kit::markdown::Limits{}.max_bytes) {
        ProseView view{.own_source = {},
                       .whole_text = whole,
                       .nesting = ui::markdown_nesting_scan(),
                       .fallback = true,
                       .state = cx.app().new_entity<kit::markdown::MarkdownView>(
                           [] { return kit::markdown::MarkdownView(std::string(long_text_notice)); }),
                       .long_text = LongTextBox()};
        if (!whole) view.own_source = std::string(text);
        return view;
    }
    kit::markdown::NestingScan nesting = ui::markdown_nesting_scan();
    const std::optional<std::size_t> document_at = offset_in_text(text);
    if (text.size() > ui::whole_check_bytes) {
        ProseView view = prose_view_of(std::string(), whole, whole ? m_text : base::SharedText(text), false,
                                       std::move(nesting), cx, true, document_at);
        if (!whole) view.own_source = std::string(text);
        view.parse_failed = cx.subscribe<kit::markdown::ParseFailed>(
            view.state, [id = view.state.entity_id()](Reply& reply, const kit::markdown::ParseFailed&, Cx& cx) {
                reply.show_unreadable(id, cx);
            });
        return view;
    }
    const ui::SafeMarkdown guarded = ui::safe_markdown(text);
    // A view shown as plain text is never checked again.
    if (!guarded.is_fallback()) nesting.push(text);
    // The whole reply shown as it is written is the reply's own text, shared.
    base::SharedText shown = whole && !guarded.is_fallback() ? m_text : base::SharedText(guarded.text());
    return prose_view_of(whole ? std::string() : std::string(text), whole, std::move(shown), guarded.is_fallback(),
                         std::move(nesting), cx, false, document_at);
}

std::optional<std::size_t> Reply::offset_in_text(std::string_view part) const {
    const std::string_view whole = m_text.view();
    const char* at = part.data();
    // Compared by the total order of pointers: a copy lies anywhere.
    if (std::less<>{}(at, whole.data()) || std::greater<>{}(at + part.size(), whole.data() + whole.size()))
        return std::nullopt;
    return std::size_t(at - whole.data());
}

ProseView Reply::prose_view_of(std::string text, bool whole, base::SharedText shown, bool fallback,
                               kit::markdown::NestingScan nesting, Cx& cx, bool checked_by_view,
                               std::optional<std::size_t> document_at) const {
    ProseView view{.own_source = {},
                   .whole_text = whole,
                   .nesting = std::move(nesting),
                   .fallback = fallback,
                   .state = {},
                   .checked_by_view = checked_by_view};
    if (!fallback && document_at) view.document = selection_document();
    kit::markdown::Hooks hooks = ui::markdown_hooks();
    hooks.language_key = language_key;
    hooks.link = [handler = m_link_handler](std::string_view url, gui::Window& window, runtime::App& app) {
        on_reply_link(handler, url, window, app);
    };
    // The reply shows a failed text under its own notice (show_unreadable).
    kit::markdown::Check check = checked_by_view ? ui::depth_check() : kit::markdown::Check{};
    kit::markdown::ViewOptions options;
    options.document = view.document;
    if (view.document) options.document_offset = document_offset(*document_at);
    // Agents mean each line they write to show as one.
    options.line_ends = kit::markdown::LineEnds::Break;
    view.state = cx.app().new_entity<kit::markdown::MarkdownView>([&] {
        return kit::markdown::MarkdownView(std::move(shown), std::move(hooks), std::move(options), std::move(check));
    });
    if (!whole) view.own_source = std::move(text);
    return view;
}

void Reply::show_unreadable(runtime::EntityId id, Cx& cx) {
    for (BlockView& block : m_blocks) {
        auto* prose = std::get_if<ProseView>(&block);
        if (!prose || prose->fallback || prose->long_text || prose->state.entity_id() != id) continue;
        const std::string_view source = source_of(*prose);
        const kit::markdown::MarkdownView& failed = prose->state.read(cx.app());
        if (const auto& error = failed.stream().error())
            QM_INFO("a reply of {} bytes shows as plain text: {}", source.size(), error->with_causes());
        std::string shown = ui::checked_fallback(failed, source);
        std::string own = prose->whole_text ? std::string() : std::move(prose->own_source);
        *prose = prose_view_of(std::move(own), prose->whole_text, base::SharedText(std::move(shown)), true,
                               ui::markdown_nesting_scan(), cx);
        cx.notify();
        return;
    }
}

void Reply::set_text(base::SharedText text, Cx& cx) {
    // The views' sources as they were, while the blocks are compared.
    const base::SharedText before = std::exchange(m_text, std::move(text));
    // A text that is not the one before grown is a new document: a
    // selection in the old one does not carry over onto other words.
    const std::string_view now = m_text.view();
    const bool grown =
        before.size() <= now.size() && (before.view().data() == now.data() || now.starts_with(before.view()));
    if (!m_document || !grown) m_document = std::make_shared<ProseDocument>();
    m_document->text = m_text;
    // One search over the text serves the split and the fence scan.
    const bool named = names_diagram(m_text);
    std::vector<ReplyBlock> blocks = split_reply(m_text, named);
    m_fences.reset(m_text, named);
    const auto source_before = [&](const ProseView& view) {
        return view.whole_text ? before.view() : std::string_view(view.own_source);
    };

    bool matches = blocks.size() == m_blocks.size();
    for (std::size_t i = 0; matches && i < blocks.size(); ++i) {
        const ReplyBlock& block = blocks[i];
        if (block.kind == ReplyBlockKind::Diagram) {
            const auto* view = std::get_if<DiagramView>(&m_blocks[i]);
            matches = view && view->diagram.read(cx.app()).source() == block.text;
        } else {
            const auto* view = std::get_if<ProseView>(&m_blocks[i]);
            const bool last = i + 1 == blocks.size();
            // A view of the whole text stays one only while the text is one block.
            matches = view && (!view->whole_text || blocks.size() == 1) &&
                      (source_before(*view) == block.text || (last && block.text.starts_with(source_before(*view))));
        }
    }
    // Views drawing from the document before are made again on the new one.
    if (!matches || !grown) {
        rebuild(std::move(blocks), cx);
        return;
    }
    if (!blocks.empty() && blocks.back().kind == ReplyBlockKind::Prose) {
        auto& view = std::get<ProseView>(m_blocks.back());
        const std::string_view grown = blocks.back().text;
        const std::string_view source = source_before(view);
        if (grown.size() > source.size() && view.long_text) {
            if (!view.whole_text) view.own_source = std::string(grown);
            read_long_texts(cx);
        } else if (grown.size() > source.size()) {
            // As for a pushed piece: a parse the view found failing at the
            // last frame shows the text under its notice.
            if (!view.fallback && view.state.read(cx.app()).stream().error()) {
                if (!view.whole_text) view.own_source = std::string(grown);
                show_unreadable(view.state.entity_id(), cx);
                return;
            }
            const std::string_view added = grown.substr(source.size());
            if (grown.size() > kit::markdown::Limits{}.max_bytes || ui::append_would_fall_back(source, added)) {
                rebuild(std::move(blocks), cx);
                return;
            }
            if (!view.checked_by_view) view.nesting.push(added);
            push_to_view(view, added, cx);
            if (!view.whole_text) view.own_source = std::string(grown);
        }
    }
    cx.notify();
}

void Reply::rebuild(std::vector<ReplyBlock> blocks, Cx& cx) {
    // The old views are kept until the new ones are made: a block may be a
    // view into an old one's source.
    std::vector<BlockView> old = std::move(m_blocks);
    m_blocks.clear();
    std::vector<std::optional<runtime::Entity<Diagram>>> pool;
    for (BlockView& view : old)
        if (auto* diagram = std::get_if<DiagramView>(&view)) pool.emplace_back(std::move(diagram->diagram));

    m_blocks.reserve(blocks.size());
    for (ReplyBlock& block : blocks) {
        if (block.kind == ReplyBlockKind::Prose) {
            const bool whole = blocks.size() == 1 && block.text.size() == m_text.size();
            m_blocks.emplace_back(make_prose_view(block.text, whole, cx));
            continue;
        }
        std::optional<runtime::Entity<Diagram>> kept;
        for (auto& candidate : pool) {
            if (candidate && candidate->read(cx.app()).source() == block.text) {
                kept = std::move(candidate);
                candidate.reset();
                break;
            }
        }
        if (!kept) kept = Diagram::create(cx.app(), std::string(block.text));
        std::shared_ptr<const gui::TextSource> source;
        if (const std::optional<std::size_t> at = offset_in_text(block.text))
            source = source_at(*at, block.text.size());
        m_blocks.emplace_back(DiagramView{std::move(*kept), std::move(source)});
    }
    old.clear();
    read_long_texts(cx);
    cx.notify();
}

void Reply::push_to_view(ProseView& view, std::string_view piece, Cx& cx) const {
    // A view of the whole reply shares its bytes with the reply.
    const base::SharedText holder = view.whole_text ? m_text : base::SharedText();
    view.state.update(cx.app(),
                      [&](kit::markdown::MarkdownView& state, runtime::Context<kit::markdown::MarkdownView>& scx) {
                          state.push(piece, holder, scx);
                      });
}

void Reply::push_text(std::string_view piece, const base::SharedText& holder, Cx& cx) {
    if (piece.empty()) return;
    const std::size_t before = m_text.size();
    m_text.append(piece, holder);
    m_document->text = m_text;
    const bool fenced = m_fences.read(m_text, before);
    auto* only = m_blocks.size() == 1 ? std::get_if<ProseView>(&m_blocks.front()) : nullptr;
    // A view of the whole text has grown with it already.
    if (fenced || !only || (!only->whole_text && only->own_source.size() != before)) {
        set_text(m_text, cx);
        return;
    }
    if (!only->whole_text) only->own_source.append(piece);
    if (only->long_text) {
        read_long_texts(cx);
        cx.notify();
        return;
    }
    if (only->fallback) {
        // The notice shows the start of the text alone: past the cut, what
        // is shown does not change, until the text is long enough to be
        // shown whole as rows.
        if (before > ui::fallback_body_limit && source_of(*only).size() <= kit::markdown::Limits{}.max_bytes) return;
        rebuild({{ReplyBlockKind::Prose, source_of(*only)}}, cx);
        return;
    }
    // A text the parser would refuse is shown as plain text, as a whole
    // text set at once would be: past the size limit, nested too deeply, or
    // one the view's parse of it failed on at the last frame.
    if (only->state.read(cx.app()).stream().error()) {
        show_unreadable(only->state.entity_id(), cx);
        return;
    }
    if (!only->checked_by_view) only->nesting.push(piece);
    if (source_of(*only).size() > kit::markdown::Limits{}.max_bytes || only->nesting.too_deep()) {
        rebuild({{ReplyBlockKind::Prose, source_of(*only)}}, cx);
        return;
    }
    push_to_view(*only, piece, cx);
    cx.notify();
}

std::string ProseDocument::text_between(std::size_t from, std::size_t to) const {
    const std::string_view whole = text.view();
    const std::size_t start = std::min(from, whole.size());
    const std::size_t end = std::clamp(to, start, whole.size());
    return std::string(whole.substr(start, end - start));
}

bool Reply::follow_long_texts() {
    bool rest = false;
    for (BlockView& block : m_blocks)
        if (auto* prose = std::get_if<ProseView>(&block); prose && prose->long_text)
            rest = !prose->long_text->follow_some(source_of(*prose)) || rest;
    return rest;
}

void Reply::read_long_texts(Cx& cx) {
    if (!follow_long_texts() || m_reading.is_pending()) return;
    m_reading = cx.spawn([](runtime::WeakEntity<Reply> self, runtime::App& app) -> runtime::Task<void> {
        for (bool rest = true; rest;) {
            auto next_frame = app.timer(gui::Window::frame_interval);
            co_await std::move(next_frame);
            const auto left = self.update(app, [](Reply& reply, Cx& rcx) {
                rcx.notify();
                return reply.follow_long_texts();
            });
            rest = left && *left;
        }
    });
}

gui::Element Reply::render_long_text(std::size_t block, gui::Window& window, Cx& cx) const {
    const ProseView& view = std::get<ProseView>(m_blocks[block]);
    const std::string id = fmt::format("reply-{}-long-{}", std::uint64_t(cx.entity_id()), block);
    LongTextRow row = [self = cx.weak_entity(), block](std::size_t index, runtime::App& app) {
        LongTextLine line;
        (void)self.read_with(app, [&](const Reply& reply) {
            const auto* prose =
                block < reply.m_blocks.size() ? std::get_if<ProseView>(&reply.m_blocks[block]) : nullptr;
            if (!prose || !prose->long_text) return;
            const std::string_view text = prose->long_text->rows.row(reply.source_of(*prose), index);
            line.text = std::string(text);
            // A row of the reply's own text stands in its document, as its
            // formatted views do.
            if (const std::optional<std::size_t> at = reply.offset_in_text(text))
                line.source = reply.source_at(*at, text.size());
        });
        return line;
    };
    return gui::div()
        .flex_col()
        .w_full()
        .gap(gui::rem(0.25))
        .child(gui::view(view.state))
        .child(long_text_box(window, id, *view.long_text, std::move(row), cx.app()));
}

gui::Element Reply::render(gui::Window& window, Cx& cx) {
    gui::Element column =
        gui::div().id(fmt::format("reply-{}", std::uint64_t(cx.entity_id()))).flex_col().w_full().gap(gui::rem(0.5));
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        const auto* prose = std::get_if<ProseView>(&m_blocks[i]);
        column.child(prose && prose->long_text ? render_long_text(i, window, cx)
                                               : render_reply_block(m_blocks[i], m_link_handler, window, cx.app()));
    }
    return column;
}

gui::Element render_reply_block(const BlockView& view, const std::shared_ptr<const ReplyLinkHandler>&, gui::Window&,
                                runtime::App& app) {
    if (const auto* diagram = std::get_if<DiagramView>(&view)) {
        if (!diagram->source) return gui::view(diagram->diagram);
        // The card lies in the reply's selection by a box over it, which
        // leaves the pointer to the card.
        return gui::div()
            .relative()
            .flex_col()
            .w_full()
            .child(gui::view(diagram->diagram))
            .child(gui::div()
                       .id(fmt::format("diagram-selected-{}", std::uint64_t(diagram->diagram.entity_id())))
                       .absolute()
                       .inset(gui::px(0))
                       .rounded(gui::px(kit::active_theme(app).radius_lg))
                       .selectable()
                       .text_source(diagram->source));
    }
    const auto& prose = std::get<ProseView>(view);
    // A column, so that the view takes its width across: as an item of a
    // row its least width would be asked for, the widest word of every text
    // in it, which shapes each new piece of a streaming reply once more.
    return gui::div().flex_col().w_full().child(gui::view(prose.state));
}

void on_reply_link(const std::shared_ptr<const ReplyLinkHandler>& link_handler, std::string_view target,
                   gui::Window& window, runtime::App& app) {
    if (link_handler && *link_handler) {
        (*link_handler)(target, window, app);
        return;
    }
    if (!ui::is_web_link(target)) {
        QM_INFO("not opening a non-web link from agent output: {}", target);
        return;
    }
    const gui::PlatformServices& services = gui::services(app);
    if (!services.desktop) return;
    // The desktop's own failure to open is its affair; it is logged only.
    if (auto opened = services.desktop->open_url(QUrl(QString::fromUtf8(target.data(), qsizetype(target.size()))));
        !opened)
        QM_INFO("opening a link from agent output failed: {}", opened.error().with_causes());
}

}  // namespace agent
