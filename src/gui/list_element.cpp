/*
 * Builds the element nodes for the two kinds of list. Each function fills one of the two optional
 * states in ListRender and leaves the other empty, so the one that is set tells the kinds apart,
 * and moves the renderer into the node without calling it.
 */
#include "gui/list_element.h"

#include "gui/window.h"

namespace gui {

Element list(ListState state, ListItemRenderer render_item) {
    auto node = std::make_shared<ElementNode>();
    node->kind = ElementKind::List;
    node->role = AccessRole::List;
    node->list = std::make_shared<ListRender>(ListRender{std::move(state), std::nullopt, 0, std::move(render_item)});
    // A list clips what it does not show and takes no room from its rows.
    node->style.overflow_x = Overflow::Hidden;
    node->style.overflow_y = Overflow::Hidden;
    return Element(std::move(node));
}

Element uniform_list(UniformListState state, std::size_t item_count, ListItemRenderer render_item) {
    auto node = std::make_shared<ElementNode>();
    node->kind = ElementKind::List;
    node->role = AccessRole::List;
    node->list =
        std::make_shared<ListRender>(ListRender{std::nullopt, std::move(state), item_count, std::move(render_item)});
    // Overdraw rows lie outside the viewport and would show without the clip.
    node->style.overflow_x = Overflow::Hidden;
    node->style.overflow_y = Overflow::Hidden;
    return Element(std::move(node));
}

}  // namespace gui
