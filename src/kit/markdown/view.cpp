#include "kit/markdown/view.h"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <QPainter>
#include <QPainterPath>

#include "gui/frame.h"
#include "gui/list_element.h"
#include "gui/text_input/utf16.h"
#include "gui/window.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"

namespace kit::markdown {

namespace {

// The part of a block wanted built, from its top: what shows and a view's
// height either way. Where the view follows the block's end, nothing lies
// below it to build, and the part carried along as the block grows is what
// shows with the view's height above it, not that and twice as much.
std::pair<float, float> wanted_part(std::pair<float, float> shown, float margin, bool follows_end) {
    return {shown.first - margin, follows_end ? shown.second : shown.second + margin};
}

// How long a text grows before the next hard line break starts another.
constexpr std::size_t stacked_piece_bytes = 4096;

// A shorter run of inline text is one text (stacked at its hard line
// breaks), which the text leaf cuts itself, measuring what shows; a longer
// one is drawn in kept pieces, whatever block holds it.
constexpr std::size_t pieced_paragraph_bytes = 16 * 1024;

MarkdownView::Look current_look(const runtime::App& app) {
    const theme::AppliedTheme& theme = active_theme(app);
    MarkdownView::Look look;
    look.foreground = color(app, "foreground");
    look.muted_foreground = color(app, "muted.foreground");
    look.muted_background = color(app, "muted.background");
    look.border = color(app, "border");
    look.link = color(app, "link");
    look.table_head = color(app, "table.head.background");
    look.table_even = color(app, "table.even.background");
    look.table_border = color(app, "table.row.border");
    // Before the fonts are set up the theme names none; the system's
    // monospaced family keeps code in columns meanwhile.
    look.mono_family = theme.mono_font_family.empty() ? std::string("monospace") : theme.mono_font_family;
    look.radius = theme.radius;
    look.dark = theme.mode == theme::Mode::Dark;
    return look;
}

std::uint64_t highlight_key(std::string_view language, std::string_view code) {
    // FNV-1a: equal texts give equal keys within the run, which is all a
    // cache of requests needs.
    std::uint64_t hash = 14695981039346656037ULL;
    auto mix = [&](std::string_view bytes) {
        for (unsigned char c : bytes) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
    };
    mix(language);
    mix(std::string_view("\0", 1));
    mix(code);
    return hash;
}

// The plain text of inline nodes: a picture's alternative text.
void plain_text(const std::vector<Inline>& nodes, std::string& out) {
    for (const Inline& node : nodes) {
        switch (node.kind) {
            case InlineKind::Text:
            case InlineKind::Code:
            case InlineKind::Html:
                out += node.text;
                break;
            case InlineKind::SoftBreak:
                out += ' ';
                break;
            case InlineKind::LineBreak:
                out += '\n';
                break;
            default:
                plain_text(node.children, out);
                break;
        }
    }
}

std::size_t count_code_blocks(const Block& block) {
    std::size_t count = block.kind == BlockKind::CodeBlock ? 1 : 0;
    for (const Block& child : block.children) count += count_code_blocks(child);
    return count;
}

std::size_t source_length(const Block& block) { return block.source.end - block.source.start; }

struct LinkSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string url;
};

// The link under a click, if any: the character under the point, not just
// the nearest place between characters.
const LinkSpan* link_at(const gui::FrameNode& node, QPointF point, const std::vector<LinkSpan>& links) {
    if (!node.shaped) return nullptr;
    const QPointF local = point - node.content.topLeft();
    const std::string& text = node.element->text;
    int at = node.shaped->offset_at(local);
    const int length = int(gui::utf16_length(text));
    for (int c : {at - 1, at}) {
        if (c < 0 || c >= length) continue;
        const QRectF left = node.shaped->caret_rect(c);
        const QRectF right = node.shaped->caret_rect(c + 1);
        if (std::abs(left.center().y() - right.center().y()) > 0.5) continue;
        if (local.y() < left.top() || local.y() >= left.bottom()) continue;
        if (local.x() < std::min(left.x(), right.x()) || local.x() > std::max(left.x(), right.x())) continue;
        const std::size_t byte = gui::utf8_offset(text, std::size_t(c));
        for (const LinkSpan& link : links)
            if (byte >= link.start && byte < link.end) return &link;
        return nullptr;
    }
    return nullptr;
}

struct LaidChildren {
    std::vector<std::pair<float, float>> boxes;
    std::optional<std::pair<float, float>> shown;
};

// Where the children of the element just laid out lie, from its top, and
// what of it shows; none when it is not the element laid out.
std::optional<LaidChildren> laid_children(const gui::ElementNode* self, const QRectF& bounds,
                                          const gui::Window& window) {
    const gui::FrameNode* node = window.laid_out_node();
    if (!node || node->element.get() != self) return std::nullopt;
    const gui::Frame& frame = window.frame();
    LaidChildren laid;
    laid.boxes.reserve(node->children.size());
    for (int c : node->children) {
        const QRectF box = frame.nodes[std::size_t(c)].bounds;
        laid.boxes.emplace_back(float(box.top() - bounds.top()), float(box.bottom() - bounds.top()));
    }
    const QRectF clip = node->clip;
    if (node->visible && !clip.isEmpty())
        laid.shown.emplace(float(clip.top() - bounds.top()), float(clip.bottom() - bounds.top()));
    return laid;
}

gui::Element check_box(bool checked, const MarkdownView::Look& look) {
    const QColor border = look.muted_foreground;
    const QColor fill = look.link;
    const QColor mark = look.muted_background;
    return gui::canvas([checked, border, fill, mark](QPainter& painter, const QRectF& bounds, const gui::Window&) {
               painter.save();
               painter.setRenderHint(QPainter::Antialiasing);
               const QRectF box = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
               const qreal radius = box.width() * 0.2;
               if (checked) {
                   painter.setPen(Qt::NoPen);
                   painter.setBrush(fill);
                   painter.drawRoundedRect(box, radius, radius);
                   QPen pen(mark, std::max<qreal>(1.5, box.width() * 0.14));
                   pen.setCapStyle(Qt::RoundCap);
                   pen.setJoinStyle(Qt::RoundJoin);
                   painter.setPen(pen);
                   QPainterPath tick;
                   tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
                   tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
                   tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
                   painter.drawPath(tick);
               } else {
                   painter.setPen(QPen(border, 1.0));
                   painter.setBrush(Qt::NoBrush);
                   painter.drawRoundedRect(box, radius, radius);
               }
               painter.restore();
           })
        .flex_none()
        .size(gui::rem(0.875))
        .mt(gui::rem(0.3125))
        .role(gui::AccessRole::CheckBox)
        .checked(checked);
}

}  // namespace

// Builds the elements of one top-level block. It notes whether a hook was
// called (such blocks are built again at every render) and the code blocks
// it met.
class BlockBuilder {
public:
    BlockBuilder(MarkdownView& view, gui::Window& window, runtime::App& app, runtime::WeakEntity<MarkdownView> self,
                 std::size_t first_code, std::size_t block_index)
        : m_view(view),
          m_window(window),
          m_app(app),
          m_self(std::move(self)),
          m_look(*view.m_look),
          m_next_code(first_code),
          m_block(block_index) {}

    bool live = false;
    bool custom = false;
    // The block's streamed table, which keeps its groups apart.
    const Block* streamed = nullptr;
    // Whether a long text was drawn in kept pieces, whose groups change
    // as the view moves: the table group that holds one is built again at
    // every render.
    bool pieced = false;
    // Where the texts drawn in pieces start, in the order they were built.
    std::vector<std::size_t> pieced_starts;
    std::vector<std::uint64_t> highlights;
    std::size_t next_code() const { return m_next_code; }

    gui::Element block(const Block& block, int list_depth = 0) {
        switch (block.kind) {
            case BlockKind::Paragraph:
                return inline_block(block);
            case BlockKind::Heading:
                return heading(block);
            case BlockKind::ThematicBreak:
                return gui::div().w_full().h(gui::px(1)).my(gui::rem(0.25)).bg(m_look.border);
            case BlockKind::BlockQuote: {
                gui::Element element = gui::div()
                                           .flex_col()
                                           .gap(gui::rem(0.5))
                                           .border_l(3)
                                           .border_color(m_look.border)
                                           .pl(gui::rem(0.75))
                                           .text_color(m_look.muted_foreground);
                grouped_children(element, block, 0.5f, true,
                                 [&](std::size_t at) { return this->block(block.children[at], list_depth); });
                return element;
            }
            case BlockKind::List:
                return list(block, list_depth);
            case BlockKind::CodeBlock:
                return code_block(block);
            case BlockKind::Html:
                return gui::div()
                    .font_family(m_look.mono_family)
                    .text_sm()
                    .text_color(m_look.muted_foreground)
                    .child(gui::text(trim_last_line_break(block.literal)));
            case BlockKind::Table:
                return table(block);
            case BlockKind::Item:
            case BlockKind::TableRow:
            case BlockKind::TableCell:
                // Only met inside their containers.
                return gui::div().flex_col().children(children(block.children, list_depth));
        }
        return gui::div();
    }

private:
    // A stretch of the text being gathered in one style, by byte offsets:
    // the text is gathered once, so a paragraph is not held again in a copy
    // per inline node before the element joins them.
    struct StyleSpan {
        std::size_t start = 0;
        std::size_t end = 0;
        gui::TextStyle style;
        std::optional<QColor> background;
    };
    struct InlineOut {
        std::vector<gui::Element> segments;
        // The texts of one run of lines cut at hard line breaks, stacked.
        std::vector<gui::Element> pieces;
        std::string text;
        std::vector<StyleSpan> spans;
        std::vector<LinkSpan> links;
        // Where the gathered text stands in the view's text, for the
        // selection (`gui::TextSource`).
        std::vector<gui::SourceMark> marks;
        std::size_t source_end = 0;
        // The text goes on the line of the texts beside it when copied: a
        // piece of a long text cut at a space, not at a line break.
        bool on_line = false;
    };

    static std::string trim_last_line_break(std::string_view text) {
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1);
        return std::string(text);
    }

    std::vector<gui::Element> children(const std::vector<Block>& blocks, int list_depth) {
        std::vector<gui::Element> out;
        out.reserve(blocks.size());
        for (const Block& child : blocks) out.push_back(block(child, list_depth));
        return out;
    }

    // ----- Inline content

    // `source` is where `text` starts in the view's text, and `source_end`
    // where what it was drawn from ends.
    void add_text(std::string_view text, SourceRange source, const gui::TextStyle& style,
                  std::optional<QColor> background, const Literal* link, InlineOut& out) {
        if (text.empty()) return;
        const std::size_t start = out.text.size();
        out.text += text;
        const std::size_t end = out.text.size();
        mark(out, start, source.start);
        // A text whose literal is not as written (an entity, an escape) is
        // matched against what was written, a mark after each skip.
        const std::string_view whole = m_view.text();
        if (source.end - source.start > text.size() && source.end <= whole.size()) {
            const std::string_view written = std::string_view(whole).substr(source.start, source.end - source.start);
            std::size_t at = 0;
            for (std::size_t i = 0; i < text.size() && at < written.size(); ++i, ++at) {
                if (written[at] == text[i]) continue;
                at = written.find(text[i], at);
                if (at == std::string_view::npos) break;
                mark(out, start + i, source.start + at);
            }
        }
        out.source_end = std::max({out.source_end, source.end, source.start});
        // Words and the soft breaks between them are one stretch, not a run each.
        if (!out.spans.empty() && out.spans.back().end == start && out.spans.back().style == style &&
            out.spans.back().background == background)
            out.spans.back().end = end;
        else
            out.spans.push_back(StyleSpan{start, end, style, background});
        if (link == nullptr) return;
        if (!out.links.empty() && out.links.back().end == start && out.links.back().url == link->view())
            out.links.back().end = end;
        else
            out.links.push_back(LinkSpan{start, end, std::string(link->view())});
    }

    // A mark where the text stops following the written bytes one for one;
    // none where it goes on doing so, so that prose holds a mark or two.
    static void mark(InlineOut& out, std::size_t text, std::size_t document) {
        if (!out.marks.empty()) {
            const gui::SourceMark& last = out.marks.back();
            if (document < last.document || document - last.document == text - last.text) return;
            if (last.text == text) out.marks.pop_back();
        }
        out.marks.push_back({text, document});
    }

    void add_inlines(std::span<const Inline> nodes, gui::TextStyle style, const Literal* link, InlineOut& out) {
        for (const Inline& node : nodes) {
            gui::TextStyle inner = style;
            switch (node.kind) {
                case InlineKind::Text:
                case InlineKind::Html:
                    add_text(node.text, node.source, style, std::nullopt, link, out);
                    break;
                case InlineKind::SoftBreak:
                    add_text(" ", node.source, style, std::nullopt, link, out);
                    break;
                case InlineKind::LineBreak:
                    // A long text is cut at its hard line breaks into texts
                    // stacked with no gap, which lay out as the one text
                    // would; each piece keeps an id, so that a paragraph that
                    // grows shapes and lays out only its last piece again.
                    if (out.text.size() >= stacked_piece_bytes)
                        end_piece(out);
                    else
                        add_text("\n", node.source, style, std::nullopt, link, out);
                    break;
                case InlineKind::Code:
                    inner.family = m_look.mono_family;
                    inner.size = gui::rem(0.875);
                    add_text(node.text, code_source(node), inner, m_look.muted_background, link, out);
                    break;
                case InlineKind::Emphasis:
                    inner.italic = true;
                    add_inlines(node.children, inner, link, out);
                    break;
                case InlineKind::Strong:
                    inner.weight = 700;
                    add_inlines(node.children, inner, link, out);
                    break;
                case InlineKind::Strikethrough:
                    inner.strikethrough = true;
                    add_inlines(node.children, inner, link, out);
                    break;
                case InlineKind::Link:
                    inner.color = m_look.link;
                    inner.underline = true;
                    add_inlines(node.children, inner, &node.url, out);
                    break;
                case InlineKind::Image:
                    picture(node, style, link, out);
                    break;
            }
        }
    }

    void picture(const Inline& node, const gui::TextStyle& style, const Literal* link, InlineOut& out) {
        Picture picture{node.url, node.title, {}, m_block, m_next_picture++};
        plain_text(node.children, picture.alt);
        if (m_view.m_hooks.picture) {
            live = true;
            if (std::optional<gui::Element> element = m_view.m_hooks.picture(picture, m_window, m_app)) {
                flush(out);
                out.segments.push_back(std::move(*element));
                return;
            }
        }
        gui::TextStyle muted = style;
        muted.italic = true;
        muted.color = m_look.muted_foreground;
        add_text(picture.alt.empty() ? std::string_view(node.url) : std::string_view(picture.alt), node.source, muted,
                 std::nullopt, link, out);
    }

    // The gathered text as one element; `out` is left empty for the next.
    gui::Element text_element(InlineOut& out) {
        std::vector<LinkSpan> links = std::move(out.links);
        out.links.clear();
        const bool on_line = out.on_line;
        std::optional<gui::TextSource> source = take_source(out);
        gui::Element element = styled(out);
        if (!on_line) element.selects_as_block();
        if (source) element.text_source(std::make_shared<const gui::TextSource>(std::move(*source)));
        if (links.empty() || !m_view.m_hooks.link) return element;
        // The handler knows its own element by address only: holding it
        // would keep the element alive through itself.
        const gui::ElementNode* self = element.node();
        element.on_click([self, links = std::move(links), on_link = m_view.m_hooks.link](
                             const gui::ClickEvent& event, gui::Window& window, runtime::App& app) {
            if (event.button != gui::MouseButton::Left) return;
            const gui::Frame& frame = window.frame();
            for (int index : frame.hit_chain(event.up)) {
                const gui::FrameNode& node = frame.nodes[std::size_t(index)];
                if (node.element.get() != self) continue;
                if (const LinkSpan* link = link_at(node, event.up, links)) on_link(link->url, window, app);
                return;
            }
        });
        return element;
    }

    // Prose in the paragraph's own style is a plain text, held once; only
    // text with styled stretches needs runs, which the element joins again.
    static gui::Element styled(InlineOut& out) {
        std::string text = std::move(out.text);
        std::vector<StyleSpan> spans = std::move(out.spans);
        out.text.clear();
        out.spans.clear();
        // A text of runs joins the selection inline, a plain one as a block.
        if (!out.on_line && spans.size() == 1 && spans.front().style == gui::TextStyle{} && !spans.front().background) {
            // Appends may have left up to twice the text in capacity.
            if (text.capacity() > text.size() + text.size() / 4) text.shrink_to_fit();
            return gui::text(std::move(text));
        }
        std::vector<gui::TextRun> runs;
        runs.reserve(spans.size());
        for (StyleSpan& span : spans)
            runs.push_back(
                gui::TextRun{text.substr(span.start, span.end - span.start), std::move(span.style), span.background});
        return gui::styled_text(std::move(runs));
    }

    void end_piece(InlineOut& out) {
        gui::Element piece = out.spans.empty() ? gui::text("").selects_as_block() : text_element(out);
        piece.id(fmt::format("piece-{}", out.pieces.size()));
        out.pieces.push_back(std::move(piece));
        out.text.clear();
        out.links.clear();
        out.marks.clear();
    }

    // Where the gathered text stands in the view's document, when the view
    // has one; the marks are left empty for the next text.
    std::optional<gui::TextSource> take_source(InlineOut& out) const {
        std::vector<gui::SourceMark> marks = std::move(out.marks);
        out.marks.clear();
        const std::size_t end = std::exchange(out.source_end, 0);
        if (!m_view.m_options.document || marks.empty()) return std::nullopt;
        const std::size_t offset = m_view.m_options.document_offset;
        for (gui::SourceMark& mark : marks) mark.document += offset;
        return gui::TextSource{m_view.m_options.document, std::move(marks), end + offset};
    }

    // Where an inline code's literal starts in the view's text: past its
    // opening backticks.
    SourceRange code_source(const Inline& node) const {
        const std::string_view text = m_view.text();
        if (node.source.end > text.size() || node.source.start >= node.source.end) return node.source;
        const std::string_view written =
            std::string_view(text).substr(node.source.start, node.source.end - node.source.start);
        const std::size_t at = written.find(node.text);
        return at == std::string_view::npos ? node.source : SourceRange{node.source.start + at, node.source.end};
    }

    // The same for a code block's code: its first line after an opening
    // fence, or the block's start.
    std::shared_ptr<const gui::TextSource> code_block_source(const Block& block, std::string_view code) const {
        if (!m_view.m_options.document) return nullptr;
        const std::string_view text = m_view.text();
        std::size_t start = block.source.start;
        if (block.fenced && start < text.size()) {
            const std::size_t line_end = text.find('\n', start);
            start = line_end == std::string::npos ? block.source.end : std::min(line_end + 1, block.source.end);
        }
        const std::size_t end = std::max(start, std::min(block.source.end, start + code.size()));
        const std::size_t offset = m_view.m_options.document_offset;
        return std::make_shared<const gui::TextSource>(
            gui::TextSource{m_view.m_options.document, {{0, start + offset}}, end + offset});
    }

    void flush(InlineOut& out) {
        if (out.pieces.empty()) {
            if (out.spans.empty()) return;
            out.segments.push_back(text_element(out));
            return;
        }
        end_piece(out);
        out.segments.push_back(gui::div().flex_col().children(std::move(out.pieces)));
        out.pieces.clear();
    }

    gui::Element inline_content(const std::vector<Inline>& nodes, const gui::TextStyle& style) {
        InlineOut out;
        add_inlines(nodes, style, nullptr, out);
        return gathered(out);
    }

    // The inline text of a paragraph, a heading or a table's cell: a long
    // one in kept pieces, so that no frame shapes more of it than shows.
    gui::Element inline_block(const Block& holder) {
        if (source_length(holder) <= pieced_paragraph_bytes) return inline_content(holder.inlines, {});
        pieced = true;
        pieced_starts.push_back(holder.source.start);
        return pieced_paragraph(holder, MarkdownView::PiecesKey{m_block, holder.source.start});
    }

    gui::Element gathered(InlineOut& out) {
        flush(out);
        if (out.segments.empty()) return gui::text("").selects_as_block();
        if (out.segments.size() == 1) return std::move(out.segments.front());
        return gui::div().flex_col().gap(gui::rem(0.25)).children(std::move(out.segments));
    }

    // ----- A long paragraph in pieces

    gui::Element pieced_paragraph(const Block& block, MarkdownView::PiecesKey key) {
        using Pieces = MarkdownView::ParagraphPieces;
        Pieces& kept = m_view.m_paragraphs[key];
        if (kept.reparsed) kept.keep_until(block, *std::exchange(kept.reparsed, std::nullopt));
        const bool stale = !kept.ends.empty() &&
                           (kept.ends.back().node >= block.inlines.size() || kept.ends.back().at > block.source.end);
        if (kept.block_start != block.source.start || stale) {
            kept = Pieces{};
            kept.block_start = block.source.start;
        }
        const Pieces::Cut first{0, 0, block.source.start};
        while (std::optional<Pieces::Cut> cut = kept.next_cut(block, kept.ends.empty() ? first : kept.ends.back()))
            kept.ends.push_back(*cut);
        const std::size_t closed = kept.ends.size();
        kept.built.resize(closed);
        constexpr std::size_t per_group = Pieces::pieces_per_group;
        const std::size_t count = closed / per_group + 1;
        const float rem = m_window.rem_size();
        const auto start_of = [&](std::size_t piece) { return piece == 0 ? first : kept.ends[piece - 1]; };
        const auto end_of = [&](std::size_t piece) {
            return piece < closed ? kept.ends[piece] : Pieces::Cut{block.inlines.size(), 0, block.source.end};
        };
        // A piece between two cuts at spaces copies on the line of its
        // neighbours, as the one text would; one at a line break on its own.
        const auto at_line = [&](const Pieces::Cut& cut) {
            return cut.offset == 0 && cut.node > 0 && cut.node <= block.inlines.size() &&
                   block.inlines[cut.node - 1].kind == InlineKind::LineBreak;
        };
        kept.bytes.assign(count, 0);
        for (std::size_t group = 0; group < count; ++group)
            kept.bytes[group] =
                end_of(std::min(closed, group * per_group + per_group - 1)).at - start_of(group * per_group).at;
        kept.boxed.assign(count, false);
        gui::Element element = gui::div().flex_col().w_full();
        std::size_t before = 0;
        const std::size_t total = block.source.end - block.source.start;
        for (std::size_t group = 0; group < count; ++group) {
            const std::size_t from = group * per_group;
            const std::size_t to = std::min(closed + 1, from + per_group);
            // Pieces stacked in groups with an id each lay out as the one
            // column of pieces would, and a group drawn as before keeps its
            // layout.
            gui::Element lines = gui::div().id(fmt::format("pieces-{}", group)).flex_col().w_full();
            if (!kept.wants(group, count, before, total, rem)) {
                for (std::size_t piece = from; piece < to && piece < closed; ++piece) kept.built[piece] = {};
                element.child(std::move(lines).flex_none().h(gui::px(kept.box_height(group, rem))));
                kept.boxed[group] = true;
            } else {
                for (std::size_t piece = from; piece < to; ++piece) {
                    if (piece < closed && kept.built[piece]) {
                        lines.child(kept.built[piece]);
                        continue;
                    }
                    const bool live_before = std::exchange(live, false);
                    const bool on_line = !at_line(start_of(piece)) && !at_line(end_of(piece));
                    gui::Element built = piece_of(block, start_of(piece), end_of(piece), piece < closed, on_line);
                    built.id(fmt::format("piece-{}", piece));
                    // A piece that called a hook is built again at every render.
                    if (piece < closed && !live) kept.built[piece] = built;
                    live = live || live_before;
                    lines.child(std::move(built));
                }
                element.child(std::move(lines));
            }
            before += kept.bytes[group];
        }
        // Where the groups lay and what of the paragraph showed decide, at
        // the next render, which groups are built and which are boxes.
        const gui::ElementNode* self = element.node();
        element.on_layout([self, weak = m_self, key](const QRectF& bounds, gui::Window& window, runtime::App& app) {
            std::optional<LaidChildren> laid = laid_children(self, bounds, window);
            if (!laid) return;
            float moved = 0;
            const auto again = weak.update(app, [&](MarkdownView& view, runtime::Context<MarkdownView>& cx) {
                return view.paragraph_laid_out(key, std::move(laid->boxes), laid->shown,
                                               float(window.viewport_size().height()), float(bounds.width()),
                                               window.rem_size(), &moved, cx);
            });
            const bool kept_top = window.keep_view_top(*window.laid_out_node(), moved);
            if (kept_top || (again && *again)) window.draw_again_before_paint();
        });
        return element;
    }

    // The piece of the paragraph between two cuts; a closed piece leaves out
    // the line break it ends at, which the stacking draws.
    gui::Element piece_of(const Block& block, const MarkdownView::ParagraphPieces::Cut& from,
                          const MarkdownView::ParagraphPieces::Cut& to, bool closed, bool on_line) {
        const std::vector<Inline>& nodes = block.inlines;
        InlineOut out;
        out.on_line = on_line;
        std::size_t whole_from = from.node;
        if (from.offset > 0) {
            const Inline& node = nodes[from.node];
            const std::size_t end = to.node == from.node ? to.offset : node.text.size();
            add_text(std::string_view(node.text).substr(std::min(from.offset, end), end - std::min(from.offset, end)),
                     {from.at, node.source.end}, {}, std::nullopt, nullptr, out);
            ++whole_from;
        }
        std::size_t whole_to = std::min(to.node, nodes.size());
        const bool ends_at_break =
            closed && to.offset == 0 && whole_to > whole_from &&
            (nodes[whole_to - 1].kind == InlineKind::LineBreak || nodes[whole_to - 1].kind == InlineKind::SoftBreak);
        if (whole_to > whole_from)
            add_inlines(std::span(nodes).subspan(whole_from, whole_to - whole_from - (ends_at_break ? 1 : 0)), {},
                        nullptr, out);
        if (to.offset > 0 && to.node >= whole_from && to.node < nodes.size())
            add_text(std::string_view(nodes[to.node].text).substr(0, to.offset), {nodes[to.node].source.start, to.at},
                     {}, std::nullopt, nullptr, out);
        return gathered(out);
    }

    // ----- Blocks

    gui::Element heading(const Block& block) {
        static constexpr float sizes[] = {1.5f, 1.25f, 1.125f, 1.0f, 0.875f, 0.875f};
        const int level = std::clamp(block.level, 1, 6);
        gui::Element element = gui::div()
                                   .flex_col()
                                   .text_size(gui::rem(sizes[level - 1]))
                                   .font_weight(level <= 2 ? 700 : 600)
                                   .line_height(gui::fraction(1.3f))
                                   .child(inline_block(block));
        if (level <= 2) element.pb(gui::rem(0.25)).border_b(1).border_color(m_look.border);
        if (level == 6) element.text_color(m_look.muted_foreground);
        return element;
    }

    gui::Element list(const Block& list, int list_depth) {
        static const char* const bullets[] = {"•", "◦", "▪"};
        const bool ordered = list.list == ListKind::Ordered;
        const float gap = list.tight ? 0.25f : 0.5f;
        gui::Element element = gui::div().flex_col().gap(gui::rem(gap));
        grouped_children(element, list, gap, list.tight, [&](std::size_t at) {
            const Block& item = list.children[at];
            const int number = list.start + int(at);
            gui::Element marker;
            if (item.task) {
                marker = check_box(*item.task, m_look);
            } else {
                marker = gui::div()
                             .flex_none()
                             .min_w(gui::rem(ordered ? 1.25f : 0.75f))
                             .text_color(m_look.muted_foreground)
                             .when(ordered, [](gui::Element& e) { e.justify_end(); })
                             .child(gui::text(ordered ? fmt::format("{}.", number)
                                                      : std::string(bullets[std::min(list_depth, 2)])));
            }
            return gui::div()
                .flex_row()
                .items_start()
                .gap(gui::rem(0.5))
                .child(std::move(marker))
                .child(gui::div()
                           .flex_col()
                           .flex_1()
                           .min_w(gui::px(0))
                           .gap(gui::rem(gap))
                           .children(children(item.children, list_depth + 1)));
        });
        return element;
    }

    // The children of a list or a quote. Past one group's worth they are
    // stacked in groups kept from one render to the next, and those away
    // from the view are boxes: a list of thousands of items that grows
    // builds and lays out its last group and what shows.
    template <typename Build>
    void grouped_children(gui::Element& element, const Block& holder, float gap, bool tight, const Build& build) {
        const std::size_t count = holder.children.size();
        const std::size_t nth = m_next_container++;
        if (count <= MarkdownView::ChildGroups::rows_per_group) {
            for (std::size_t at = 0; at < count; ++at) element.child(build(at));
            return;
        }
        // Children stream into the lists and quotes down the block's chain
        // of last children, filed by their place in it.
        const std::optional<std::size_t> depth = depth_in_chain(m_view.m_stream.blocks()[m_block], holder);
        const MarkdownView::GroupKey key{m_block, MarkdownView::GroupKey::Of::Children,
                                         depth ? MarkdownView::GroupKey::streamed - *depth : nth};
        MarkdownView::ChildGroups& kept = m_view.m_groups[key];
        if (kept.drawn_tight != tight) {
            kept.groups.clear();
            kept.drawn_tight = tight;
        }
        add_groups(
            element, kept, key, fmt::format("children-{}-{}", m_block, nth), count,
            [gap](gui::Element& lines) { lines.gap(gui::rem(gap)); },
            [&](std::size_t, std::size_t first, std::size_t end, gui::Element& lines) {
                for (std::size_t at = first; at < end; ++at) lines.child(build(at));
            },
            [&](std::size_t first, std::size_t end) {
                std::size_t codes = 0;
                for (std::size_t at = first; at < end; ++at) codes += count_code_blocks(holder.children[at]);
                return codes;
            });
    }

    gui::Element code_block(const Block& block) {
        const std::string language = code_language(block);
        const std::string code = trim_last_line_break(block.literal);
        const CodeBlock description{code, language, block.info, m_next_code++};
        if (m_view.m_hooks.custom_block) {
            live = true;
            if (std::optional<gui::Element> element = m_view.m_hooks.custom_block(description, m_window, m_app)) {
                custom = true;
                return std::move(*element);
            }
        }
        const std::string key_language = m_view.m_hooks.language_key ? m_view.m_hooks.language_key(language) : language;
        const std::uint64_t key = highlight_key(key_language, code);
        highlights.push_back(key);
        MarkdownView::Highlight& highlight = m_view.m_highlights[key];
        if (!highlight.asked && m_view.m_hooks.highlight) {
            highlight.asked = true;
            // The answer comes through the queue, never inside this render.
            m_view.m_hooks.highlight(HighlightRequest{code, key_language}, [self = m_self, key, app = &m_app](
                                                                               std::vector<HighlightRun> runs) {
                app->foreground().post([self, key, app, runs = std::move(runs)]() mutable {
                    (void)self.update(*app, [&](MarkdownView& view, runtime::Context<MarkdownView>& cx) {
                        auto found = view.m_highlights.find(key);
                        if (found == view.m_highlights.end()) return;
                        found->second.runs = std::move(runs);
                        for (std::size_t i = 0; i < view.m_kept.size(); ++i) {
                            const auto& kept = view.m_kept[i];
                            if (kept && std::ranges::find(kept->highlights, key) != kept->highlights.end())
                                view.m_kept[i].reset();
                        }
                        cx.notify();
                    });
                });
            });
        }

        gui::Element body = highlight.runs ? highlighted(code, *highlight.runs) : gui::text(code);
        if (auto source = code_block_source(block, code)) body.text_source(std::move(source));
        gui::Element element = gui::div()
                                   .id(fmt::format("code-block-{}", description.index))
                                   .flex_col()
                                   .w_full()
                                   .bg(m_look.muted_background)
                                   .border(1)
                                   .border_color(m_look.border)
                                   .rounded(gui::px(m_look.radius * 0.6f))
                                   .overflow_hidden();
        if (m_view.m_hooks.code_block) {
            live = true;
            element.child(gui::div()
                              .flex_row()
                              .items_center()
                              .justify_end()
                              .px(gui::rem(0.5))
                              .pt(gui::rem(0.25))
                              .child(m_view.m_hooks.code_block(description, m_window, m_app)));
        } else if (!language.empty()) {
            element.child(gui::div()
                              .px(gui::rem(0.75))
                              .pt(gui::rem(0.375))
                              .text_xs()
                              .text_color(m_look.muted_foreground)
                              .child(gui::text(language)));
        }
        return element.child(gui::div()
                                 .id("code")
                                 .px(gui::rem(0.75))
                                 .py(gui::rem(0.5))
                                 .overflow_x_scroll()
                                 .font_family(m_look.mono_family)
                                 .text_size(gui::rem(0.8125))
                                 .line_height(gui::fraction(1.5f))
                                 .whitespace_nowrap()
                                 .child(std::move(body)));
    }

    static gui::Element highlighted(const std::string& code, const std::vector<HighlightRun>& spans) {
        std::vector<HighlightRun> sorted = spans;
        std::ranges::sort(sorted, {}, &HighlightRun::start);
        std::vector<gui::TextRun> runs;
        std::size_t at = 0;
        for (const HighlightRun& span : sorted) {
            const std::size_t start = gui::floor_char_boundary(code, std::max(span.start, at));
            const std::size_t end = gui::floor_char_boundary(code, std::min(span.end, code.size()));
            if (end <= start) continue;
            if (start > at) runs.push_back(gui::TextRun{code.substr(at, start - at), {}, std::nullopt});
            runs.push_back(gui::TextRun{code.substr(start, end - start), span.style, std::nullopt});
            at = end;
        }
        if (at < code.size()) runs.push_back(gui::TextRun{code.substr(at), {}, std::nullopt});
        if (runs.empty()) return gui::text(code);
        return gui::styled_text(std::move(runs)).selects_as_block();
    }

    gui::Element table(const Block& table) {
        const std::size_t columns = std::max<std::size_t>(table.align.size(), 1);
        // Every table, in a quote or a list too, keeps its groups from one
        // render to the next and builds only those near the view.
        const std::size_t nth = m_next_table++;
        const MarkdownView::GroupKey key{m_block, MarkdownView::GroupKey::Of::Table,
                                         &table == streamed ? MarkdownView::GroupKey::streamed : nth};
        MarkdownView::ChildGroups& kept = m_view.m_groups[key];
        kept.widen(table, columns);
        if (kept.drawn_weights != kept.weights) {
            kept.groups.clear();
            kept.drawn_weights = kept.weights;
        }
        gui::Element element = gui::div()
                                   .flex_col()
                                   .w_full()
                                   .border(1)
                                   .border_color(m_look.table_border)
                                   .rounded(gui::px(m_look.radius * 0.6f))
                                   .overflow_hidden();
        const std::size_t rows = table_row_count(table);
        const std::size_t headers = rows > 0 && table.children.front().header ? 1 : 0;
        add_groups(
            element, kept, key, fmt::format("table-{}-{}", m_block, nth), rows, [](gui::Element&) {},
            [&](std::size_t group, std::size_t first, std::size_t end, gui::Element& lines) {
                // Rows the tree keeps folded are parsed again for as long as
                // their elements are built, and let go with the parse.
                base::Result<TableRows> held = m_view.m_stream.table_rows(m_block, table, group);
                if (!held || held->rows().size() != end - first) {
                    lines.child(unread_rows(table, group));
                    return;
                }
                for (std::size_t r = first; r < end; ++r)
                    lines.child(table_row(table, held->rows()[r - first], r, r >= headers ? r - headers : 0, columns,
                                          kept.weights));
            },
            // A table's cells hold no code blocks.
            [](std::size_t, std::size_t) { return std::size_t{0}; });
        return element;
    }

    // Adds `rows` children to `element` in the kept groups of `key`, each
    // group styled by `style` and filled by `build` (group, its first row,
    // its end, the group's element); `codes` counts the code blocks of a
    // span of rows, so that a boxed group keeps the numbers after it.
    template <typename Style, typename Build, typename Codes>
    void add_groups(gui::Element& element, MarkdownView::ChildGroups& kept, const MarkdownView::GroupKey& key,
                    const std::string& id, std::size_t rows, const Style& style, const Build& build,
                    const Codes& codes) {
        constexpr std::size_t per_group = MarkdownView::ChildGroups::rows_per_group;
        const std::size_t count = (rows + per_group - 1) / per_group;
        const float rem = m_window.rem_size();
        kept.boxed.assign(count, false);
        for (std::size_t group = 0; group < count; ++group) {
            const std::size_t first = group * per_group;
            const std::size_t end = std::min(rows, first + per_group);
            // Rows stacked in groups with an id each lay out as the one
            // column of rows would, and a group drawn as before keeps its
            // layout: a table that grows lays out its last group alone.
            gui::Element lines = gui::div().id(fmt::format("{}-rows-{}", id, group)).flex_col().w_full();
            style(lines);
            if (!kept.wants(group, count, rem)) {
                // A group away from the view holds no elements: its rows are
                // built again from the tree when it comes near. The code
                // blocks after it keep their numbers.
                if (group < kept.groups.size()) kept.groups[group] = {};
                m_next_code += codes(first, end);
                element.child(std::move(lines).h(gui::px(kept.box_height(group, end - first, rem))));
                kept.boxed[group] = true;
                continue;
            }
            if (kept.built(group)) {
                element.child(kept.groups[group]);
                continue;
            }
            const bool live_before = std::exchange(live, false);
            const bool pieced_before = std::exchange(pieced, false);
            const std::size_t code_before = m_next_code;
            build(group, first, end, lines);
            // A group that called a hook, or holds a cell in pieces or a
            // code block (whose highlighting comes later and whose number
            // follows those before it), is built again at every render.
            if (end - first == per_group && !live && !pieced && m_next_code == code_before) {
                kept.groups.resize(std::max(kept.groups.size(), group + 1));
                kept.groups[group] = lines;
            }
            live = live || live_before;
            pieced = pieced || pieced_before;
            element.child(std::move(lines));
        }
        kept.laid_full = rows / per_group;
        // Where the groups lay and what of the table showed decide, at the
        // next render, which groups drawn as boxes are built.
        const gui::ElementNode* self = element.node();
        element.on_layout([self, weak = m_self, key](const QRectF& bounds, gui::Window& window, runtime::App& app) {
            std::optional<LaidChildren> laid = laid_children(self, bounds, window);
            if (!laid) return;
            const float margin = float(window.viewport_size().height());
            // After a jump further than the groups built around the view,
            // the ones it lands on are built before anything is painted.
            const auto again = weak.update(app, [&](MarkdownView& view, runtime::Context<MarkdownView>& cx) {
                return view.groups_laid_out(key, std::move(laid->boxes), laid->shown, margin, cx);
            });
            if (again && *again) window.draw_again_before_paint();
        });
    }

    // Rows that did not read again (which a text parsed once never does):
    // their lines as written, so that nothing of them is lost from sight.
    gui::Element unread_rows(const Block& table, std::size_t group) {
        std::string lines;
        if (group >= 1 && group <= table.folded.size()) {
            const SourceRange range = table.folded[group - 1].lines;
            lines = std::string(m_view.text().substr(range.start, range.end - range.start));
        }
        return gui::div()
            .px(gui::rem(0.625))
            .py(gui::rem(0.375))
            .font_family(m_look.mono_family)
            .text_sm()
            .child(gui::text(trim_last_line_break(lines)));
    }

    gui::Element table_row(const Block& table, const Block& row, std::size_t r, std::size_t body_row,
                           std::size_t columns, const std::vector<float>& weights) {
        gui::Element line = gui::div().flex_row().w_full();
        if (r > 0) line.border_t(1).border_color(m_look.table_border);
        if (row.header) {
            line.bg(m_look.table_head).font_weight(600);
        } else if (body_row % 2 == 1) {
            line.bg(m_look.table_even);
        }
        for (std::size_t c = 0; c < columns; ++c) {
            gui::Element cell = gui::div()
                                    .flex_col()
                                    .basis(gui::px(0))
                                    .grow(weights[c])
                                    .min_w(gui::px(0))
                                    .px(gui::rem(0.625))
                                    .py(gui::rem(0.375));
            if (c > 0) cell.border_l(1).border_color(m_look.table_border);
            const TableAlign align = c < table.align.size() ? table.align[c] : TableAlign::None;
            if (align == TableAlign::Center) cell.text_center().items_center();
            if (align == TableAlign::Right) cell.text_right().items_end();
            if (c < row.children.size()) cell.child(inline_block(row.children[c]));
            line.child(std::move(cell));
        }
        return line;
    }

    MarkdownView& m_view;
    gui::Window& m_window;
    runtime::App& m_app;
    runtime::WeakEntity<MarkdownView> m_self;
    const MarkdownView::Look& m_look;
    std::size_t m_next_code;
    std::size_t m_block;
    std::size_t m_next_picture = 0;
    std::size_t m_next_table = 0;
    std::size_t m_next_container = 0;
};

void MarkdownView::ChildGroups::widen(const Block& table, std::size_t columns) {
    if (weights.size() != columns) {
        weights.assign(columns, 3.0f);
        weighed = 0;
        weights_before.clear();
        groups.clear();
    }
    // Columns share the width by their longest cell, within bounds, so a
    // column of numbers does not take as much as one of sentences.
    const std::size_t rows = table_row_count(table);
    while (weighed < rows) {
        if (weighed % rows_per_group == 0 && weighed / rows_per_group == weights_before.size())
            weights_before.push_back(weights);
        const Block* row = held_row(table, weighed);
        if (row == nullptr) {
            // A folded group is weighed by its longest cells, kept with it.
            const std::size_t group = weighed / rows_per_group;
            if (group >= 1 && group <= table.folded.size()) {
                const std::vector<std::uint8_t>& widest = table.folded[group - 1].widest;
                for (std::size_t c = 0; c < widest.size() && c < columns; ++c)
                    weights[c] = std::max(weights[c], std::min(40.0f, float(widest[c])));
            }
            weighed = (group + 1) * rows_per_group;
            continue;
        }
        for (std::size_t c = 0; c < row->children.size() && c < columns; ++c)
            weights[c] = std::max(weights[c], std::min(40.0f, float(source_length(row->children[c]))));
        ++weighed;
    }
}

float MarkdownView::ChildGroups::estimate(std::size_t rows, float rem) const {
    // A row of one line: its line, its cell's padding and the border above.
    const float row = row_height > 0 ? row_height : rem * (1.5f + 0.75f) + 1.0f;
    return float(rows) * row;
}

float MarkdownView::ChildGroups::box_height(std::size_t group, std::size_t rows, float rem) const {
    // A group laid out full before, built or as a box, keeps the height it had.
    if (group < laid.size() && group < laid_full) return laid[group].second - laid[group].first;
    return estimate(rows, rem);
}

std::size_t MarkdownView::built_table_groups() const { return built_groups(GroupKey::Of::Table); }

std::size_t MarkdownView::built_child_groups() const { return built_groups(GroupKey::Of::Children); }

std::size_t MarkdownView::built_groups(GroupKey::Of of) const {
    std::size_t count = 0;
    for (const auto& [key, kept] : m_groups)
        for (std::size_t group = 0; key.of == of && group < kept.groups.size(); ++group)
            count += kept.built(group) ? 1 : 0;
    return count;
}

bool MarkdownView::ChildGroups::wants(std::size_t group, std::size_t count, float rem) const {
    // The last group is where rows come; before the first layout, the head.
    if (group + 1 == count) return true;
    if (!wanted) return group < 2;
    float top = 0;
    if (group < laid.size()) {
        top = laid[group].first;
    } else {
        const float after = laid.empty() ? 0.0f : laid.back().second;
        top = after + estimate((group - laid.size()) * rows_per_group, rem);
    }
    const float bottom = group < laid.size() ? laid[group].second : top + estimate(rows_per_group, rem);
    auto [from, to] = *wanted;
    if (wanted_end) {
        // The view followed the end: it wants as much of the new end.
        const float span = to - from;
        to = laid.empty() ? 0.0f : laid.back().second;
        to += estimate(count > laid.size() ? (count - laid.size()) * rows_per_group : 0, rem);
        from = to - span;
    }
    return bottom >= from && top <= to;
}

MarkdownView::ChildGroups::Boxes MarkdownView::ChildGroups::laid_out(std::vector<std::pair<float, float>> boxes,
                                                                     std::optional<std::pair<float, float>> shown,
                                                                     float margin) {
    laid = std::move(boxes);
    if (shown) {
        wanted_end = !laid.empty() && shown->second + 1.0f >= laid.back().second;
        wanted = wanted_part(*shown, margin, wanted_end);
    } else {
        // Out of view: nothing more is wanted than what is built.
        wanted.emplace(-1.0f, -1.0f);
        wanted_end = false;
    }
    // The rows of a built group after the head's give the estimate.
    for (std::size_t g = groups.size(); g > 0; --g) {
        if (g - 1 >= laid.size() || !groups[g - 1] || (g - 1 < boxed.size() && boxed[g - 1])) continue;
        row_height = (laid[g - 1].second - laid[g - 1].first) / float(rows_per_group);
        if (g > 1) break;
    }
    Boxes wants = Boxes::Kept;
    for (std::size_t g = 0; g < laid.size() && g < boxed.size(); ++g) {
        if (!boxed[g] || laid[g].second < wanted->first || laid[g].first > wanted->second) continue;
        wants = Boxes::Near;
        if (shown && laid[g].second > shown->first && laid[g].first < shown->second) return Boxes::Shown;
    }
    return wants;
}

bool MarkdownView::groups_laid_out(GroupKey table, std::vector<std::pair<float, float>> boxes,
                                   std::optional<std::pair<float, float>> shown, float margin,
                                   runtime::Context<MarkdownView>& cx) {
    const std::size_t block = table.block;
    const auto found = m_groups.find(table);
    if (found == m_groups.end()) return false;
    const ChildGroups::Boxes wants = found->second.laid_out(std::move(boxes), shown, margin);
    if (wants == ChildGroups::Boxes::Kept) return false;
    // The block is built again with the groups that came into view.
    if (block < m_kept.size()) m_kept[block].reset();
    cx.notify();
    return wants == ChildGroups::Boxes::Shown;
}

void MarkdownView::ChildGroups::keep_rows(std::size_t kept) {
    groups.resize(std::min(groups.size(), kept / rows_per_group));
    if (weights_before.empty() || weighed <= kept) return;
    // The weights as they were before the first group that holds a row
    // parsed anew, counted on from there.
    const std::size_t group = std::min(kept / rows_per_group, weights_before.size() - 1);
    weights = weights_before[group];
    weights_before.resize(group + 1);
    weighed = group * rows_per_group;
}

void MarkdownView::ParagraphPieces::keep_until(const Block& block, std::size_t kept) {
    // The nodes that end before the new parse's start are as they were, and
    // so is the text node it starts in, up to there.
    const std::vector<Inline>& nodes = block.inlines;
    const std::size_t whole = std::size_t(
        std::partition_point(nodes.begin(), nodes.end(), [&](const Inline& node) { return node.source.end <= kept; }) -
        nodes.begin());
    const auto holds = [&](const Cut& cut) {
        return cut.node < whole || (cut.node == whole && (cut.offset == 0 || cut.at <= kept));
    };
    std::size_t still = 0;
    while (still < ends.size() && holds(ends[still])) ++still;
    if (still < ends.size()) {
        ends.resize(still);
        built.resize(std::min(built.size(), still));
        searched.reset();
    }
    if (searched && !holds(*searched)) searched.reset();
}

std::optional<MarkdownView::ParagraphPieces::Cut> MarkdownView::ParagraphPieces::next_cut(const Block& block,
                                                                                          const Cut& from) {
    // A piece of at most `piece_bytes` is shaped whole once built, so what
    // shows is laid out as it is, never by an estimate.
    const std::vector<Inline>& nodes = block.inlines;
    const std::size_t least = from.at + piece_bytes / 2;
    const std::size_t most = from.at + piece_bytes;
    if (block.source.end <= most) return std::nullopt;
    const auto is_break = [](const Inline& node) {
        return node.kind == InlineKind::LineBreak || node.kind == InlineKind::SoftBreak;
    };
    // The last hard line break within reach, as the text would show; else
    // the last soft one or space.
    std::optional<Cut> line;
    std::optional<Cut> space;
    for (std::size_t at = from.node; at < nodes.size() && nodes[at].source.start <= most; ++at) {
        const Inline& node = nodes[at];
        if (is_break(node)) {
            const std::size_t next = at + 1 < nodes.size() ? nodes[at + 1].source.start : 0;
            if (next >= least && next <= most)
                (node.kind == InlineKind::LineBreak ? line : space) = Cut{at + 1, 0, next};
            continue;
        }
        if (node.kind != InlineKind::Text || node.source.end <= least) continue;
        const std::string_view text = node.text;
        const std::size_t first = std::max<std::size_t>(
            {at == from.node ? from.offset + 1 : 1, least > node.source.start ? least - node.source.start : 0});
        const std::size_t last = std::min(text.size(), most - std::min(most, node.source.start) + 1);
        for (std::size_t offset = last; offset-- > first;)
            if (text[offset - 1] == ' ' && text[offset] != ' ') {
                space = Cut{at, offset, node.source.start + offset};
                break;
            }
    }
    if (line) return line;
    if (space) return space;
    // A word longer than a piece: the first break or space after it.
    Cut at = searched && searched->node >= from.node ? *searched : from;
    for (; at.node < nodes.size(); ++at.node, at.offset = 0) {
        const Inline& node = nodes[at.node];
        if (is_break(node)) {
            if (at.node + 1 < nodes.size() && nodes[at.node + 1].source.start > most)
                return Cut{at.node + 1, 0, nodes[at.node + 1].source.start};
            continue;
        }
        if (node.kind != InlineKind::Text || node.source.end <= most) continue;
        const std::string_view text = node.text;
        std::size_t offset = std::max<std::size_t>({at.offset, most - std::min(most, node.source.start), 1});
        for (; offset < text.size(); ++offset)
            if (text[offset - 1] == ' ' && text[offset] != ' ') return Cut{at.node, offset, node.source.start + offset};
        // What was read need not be read again as the paragraph grows.
        searched = Cut{at.node, offset - 1, node.source.start + offset};
    }
    return std::nullopt;
}

float MarkdownView::ParagraphPieces::estimate(std::size_t bytes, float rem) const {
    const float line = rem * 1.5f;
    // Lines of half a rem a character, before a built group tells better.
    const float per = per_byte > 0 ? per_byte : line * rem * 0.5f / std::max(width, rem * 20.0f);
    return std::max(line, float(bytes) * per);
}

float MarkdownView::ParagraphPieces::box_height(std::size_t group, float rem) const {
    // A full group laid out at this width keeps the height it had.
    if (group < laid.size() && group + 1 < laid.size()) return laid[group].second - laid[group].first;
    return estimate(group < bytes.size() ? bytes[group] : 0, rem);
}

bool MarkdownView::ParagraphPieces::wants(std::size_t group, std::size_t count, std::size_t before, std::size_t total,
                                          float rem) const {
    // The last group is where the text grows; before the first layout, the head.
    if (group + 1 == count) return true;
    if (!wanted) return group == 0;
    const float after = laid.empty() ? 0.0f : laid.back().second;
    const float top =
        group < laid.size() ? laid[group].first : after + estimate(before > laid_bytes ? before - laid_bytes : 0, rem);
    const float bottom = group < laid.size() && group + 1 < laid.size()
                             ? laid[group].second
                             : top + estimate(group < bytes.size() ? bytes[group] : 0, rem);
    auto [from, to] = *wanted;
    if (wanted_end) {
        // The view followed the end: it wants as much of the new end.
        const float span = to - from;
        to = after + estimate(total > laid_bytes ? total - laid_bytes : 0, rem);
        from = to - span;
    }
    // A group built at the last render stays while it is within twice the margin.
    const float keep = group < boxed.size() && !boxed[group] ? margin : 0.0f;
    return bottom >= from - keep && top <= to + keep;
}

MarkdownView::ParagraphPieces::Boxes MarkdownView::ParagraphPieces::laid_out(
    std::vector<std::pair<float, float>> boxes, std::optional<std::pair<float, float>> shown, float view_margin,
    float laid_width, float rem, float* moved) {
    if (laid_width != width) {
        laid.clear();
        laid_built.clear();
    }
    float height = 0;
    std::size_t held = 0;
    for (std::size_t g = 0; g < boxes.size() && g < boxed.size(); ++g) {
        if (boxed[g]) continue;
        // A group built where a box of another height stood above what
        // shows moved it.
        if (shown && g < laid.size() && g < laid_built.size() && !laid_built[g] &&
            boxes[g].first + (laid[g].second - laid[g].first) <= shown->first)
            *moved += (boxes[g].second - boxes[g].first) - (laid[g].second - laid[g].first);
        height += boxes[g].second - boxes[g].first;
        held += g < bytes.size() ? bytes[g] : 0;
    }
    width = laid_width;
    if (held > 0 && height > 0) per_byte = height / float(held);
    laid = std::move(boxes);
    laid_built.assign(laid.size(), false);
    laid_bytes = 0;
    for (std::size_t g = 0; g < laid.size() && g < boxed.size(); ++g) {
        laid_built[g] = !boxed[g];
        laid_bytes += g < bytes.size() ? bytes[g] : 0;
    }
    margin = view_margin;
    if (shown) {
        wanted_end = !laid.empty() && shown->second + 1.0f >= laid.back().second;
        wanted = wanted_part(*shown, margin, wanted_end);
    } else {
        // Out of view: nothing is wanted but the last group.
        wanted.emplace(-3 * margin - 1, -3 * margin - 1);
        wanted_end = false;
    }
    Boxes change = Boxes::Kept;
    std::size_t before = 0;
    for (std::size_t g = 0; g < laid.size() && g < boxed.size(); ++g) {
        const bool want = wants(g, laid.size(), before, laid_bytes, rem);
        before += g < bytes.size() ? bytes[g] : 0;
        if (want == laid_built[g]) continue;
        change = Boxes::Near;
        if (want && shown && laid[g].second > shown->first && laid[g].first < shown->second) return Boxes::Shown;
    }
    return change;
}

bool MarkdownView::paragraph_laid_out(PiecesKey key, std::vector<std::pair<float, float>> boxes,
                                      std::optional<std::pair<float, float>> shown, float margin, float width,
                                      float rem, float* moved, runtime::Context<MarkdownView>& cx) {
    const std::size_t block = key.block;
    const auto found = m_paragraphs.find(key);
    if (found == m_paragraphs.end()) return false;
    const ParagraphPieces::Boxes change = found->second.laid_out(std::move(boxes), shown, margin, width, rem, moved);
    if (change == ParagraphPieces::Boxes::Kept) return false;
    // The block is built again with the groups that came near or went far.
    if (block < m_kept.size()) m_kept[block].reset();
    cx.notify();
    return change == ParagraphPieces::Boxes::Shown;
}

void MarkdownView::BlockRuns::count(const std::vector<Block>& blocks) {
    std::size_t held = 0;
    // The last block is the open one, which may still grow: it ends no run.
    for (std::size_t i = starts.back(); i + 1 < blocks.size(); ++i) {
        held += source_length(blocks[i]);
        if (i + 1 - starts.back() == most_blocks || held >= most_bytes) {
            starts.push_back(i + 1);
            bytes.push_back(held);
            held = 0;
        }
    }
}

void MarkdownView::BlockRuns::cut(std::size_t block) {
    // The run that holds the block is open again, counted from its start.
    while (starts.size() > 1 && starts.back() > block) starts.pop_back();
    bytes.resize(full());
    laid.resize(std::min(laid.size(), full()));
    boxed.resize(std::min(boxed.size(), full()));
}

float MarkdownView::BlockRuns::box_height(std::size_t run, float rem) const {
    if (run < laid.size() && laid[run] && laid[run]->width == width) return laid[run]->bottom - laid[run]->top;
    const float line = rem * 1.5f;
    const float gap = rem * 0.75f;
    // Lines of half a rem a character, before a built run tells better.
    const float per = per_byte > 0 ? per_byte : line * rem * 0.5f / std::max(width, rem * 20.0f);
    const float blocks = float(starts[run + 1] - starts[run]);
    return std::max(line, float(bytes[run]) * per + blocks * (gap + line * 0.5f) - gap);
}

bool MarkdownView::BlockRuns::wants(std::size_t run, float top, float bottom, float end) const {
    // Before the first layout: the end, where a chat opens.
    if (!wanted) return run + 1 == full();
    auto [from, to] = *wanted;
    if (wanted_end) {
        // The view followed the end: it wants as much of the new end.
        from = end - (to - from);
        to = end;
    }
    const bool built = run < boxed.size() && !boxed[run];
    const float keep = built ? margin : 0.0f;
    return bottom >= from - keep && top <= to + keep;
}

MarkdownView::BlockRuns::Change MarkdownView::BlockRuns::laid_out(std::vector<Laid> runs,
                                                                  std::optional<std::pair<float, float>> shown,
                                                                  float view_height, float view_margin, float rem,
                                                                  float* moved) {
    const float line = rem * 1.5f;
    const float gap = rem * 0.75f;
    float height = 0;
    std::size_t held = 0;
    for (std::size_t k = 0; k < runs.size() && k < full(); ++k) {
        Laid& run = runs[k];
        run.built = k < boxed.size() && !boxed[k];
        if (!run.built) continue;
        // A run built where a box of another height stood above the view's
        // top moved what shows.
        if (shown && k < laid.size() && laid[k] && !laid[k]->built && laid[k]->width == run.width) {
            const float before = laid[k]->bottom - laid[k]->top;
            if (run.top + before <= shown->first) *moved += (run.bottom - run.top) - before;
        }
        height += run.bottom - run.top - float(starts[k + 1] - starts[k]) * (gap + line * 0.5f) + gap;
        held += bytes[k];
    }
    if (!runs.empty()) width = runs.front().width;
    if (held > 0 && height > 0) per_byte = height / float(held);
    laid.assign(runs.begin(), runs.end());
    margin = view_margin;
    if (shown) {
        wanted_end = shown->second + 1.0f >= view_height;
        wanted = wanted_part(*shown, margin, wanted_end);
    } else {
        // Out of view: nothing is wanted but the open run.
        wanted.emplace(-3 * margin - 1, -3 * margin - 1);
        wanted_end = false;
    }
    const float end = runs.empty() ? 0.0f : runs.back().bottom;
    Change change = Change::Kept;
    for (std::size_t k = 0; k < runs.size() && k < boxed.size(); ++k) {
        const bool want = wants(k, runs[k].top, runs[k].bottom, end);
        if (want == runs[k].built) continue;
        change = Change::Again;
        if (want && shown && runs[k].bottom > shown->first && runs[k].top < shown->second) return Change::Shown;
    }
    return change;
}

bool MarkdownView::runs_laid_out(std::vector<BlockRuns::Laid> runs, std::optional<std::pair<float, float>> shown,
                                 float view_height, float margin, float rem, float* moved,
                                 runtime::Context<MarkdownView>& cx) {
    const BlockRuns::Change change = m_runs.laid_out(std::move(runs), shown, view_height, margin, rem, moved);
    if (change == BlockRuns::Change::Kept) return false;
    cx.notify();
    return change == BlockRuns::Change::Shown;
}

void MarkdownView::box_run(std::size_t run) {
    const std::size_t first = m_runs.starts[run];
    const std::size_t end = std::min(m_runs.starts[run + 1], m_kept.size());
    for (std::size_t i = first; i < end; ++i) m_kept[i].reset();
    m_groups.erase(m_groups.lower_bound(GroupKey{first}), m_groups.lower_bound(GroupKey{m_runs.starts[run + 1]}));
    m_paragraphs.erase(m_paragraphs.lower_bound(PiecesKey{first}),
                       m_paragraphs.lower_bound(PiecesKey{m_runs.starts[run + 1]}));
}

MarkdownView::MarkdownView(base::SharedText text, Hooks hooks, ViewOptions options, Check check)
    : m_stream(options.limits, options.line_ends),
      m_hooks(std::move(hooks)),
      m_check(std::move(check)),
      m_options(std::move(options)) {
    // Parsed as it is drawn, as a pushed piece is: a long text opened (a
    // stored chat's reply, a file) takes the frames a long push takes.
    m_stream.append(text.view(), text);
    if (m_options.height == ViewHeight::Scrolls)
        m_list.emplace(m_stream.blocks().size(),
                       gui::ListOptions{.follow = m_options.follow_end ? gui::ListFollow::End : gui::ListFollow::None,
                                        .overdraw = 400,
                                        .estimated_item_height = 48});
}

void MarkdownView::set_text(base::SharedText text, runtime::Context<MarkdownView>& cx, Check check) {
    if (text == m_stream.text()) return;
    m_check = std::move(check);
    m_failure_told = false;
    replace_text(std::move(text));
    cx.notify();
}

void MarkdownView::replace_text(base::SharedText text) {
    m_stream.set_text({});
    m_stream.append(text.view(), text);
    m_admitted = 0;
    m_refused = false;
    m_kept.clear();
    m_groups.clear();
    m_paragraphs.clear();
    m_custom.clear();
    m_code_counted = 0;
    m_runs = BlockRuns{};
    if (m_list) m_list->reset(m_stream.blocks().size());
}

void MarkdownView::push(std::string_view piece, runtime::Context<MarkdownView>& cx) {
    if (piece.empty()) return;
    // Parsed when the view is drawn: the pieces that come between two
    // frames cost one parse of the open block, not one each.
    m_stream.append(piece);
    cx.notify();
}

void MarkdownView::push(std::string_view piece, const base::SharedText& holder, runtime::Context<MarkdownView>& cx) {
    if (piece.empty()) return;
    m_stream.append(piece, holder);
    cx.notify();
}

bool MarkdownView::admits(std::size_t step) {
    if (m_refused) return false;
    if (!m_check.admit && !m_check.nesting) return true;
    const std::size_t end = m_stream.next_end(step);
    if (end <= m_admitted) return true;
    if ((m_check.nesting && !m_stream.nests_within(*m_check.nesting, end)) ||
        (m_check.admit && !m_check.admit(m_stream.text().substr(0, end), m_admitted))) {
        m_refused = true;
        return false;
    }
    m_admitted = end;
    return true;
}

void MarkdownView::settle() {
    if (m_stream.settled() || !admits(parse_step_bytes)) return;
    const std::size_t before = m_stream.blocks().size();
    const std::size_t from = m_stream.parsed_size();
    const auto start = std::chrono::steady_clock::now();
    std::size_t changed = m_stream.settle(parse_step_bytes);
    // The rows of the changed table that every settle of this frame kept,
    // and where the first of them parsed the text again from.
    std::size_t kept_rows = m_stream.kept_children();
    std::vector<std::size_t> kept_items = m_stream.kept_items();
    std::size_t parsed_from = m_stream.parsed_from();
    while (!m_stream.settled() && m_stream.parsed_size() - from + parse_step_bytes <= frame_parse_bytes &&
           std::chrono::steady_clock::now() - start < frame_parse_time && admits(parse_step_bytes)) {
        const std::size_t next = m_stream.settle(parse_step_bytes);
        parsed_from = std::min(parsed_from, m_stream.parsed_from());
        if (next < changed) {
            changed = next;
            kept_rows = m_stream.kept_children();
            kept_items = m_stream.kept_items();
        } else if (next == changed) {
            kept_rows = std::min(kept_rows, m_stream.kept_children());
            const std::vector<std::size_t>& now = m_stream.kept_items();
            kept_items.resize(std::min(kept_items.size(), now.size()));
            for (std::size_t depth = 0; depth < kept_items.size(); ++depth)
                kept_items[depth] = std::min(kept_items[depth], now[depth]);
        }
    }
    // A streamed table whose first rows stayed, and a list or quote down
    // the open block's chain of last children whose first children did,
    // keep the groups made of them; the blocks before the change are
    // closed and keep theirs.
    for (auto it = m_groups.lower_bound(GroupKey{changed}); it != m_groups.end();) {
        const GroupKey& key = it->first;
        const std::size_t depth = GroupKey::streamed - key.nth;
        const std::size_t kept = key.of == GroupKey::Of::Table ? (depth == 0 ? kept_rows : 0)
                                 : depth < kept_items.size()   ? kept_items[depth]
                                                               : 0;
        if (key.block == changed && kept > 0) {
            it->second.keep_rows(kept);
            ++it;
        } else {
            it = m_groups.erase(it);
        }
    }
    // A long text keeps the pieces of what was not parsed again, which it
    // finds out when it is built again with the block that holds it.
    for (auto it = m_paragraphs.lower_bound(PiecesKey{changed}); it != m_paragraphs.end();) {
        if (it->first.block == changed && changed < m_stream.blocks().size()) {
            it->second.parsed_anew_from(parsed_from);
            ++it;
        } else {
            it = m_paragraphs.erase(it);
        }
    }
    drop_kept_from(changed);
    m_runs.cut(changed);
    m_code_counted = std::min(m_code_counted, changed);
    if (m_list) {
        const std::size_t first = std::min(changed, before);
        m_list->splice({first, before}, m_stream.blocks().size() - first);
    }
}

void MarkdownView::set_hooks(Hooks hooks, runtime::Context<MarkdownView>& cx) {
    m_hooks = std::move(hooks);
    m_kept.clear();
    m_groups.clear();
    m_paragraphs.clear();
    m_highlights.clear();
    // What the hooks draw may take another height.
    m_runs.laid.clear();
    if (m_list) m_list->remeasure({0, m_list->item_count()});
    cx.notify();
}

void MarkdownView::drop_kept_from(std::size_t index) {
    if (index < m_kept.size()) m_kept.resize(index);
    std::erase_if(m_custom, [index](std::size_t block) { return block >= index; });
}

gui::Element MarkdownView::block_element(std::size_t index, gui::Window& window, runtime::App& app,
                                         const runtime::WeakEntity<MarkdownView>& self) {
    const std::vector<Block>& blocks = m_stream.blocks();
    m_kept.resize(blocks.size());
    m_block_highlights.resize(blocks.size());
    if (const auto& kept = m_kept[index]) return kept->element;
    BlockBuilder builder(*this, window, app, self, code_blocks_before(index), index);
    builder.streamed = streamed_table(blocks[index]);
    gui::Element element = builder.block(blocks[index]);
    // A block with an id that draws as it did takes over last frame's
    // layout, inside a transcript's row too: a reply that grows lays out its
    // open block, not every block again. Blocks that may hold an element
    // with an id of its own (a code block, a hook's picture) keep none, as
    // that id would then change.
    const BlockKind kind = blocks[index].kind;
    if ((kind == BlockKind::Paragraph || kind == BlockKind::Heading) && !builder.live)
        element.id(fmt::format("block-{}", index));
    m_block_highlights[index] = builder.highlights;
    // The pieces of a text the block no longer holds go.
    for (auto it = m_paragraphs.lower_bound(PiecesKey{index}); it != m_paragraphs.end() && it->first.block == index;)
        it = std::ranges::find(builder.pieced_starts, it->first.start) == builder.pieced_starts.end()
                 ? m_paragraphs.erase(it)
                 : std::next(it);
    if (builder.custom) {
        m_custom.insert(index);
    } else {
        m_custom.erase(index);
    }
    if (!builder.live) m_kept[index] = Kept{element, std::move(builder.highlights)};
    return element;
}

std::size_t MarkdownView::code_blocks_before(std::size_t index) {
    const std::vector<Block>& blocks = m_stream.blocks();
    m_code_counted = std::min(m_code_counted, blocks.size());
    m_code_before.resize(m_code_counted + 1);
    while (m_code_counted < index) {
        m_code_before.push_back(m_code_before.back() + count_code_blocks(blocks[m_code_counted]));
        ++m_code_counted;
    }
    return m_code_before[index];
}

void MarkdownView::prune_highlights() {
    std::unordered_set<std::uint64_t> used;
    for (const auto& keys : m_block_highlights) used.insert(keys.begin(), keys.end());
    std::erase_if(m_highlights, [&](const auto& entry) { return !used.contains(entry.first); });
}

gui::Element MarkdownView::render(gui::Window& window, runtime::Context<MarkdownView>& cx) {
    settle();
    if ((m_stream.error() || m_refused) && !std::exchange(m_failure_told, true)) {
        if (m_check.fallback) {
            // The fallback is the check's own text for what it would not
            // show: checking it again could only refuse it again.
            std::string shown = m_check.fallback(m_stream.text(), m_refused);
            m_check = {};
            replace_text(std::move(shown));
            settle();
        }
        cx.emit(ParseFailed{});
    }
    // The rest of a long push is parsed by the frames that follow, whether
    // or not more pieces come, at the display's pace: the frames between
    // leave the window free for what the user does.
    if (!m_stream.settled() && !m_refused && !m_rest.is_pending())
        m_rest = cx.spawn([](runtime::WeakEntity<MarkdownView> self, runtime::App& app) -> runtime::Task<void> {
            auto next_frame = app.timer(gui::Window::frame_interval);
            co_await std::move(next_frame);
            self.update_if_live(app, [](MarkdownView&, runtime::Context<MarkdownView>& cx) { cx.notify(); });
        });
    Look look = current_look(cx.app());
    if (!m_look || *m_look != look) {
        m_kept.clear();
        m_groups.clear();
        m_paragraphs.clear();
        // The colours of highlighted code are the theme's too: asked again.
        m_highlights.clear();
        m_look = std::move(look);
        m_runs.laid.clear();
        m_runs.per_byte = 0;
        if (m_list) m_list->remeasure({0, m_list->item_count()});
    }
    const std::size_t count = m_stream.blocks().size();
    m_block_highlights.resize(count);
    gui::Element root =
        gui::div()
            .id(m_options.id.empty() ? fmt::format("markdown-{}", std::uint64_t(cx.entity_id())) : m_options.id)
            .flex_col()
            .w_full()
            .text_color(m_look->foreground)
            .line_height(gui::fraction(1.5f))
            .selectable(m_options.selectable);
    if (m_list) {
        // A custom block may have changed what it draws (a diagram drawn
        // since), so its height is taken again.
        for (const std::size_t index : m_custom)
            if (index < m_list->item_count()) m_list->remeasure({index, index + 1});
        // Only the blocks in view are built and laid out; each list item is
        // a block with the gap below it.
        auto self = cx.weak_entity();
        const float column = m_options.column_width;
        const float side = m_options.column_padding_x;
        gui::Element list =
            gui::list(*m_list,
                      [self, column, side](std::size_t index, gui::Window& window, runtime::App& app) {
                          auto element = self.update(app, [&](MarkdownView& view, runtime::Context<MarkdownView>&) {
                              if (index >= view.m_stream.blocks().size()) return gui::div();
                              gui::Element block = gui::div()
                                                       .flex_col()
                                                       .pb(gui::rem(0.75))
                                                       .child(view.block_element(index, window, app, self));
                              if (column <= 0) return block;
                              return gui::div().w_full().flex_row().justify_center().child(
                                  std::move(block).w_full().max_w(gui::rem(column)).px(gui::rem(side)));
                          });
                          return element ? std::move(*element) : gui::div();
                      })
                .flex_1()
                .py(gui::rem(m_options.column_padding_y));
        const std::string id =
            m_options.id.empty() ? fmt::format("markdown-{}", std::uint64_t(cx.entity_id())) : m_options.id;
        root.flex_1()
            .min_h(gui::px(0))
            .child(list_scroll_area(window, id + "-scroll", *m_list, std::move(list)).flex_1().min_h(gui::px(0)));
        prune_highlights();
        return root;
    }
    root.gap(gui::rem(0.75));
    const std::vector<Block>& blocks = m_stream.blocks();
    m_runs.count(blocks);
    const std::size_t full = m_runs.full();
    const float rem = window.rem_size();
    // Where each full run stands: as last laid out, else after the one before.
    std::vector<std::pair<float, float>> at(full);
    float y = 0;
    for (std::size_t k = 0; k < full; ++k) {
        const auto& laid = k < m_runs.laid.size() ? m_runs.laid[k] : std::nullopt;
        const float top = laid ? laid->top : y;
        const float bottom = laid ? laid->bottom : top + m_runs.box_height(k, rem);
        at[k] = {top, bottom};
        y = bottom + rem * 0.75f;
    }
    std::vector<bool> boxed(full, false);
    for (std::size_t k = 0; k < full; ++k) {
        // A run with the view's gap inside lays out as its blocks would.
        gui::Element run = gui::div().id(fmt::format("blocks-{}", k)).flex_col().w_full();
        if (!m_runs.wants(k, at[k].first, at[k].second, y)) {
            if (k >= m_runs.boxed.size() || !m_runs.boxed[k]) box_run(k);
            boxed[k] = true;
            root.child(std::move(run).flex_none().h(gui::px(m_runs.box_height(k, rem))));
            continue;
        }
        run.gap(gui::rem(0.75));
        for (std::size_t i = m_runs.starts[k]; i < m_runs.starts[k + 1]; ++i)
            run.child(block_element(i, window, cx.app(), cx.weak_entity()));
        root.child(std::move(run));
    }
    m_runs.boxed = std::move(boxed);
    for (std::size_t i = m_runs.starts.back(); i < count; ++i)
        root.child(block_element(i, window, cx.app(), cx.weak_entity()));
    // Where the runs lay and what of the view showed decide, at the next
    // render, which runs are built and which are boxes.
    const gui::ElementNode* self = root.node();
    root.on_layout([self, weak = cx.weak_entity(), full](const QRectF& bounds, gui::Window& window, runtime::App& app) {
        const gui::FrameNode* node = window.laid_out_node();
        if (!node || node->element.get() != self) return;
        const gui::Frame& frame = window.frame();
        std::vector<BlockRuns::Laid> runs;
        runs.reserve(full);
        for (std::size_t k = 0; k < full && k < node->children.size(); ++k) {
            const QRectF box = frame.nodes[std::size_t(node->children[k])].bounds;
            runs.push_back(
                {float(box.top() - bounds.top()), float(box.bottom() - bounds.top()), float(bounds.width())});
        }
        std::optional<std::pair<float, float>> shown;
        const QRectF clip = node->clip;
        if (node->visible && !clip.isEmpty())
            shown.emplace(float(clip.top() - bounds.top()), float(clip.bottom() - bounds.top()));
        float moved = 0;
        const auto again = weak.update(app, [&](MarkdownView& view, runtime::Context<MarkdownView>& cx) {
            return view.runs_laid_out(std::move(runs), shown, float(bounds.height()),
                                      float(window.viewport_size().height()), window.rem_size(), &moved, cx);
        });
        const bool kept = window.keep_view_top(*node, moved);
        // After a jump further than the runs built around the view, or with
        // the view's top kept, what shows is drawn before anything is painted.
        if (kept || (again && *again)) window.draw_again_before_paint();
    });
    prune_highlights();
    return root;
}

}  // namespace kit::markdown
