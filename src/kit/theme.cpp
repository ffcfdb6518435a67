#include "kit/theme.h"

namespace kit {

const theme::AppliedTheme& active_theme(const runtime::App& app) {
    // The kit's own defaults of the dark mode: what every entry falls back to.
    static const theme::AppliedTheme fallback = [] {
        theme::AppliedTheme t;
        theme::ThemeEntry entry;
        entry.mode = theme::Mode::Dark;
        t.apply_entry(entry);
        return t;
    }();
    const auto* applied = app.try_global<theme::AppliedTheme>();
    return applied != nullptr ? *applied : fallback;
}

QColor qcolor(const theme::Hsla& color) {
    const theme::Rgba rgba = theme::hsl_to_rgb(color);
    return QColor::fromRgbF(rgba.r, rgba.g, rgba.b, rgba.a);
}

QColor color(const runtime::App& app, std::string_view key) { return qcolor(active_theme(app).color(key)); }

}  // namespace kit
