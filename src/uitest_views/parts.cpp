#include "uitest_views/parts.h"

#include <vector>

#include <fmt/format.h>

#include "kit/theme.h"

namespace uitest {

QColor muted(const runtime::App& app) { return kit::color(app, "muted.foreground"); }

gui::Element small_text(std::string text, float rem_size, QColor color) {
    return gui::div().text_size(gui::rem(rem_size)).text_color(color).child(gui::text(std::move(text)));
}

gui::Element outcome_icon(std::string_view outcome, const runtime::App& app) {
    QString icon = "icons/minus.svg";
    QColor color = muted(app);
    if (outcome == "passed") {
        icon = "icons/circle-check.svg";
        color = kit::color(app, "success.background");
    } else if (outcome == "differs") {
        icon = "icons/triangle-alert.svg";
        color = kit::color(app, "warning.background");
    } else if (outcome == "failed") {
        icon = "icons/circle-x.svg";
        color = kit::color(app, "danger.background");
    }
    return gui::svg(icon).flex_none().size(gui::rem(0.875)).text_color(color);
}

float corner_radius(const runtime::App& app) { return kit::active_theme(app).radius; }

std::string mono_font(const runtime::App& app) {
    const std::string& family = kit::active_theme(app).mono_font_family;
    return family.empty() ? "monospace" : family;
}

gui::Element output_block(std::string id, const std::string& text, const runtime::App& app,
                          const std::optional<gui::ScrollHandle>& scroll) {
    constexpr std::size_t shown_lines = 400;
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    auto block = gui::div()
                     .id(std::move(id))
                     .flex_col()
                     .min_h(gui::rem(3))
                     .overflow_y_scroll()
                     .p(gui::rem(0.5))
                     .border(1)
                     .border_color(kit::color(app, "border"))
                     .rounded(gui::px(corner_radius(app)))
                     .bg(kit::color(app, "muted.background"))
                     .font_family(mono_font(app))
                     .text_size(gui::rem(0.75));
    if (scroll) block.track_scroll(*scroll);
    // The rows keep the height of their wrapped text when the block is
    // shorter than they are: it scrolls rather than pressing them together.
    std::size_t first = 0;
    if (lines.size() > shown_lines) {
        first = lines.size() - shown_lines;
        block.child(
            gui::div().flex_none().text_color(muted(app)).child(gui::text(fmt::format("… {} lines before", first))));
    }
    for (std::size_t i = first; i < lines.size(); ++i)
        block.child(gui::div().flex_none().min_h(gui::rem(1)).child(gui::text(std::string(lines[i]))));
    return block;
}

}  // namespace uitest
