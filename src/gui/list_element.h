#pragma once

// List elements: a list of items of different heights over a ListState, and
// a list of equal rows over a UniformListState. Only the items in view (and
// the overdraw) are rendered and laid out, each at the list's width.
//
//   // The model keeps the state and tells it about every change of items:
//   gui::ListState rows{entries.size(), {.follow = gui::ListFollow::End, .overdraw = 400}};
//   rows.splice({n, n}, 1);
//   // The view:
//   gui::list(rows, [this](std::size_t i, Window& w, App& app) { return render_entry(i); }).id("transcript").flex_1()

#include <functional>
#include <optional>

#include "gui/element.h"
#include "gui/list/list_state.h"
#include "gui/list/uniform_list.h"

namespace gui {

using ListItemRenderer = std::function<Element(std::size_t index, Window&, runtime::App&)>;

struct ListRender {
    std::optional<ListState> variable;
    std::optional<UniformListState> uniform;
    std::size_t uniform_count = 0;
    ListItemRenderer render;
};

Element list(ListState state, ListItemRenderer render_item);
Element uniform_list(UniformListState state, std::size_t item_count, ListItemRenderer render_item);

}  // namespace gui
