/*
 * Draws a tree state as a virtual list and turns clicks and key actions into calls on that state.
 * A render takes the row count from the state, while the row callback reads the state again for
 * each index it is asked for. Changes go through one helper, which updates the state through a
 * weak handle and notifies when the operation reports something done. Selection rules and
 * expansion stay in the state; this code only picks the mode and the look.
 */
#include "kit/tree_view.h"

#include "gui/list_element.h"
#include "gui/window.h"
#include "kit/theme.h"

namespace kit {

namespace {

// Both are in rem and follow the window's font size: at 16 px per rem a row is 26 px high.
constexpr float row_height_rem = 1.625f;
constexpr float indent_rem = 1.0f;

TreeSelect select_mode(Qt::KeyboardModifiers modifiers) {
    // Shift is tested first, so it wins when both keys are held. On macOS Qt reports the command
    // key as `ControlModifier`.
    if (modifiers & Qt::ShiftModifier) return TreeSelect::Range;
    if (modifiers & Qt::ControlModifier) return TreeSelect::Toggle;
    return TreeSelect::Only;
}

}  // namespace

gui::Element TreeView::render(gui::Window& window, runtime::App& app) const {
    const TreeState& read = state.read(app);
    auto weak = state.downgrade();
    auto update = [weak](runtime::App& app, auto fn) {
        (void)weak.update(app, [&](TreeState& s, runtime::Context<TreeState>& cx) {
            if (fn(s)) cx.notify();
        });
    };
    // The handlers outlive this call, and the `TreeView` is often a temporary, so they capture
    // copies of its members instead of `this`.
    auto render_label_fn = render_label;
    auto open = on_open;
    auto focus_handle = focus;
    auto decorate = decorate_row;
    float row_px = gui::rem(row_height_rem).resolve_or_zero(window.rem_size(), std::nullopt);
    auto row = [weak, update, render_label_fn, open, focus_handle, decorate, row_px](
                   std::size_t index, gui::Window& w, runtime::App& app) -> gui::Element {
        auto entity = weak.upgrade();
        if (!entity) return gui::div();
        const TreeState& s = entity.read(app);
        // The rows can have shrunk since the list was given its count. The blank keeps the common
        // row height.
        if (index >= s.rows().size()) return gui::div().h(gui::px(row_px));
        const TreeRow& r = s.rows()[index];
        const TreeNode& node = *r.node;
        bool selected = s.selected_ids().contains(node.id);
        // An empty cursor compares unequal to every index, so no row is marked then.
        bool is_cursor = s.cursor() == index;
        bool folder = !node.children.empty();
        QColor fg = node.disabled ? color(app, "muted.foreground") : color(app, "foreground");
        gui::Element e = gui::div()
                             .id(node.id)
                             .flex_row()
                             .items_center()
                             .gap(gui::rem(0.25f))
                             .h(gui::px(row_px))
                             .pl(gui::rem(0.5f + indent_rem * static_cast<float>(r.depth)))
                             .pr(gui::rem(0.5f))
                             .text_sm()
                             .text_color(fg)
                             .role(gui::AccessRole::ListItem)
                             .label(node.label)
                             .selected(selected);
        if (selected) e.bg(color(app, "list.active.background"));
        if (is_cursor && focus_handle.is_focused(w)) e.border(1).border_color(color(app, "list.active.border"));
        if (folder) {
            e.child(gui::svg(node.expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                        .size(gui::rem(0.875f))
                        .flex_none());
        } else {
            // A blank of the chevron's size keeps the labels of leaves in line with those of
            // folders at the same depth.
            e.child(gui::div().size(gui::rem(0.875f)).flex_none());
        }
        e.child(render_label_fn ? render_label_fn(r, w, app)
                                : gui::div().grow().min_w(gui::px(0)).truncate().child(node.label));
        // Returning here leaves a disabled row without a click handler and without the owner's
        // decoration.
        if (node.disabled) {
            e.disabled();
            return e;
        }
        // The id is copied because `node` refers into the state's items, which may be replaced
        // before the click.
        e.cursor_pointer().on_click([update, open, focus_handle, index, folder, id = node.id](
                                        const gui::ClickEvent& click, gui::Window& w, runtime::App& app) {
            focus_handle.focus(w);
            auto how = select_mode(click.modifiers);
            update(app, [&](TreeState& s) {
                s.select(index, how);
                // Selecting comes first, as `index` counts the rows before the toggle rebuilds
                // them. Clicks with a modifier change the selection only, so a folder can join it
                // without opening or closing.
                if (folder && how == TreeSelect::Only) s.toggle_expanded(id);
                return true;
            });
            // Runs after the state's update has ended, so the owner's callback is not called from
            // inside it.
            if (!folder && how == TreeSelect::Only && open) open(id, w, app);
        });
        if (decorate) decorate(e, r, w, app);
        return e;
    };
    gui::Element list = gui::uniform_list(read.list(), read.rows().size(), row)
                            .id(id)
                            .flex_1()
                            .track_focus(focus)
                            .key_context(tree_key_context)
                            .role(gui::AccessRole::List);
    // Wraps a state operation as an action handler. The action's argument is generic because each
    // action has its own type, and the operation's bool decides whether observers are notified.
    auto on = [update](auto fn) {
        return [update, fn](const auto&, gui::Window&, runtime::App& app) { update(app, fn); };
    };
    list.on_action<tree::SelectNext>(on([](TreeState& s) { return s.select_next(); }))
        .on_action<tree::SelectPrevious>(on([](TreeState& s) { return s.select_previous(); }))
        .on_action<tree::ExtendNext>(on([](TreeState& s) { return s.select_next(true); }))
        .on_action<tree::ExtendPrevious>(on([](TreeState& s) { return s.select_previous(true); }))
        .on_action<tree::SelectFirst>(on([](TreeState& s) { return s.select_first(); }))
        .on_action<tree::SelectLast>(on([](TreeState& s) { return s.select_last(); }))
        .on_action<tree::ExpandOrEnter>(on([](TreeState& s) { return s.expand_or_enter(); }))
        .on_action<tree::CollapseOrLeave>(on([](TreeState& s) { return s.collapse_or_leave(); }));
    return list;
}

}  // namespace kit
