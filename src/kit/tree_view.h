#pragma once

// The tree as drawn: one row of equal height per visible row of its state,
// only the rows in view laid out, indented by depth, a chevron on folders,
// the selected rows marked. Clicks select (the command key toggles a row,
// shift takes the range from the anchor), a click on a folder opens or
// closes it, and the tree's keys work in the "Tree" key context while it
// has the focus. The owner observes the state entity and draws again.
//
//   kit::TreeView{.id = "file-tree", .state = tree, .focus = focus,
//                 .on_open = [](const std::string& id, gui::Window&, runtime::App&) { ... }}.render(w, app)

#include <functional>
#include <string>

#include "gui/element.h"
#include "kit/tree_state.h"
#include "runtime/app.h"

namespace kit {

struct TreeView {
    std::string id;
    runtime::Entity<TreeState> state;
    gui::FocusHandle focus;
    // What a row shows after its chevron; the label when not given.
    std::function<gui::Element(const TreeRow&, gui::Window&, runtime::App&)> render_label = {};
    // A row that is not a folder was clicked.
    std::function<void(const std::string& id, gui::Window&, runtime::App&)> on_open = {};
    // Called on each enabled row as it is drawn, so that the owner can make
    // the whole row a drag source or a drop target.
    std::function<void(gui::Element& row, const TreeRow&, gui::Window&, runtime::App&)> decorate_row = {};

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

}  // namespace kit
