/*
 * Computes the colours behind a window's content: a slight vertical gradient from the theme's
 * background, and a tint in the workspace's colour that fades out downwards. backdrop_of gathers
 * the inputs from the root and the theme, compute_backdrop turns them into plain values, and
 * backdrop_layers makes elements of these. The values also go into one application-wide slot, from
 * which backdrop_surface reads them, so a window has to publish its own backdrop before its
 * surfaces are made.
 */
#include "workspace/bridge/window_backdrop.h"

#include <algorithm>
#include <cmath>

#include "kit/theme.h"
#include "theme/colors.h"
#include "workspace/chrome/workspace_colour.h"
#include "workspace/root/workspace.h"

namespace workspace::bridge {

namespace {

// The application-wide slot of the backdrop drawn last.
struct PublishedBackdrop {
    WindowBackdrop value;
};

struct Rgb {
    float r = 0;
    float g = 0;
    float b = 0;
};

// Standard HSL conversion by sixths of the colour circle. Hue 0.6 gives h6 = 3.6, so sector 3:
// with s 0.1 and l 0.9 the result is about 0.890, 0.898, 0.910.
Rgb to_rgb(const theme::Hsla& c) {
    const float chroma = (1.0f - std::abs(2.0f * c.l - 1.0f)) * c.s;
    const float h6 = c.h * 6.0f;
    const float second = chroma * (1.0f - std::abs(std::fmod(h6, 2.0f) - 1.0f));
    const float offset = c.l - chroma / 2.0f;
    Rgb out;
    switch (static_cast<int>(std::floor(h6))) {
        case 0:
            out = {chroma, second, 0};
            break;
        case 1:
            out = {second, chroma, 0};
            break;
        case 2:
            out = {0, chroma, second};
            break;
        case 3:
            out = {0, second, chroma};
            break;
        case 4:
            out = {second, 0, chroma};
            break;
        // Also takes hue 1.0, where h6 is 6. There second is 0, so the result is the same red as
        // for hue 0.
        default:
            out = {chroma, 0, second};
            break;
    }
    return {std::clamp(out.r + offset, 0.0f, 1.0f), std::clamp(out.g + offset, 0.0f, 1.0f),
            std::clamp(out.b + offset, 0.0f, 1.0f)};
}

// Inverse of to_rgb; the alpha always comes back as 1. A grey has no hue of its own and gets 0.
theme::Hsla to_hsl(const Rgb& c) {
    const float max = std::max({c.r, c.g, c.b});
    const float min = std::min({c.r, c.g, c.b});
    const float d = max - min;
    const float l = (max + min) / 2.0f;
    float s = 0;
    // Black and white are left out because the divisor would be 0 for them.
    if (l > 0.0f && l < 1.0f) s = l < 0.5f ? d / (2.0f * l) : d / (2.0f - 2.0f * l);
    float h = 0;
    if (d > 0) {
        if (max == c.r) {
            h = std::fmod((c.g - c.b) / d, 6.0f) / 6.0f;
            // fmod keeps the sign, so a red with more blue than green gives a negative hue that
            // has to be wrapped round.
            if (h < 0) h += 1.0f;
        } else if (max == c.g) {
            h = ((c.b - c.r) / d + 2.0f) / 6.0f;
        } else {
            h = ((c.r - c.g) / d + 4.0f) / 6.0f;
        }
    }
    return {.h = h, .s = s, .l = l, .a = 1.0f};
}

Rgb mix(const Rgb& a, const Rgb& b, float w) {
    return {a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w};
}

gui::Element layer(float height_fraction) {
    return gui::div().absolute().top(gui::px(0)).left(gui::px(0)).w_full().h(gui::fraction(height_fraction));
}

}  // namespace

WindowBackdrop compute_backdrop(const theme::Hsla& background, bool dark, std::optional<float> tint_hue) {
    WindowBackdrop out;
    // Filled in before the check on the background, so a see-through window loses its gradient but
    // keeps its tint.
    if (tint_hue) {
        out.tint = {.h = std::clamp(*tint_hue / 360.0f, 0.0f, 1.0f), .s = 0.58f, .l = dark ? 0.62f : 0.48f, .a = 1.0f};
        out.strength = dark ? 0.17f : 0.15f;
    }
    // A translucent background (or one that is not a number) leaves the
    // desktop behind the window visible: no base gradient then.
    if (!(background.a >= 1.0f)) {
        out.mode = WindowBackdrop::Mode::None;
        return out;
    }
    out.top = background;
    out.top.l = std::clamp(background.l + 0.028f, 0.0f, 1.0f);
    out.bottom = background;
    out.bottom.l = std::clamp(background.l - 0.018f, 0.0f, 1.0f);
    out.mode = tint_hue ? WindowBackdrop::Mode::Tinted : WindowBackdrop::Mode::Plain;
    return out;
}

WindowBackdrop backdrop_of(const Workspace& root, const runtime::App& app) {
    const theme::AppliedTheme& look = kit::active_theme(app);
    std::optional<float> hue;
    // The tint belongs to a workspace in front. The board, other views and the scratch workspace
    // get none.
    if (root.front.kind == FrontView::Kind::Workspace && root.current && root.current != root.scratch_id)
        if (const store::Project* project = root.find_workspace(*root.current))
            hue = WORKSPACE_COLOURS[colour_index(*project)].hue;
    theme::Hsla background{};
    if (auto index = theme::color_key_index("background")) background = look.colors.at(*index);
    return compute_backdrop(background, look.mode == theme::Mode::Dark, hue);
}

// The base comes first so that the tint lies over it. The result may be empty, when there is
// neither gradient nor tint.
std::vector<gui::Element> backdrop_layers(const WindowBackdrop& backdrop) {
    std::vector<gui::Element> layers;
    if (backdrop.mode != WindowBackdrop::Mode::None)
        layers.push_back(layer(1.0f).id("backdrop-base").style([&](gui::Style& s) {
            s.background = gui::Fill::linear(180.0f, kit::qcolor(backdrop.top), kit::qcolor(backdrop.bottom));
        }));
    if (backdrop.strength > 0) {
        theme::Hsla from = backdrop.tint;
        from.a = backdrop.strength;
        // Same hue with alpha 0, so the tint fades without passing through another colour.
        theme::Hsla to = backdrop.tint;
        to.a = 0;
        layers.push_back(layer(tint_reach).id("backdrop-tint").style([&](gui::Style& s) {
            s.background = gui::Fill::linear(180.0f, kit::qcolor(from), kit::qcolor(to));
        }));
    }
    return layers;
}

// Replaces what another window published. A reader gets the backdrop of the window that published
// last.
void publish_backdrop(runtime::App& app, const WindowBackdrop& backdrop) {
    app.set_global(PublishedBackdrop{backdrop});
}

std::optional<WindowBackdrop> published_backdrop(const runtime::App& app) {
    const auto* published = app.try_global<PublishedBackdrop>();
    return published ? std::optional(published->value) : std::nullopt;
}

theme::Hsla backdrop_colour_at(const WindowBackdrop& backdrop, float f) {
    const float t = std::clamp(f, 0.0f, 1.0f);
    Rgb colour = mix(to_rgb(backdrop.top), to_rgb(backdrop.bottom), t);
    // Matches the tint layer by calculation: full strength at the top edge, half of it at half of
    // tint_reach, nothing from there on.
    if (backdrop.mode == WindowBackdrop::Mode::Tinted && f < tint_reach)
        colour = mix(colour, to_rgb(backdrop.tint), backdrop.strength * (1.0f - f / tint_reach));
    return to_hsl(colour);
}

// Gives surfaces the backdrop's colours near the top and bottom of the window. Without a base
// gradient there is nothing to sample, and the surface stays as constructed.
ui::Surface backdrop_surface(gui::Window& window, const runtime::App& app) {
    ui::Surface surface;
    const auto backdrop = published_backdrop(app);
    if (!backdrop || backdrop->mode == WindowBackdrop::Mode::None) return surface;
    // At least 1, since the height is a divisor below. At a height of 800 the top sample lies at
    // 40 / 800 = 0.05.
    const float height = std::max(1.0f, static_cast<float>(window.viewport_size().height()));
    const float rem = window.rem_size();
    surface.with_lit({.top = backdrop_colour_at(*backdrop, 40.0f / height),
                      .bottom = backdrop_colour_at(*backdrop, 1.0f - 2.0f * rem / height)});
    return surface;
}

}  // namespace workspace::bridge
