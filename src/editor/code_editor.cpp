/*
 * Runs a code editor over a Buffer: layout, scrolling, folds, highlighting and the answers of
 * language providers. The buffer's listener only queues changes; take_changes, called by render
 * and after the editor's own edits, brings folds, decorations, highlighting and kept line layouts
 * up to date. Vertical places come from a table of line tops that is marked dirty and rebuilt when
 * next asked for. Provider answers arrive on a later turn and are matched against m_request, a
 * counter shared by all kinds of request, and mostly against the buffer's version too.
 */
#include "editor/code_editor.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

#include "base/log.h"
#include "base/text.h"
#include "editor/editor_element.h"
#include "editor/editor_input.h"
#include "editor/hover_view.h"
#include "gui/short_text.h"
#include "kit/theme.h"
#include "syntax/syntax_highlighter.h"

namespace editor {

CodeEditor::CodeEditor(runtime::Context<CodeEditor>& cx, std::string_view text)
    : m_app(&cx.app()),
      m_buffer(std::make_unique<Buffer>(text, cx.app().shared_clock())),
      m_changes(std::make_shared<std::vector<Change>>()),
      m_lines(std::make_unique<LineLayouts>()),
      m_client(make_text_client(cx.weak_entity(), &cx.app())) {
    m_buffer_listener =
        m_buffer->on_change([changes = m_changes](const Change& change) { changes->push_back(change); });
}

CodeEditor::~CodeEditor() = default;
CodeEditor::CodeEditor(CodeEditor&&) noexcept = default;
CodeEditor& CodeEditor::operator=(CodeEditor&&) noexcept = default;

gui::Element CodeEditor::render(gui::Window& window, runtime::Context<CodeEditor>& cx) {
    ++m_renders;
    // Changes come first, so that metrics and painting work with folds, decorations and layouts
    // that fit the current text; the gutter's width, for one, depends on the line count.
    take_changes(cx);
    update_metrics(window, cx.app());
    return editor_element(*this, window, cx);
}

void CodeEditor::take_changes(runtime::Context<CodeEditor>& cx) {
    if (m_changes->empty()) return;
    std::vector<Change> changes = std::move(*m_changes);
    // A moved-from vector has no promised content, so it is emptied before new changes are queued.
    m_changes->clear();
    for (const Change& change : changes) after_change(change);
    schedule_highlight(cx);
    if (m_completion) refilter_completion(cx);
    // The hover and the code actions belong to the text before the change. The completion list is
    // kept and filtered again, since typing on narrows it.
    m_hover.reset();
    m_code_actions.clear();
    cx.notify();
}

void CodeEditor::after_change(const Change& change) {
    m_folds.apply(change);
    // Candidates move with the lines after an edit; lines inside it are held
    // at its new last line until the owner finds the blocks again.
    if (change.whole_text) {
        m_fold_candidates.clear();
    } else {
        for (const Edit& e : change.edits) {
            const std::size_t start = e.start_row();
            const std::size_t old_end = e.old_end_row();
            const std::size_t new_end = e.new_end_row();
            const auto moved = [&](std::size_t line) {
                if (line > old_end) return line - old_end + new_end;
                return line > start ? std::min(line, new_end) : line;
            };
            for (Fold& f : m_fold_candidates) {
                f.first = moved(f.first);
                f.last = moved(f.last);
            }
        }
        // A block squeezed onto one line has nothing left to fold.
        std::erase_if(m_fold_candidates, [](const Fold& f) { return f.last <= f.first; });
        auto same_first = [](const Fold& a, const Fold& b) { return a.first == b.first; };
        // Blocks whose first lines were merged by the edit are reduced to one a line; finding them
        // as neighbours depends on the sorted order.
        m_fold_candidates.erase(std::ranges::unique(m_fold_candidates, same_first).begin(), m_fold_candidates.end());
    }
    m_decorations.apply(change);
    m_highlight.changed(change);
    if (change.whole_text) {
        m_lines->clear();
    } else {
        for (const Edit& edit : change.edits) {
            std::optional<LineLayouts::InRow> in_row;
            // Only an edit that stays within one row before and after can be described by columns
            // alone. Others are passed as rows, without this detail.
            if (edit.old_end_row() == edit.start_row() && edit.new_end_row() == edit.start_row())
                in_row = LineLayouts::InRow{edit.start.column, edit.old_end.column, edit.new_end.column};
            // The row ends are exclusive, hence the added ones.
            m_lines->edited(edit.start_row(), edit.old_end_row() + 1, edit.new_end_row() + 1, in_row);
        }
    }
    m_tops_dirty = true;
}

void CodeEditor::schedule_highlight(runtime::Context<CodeEditor>& cx) {
    // A turn already posted will read the newest text when it runs, so a second one is not needed.
    if (!m_highlight.has_highlighter() || m_highlight_scheduled) return;
    m_highlight_scheduled = true;
    // The highlighter takes the text on a later turn, so that the changes
    // of one burst of typing reach it as one.
    cx.app().foreground().post([weak = cx.weak_entity(), app = &cx.app()] {
        (void)weak.update(*app, [](CodeEditor& e, runtime::Context<CodeEditor>&) {
            // Cleared before the text is fed, so that a change made from then on can schedule the
            // next turn.
            e.m_highlight_scheduled = false;
            if (e.m_highlight.needs_text(e.m_buffer->version())) e.m_highlight.feed(e.text(), e.m_buffer->version());
        });
    });
}

void CodeEditor::set_settings(EditorSettings settings, runtime::Context<CodeEditor>& cx) {
    if (settings == m_settings) return;
    // Folds left behind would keep lines hidden with folding turned off.
    if (!settings.folding) {
        m_folds.clear();
        m_fold_candidates.clear();
    }
    // Wrapped lines fit the width, so a sideways offset from before would only hide their start.
    if (settings.soft_wrap && !m_settings.soft_wrap) m_scroll.setX(0);
    m_settings = std::move(settings);
    m_tops_dirty = true;
    cx.notify();
}

void CodeEditor::set_fold_candidates(std::vector<Fold> candidates, runtime::Context<CodeEditor>& cx) {
    if (!m_settings.folding) candidates.clear();
    // fold_candidate_at searches by halving, which needs the candidates sorted by first line. The
    // stable sort also makes the one given first win where several start on the same line.
    std::ranges::stable_sort(candidates, {}, &Fold::first);
    auto same_first = [](const Fold& a, const Fold& b) { return a.first == b.first; };
    candidates.erase(std::ranges::unique(candidates, same_first).begin(), candidates.end());
    std::erase_if(candidates, [](const Fold& f) { return f.last <= f.first; });
    m_fold_candidates = std::move(candidates);
    cx.notify();
}

std::optional<Fold> CodeEditor::fold_candidate_at(std::size_t line) const {
    // Finds the first candidate at or after the line, which counts only if it starts exactly
    // there. Lines inside a block give nothing.
    auto found = std::ranges::lower_bound(m_fold_candidates, line, {}, &Fold::first);
    if (found == m_fold_candidates.end() || found->first != line) return std::nullopt;
    return *found;
}

void CodeEditor::folds_changed(runtime::Context<CodeEditor>& cx) {
    // Folded lines have no height in the table of tops, so a changed set of folds makes the table
    // out of date.
    m_tops_dirty = true;
    cx.notify();
}

void CodeEditor::set_placeholder(std::string placeholder, runtime::Context<CodeEditor>& cx) {
    m_settings.placeholder = std::move(placeholder);
    cx.notify();
}

void CodeEditor::set_disabled(bool disabled, runtime::Context<CodeEditor>& cx) {
    m_disabled = disabled;
    cx.notify();
}

void CodeEditor::set_scroll_offset(QPointF offset, runtime::Context<CodeEditor>& cx) {
    // Only negative offsets are corrected here; the far limits depend on the layout and are
    // applied by clamp_scroll from laid_out.
    m_scroll = QPointF(std::max(0.0, offset.x()), std::max(0.0, offset.y()));
    if (m_settings.soft_wrap) m_scroll.setX(0);
    cx.notify();
}

void CodeEditor::focus(gui::Window& window) {
    if (m_disabled) return;
    m_focus.focus(window);
    window.restart_caret_blink();
}

// ----- Metrics and the vertical map

void CodeEditor::update_metrics(const gui::Window& window, const runtime::App& app) {
    const theme::AppliedTheme& theme = kit::active_theme(app);
    Metrics m;
    m.rem = window.rem_size();
    const std::string family = !m_settings.font_family.empty() ? m_settings.font_family : theme.mono_font_family;
    const float size = m_settings.font_size > 0 ? m_settings.font_size : theme.mono_font_size;
    if (!family.empty()) m.font.setFamily(QString::fromStdString(family));
    m.font.setStyleHint(QFont::Monospace);
    m.font.setFixedPitch(true);
    // Sizes are given for a rem of 16 pixels and grow with it: size 13 gives 13 pixels at a rem of
    // 16 and, rounded from 16.25, 16 at a rem of 20. The font is never smaller than one pixel.
    m.font.setPixelSize(std::max(1, int(std::lround(size * m.rem / 16))));
    // The advance is asked of the font only when the font changed.
    if (m.font == m_metrics.font && m_metrics.char_width > 0) {
        m.char_width = m_metrics.char_width;
    } else {
        m.char_width = float(gui::short_text_advance(QFontMetricsF(m.font), u"0"));
    }
    m.line_height = std::ceil(float(m.font.pixelSize()) * 1.5f);
    if (m_settings.line_numbers) {
        std::size_t digits = 1;
        // Counting from at least 99 lines reserves two digits, so the gutter does not widen at the
        // tenth line. For 1000 lines the loop runs three times and gives four digits.
        for (std::size_t n = std::max<std::size_t>(text().line_count(), 99); n >= 10; n /= 10) ++digits;
        // A mark column, the numbers and the fold markers.
        m.gutter_width = m.char_width * float(digits + 3) + m.rem * 0.5f;
    } else {
        m.gutter_width = m.char_width * 2 + m.rem * 0.25f;
    }
    // A tab is as wide as tab_size characters, with one character as the least.
    LineLayouts::Font font{m.font, m.char_width * float(std::max<std::size_t>(1, m_settings.tab_size)), m.line_height,
                           m.rem, std::nullopt};
    // The width is known only after a first layout. The floor of 40 keeps a very narrow or empty
    // text area from giving a useless or negative wrap width.
    if (m_settings.soft_wrap && m_facts.laid_out) font.wrap_width = std::max(40.0, m_facts.text_area.width() - 4);
    // Compared before set_font replaces the old font: a new line height or wrap width changes the
    // height of lines.
    if (!(font == m_lines->font())) m_tops_dirty = true;
    m_lines->set_font(font);
    // Stored last, because the reuse of the character width above compares against the previous
    // metrics.
    m_metrics = m;
}

void CodeEditor::laid_out(const QRectF& bounds) {
    m_facts.bounds = bounds;
    m_facts.gutter_width = m_metrics.gutter_width;
    m_facts.line_height = m_metrics.line_height;
    const float pad = m_metrics.rem * 0.25f;
    // The text area starts after the gutter and a small pad, and its width stops at zero when the
    // element is narrower than both.
    m_facts.text_area = QRectF(bounds.left() + m_metrics.gutter_width + pad, bounds.top(),
                               std::max(0.0, bounds.width() - m_metrics.gutter_width - pad), bounds.height());
    const bool first = !m_facts.laid_out;
    m_facts.laid_out = true;
    // The scroll must be limited before the visible lines are worked out from it, or a text that
    // became shorter would give lines from beyond its end.
    clamp_scroll();
    m_facts.first_line = line_at_y(m_scroll.y());
    // The end is exclusive: the line at the bottom edge is included, but no more lines than the
    // text has.
    m_facts.end_line = std::min(text().line_count(), line_at_y(m_scroll.y() + bounds.height()) + 1);
    // Soft wrap waits for the first width.
    if (first && m_settings.soft_wrap) m_tops_dirty = true;
}

// With no wrapping, folds or blocks every line has the same height, so places are found by
// multiplying and dividing and the table of tops is not needed.
bool CodeEditor::plain_vertical() const {
    return !m_settings.soft_wrap && m_folds.empty() && m_decorations.blocks.empty();
}

// Fills a table with one entry more than there are lines: line i reaches from entry i to entry i +
// 1, and the last entry is the height of the whole content. It is built in passes: wrapped rows,
// then folds, then blocks.
void CodeEditor::rebuild_tops() const {
    const std::size_t n = text().line_count();
    const double lh = m_metrics.line_height;
    std::vector<double> heights(n, lh);
    if (m_settings.soft_wrap && m_lines->font().wrap_width) {
        const double wrap = *m_lines->font().wrap_width;
        for (std::size_t i = 0; i < n; ++i) {
            // A line already shaped gives its true number of rows. Others are estimated, since
            // shaping every line of a long text here would be slow; shaped_line marks the table
            // dirty when an estimate proves wrong.
            if (const ShapedLine* kept = m_lines->kept(i)) {
                heights[i] = kept->rows() * lh;
                continue;
            }
            const double bytes = double(text().line_end(i) - text().line_start(i));
            // 200 bytes at 8 pixels in a width of 400 count as 4 rows. An empty line still takes
            // one.
            heights[i] = std::max(1.0, std::ceil(bytes * m_metrics.char_width / wrap)) * lh;
        }
    }
    // The first line of a fold stays visible; the ones after it, up to and including the last, get
    // no height.
    for (const Fold& fold : m_folds.all())
        for (std::size_t i = fold.first + 1; i <= fold.last && i < n; ++i) heights[i] = 0;
    // A block adds its height below its line. One whose line is folded away is hidden with it,
    // which is why the folds are applied first.
    for (const InlineBlock& block : m_decorations.blocks)
        if (block.line < n && heights[block.line] > 0) heights[block.line] += block.height;
    m_tops.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) m_tops[i + 1] = m_tops[i] + heights[i];
    m_tops_dirty = false;
}

double CodeEditor::line_top(std::size_t line) const {
    if (plain_vertical()) return double(line) * m_metrics.line_height;
    // The size is compared as well as the flag, because the buffer may have gained or lost lines
    // whose changes are still queued.
    if (m_tops_dirty || m_tops.size() != text().line_count() + 1) rebuild_tops();
    return m_tops[std::min(line, m_tops.size() - 1)];
}

double CodeEditor::line_height_of(std::size_t line) const {
    if (plain_vertical()) return m_metrics.line_height;
    // Works for the last line too, since the table has an entry for the end of the content. A
    // folded line gives zero.
    return line_top(line + 1) - line_top(line);
}

double CodeEditor::content_height() const { return line_top(text().line_count()); }

std::size_t CodeEditor::line_at_y(double y) const {
    const std::size_t n = text().line_count();
    if (y <= 0) return 0;
    if (plain_vertical()) return std::min(n - 1, std::size_t(y / std::max(1.0f, m_metrics.line_height)));
    if (m_tops_dirty || m_tops.size() != n + 1) rebuild_tops();
    const auto at = std::upper_bound(m_tops.begin(), m_tops.begin() + std::ptrdiff_t(n), y);
    return std::min(n - 1, std::size_t(std::max<std::ptrdiff_t>(0, at - m_tops.begin() - 1)));
}

void CodeEditor::clamp_scroll() {
    // Allows scrolling until the last line stands at the top of the view.
    const double max_y = std::max(0.0, content_height() - m_metrics.line_height);
    // m_widest covers only the lines shaped so far, so the sideways limit can grow as more lines
    // come into view. The widest line can be scrolled until its end reaches the middle of the text
    // area.
    const double max_x = m_settings.soft_wrap ? 0.0 : std::max(0.0, double(m_widest) - m_facts.text_area.width() / 2);
    m_scroll = QPointF(std::clamp(m_scroll.x(), 0.0, max_x), std::clamp(m_scroll.y(), 0.0, max_y));
}

// Gives the shaping of a line, kept or new. A kept one serves when its style runs are the same and
// its bytes are known to be those of the current text. The line that shows a pre-edit is always
// passed on to shape_line, because its shown text differs from the buffer's.
const ShapedLine& CodeEditor::shaped_line(std::size_t line, const runtime::App& app) const {
    std::vector<kit::StyledRun> runs = line_runs(line, app);
    const bool preedit_here = !m_preedit.empty() && text().line_of(m_buffer->selections().primary().head) == line;
    // A kept shaping of the same bytes serves without copying the line out
    // of the text, which for a long line is megabytes a call; the bytes are
    // compared once a version of the text.
    const std::uint64_t version = m_buffer->version();
    const ShapedLine* kept = preedit_here ? nullptr : m_lines->kept(line);
    if (kept && !(LineLayouts::same_runs(kept->runs(), runs) &&
                  (kept->checked_version() == version ||
                   LineLayouts::holds_bytes(text(), text().line_start(line), text().line_end(line), kept->text()))))
        kept = nullptr;
    const ShapedLine& shaped = kept ? *kept : shape_line(line, std::move(runs));
    // Notes that the bytes fit this version, so later calls skip the comparison. A line with a
    // pre-edit is left out, as its text is not the buffer's.
    if (!preedit_here) shaped.set_checked_version(version);
    // Finds a wrapped line whose real height differs from the table by more than half a pixel, as
    // when its rows were estimated. Lines that carry a block are passed over, since the block's
    // height would count as a difference.
    if (m_settings.soft_wrap && !plain_vertical() && !m_tops_dirty && m_tops.size() == text().line_count() + 1 &&
        std::abs(line_height_of(line) - shaped.rows() * m_metrics.line_height) > 0.5) {
        bool block = false;
        for (const auto& b : m_decorations.blocks) block = block || b.line == line;
        if (!block) m_tops_dirty = true;
    }
    m_widest = std::max(m_widest, shaped.width());
    return shaped;
}

const ShapedLine& CodeEditor::shape_line(std::size_t line, std::vector<kit::StyledRun> runs) const {
    const std::size_t head = m_buffer->selections().primary().head;
    const bool preedit_here = !m_preedit.empty() && text().line_of(head) == line;
    const std::size_t begin = text().line_start(line);
    const std::size_t end = text().line_end(line);
    // A very long line is handed on by its offsets, without a copy of it being made here. With a
    // pre-edit the copy is needed, as the text is inserted into it.
    if (!preedit_here && end - begin > ShapedLine::long_line_bytes)
        return m_lines->line(line, text(), begin, end, std::move(runs));
    std::string shown = text().slice(begin, end);
    if (preedit_here) {
        const std::size_t column = std::min(shown.size(), head - begin);
        shown.insert(column, m_preedit);
        // The runs after the pre-edit move with the text; the pre-edit
        // itself is underlined.
        for (kit::StyledRun& run : runs) {
            // With a pre-edit of two bytes at column 3, a run 3 to 6 moves to 5 to 8, a run 1 to 5
            // grows to 1 to 7, and a run 1 to 3 that ends at the caret stays as it is.
            if (run.start >= column) run.start += m_preedit.size();
            if (run.end > column) run.end += m_preedit.size();
        }
        gui::TextStyle underline;
        underline.underline = true;
        runs.push_back({column, column + m_preedit.size(), underline});
        // The underline was added at the end, so the runs are put back in order of their start.
        std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    }
    return m_lines->line(line, std::move(shown), std::move(runs));
}

std::vector<kit::StyledRun> CodeEditor::line_runs(std::size_t line, const runtime::App& app) const {
    const theme::AppliedTheme& theme = kit::active_theme(app);
    if (!theme.highlight) return {};
    return m_highlight.line_runs(line, m_buffer->version(), theme.highlight->syntax);
}

std::size_t CodeEditor::offset_at(QPointF point) const {
    // Goes from window to content coordinates. A point above the text gives its first line and one
    // far below gives the last, through the limits in line_at_y.
    const double y = point.y() - m_facts.text_area.top() + m_scroll.y();
    const std::size_t line = line_at_y(y);
    const runtime::App* app = m_app;
    if (!app) return text().line_start(line);
    const ShapedLine& shaped = shaped_line(line, *app);
    const QPointF local(point.x() - m_facts.text_area.left() + m_scroll.x(), y - line_top(line));
    const std::size_t start = text().line_start(line);
    // A pre-edit makes the shaped line longer than the line in the buffer, so the byte is held to
    // the real line's end.
    const std::size_t byte = std::min(shaped.byte_at(local), text().line_end(line) - start);
    return start + byte;
}

QRectF CodeEditor::caret_rect(std::size_t offset) const {
    const std::size_t line = text().line_of(offset);
    if (!m_app) return {};
    const ShapedLine& shaped = shaped_line(line, *m_app);
    std::size_t column = offset - text().line_start(line);
    // While text is being composed, the caret is drawn behind it, although the head in the buffer
    // has not moved.
    if (!m_preedit.empty() && offset == m_buffer->selections().primary().head) column += m_preedit.size();
    // The point's y is a row within the wrapped line, not a pixel, and is multiplied by the line
    // height below.
    const QPointF p = shaped.caret_point(column);
    return QRectF(m_facts.text_area.left() - m_scroll.x() + p.x(),
                  m_facts.text_area.top() - m_scroll.y() + line_top(line) + p.y() * m_metrics.line_height,
                  gui::Window::caret_width, m_metrics.line_height);
}

// Scrolls just far enough to show the caret's row and leaves the view alone when it is visible
// already. In a view 100 high scrolled to 0, a row 20 high at 200 moves the scroll to 120, which
// puts it at the bottom edge. Before the first layout there is no view to scroll.
void CodeEditor::reveal_cursor() {
    if (!m_facts.laid_out || !m_app) return;
    const std::size_t head = m_buffer->selections().primary().head;
    const std::size_t line = text().line_of(head);
    const ShapedLine& shaped = shaped_line(line, *m_app);
    const QPointF p = shaped.caret_point(head - text().line_start(line));
    const double top = line_top(line) + p.y() * m_metrics.line_height;
    const double h = m_facts.text_area.height();
    double y = m_scroll.y();
    if (top < y) y = top;
    if (top + m_metrics.line_height > y + h) y = top + m_metrics.line_height - h;
    double x = m_scroll.x();
    const double w = m_facts.text_area.width();
    if (!m_settings.soft_wrap && w > 0) {
        // Keeps two characters visible beyond the caret when the view has to move sideways.
        const double margin = m_metrics.char_width * 2;
        if (p.x() < x) x = std::max(0.0, p.x() - margin);
        if (p.x() + margin > x + w) x = p.x() + margin - w;
    }
    m_scroll = QPointF(std::max(0.0, x), std::max(0.0, y));
    // clamp_scroll limits the sideways scroll by m_widest, so the caret's place has to count
    // there.
    m_widest = std::max(m_widest, float(p.x()));
}

// ----- Language

void CodeEditor::set_language(std::string_view name, runtime::Context<CodeEditor>& cx) {
    auto on_lines = [self = cx.weak_entity(), app = &cx.app()](std::size_t, std::size_t) {
        // Told from inside the highlighter: the redraw waits for a later turn.
        app->foreground().post([self, app] {
            (void)self.update(*app, [](CodeEditor&, runtime::Context<CodeEditor>& cx) { cx.notify(); });
        });
    };
    m_highlight.set_highlighter(syntax::highlighter_for_language(cx.app(), name, std::move(on_lines)));
    // A new highlighter has seen no text yet, so it is fed at once and not on a later turn.
    if (m_highlight.has_highlighter()) m_highlight.feed(text(), m_buffer->version());
    cx.notify();
}

void CodeEditor::set_provider(std::size_t slot, std::shared_ptr<LanguageProvider> provider,
                              runtime::Context<CodeEditor>& cx) {
    if (slot >= m_providers.size()) return;
    // A null provider empties the slot; providers() passes over empty slots.
    m_providers[slot] = std::move(provider);
    cx.notify();
}

void CodeEditor::set_providers_enabled(bool enabled, runtime::Context<CodeEditor>& cx) {
    m_providers_on = enabled;
    if (!enabled) close_popovers(cx);
    cx.notify();
}

// Gives copies of the shared pointers, so a provider stays alive through a loop over them even if
// its slot is changed meanwhile. With providers turned off the list is empty, and the request
// methods then do nothing.
std::vector<std::shared_ptr<LanguageProvider>> CodeEditor::providers() const {
    std::vector<std::shared_ptr<LanguageProvider>> out;
    if (!m_providers_on) return out;
    for (const auto& p : m_providers)
        if (p) out.push_back(p);
    return out;
}

bool CodeEditor::has_provider() const { return !providers().empty(); }

ProviderRequest CodeEditor::request_at(std::size_t offset) const {
    const Selection& primary = m_buffer->selections().primary();
    // The snapshot and its version go together: the answer's offsets are measured in that text,
    // and the version lets the handler notice that the buffer has moved on.
    return ProviderRequest{m_buffer->snapshot(), m_buffer->version(), offset, primary.range()};
}

// ----- Decorations

void CodeEditor::set_diagnostics(std::uint64_t version, std::vector<Diagnostic> diagnostics,
                                 runtime::Context<CodeEditor>& cx) {
    // Queued changes are taken first. Taken later, they would shift these diagnostics, which are
    // already measured in the current text.
    take_changes(cx);
    // Diagnostics for another version of the text would mark the wrong places and are dropped.
    if (version != m_buffer->version()) return;
    for (Diagnostic& d : diagnostics) {
        // The end is limited to the text first and the start then to the end, so no range is left
        // reversed.
        d.range.end = std::min(d.range.end, text().size());
        d.range.begin = std::min(d.range.begin, d.range.end);
    }
    m_decorations.diagnostics = std::move(diagnostics);
    cx.notify();
}

void CodeEditor::set_change_marks(std::vector<ChangeMark> marks, runtime::Context<CodeEditor>& cx) {
    m_decorations.change_marks = std::move(marks);
    cx.notify();
}

void CodeEditor::set_search_matches(std::vector<Range> matches, runtime::Context<CodeEditor>& cx) {
    // The painter finds the matches that show by halving: they go in order.
    if (!std::ranges::is_sorted(matches, {}, &Range::begin)) std::ranges::sort(matches, {}, &Range::begin);
    m_decorations.search_matches = std::move(matches);
    cx.notify();
}

void CodeEditor::set_inline_blocks(std::vector<InlineBlock> blocks, runtime::Context<CodeEditor>& cx) {
    m_decorations.blocks = std::move(blocks);
    // Blocks add to the height of their lines, so the lines below them move.
    m_tops_dirty = true;
    cx.notify();
}

// ----- Completion, hover and the other language requests

namespace {

// A provider may answer while the request is still being made, inside the
// editor's own update: every answer is taken up on a later turn.
template <class F>
void answer(runtime::App& app, runtime::WeakEntity<CodeEditor> self, F fn) {
    // Goes through a weak handle, so an answer that arrives after the editor is gone does nothing.
    // The app is captured by reference and must outlive the posted call.
    app.foreground().post([&app, self = std::move(self), fn = std::move(fn)]() mutable { (void)self.update(app, fn); });
}

// The request's failure goes to the owner while it is still the current
// request: one the user moved past says nothing.
ProviderRequest failing_to_owner(ProviderRequest request, runtime::App& app, runtime::WeakEntity<CodeEditor> self,
                                 std::uint64_t serial) {
    request.failed = [&app, self = std::move(self), serial](std::string message) {
        answer(app, self, [serial, message = std::move(message)](CodeEditor& e, runtime::Context<CodeEditor>& cx) {
            // Checked when the posted call runs and not when the failure came in, so a request
            // started in between also silences it.
            if (serial != e.current_request()) return;
            cx.emit(RequestFailed{message});
        });
    };
    return request;
}

bool is_word_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 on belong to multi-byte UTF-8 characters and count as part of a word, so
    // accented names are not split. The cast is needed because std::isalnum does not accept
    // negative values.
    return u >= 0x80 || std::isalnum(u) || c == '_';
}

// Whether the letters of `typed` appear in `label` in order, ignoring case;
// the rank puts labels that start with what was typed first.
std::optional<int> match_rank(std::string_view label, std::string_view typed) {
    // For the label "getSize", "get" gives 0 and "gs" gives 1, as its letters are found in order
    // but not at the start. "sg" gives nothing, since no g follows the S. With nothing typed every
    // label gives 0.
    std::size_t at = 0;
    for (char c : typed) {
        while (at < label.size() && base::ascii_lower(label[at]) != base::ascii_lower(c)) ++at;
        if (at == label.size()) return std::nullopt;
        ++at;
    }
    const bool prefix = label.size() >= typed.size() &&
                        std::equal(typed.begin(), typed.end(), label.begin(),
                                   [](char a, char b) { return base::ascii_lower(a) == base::ascii_lower(b); });
    return prefix ? 0 : 1;
}

}  // namespace

namespace {

constexpr std::size_t longest_completed_word = 256;

}  // namespace

// Finds the start of the word before the caret, opens an empty completion state there and asks
// every provider. Each answer adds its items to the same list, which is filtered again each time.
void CodeEditor::request_completions(runtime::Context<CodeEditor>& cx) {
    const auto filled = providers();
    if (filled.empty()) return;
    const std::size_t head = m_buffer->selections().primary().head;
    std::size_t start = head;
    const std::size_t line_start = text().line_start(text().line_of(head));
    // A word longer than any name (a line of megabytes without a space) has
    // nothing to complete, and is not read back to its start at every key.
    const std::size_t reach = head - line_start > longest_completed_word ? head - longest_completed_word : line_start;
    while (start > reach && is_word_byte(text().byte_at(start - 1))) --start;
    // The walk back stopped at the limit of 256 bytes with the word still going on, so it is too
    // long to complete.
    if (start == reach && reach > line_start && is_word_byte(text().byte_at(start - 1))) return;
    m_completion = CompletionState{start, {}, {}, 0, cx.now()};
    // Taking a new number makes the answers to every earlier request stale.
    const std::uint64_t serial = ++m_request;
    const ProviderRequest request = failing_to_owner(request_at(head), cx.app(), cx.weak_entity(), serial);
    for (const auto& provider : filled) {
        provider->completions(request, [self = cx.weak_entity(), app = &cx.app(), serial, head,
                                        version = request.version](std::vector<CompletionItem> items) {
            answer(*app, self, [=](CodeEditor& e, runtime::Context<CodeEditor>& cx) mutable {
                if (serial != e.m_request || !e.m_completion) return;
                // Items for a text typed past are not offered for it: a
                // late list would take the next Return. The word is asked
                // for again as it stands.
                if (version != e.m_buffer->version()) {
                    // The new request takes a new number, so remaining answers to the old one are
                    // dropped and do not ask a third time.
                    e.request_completions(cx);
                    return;
                }
                // The caret moved away with nothing typed: the user is
                // elsewhere, and a list there would be a surprise.
                if (e.m_buffer->selections().primary().head != head) return;
                // Only the first answer with items sets the time, from which completion_takes_keys
                // judges whether the list came late.
                if (!items.empty() && !e.m_completion->answered_at) e.m_completion->answered_at = cx.now();
                for (auto& item : items) e.m_completion->items.push_back(std::move(item));
                e.refilter_completion(cx);
                cx.notify();
            });
        });
    }
    // Run even though no items are there yet: it closes the state at once when there is a
    // selection, and the answers then find nothing to fill.
    refilter_completion(cx);
}

void CodeEditor::refilter_completion(runtime::Context<CodeEditor>& cx) {
    if (!m_completion) return;
    const Selection& primary = m_buffer->selections().primary();
    const std::size_t head = primary.head;
    CompletionState& c = *m_completion;
    // The list belongs to the word at word_start. It closes when something is selected or when the
    // caret goes before that start or onto another line.
    if (!primary.empty() || head < c.word_start || text().line_of(head) != text().line_of(c.word_start)) {
        m_completion.reset();
        cx.notify();
        return;
    }
    const std::string typed = text().slice(c.word_start, head);
    // A space or a sign typed after the word ends it, and the list with it.
    if (std::any_of(typed.begin(), typed.end(), [](char ch) { return !is_word_byte(ch); })) {
        m_completion.reset();
        cx.notify();
        return;
    }
    std::vector<std::pair<int, std::size_t>> ranked;
    for (std::size_t i = 0; i < c.items.size(); ++i)
        if (auto rank = match_rank(c.items[i].label, typed)) ranked.emplace_back(*rank, i);
    // Labels that start with the typed text come first; within a rank the stable sort keeps the
    // order in which the providers gave the items.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    c.shown.clear();
    for (const auto& [rank, index] : ranked) c.shown.push_back(index);
    // The list may have become shorter than the selected row.
    c.selected = std::min(c.selected, c.shown.empty() ? 0 : c.shown.size() - 1);
}

bool CodeEditor::completion_takes_keys(runtime::Instant now) const {
    if (!m_completion || m_completion->shown.empty() || !m_completion->answered_at) return false;
    const runtime::Instant came = *m_completion->answered_at;
    // A list that came soon after it was asked for takes keys at once. A late one must have been
    // up for late_completion_settle first, so that a Return meant for the text does not accept an
    // item that has just appeared.
    return came - m_completion->asked_at < late_completion || now - came >= late_completion_settle;
}

bool CodeEditor::accept_completion(runtime::Context<CodeEditor>& cx, bool by_key) {
    if (!m_completion || m_completion->shown.empty()) return false;
    // Only acceptance by key is held back for a late list; any other way of choosing goes ahead.
    if (by_key && !completion_takes_keys(cx.now())) return false;
    // Copied before the state is reset, since `item` and `insert` below refer into the copy.
    const CompletionState c = *m_completion;
    m_completion.reset();
    const CompletionItem& item = c.items[c.shown[c.selected]];
    const std::string& insert = item.insert_text.empty() ? item.label : item.insert_text;
    const std::size_t head = m_buffer->selections().primary().head;
    const std::size_t end = c.word_start + insert.size();
    // Replaces everything from the word's start to the caret, so the letters already typed are not
    // doubled.
    auto done = m_buffer->edit({Splice{{c.word_start, head}, insert}}, Selections(Selection::cursor(end)));
    if (!done) QM_INFO("The completion was not inserted: {}", done.error().message());
    // Done before reveal_cursor, which needs line tops and layouts that fit the text just changed.
    take_changes(cx);
    reveal_cursor();
    cx.notify();
    return true;
}

void CodeEditor::select_completion(int delta, runtime::Context<CodeEditor>& cx) {
    if (m_completion && !m_completion->shown.empty()) {
        const auto n = std::ptrdiff_t(m_completion->shown.size());
        // Wraps at both ends. Adding n before the second remainder handles the negative result in
        // C++: with 3 items, going back from 0 gives -1, then 2.
        m_completion->selected = std::size_t(((std::ptrdiff_t(m_completion->selected) + delta) % n + n) % n);
    } else if (!m_code_actions.empty()) {
        const auto n = std::ptrdiff_t(m_code_actions.size());
        m_code_action_selected = std::size_t(((std::ptrdiff_t(m_code_action_selected) + delta) % n + n) % n);
    }
    cx.notify();
}

void CodeEditor::close_popovers(runtime::Context<CodeEditor>& cx) {
    if (!m_completion && !m_hover && m_code_actions.empty()) return;
    m_completion.reset();
    m_hover.reset();
    m_code_actions.clear();
    // Answers still on their way must not open again what was just closed.
    ++m_request;
    cx.notify();
}

void CodeEditor::pointer_moved(QPointF window_point, runtime::Context<CodeEditor>& cx) {
    m_pointer_away = false;
    // Small movements of up to two character widths leave the hover open.
    if (m_hover && std::hypot(window_point.x() - m_hover->at.x(), window_point.y() - m_hover->at.y()) >
                       double(m_metrics.char_width) * 2) {
        m_hover.reset();
        cx.notify();
    }
    if (!has_provider()) {
        m_hover_timer = {};
        return;
    }
    m_hover_timer =
        cx.spawn([window_point](runtime::WeakEntity<CodeEditor> self, runtime::App& app) -> runtime::Task<void> {
            auto wait = app.timer(hover_delay);
            co_await std::move(wait);
            (void)self.update(
                app, [&](CodeEditor& e, runtime::Context<CodeEditor>& cx) { e.pointer_rested(window_point, cx); });
        });
}

void CodeEditor::pointer_left(runtime::Context<CodeEditor>& cx) {
    // Besides dropping the timer, this stops a hover answer that is already on its way from
    // opening over a text the pointer has left.
    m_pointer_away = true;
    m_hover_timer = {};
    if (!m_hover) return;
    m_hover.reset();
    cx.notify();
}

void CodeEditor::pointer_rested(QPointF window_point, runtime::Context<CodeEditor>& cx) {
    const auto filled = providers();
    if (filled.empty() || m_pointer_away || !m_facts.text_area.contains(window_point)) return;
    const std::size_t offset = offset_at(window_point);
    // The hover for this very offset is showing already, so it is not asked for again.
    if (m_hover && m_hover->offset == offset) return;
    const std::uint64_t serial = ++m_request;
    const ProviderRequest request = failing_to_owner(request_at(offset), cx.app(), cx.weak_entity(), serial);
    for (const auto& provider : filled) {
        provider->hover(request, [self = cx.weak_entity(), app = &cx.app(), serial, offset, window_point,
                                  version = request.version](std::optional<HoverInfo> info) {
            answer(*app, self, [=](CodeEditor& e, runtime::Context<CodeEditor>& cx) mutable {
                if (serial != e.m_request || version != e.m_buffer->version() || !info || info->text.empty()) return;
                // The first provider with something to say fills the hover; later answers find it
                // taken.
                if (e.m_hover || e.m_pointer_away) return;
                e.m_hover = HoverState{offset, bounded_hover_text(std::move(info->text), info->markdown), window_point,
                                       info->markdown};
                // Made from the bounded text now kept in m_hover, not from the full answer, which
                // has been moved from.
                if (info->markdown) e.m_hover->rendered = hover_markdown(e.m_hover->text, cx.app());
                cx.notify();
            });
        });
    }
}

void CodeEditor::request_definition(std::size_t offset, runtime::Context<CodeEditor>& cx) {
    const auto filled = providers();
    if (filled.empty()) return;
    const std::uint64_t serial = ++m_request;
    const ProviderRequest request = failing_to_owner(request_at(offset), cx.app(), cx.weak_entity(), serial);
    const std::size_t head = m_buffer->selections().primary().head;
    for (const auto& provider : filled) {
        provider->definition(request, [self = cx.weak_entity(), app = &cx.app(), serial, head,
                                       version = request.version](std::vector<Location> locations) {
            answer(*app, self, [=](CodeEditor& e, runtime::Context<CodeEditor>& cx) mutable {
                // The first answer goes; later ones of the same request are
                // dropped, and so is one that comes after the user typed or
                // moved on: a jump then would take them from their work.
                if (serial != e.m_request || locations.empty()) return;
                // Both the text and the caret must be as they were when the request was made.
                if (version != e.m_buffer->version() || e.m_buffer->selections().primary().head != head) return;
                // Closes this request, so a second provider's answer cannot cause another jump.
                ++e.m_request;
                // An empty path means this editor's own text: the caret jumps there. A location in
                // another file is passed to the owner as an event.
                if (locations.front().path.empty() && version == e.m_buffer->version()) {
                    const std::size_t at = std::min(locations.front().range.begin, e.text().size());
                    e.m_buffer->set_selections(Selections(Selection::cursor(at)));
                    e.reveal_cursor();
                    cx.notify();
                    return;
                }
                cx.emit(DefinitionRequested{std::move(locations)});
            });
        });
    }
}

void CodeEditor::request_code_actions(runtime::Context<CodeEditor>& cx) {
    const auto filled = providers();
    if (filled.empty()) return;
    const std::uint64_t serial = ++m_request;
    m_code_actions.clear();
    m_code_action_selected = 0;
    const ProviderRequest request = request_at(m_buffer->selections().primary().head);
    for (const auto& provider : filled) {
        provider->code_actions(request, [self = cx.weak_entity(), app = &cx.app(), serial,
                                         version = request.version](std::vector<CodeAction> actions) {
            answer(*app, self, [=](CodeEditor& e, runtime::Context<CodeEditor>& cx) mutable {
                if (serial != e.m_request || version != e.m_buffer->version()) return;
                // The actions of all providers are gathered in one list, in the order in which the
                // answers arrive.
                for (auto& a : actions) e.m_code_actions.push_back(std::move(a));
                cx.notify();
            });
        });
    }
}

void CodeEditor::apply_code_action(std::size_t index, runtime::Context<CodeEditor>& cx) {
    if (index >= m_code_actions.size()) return;
    // Moved out before the list is emptied. This also closes the list before any edit is made.
    std::vector<FileEdits> edits = std::move(m_code_actions[index].edits);
    m_code_actions.clear();
    std::vector<FileEdits> others;
    for (FileEdits& file : edits) {
        // An empty path stands for this editor's text, which is edited here. Edits of other files
        // are collected and go to the owner in one event.
        if (file.path.empty()) {
            apply_edits(std::move(file.edits), cx);
        } else {
            others.push_back(std::move(file));
        }
    }
    if (!others.empty()) cx.emit(OtherFilesEdited{std::move(others)});
    cx.notify();
}

void CodeEditor::apply_edits(std::vector<TextEdit> edits, runtime::Context<CodeEditor>& cx) {
    if (edits.empty()) return;
    std::vector<Splice> splices;
    splices.reserve(edits.size());
    for (TextEdit& edit : edits) splices.push_back(Splice{edit.range, std::move(edit.text)});
    // All the edits form one transaction, so a single undo takes them back. If one of them is
    // refused, none is applied, and the reason goes to the log.
    if (auto done = m_buffer->edit(std::move(splices)); !done)
        QM_INFO("The language server's edits were not applied: {}", done.error().message());
    take_changes(cx);
    cx.notify();
}

}  // namespace editor
