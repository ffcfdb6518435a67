#include "agent/reply/long_text.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "gui/list_element.h"
#include "gui/window.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"

namespace agent {

void LongTextRows::read(std::string_view text) {
    std::size_t at = m_read;
    while (at < text.size()) {
        const std::size_t start = m_starts.back();
        const std::size_t limit = std::min(text.size(), start + row_bytes);
        const void* found = at < limit ? std::memchr(text.data() + at, '\n', limit - at) : nullptr;
        if (found) {
            at = std::size_t(static_cast<const char*>(found) - text.data()) + 1;
            m_starts.push_back(at);
            continue;
        }
        // The row may go on in the next piece.
        if (limit == text.size()) break;
        // A line longer than a row goes on in the next row, cut between
        // two characters.
        std::size_t cut = limit;
        while (cut > start + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        m_starts.push_back(cut);
        at = cut;
    }
    m_read = text.size();
}

std::size_t LongTextRows::count() const {
    return m_starts.size() > 1 && m_starts.back() == m_read ? m_starts.size() - 1 : m_starts.size();
}

std::string_view LongTextRows::row(std::string_view text, std::size_t index) const {
    if (index >= m_starts.size()) return {};
    // The last row ends where the reading stopped: a text read in parts
    // shows no more in it than the rows before it were read from.
    const std::size_t read = std::min(m_read, text.size());
    const std::size_t start = std::min(m_starts[index], read);
    const std::size_t end = index + 1 < m_starts.size() ? m_starts[index + 1] : read;
    std::string_view row = text.substr(start, std::max(end, start) - start);
    if (row.ends_with('\n')) row.remove_suffix(1);
    if (row.ends_with('\r')) row.remove_suffix(1);
    return row;
}

void LongTextBox::follow(std::string_view text) {
    const std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 64));
    if (text.size() < m_followed || (m_followed > 0 && head != m_head)) {
        rows = LongTextRows();
        m_followed = 0;
    }
    if (m_followed > 0 && text.size() == m_followed) return;
    const std::size_t before = m_followed == 0 ? 0 : rows.count();
    rows.read(text);
    if (before == 0) {
        list = gui::ListState(rows.count(), {.overdraw = 200, .estimated_item_height = long_text_row_height});
    } else {
        // The last row may have grown as well.
        list.splice({before - 1, before}, rows.count() - (before - 1));
    }
    m_followed = text.size();
    m_head.assign(head);
}

bool LongTextBox::follow_some(std::string_view text) {
    // A row cut by the end of what is read goes on when more is: the rows
    // of a text read in parts are those of the text read whole.
    const bool grown = text.size() >= m_followed && text.substr(0, std::min<std::size_t>(text.size(), 64)) == m_head;
    const std::size_t from = grown ? m_followed : 0;
    const std::size_t upto = std::min(text.size(), from + read_bytes);
    follow(text.substr(0, upto));
    return upto == text.size();
}

gui::Element long_text_box(gui::Window& window, const std::string& id, const LongTextBox& box, LongTextRow row,
                           runtime::App& app) {
    gui::Element rows = gui::list(box.list, [row = std::move(row)](std::size_t index, gui::Window&, runtime::App& a) {
                            LongTextLine line = row(index, a);
                            return gui::div()
                                .id(fmt::format("long-row-{}", index))
                                .w_full()
                                .min_h(gui::px(long_text_row_height))
                                .child(gui::text(std::move(line.text)).text_source(std::move(line.source)));
                        }).size_full();
    const float height = float(std::min(box.rows.count(), long_text_rows_shown)) * long_text_row_height + 2 * 8;
    return kit::list_scroll_area(window, id, box.list, std::move(rows))
        .w_full()
        .h(gui::px(height))
        .py(gui::px(8))
        .px(gui::rem(0.75))
        .rounded(gui::px(6))
        .bg(kit::color(app, "muted.background"))
        .font_family(kit::active_theme(app).mono_font_family)
        .text_size(gui::px(13))
        .line_height(gui::px(long_text_row_height))
        .selectable(true);
}

}  // namespace agent
