/*
 * Draws a loading sign of four bars. With motion allowed, each draw works out the heights and
 * opacities from the animation's position; with reduced motion the bars keep their heights, and a
 * timer task held in the view's state moves the lit one along. Sizes are worked out in pixels and
 * turned into rem at 16 pixels each.
 */
#include "ui/loader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "kit/theme.h"

namespace ui {

namespace {

constexpr std::array<float, 4> height_factors = {1.0f, 0.82f, 0.62f, 0.42f};
constexpr std::array<float, 4> palette_hues = {262.0f, 286.0f, 310.0f, 334.0f};

gui::Length rem_px(float px) { return gui::rem(px / 16.0f); }

QColor bar_color(const std::optional<QColor>& color, int k, bool dark, float opacity) {
    QColor c = color ? *color
                     : QColor::fromHslF(palette_hues[std::size_t(k)] / 360.0f, dark ? 0.95f : 0.86f,
                                        dark ? 0.69f : 0.55f, 1.0f);
    c.setAlphaF(std::clamp(float(c.alphaF()) * opacity, 0.0f, 1.0f));
    return c;
}

gui::Element bar(const std::string& id, int k, const PennantGeometry& g, float wave, QColor color) {
    return gui::div()
        .id(fmt::format("{}-bar-{}", id, k))
        .w(rem_px(g.bar_width))
        .h(rem_px(std::max(height_factors[std::size_t(k)] * g.height * wave, 2.0f)))
        .rounded(gui::px(9999))
        .bg(color)
        .flex_none();
}

// The weak handle lets the state go while this waits; the next update then fails and ends the
// loop.
runtime::Task<void> step_still(runtime::WeakEntity<Still> self, runtime::App& app) {
    while (true) {
        auto wait = app.timer(still_step);
        co_await std::move(wait);
        auto alive = self.update(app, [](Still& s, runtime::Context<Still>& cx) {
            s.index = (s.index + 1) % 4;
            cx.notify();
        });
        if (!alive) co_return;
    }
}

}  // namespace

// A height of 24 gives bars 4.8 wide with gaps of 2.88. At 10 the bars are 2 wide, and the gap of
// 1.2 is raised to 1.5.
PennantGeometry pennant_geometry(float s) {
    float w = std::max(s / 5.0f, 2.0f);
    return {s, w, std::max(0.6f * w, 1.5f)};
}

float loader_height(kit::Size size) { return size.pick(10, 12, 16, 24); }

// Swings between 0.62 and 1 and repeats when t grows by 1. Each bar runs 0.16 of a cycle behind
// the one before: bar 0 peaks at t = 0.25, bar 1 at 0.41.
float pennant_wave(float t, int k) {
    return 0.62f + 0.38f * (0.5f + 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * (t - 0.16f * float(k))));
}

gui::Element Loader::render(gui::Window& window, runtime::App& app) const {
    const PennantGeometry g = pennant_geometry(loader_height(size));
    const bool dark = kit::active_theme(app).mode == theme::Mode::Dark;
    gui::Element pennant =
        gui::div().id(id).flex_row().items_center().gap(rem_px(g.gap)).h(rem_px(g.height)).flex_none();
    if (!window.reduced_motion()) {
        const float t = window.animation(id + "/pennant", {.duration = loader_cycle, .repeat = true});
        for (int k = 0; k < 4; ++k) {
            const float wave = pennant_wave(t, k);
            // With the wave's range this runs from about 0.83 to 1.
            const float opacity = 0.55f + 0.45f * std::min(wave, 1.0f);
            pennant.child(bar(id, k, g, wave, bar_color(color, k, dark, opacity)));
        }
        return pennant;
    }
    auto still = window.use_state<Still>(id + "/pennant-still", [](runtime::Context<Still>& cx) {
        Still s;
        // The task is kept in the state it advances, so it is started once, not at each draw, and
        // goes when the state goes.
        s.task = cx.spawn([](runtime::WeakEntity<Still> self, runtime::App& app) { return step_still(self, app); });
        return s;
    });
    const std::size_t lit = still.read(app).index;
    for (int k = 0; k < 4; ++k)
        pennant.child(bar(id, k, g, 1.0f, bar_color(color, k, dark, std::size_t(k) == lit ? 1.0f : 0.40f)));
    return pennant;
}

}  // namespace ui
