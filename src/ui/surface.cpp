#include "ui/surface.h"

#include "kit/theme.h"

namespace ui {
namespace {

// A frame larger than the strip that holds it, so that only the inner curve
// of its corners shows inside the panel's rounded clip. Absolute children
// sit against the panel's padding box, one border width in from its edge,
// where the clip's curve also begins: the frame reaches out by the 9 pixels
// less that border.
constexpr float frame_reach = 9.0f - 1.0f;

gui::Element lit_edge(std::string id, QColor color, float radius, bool top) {
    auto frame = gui::div()
                     .absolute()
                     .left(gui::px(-frame_reach))
                     .right(gui::px(-frame_reach))
                     .h(gui::px(2 * (radius + 9)))
                     .rounded(gui::px(radius + 8))
                     .border(8.5f)
                     .border_color(color);
    auto strip =
        gui::div().id(std::move(id)).absolute().left(gui::px(0)).right(gui::px(0)).h(gui::px(radius)).overflow_hidden();
    if (top) {
        frame.top(gui::px(-frame_reach));
        strip.top(gui::px(0));
    } else {
        frame.bottom(gui::px(-frame_reach));
        strip.bottom(gui::px(0));
    }
    return strip.child(std::move(frame));
}

}  // namespace

gui::Element Surface::render(gui::Window&, runtime::App& app) const {
    const float radius = kit::active_theme(app).radius_lg;
    auto panel = gui::div()
                     .id("surface")
                     .relative()
                     .size_full()
                     .flex_col()
                     .overflow_hidden()
                     .rounded(gui::px(radius))
                     .border(1)
                     .border_color(kit::color(app, "border"))
                     .bg(kit::color(app, "background"))
                     .shadow({QColor(0, 0, 0, 13), QPointF(0, 1), 2, 0});
    for (const auto& c : children) panel.child(c);
    if (lit) {
        panel.child(lit_edge("surface-lit-top", kit::qcolor(lit->top), radius, true));
        panel.child(lit_edge("surface-lit-bottom", kit::qcolor(lit->bottom), radius, false));
    }
    return panel;
}

}  // namespace ui
