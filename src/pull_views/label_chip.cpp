/*
 * Turns a label's colour text into a fill and picks the name's colour by comparing contrast
 * ratios, so that `label_chip` can draw any label legibly.
 */
#include "pull_views/label_chip.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "kit/theme.h"
#include "theme/color.h"

namespace pull_views {

std::optional<QColor> label_color(std::string_view text) {
    // `std::from_chars` accepts no plus sign, so one is taken off by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text has to be read: "12xz" stops at the "x" and gives no colour.
    if (failed != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // "a2eeef" becomes red 162, green 238 and blue 239.
    return QColor(static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>(value & 0xff));
}

double contrast_ratio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Opacity is left out, so both colours must be opaque for the ratio to hold.
        return theme::relative_luminance(theme::Rgba{float(c.redF()), float(c.greenF()), float(c.blueF()), 1});
    };
    return theme::contrast_ratio(luminance(a), luminance(b));
}

QColor label_text_color(const QColor& fill) {
    const QColor dark(0x1f, 0x23, 0x28);
    const QColor light(Qt::white);
    const double on_dark = contrast_ratio(fill, dark);
    const double on_light = contrast_ratio(fill, light);
    const QColor& better = on_dark >= on_light ? dark : light;
    // Mid-tones (#808080) fall short of 4.5:1 with both; pure black, a
    // little darker than the dark text, still reaches it on most of them.
    if (std::max(on_dark, on_light) >= minimum_label_contrast) return better;
    // For #808080 the dark text reaches about 4.0 and white 3.9, but black 5.3, so black is used.
    const QColor black(Qt::black);
    return contrast_ratio(fill, black) > std::max(on_dark, on_light) ? black : better;
}

gui::Element label_chip(const runtime::App& app, const github::Label& label, std::string id) {
    QColor fill = label_color(label.color).value_or(kit::color(app, "muted.background"));
    // The theme's colour may be translucent, and the contrast is worked out for an opaque fill.
    fill.setAlpha(255);
    // A white or near-white label still shows its edge on a white page.
    return gui::div()
        .id(std::move(id))
        .role(gui::AccessRole::Text)
        .label("Label: " + label.name)
        .px(gui::rem(0.375))
        .rounded_full()
        .bg(fill)
        .border(1)
        .border_color(fill.darker(115))
        .text_color(label_text_color(fill))
        .child(label.name);
}

}  // namespace pull_views
