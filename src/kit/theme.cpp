/*
 * Resolves theme keys to Qt colours and pixel spacings to lengths for the chosen density, reading
 * the app's current settings on each call.
 */
#include "kit/theme.h"

namespace kit {

const theme::AppliedTheme& active_theme(const runtime::App& app) {
    // The kit's own defaults of the dark mode: what every entry falls back to.
    static const theme::AppliedTheme fallback = [] {
        // Built once, on first use, and kept for the life of the program, so returning a reference
        // to it is sound.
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

float density_scale(const runtime::App& app) {
    switch (theme::preferences(app).density) {
        case theme::Density::Compact:
            return 0.75f;
        case theme::Density::Comfortable:
            return 1.0f;
        case theme::Density::Spacious:
            return 1.25f;
    }
    return 1.0f;
}

// For example, 8 pixels in compact density give 8 * 0.75 / 16 = 0.375 rem.
gui::Length spacing(const runtime::App& app, float pixels) { return gui::rem(pixels * density_scale(app) / 16.0f); }

}  // namespace kit
