#include "uitest_views/parts.h"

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
    // Test runners draw rules and marks with box-drawing and technical
    // symbols (a rule of "\u23af") that few code fonts hold: monospaced
    // families that do stand in for them, so no box shows and columns keep
    // their width.
    return fmt::format("{}, DejaVu Sans Mono, FreeMono", family.empty() ? "monospace" : family);
}

}  // namespace uitest
