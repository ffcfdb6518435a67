/*
 * Resolves a theme entry to one colour per key and lays the preferences over it. apply_appearance
 * picks and stores the theme, then hands over to apply_preferences, which applies the entry
 * afresh, overwrites its fonts and radii and lays the accent on last. That order matters, because
 * the accent reads the mode and recolours what the entry has just written. The result lives in the
 * application's AppliedTheme global, created on first use.
 */
#include "theme/appearance.h"

#include <algorithm>
#include <cmath>

#include "base/assert.h"
#include "theme/fonts.h"

namespace theme {

// An unknown key trips the assertion and yields a default Hsla, not an out-of-range read.
Hsla AppliedTheme::color(std::string_view key) const {
    auto i = color_key_index(key);
    if (!QM_ASSERT(i.has_value())) return {};
    return colors[*i];
}

void AppliedTheme::set_color(std::string_view key, Hsla value) {
    auto i = color_key_index(key);
    if (!QM_ASSERT(i.has_value())) return;
    colors[*i] = value;
}

namespace {

Hsla hex(std::uint32_t rgb) {
    return rgb_to_hsl({static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                       static_cast<float>(rgb & 0xff) / 255.0f, 1.0f});
}

// Where a key that an entry leaves unset takes its colour from: another key
// of the block, or for the three roots, a fixed colour of the mode.
std::optional<std::string> fallback_key(std::string_view key) {
    static constexpr std::array<std::string_view, 6> kinds = {"danger",    "info",    "primary",
                                                              "secondary", "success", "warning"};
    if (key == "background" || key == "foreground" || key == "border") return std::nullopt;
    // A kind counts only when a dot follows it: "button.danger.hover.background" becomes
    // "danger.hover.background", while "button.background" matches none and becomes
    // "secondary.background".
    if (key.starts_with("button.")) {
        std::string_view rest = key.substr(7);
        for (auto kind : kinds)
            if (rest.starts_with(kind) && rest.size() > kind.size() && rest[kind.size()] == '.')
                return std::string(rest);
        return "secondary." + std::string(rest);
    }
    // Only these four kinds fall back to their resting background; "primary.hover.background" goes
    // on to the general rules and ends at "background".
    for (auto kind : {"danger", "info", "success", "warning"}) {
        std::string prefix(kind);
        if (key == prefix + ".active.background" || key == prefix + ".hover.background") return prefix + ".background";
    }
    if (key == "group_box.title.foreground") return "group_box.foreground";
    if (key == "table.foot.background") return "table.head.background";
    if (key == "table.foot.foreground") return "table.head.foreground";
    if (key.starts_with("base.") && key.ends_with(".light")) return std::string(key.substr(0, key.size() - 6));
    if (key.ends_with("foreground")) return "foreground";
    if (key.find("border") != std::string_view::npos) return "border";
    return "background";
}

Hsla root_default(std::string_view key, Mode mode) {
    bool dark = mode == Mode::Dark;
    if (key == "foreground") return hex(dark ? 0xcccccc : 0x14171c);
    if (key == "border") return hex(dark ? 0x2b2b2b : 0xe3e6ea);
    return hex(dark ? 0x1f1f1f : 0xffffff);
}

}  // namespace

// Works in two passes: parse the entry's texts, then fill the gaps. Fallbacks read only the parsed
// texts, not the colours being written, so the order of the keys does not matter.
void AppliedTheme::apply_entry(const ThemeEntry& entry) {
    mode = entry.mode;
    std::array<std::optional<Hsla>, color_key_count> parsed;
    // Cleared first, or the gradient of the previous theme would outlive a switch to one with a
    // plain background.
    background_gradient.reset();
    for (std::size_t i = 0; i < color_key_count; ++i) {
        const auto& text = entry.colors.values[i];
        if (!text) continue;
        if (auto color = parse_color_text(*text)) {
            parsed[i] = *color;
        } else if (color_keys[i] == "background") {
            // Only the window background may be a gradient; its first stop serves as the flat
            // colour for this key and for those that fall back to it.
            if (auto gradient = parse_linear_gradient(*text)) {
                background_gradient = *gradient;
                parsed[i] = gradient->from.color;
            }
        }
    }
    // Unset keys follow their fallback chain; each chain ends at a root.
    for (std::size_t i = 0; i < color_key_count; ++i) {
        std::string key(color_keys[i]);
        std::size_t at = i;
        int guard = 0;
        // An unset "button.danger.hover.background" tries "danger.hover.background",
        // "danger.background" and "background" in turn. The limit of eight steps keeps a loop in
        // the rules from hanging here.
        while (!parsed[at] && guard++ < 8) {
            auto next = fallback_key(key);
            if (!next) break;
            key = *next;
            // The index is used unchecked: a name that fallback_key returns has to be a key of the
            // block.
            at = *color_key_index(key);
        }
        colors[i] = parsed[at] ? *parsed[at] : root_default(key, mode);
    }
    // What the entry leaves unset here keeps its present value, unlike the colours, which are all
    // rewritten.
    if (entry.font_family) font_family = *entry.font_family;
    if (entry.font_size) font_size = *entry.font_size;
    if (entry.mono_font_family) mono_font_family = *entry.mono_font_family;
    if (entry.mono_font_size) mono_font_size = *entry.mono_font_size;
    if (entry.radius) radius = static_cast<float>(*entry.radius);
    if (entry.radius_lg) radius_lg = static_cast<float>(*entry.radius_lg);
    if (entry.shadow) shadow = *entry.shadow;
    highlight = entry.highlight;
}

std::pair<float, float> corner_radii(Corners corners) {
    switch (corners) {
        case Corners::Square:
            return {3, 4};
        case Corners::Subtle:
            return {6, 9};
        case Corners::Rounded:
            return {10, 14};
    }
    return {10, 14};
}

std::optional<Hsla> accent_color(Accent accent, bool dark) {
    struct Base {
        Accent accent;
        std::uint32_t light;
        std::uint32_t dark;
    };
    static constexpr std::array<Base, 9> bases = {{
        {Accent::Blue, 0x2563eb, 0x3b82f6},
        {Accent::Violet, 0x7c3aed, 0x8b5cf6},
        {Accent::Pink, 0xdb2777, 0xec4899},
        {Accent::Red, 0xdc2626, 0xef4444},
        {Accent::Orange, 0xea580c, 0xf97316},
        {Accent::Amber, 0xd97706, 0xf59e0b},
        {Accent::Green, 0x16a34a, 0x22c55e},
        {Accent::Teal, 0x0d9488, 0x14b8a6},
        {Accent::Graphite, 0x4b5563, 0x9ca3af},
    }};
    for (const auto& base : bases)
        if (base.accent == accent) return hex(dark ? base.dark : base.light);
    return std::nullopt;
}

namespace {

float luminance_of(float h, float s, float l) { return relative_luminance(hsl_to_rgb({h, s, l, 1.0f})); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

void apply_accent(AppliedTheme& theme, Accent accent) {
    bool dark = theme.mode == Mode::Dark;
    auto base = accent_color(accent, dark);
    if (!base) return;
    const float h = base->h, s = base->s, l0 = base->l, a = base->a;

    // Filled controls: darken until white text on them reads, or the fill is light.
    float l1 = l0;
    // Contrast with white reaches 4.5 at a luminance of about 0.183 or less; above 0.3 the fill
    // takes dark text instead. Dark-mode blue 0x3b82f6 has about 0.235, a contrast of 3.7, so it
    // is darkened; amber 0xf59e0b has about 0.44 and stays. The floor of 0.05 ends the loop in any
    // case.
    while (true) {
        float y = luminance_of(h, s, l1);
        if (y > 0.3f || contrast_ratio(y, 1.0f) >= 4.5f || l1 <= 0.05f) break;
        l1 -= 0.01f;
    }
    float y1 = luminance_of(h, s, l1);
    Hsla on_accent{0, 0, y1 > 0.3f ? 0.08f : 1.0f, 1};

    // Accent text and marks on the window background.
    float target = dark ? 0.014f : 1.0f;
    // The target is a fixed luminance, not read from the theme: 0.014 is about that of 0x1f1f1f,
    // the default dark background, and 1 is white. The text moves away from it.
    float step = dark ? 0.02f : -0.02f;
    float l2 = l0;
    // Dark-mode blue starts at a contrast of about 4.46 and needs one step. The bounds on
    // lightness end the loop when 4.5 is not reached.
    while (true) {
        if (contrast_ratio(luminance_of(h, s, l2), target) >= 4.5f || l2 <= 0.05f || l2 >= 0.95f) break;
        l2 += step;
    }

    Hsla button = theme.color("button.primary.background");
    // Chroma tells a coloured button from a grey one better than saturation does, since a
    // near-black or near-white can have a high saturation and still look grey.
    float chroma = (1.0f - std::fabs(2.0f * button.l - 1.0f)) * button.s;

    const Hsla base_color{h, s, l0, a};
    const Hsla fill{h, s, l1, a};
    const Hsla fill_active{h, s, clamp01(l1 - 0.05f), a};
    const Hsla fill_hover{h, s, clamp01(l1 + 0.05f), a};
    const Hsla text{h, s, l2, a};
    theme.set_color("caret", text);
    theme.set_color("drag.border", base_color);
    theme.set_color("drop_target.background", {h, s, l0, 0.12f * a});
    theme.set_color("link", text);
    theme.set_color("link.active", text);
    theme.set_color("link.hover", {h, s, l2, 0.85f * a});
    theme.set_color("primary.background", fill);
    theme.set_color("primary.active.background", fill_active);
    theme.set_color("primary.foreground", on_accent);
    theme.set_color("primary.hover.background", fill_hover);
    theme.set_color("progress.bar.background", base_color);
    theme.set_color("ring", base_color);
    theme.set_color("selection.background", {h, s, l0, (dark ? 0.35f : 0.22f) * a});
    theme.set_color("sidebar.primary.background", fill);
    theme.set_color("sidebar.primary.foreground", on_accent);
    theme.set_color("slider.background", base_color);
    theme.set_color("table.active.border", base_color);
    // Grey primary buttons are part of a theme's design; they stay grey.
    if (chroma > 0.2f) {
        // apply_entry copied colours into the button keys before the accent came, so they do not
        // follow primary.background and are written on their own.
        theme.set_color("button.primary.background", fill);
        theme.set_color("button.primary.active.background", fill_active);
        theme.set_color("button.primary.foreground", on_accent);
        theme.set_color("button.primary.hover.background", fill_hover);
    }
}

namespace {

void ensure_applied_theme(runtime::App& app) {
    // An existing value is kept, as replacing it would lose both slots.
    if (!app.has_global<AppliedTheme>()) app.set_global(AppliedTheme{});
}

}  // namespace

void apply_appearance(runtime::App& app, const AppearanceChoice& choice, bool dark) {
    std::string name = theme_for_appearance(choice, dark, preferences(app));
    Themes::choose(app, name, dark);
    ThemeHandle entry = Themes::active_theme(app);
    ensure_applied_theme(app);
    // The entry's own mode picks the slot, not the `dark` argument; the slot of the other mode
    // keeps its theme.
    app.update_global<AppliedTheme>([&](AppliedTheme& applied) {
        if (entry->is_dark())
            applied.dark_slot = entry;
        else
            applied.light_slot = entry;
    });
    app.update_global<AppliedTheme>([&](AppliedTheme& applied) {
        const ThemeHandle& slot = entry->is_dark() ? applied.dark_slot : applied.light_slot;
        applied.apply_entry(*slot);
    });
    apply_preferences(app);
}

void apply_preferences(runtime::App& app) {
    Preferences prefs = preferences(app);
    FontFamilies families = font_families(prefs, app);
    auto [radius, radius_lg] = corner_radii(prefs.corners);
    ThemeHandle entry = Themes::active_theme(app);
    ensure_applied_theme(app);
    // Starting from the bare entry removes the previous accent; with no accent chosen apply_accent
    // changes nothing, and the old colours would stay.
    app.update_global<AppliedTheme>([&](AppliedTheme& applied) { applied.apply_entry(*entry); });
    app.update_global<AppliedTheme>([&](AppliedTheme& applied) {
        applied.scrollbar_display = ScrollbarDisplay::Hover;
        applied.font_family = families.ui;
        applied.font_size = std::clamp(prefs.ui_font_size, 11.0f, 24.0f);
        applied.mono_font_family = families.code;
        applied.mono_font_size = std::clamp(prefs.code_font_size, 10.0f, 24.0f);
        applied.radius = radius;
        applied.radius_lg = radius_lg;
        apply_accent(applied, prefs.accent);
    });
}

}  // namespace theme
