/*
 * Makes box frames from the applied theme and writes them into an element's node. Colours are
 * copied when a look is made, so after a theme change it must be made anew.
 */
#include "kit/looks.h"

#include "kit/theme.h"

namespace kit {

void BoxLook::operator()(gui::ElementNode& node) const {
    node.style.radius = gui::Corners<gui::Length>::all(radius);
    node.style.border_widths = gui::Edges<float>::all(1.0f);
    node.style.border_color = border;
    // Without a background the node keeps the one it had, whereas radius and border are replaced
    // each time.
    if (background) node.style.background = gui::Fill::solid(*background);
    if (hover) node.interact().hover_style = gui::PaintStyle{}.bg(*hover);
}

BoxLook bordered_look(const runtime::App& app) {
    return BoxLook{.radius = gui::px(active_theme(app).radius), .border = color(app, "border")};
}

BoxLook card_look(const runtime::App& app) {
    return BoxLook{.radius = gui::px(active_theme(app).radius_lg), .border = color(app, "border")};
}

BoxLook chip_look(const runtime::App& app) {
    return BoxLook{.radius = gui::px(active_theme(app).radius),
                   .border = color(app, "border"),
                   .background = color(app, "secondary.background"),
                   .hover = color(app, "secondary.hover.background")};
}

}  // namespace kit
