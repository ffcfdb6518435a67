#include "uitest_views/output_list.h"

#include <fmt/format.h>

#include "gui/list_element.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"
#include "uitest_views/parts.h"

namespace uitest {

namespace {

constexpr std::size_t shown_lines = 400;

// The lines of an output, a CR before each line feed dropped, and how many
// of them come before the last `shown_lines`.
OutputList::Lines split_lines(std::string_view text) {
    OutputList::Lines out;
    std::string_view rest = text;
    std::vector<std::string_view> lines;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (lines.size() > shown_lines) out.before = lines.size() - shown_lines;
    out.lines.assign(lines.begin() + std::ptrdiff_t(out.before), lines.end());
    return out;
}

gui::Element before_row(std::size_t before, const runtime::App& app) {
    return gui::div().flex_none().text_color(muted(app)).child(gui::text(fmt::format("… {} lines before", before)));
}

gui::Element line_row(std::string line) {
    return gui::div().flex_none().min_h(gui::rem(1)).child(gui::text(std::move(line)));
}

gui::Element output_look(gui::Element block, const runtime::App& app) {
    return std::move(block)
        .min_h(gui::rem(3))
        .border(1)
        .border_color(kit::color(app, "border"))
        .rounded(gui::px(corner_radius(app)))
        .bg(kit::color(app, "muted.background"))
        .font_family(mono_font(app))
        .text_size(gui::rem(0.75));
}

}  // namespace

gui::Element output_block(std::string id, const std::string& text, const runtime::App& app) {
    const OutputList::Lines lines = split_lines(text);
    auto block = output_look(gui::div().id(std::move(id)).flex_col().overflow_y_scroll().p(gui::rem(0.5)), app);
    // The rows keep the height of their wrapped text when the block is
    // shorter than they are: it scrolls rather than pressing them together.
    if (lines.before) block.child(before_row(lines.before, app));
    for (const std::string& line : lines.lines) block.child(line_row(line));
    return block;
}

void OutputList::start_at_top() {
    m_list.reset(0);
    m_list.set_following(false);
    m_lines = std::make_shared<const Lines>();
}

void OutputList::follow_end() { m_list.set_following(true); }

void OutputList::sync(Lines next) {
    const Lines& last = *m_lines;
    // The row telling the lines before comes and goes; its number changes
    // without changing its height.
    const std::size_t first = next.before ? 1 : 0;
    if (bool(last.before) != bool(next.before)) {
        if (next.before)
            m_list.splice({0, 0}, 1);
        else
            m_list.splice({0, 1}, 0);
    }
    // A growing output drops lines at the front and adds them at the end;
    // its last line may have grown meanwhile. The fewest lines dropped that
    // leave the rest a start of the new lines keep the most rows.
    const std::size_t had = last.lines.size();
    std::size_t dropped = had;
    for (std::size_t k = 0; k < had; ++k) {
        const std::size_t kept = had - k;
        if (kept > next.lines.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i + 1 < kept && same; ++i) same = last.lines[k + i] == next.lines[i];
        if (same) {
            dropped = k;
            break;
        }
    }
    const std::size_t kept = had - dropped;
    if (dropped) m_list.splice({first, first + dropped}, 0);
    if (kept && last.lines.back() != next.lines[kept - 1]) m_list.splice({first + kept - 1, first + kept}, 1);
    if (next.lines.size() > kept) m_list.splice({first + kept, first + kept}, next.lines.size() - kept);
    m_lines = std::make_shared<const Lines>(std::move(next));
}

gui::Element OutputList::render(const std::string& id, std::string_view text, gui::Window& window,
                                const runtime::App& app) {
    sync(split_lines(text));
    auto rows = gui::list(m_list,
                          [lines = m_lines](std::size_t item, gui::Window&, runtime::App& a) -> gui::Element {
                              if (lines->before && item == 0) return before_row(lines->before, a);
                              const std::size_t line = item - (lines->before ? 1 : 0);
                              if (line >= lines->lines.size()) return gui::div();
                              return line_row(lines->lines[line]);
                          })
                    .id(id)
                    .size_full()
                    .p(gui::rem(0.5));
    return output_look(kit::list_scroll_area(window, id + "-area", m_list, std::move(rows)), app);
}

}  // namespace uitest
