/*
 * Gives the repository views their monospaced font family and the line that shows a running
 * operation, both worked out afresh from the theme and the text passed in.
 */
#include "repo_views/busy.h"

#include "kit/indicators.h"
#include "kit/theme.h"

namespace repo_views {

std::string mono_family(const runtime::App& app) {
    const std::string& family = kit::active_theme(app).mono_font_family;
    return family.empty() ? std::string("monospace") : family;
}

gui::Element busy_line(gui::Window& window, std::string id, const std::optional<std::string>& busy) {
    // The idle line is a hidden element with the same id, so callers can add the result without
    // testing it.
    if (!busy) return gui::div().id(std::move(id)).hidden();
    return gui::div()
        .id(id)
        .flex_row()
        .items_center()
        .gap(gui::rem(0.375))
        .text_xs()
        .text_color(kit::color(window.app(), "muted.foreground"))
        .child(kit::spinner(window, id + "-spinner").xsmall())
        .child(gui::div().id(id + "-label").min_w(gui::px(0)).truncate().child(*busy + "\u2026"));
}

}  // namespace repo_views
