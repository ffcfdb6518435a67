/*
 * Keeps the width of the GitHub view's list column while its edge is dragged and stores it
 * afterwards. A press on the edge sets the SidebarDrag global; each later pointer move goes
 * through follow_sidebar_drag to resize_sidebar, which sets the SidebarWidth global, redraws the
 * windows and starts a delayed save. The generation number in SidebarWidth lets a save see that a
 * newer change has replaced it.
 */
#include "workspace/chrome/sidebar_edge.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/json.h"
#include "gui/window.h"
#include "kit/theme.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "theme/preferences.h"
#include "workspace/app_state.h"
#include "workspace/root/start.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// The width as the shortest decimal that reads back as the same float,
// always with a fraction ("248.0").
std::optional<base::Json> stored_width(float width) {
    // JSON has no infinity or NaN, so null is stored for them. An empty result is different: it
    // means nothing is written.
    if (!std::isfinite(width)) return base::Json(nullptr);
    std::string text = fmt::format("{}", width);
    // The "e" counts too: adding ".0" to "1e+20" would spoil the number.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    auto json = base::parse_json(text);
    if (!json) return std::nullopt;
    return std::move(*json);
}

}  // namespace

void set_sidebar_width(runtime::App& app, std::uint64_t generation, float width) {
    app.set_global(SidebarWidth{.generation = generation, .width = width});
}

float sidebar_width_at(float pointer_x, float left, float leading) {
    // With the pointer at 400, left 0 and leading 68 this is 332, before the bounds. The negated
    // test below also catches NaN and gives the least width.
    const float width = pointer_x - left - leading;
    // A pointer left of the column (a negative width included) gives the least.
    if (!(width >= github_view::sidebar_min_width)) return github_view::sidebar_min_width;
    return std::min(width, github_view::sidebar_max_width);
}

// At 16 pixels to the rem this is 68 with names and 42 without. The factors must match the widths
// in render_rail.
float rail_width(const runtime::App& app, float rem_size) {
    const auto* preferences = app.try_global<theme::Preferences>();
    const bool names = !preferences || preferences->rail_names;
    return (names ? 4.25f : 2.625f) * rem_size;
}

void resize_sidebar(float pointer_x, float left, float leading, runtime::App& app) {
    const float width = sidebar_width_at(pointer_x, left, leading);
    const auto* now = app.try_global<SidebarWidth>();
    // Set before the save starts, so the save finds its own number unless another move follows.
    const std::uint64_t generation = now ? now->generation + 1 : 1;
    set_sidebar_width(app, generation, width);
    // The list's readers draw from the global without observing it.
    for (gui::Window* window : workspace_windows(app)) window->redraw();
    save_sidebar_width(app, generation, width).detach();
}

runtime::Task<void> save_sidebar_width(runtime::App& app, std::uint64_t generation, float width) {
    return app.spawn([generation, width](runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(save_pause);
        // Read again after the pause: moves at 0, 100 and 200 ms wake at 400, 500 and 600, and
        // only the last still finds its generation.
        const auto* now = app.try_global<SidebarWidth>();
        if (!now || now->generation != generation) co_return;
        const auto* state = app.try_global<AppState>();
        if (!state) co_return;
        // A refused write keeps the width for this run.
        if (auto json = stored_width(width))
            store::write_in_background(
                app, state->store(), "keeping the sidebar's width",
                [json = *json](const store::StoreHandle& s) { return store::set_setting(s, sidebar_width_key, json); });
    });
}

gui::Element sidebar_edge(gui::Window&, runtime::App& app) {
    return gui::div()
        .id("sidebar-resize")
        .absolute()
        .top(gui::px(0))
        .right(gui::px(0))
        .bottom(gui::rem(0.375))
        .w(gui::rem(0.375))
        .rounded_full()
        .cursor(Qt::SplitHCursor)
        .hover(gui::paint().bg(kit::color(app, "border")))
        .on_mouse_down([](const gui::MouseDownEvent& event, gui::Window&, runtime::App& a) {
            if (event.button == gui::MouseButton::Left) a.set_global(SidebarDrag{.active = true});
        })
        .on_drag(SidebarEdge{});
}

void follow_sidebar_drag(bool button_held, float pointer_x, float left, float leading, runtime::App& app) {
    const auto* drag = app.try_global<SidebarDrag>();
    if (!drag || !drag->active) return;
    // A release elsewhere is noticed at the next move, which ends the drag and leaves the width
    // alone.
    if (!button_held) {
        app.set_global(SidebarDrag{});
        return;
    }
    resize_sidebar(pointer_x, left, leading, app);
}

void install_sidebar_edge(runtime::App& app) { app.set_global(github_view::SidebarEdgeView{.render = sidebar_edge}); }

}  // namespace workspace
