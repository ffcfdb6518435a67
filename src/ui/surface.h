#pragma once

// The panel a view lays its content on: full size, rounded, bordered, in
// the theme's background with a faint shadow, its content clipped to the
// rounded shape. Lit edges put a thin coloured line in the corners of its
// top and bottom edges.
//
//   parent.child(ui::Surface().child(header).child(body).render(window, app));

#include <optional>
#include <utility>
#include <vector>

#include "gui/window.h"
#include "theme/color.h"

namespace ui {

struct LitEdges {
    theme::Hsla top;
    theme::Hsla bottom;
};

struct Surface {
    std::vector<gui::Element> children;
    std::optional<LitEdges> lit;

    Surface& child(gui::Element element) {
        children.push_back(std::move(element));
        return *this;
    }
    Surface& with_lit(LitEdges edges) {
        lit = edges;
        return *this;
    }
    gui::Element render(gui::Window& window, runtime::App& app) const;
};

}  // namespace ui
