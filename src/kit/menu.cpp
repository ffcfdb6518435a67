/*
 * Builds popup menus from a list of entries, draws them, and hangs them from a drop-down trigger
 * or a right-click point. A fill function adds the entries when a menu opens; drawing turns each
 * entry into one row, and pointer and keyboard both end in the same steps for highlighting,
 * opening a submenu and picking. A submenu is another menu that its parent holds strongly and that
 * points back weakly. Dismissal is an event that climbs this chain to the outermost menu, where
 * the state kept by the drop-down or context menu lets go of it.
 */
#include "kit/menu.h"

#include <algorithm>

#include "gui/entity_handler.h"
#include "gui/view.h"
#include "kit/theme.h"

namespace kit {

PopupMenu::PopupMenu(runtime::Context<PopupMenu>&) {}

// The fill function takes the menu by value and hands back the finished one, so the entries are in
// place before the entity exists. An empty function gives a menu without entries.
runtime::Entity<PopupMenu> PopupMenu::build(gui::Window& window, runtime::App& app, const Fill& fill) {
    return app.new_entity<PopupMenu>([&](runtime::Context<PopupMenu>& cx) {
        PopupMenu menu(cx);
        if (!fill) return menu;
        return fill(std::move(menu), window, cx);
    });
}

PopupMenu& PopupMenu::label(std::string text) & {
    m_entries.push_back(Entry{Kind::Heading, MenuItem{.label = std::move(text)}, {}});
    return *this;
}

// Only the entry just before is looked at: item, separator, separator, item leaves three entries,
// while a separator first of all adds nothing.
PopupMenu& PopupMenu::separator() & {
    // A menu never opens on a line nor shows two in a row, whichever
    // entries its fill function left out before.
    if (m_entries.empty() || m_entries.back().kind == Kind::Separator) return *this;
    m_entries.push_back(Entry{Kind::Separator, {}, {}});
    return *this;
}

PopupMenu& PopupMenu::item(MenuItem item) & {
    m_entries.push_back(Entry{Kind::Item, std::move(item), {}});
    return *this;
}

// The fill function is stored here and not run. open_submenu_at runs it when the submenu opens, so
// a submenu's entries are worked out afresh at each opening.
PopupMenu& PopupMenu::submenu(std::string text, Fill fill, std::optional<QString> icon, std::string id) & {
    m_entries.push_back(Entry{Kind::Submenu,
                              MenuItem{.label = std::move(text), .id = std::move(id), .icon = std::move(icon)},
                              std::move(fill)});
    return *this;
}

// The cap is a wish only: render lowers it to what the window has room for and never goes below 3
// rem.
PopupMenu& PopupMenu::max_height(float rem) & {
    m_max_height_rem = rem;
    return *this;
}

// This id is the prefix for the ids of rows that bring none, see entry_id. A submenu left at
// "popup-menu" gets an id derived from its parent's row instead.
PopupMenu& PopupMenu::id(std::string id) & {
    m_id = std::move(id);
    return *this;
}

// Any index may be passed, as one past the end simply answers false. Headings, separators and
// disabled entries are what move_highlight steps over.
bool PopupMenu::can_highlight(std::size_t index) const {
    if (index >= m_entries.size()) return false;
    const Entry& e = m_entries[index];
    return (e.kind == Kind::Item || e.kind == Kind::Submenu) && !e.item.disabled;
}

// An unchanged highlight returns early, so hovering the same row again asks for no redraw.
void PopupMenu::highlight(std::optional<std::size_t> index, runtime::Context<PopupMenu>& cx) {
    if (m_highlighted == index) return;
    m_highlighted = index;
    cx.notify();
}

// Only the sign of step counts; the highlight moves to the nearest entry that can take it and
// wraps around at the ends.
void PopupMenu::move_highlight(int step, runtime::Context<PopupMenu>& cx) {
    const std::size_t n = m_entries.size();
    if (n == 0) return;
    // From nothing highlighted, down starts at the top and up at the bottom.
    std::size_t at = m_highlighted ? *m_highlighted : (step > 0 ? n - 1 : 0);
    // Adding n - 1 steps back without taking an unsigned value below zero. With five entries and
    // no highlight, down starts at 4 and tries (4 + 5 + 1) % 5 = 0 first, while up starts at 0 and
    // tries (0 + 5 + 4) % 5 = 4. After n tries every entry has been seen, so a menu with nothing
    // to highlight ends the loop unchanged.
    for (std::size_t tried = 0; tried < n; ++tried) {
        at = (at + n + std::size_t(step > 0 ? 1 : n - 1)) % n;
        if (can_highlight(at)) {
            highlight(at, cx);
            m_scroll.scroll_to_child(at);
            return;
        }
    }
}

// In a menu with id "file", entry 2 becomes "file-item-2", its submenu "file-item-2-menu", and
// that submenu's first row "file-item-2-menu-item-0". An entry's own id is used without the
// prefix. The index must be valid, as it is not checked here.
std::string PopupMenu::entry_id(std::size_t index) const {
    const std::string& own = m_entries[index].item.id;
    return own.empty() ? m_id + "-item-" + std::to_string(index) : own;
}

// Hovering calls this with focus false, so the keyboard stays with this menu; SelectChild and pick
// pass true. A submenu already open at this index is kept, so one opened by the pointer can be
// entered by key without being built again.
void PopupMenu::open_submenu_at(std::size_t index, bool focus, gui::Window& window, runtime::Context<PopupMenu>& cx) {
    if (index >= m_entries.size() || m_entries[index].kind != Kind::Submenu || m_entries[index].item.disabled) return;
    if (!(m_submenu && m_submenu_index == index)) {
        // The old submenu goes first, which also brings the focus back here if it was inside it.
        close_submenu(window, cx);
        runtime::Entity<PopupMenu> child = build(window, cx, m_entries[index].fill);
        const std::string child_id = entry_id(index) + "-menu";
        child.update(cx, [&](PopupMenu& c) {
            // The link upwards is weak because this menu holds the child strongly; two strong
            // handles would keep each other alive. It has to be set before the child is drawn,
            // since render treats a menu without a parent as the outermost one.
            c.m_parent = cx.weak_entity();
            if (c.m_id == "popup-menu") c.m_id = child_id;
        });
        // A pick in the submenu closes every menu of the chain.
        m_submenu_dismissed =
            cx.subscribe<DismissEvent>(child, [](PopupMenu& m, const DismissEvent&, runtime::Context<PopupMenu>& mcx) {
                // The child is released, then the same event goes out from this menu, for its own
                // parent or for watch_dismissal to take up.
                m.m_submenu.reset();
                m.dismiss(mcx);
            });
        m_submenu = std::move(child);
        m_submenu_index = index;
    }
    // The row stays highlighted while its submenu is open, also when it was opened by key. The
    // notify at the end covers this direct write.
    m_highlighted = index;
    if (focus) {
        m_submenu->update(cx, [](PopupMenu& c, runtime::Context<PopupMenu>& ccx) {
            // A highlight the pointer has already set in the submenu is kept; otherwise the first
            // entry that can take one gets it.
            if (!c.m_highlighted) c.move_highlight(1, ccx);
        });
        window.focus(m_submenu->read(cx).m_focus);
    }
    cx.notify();
}

void PopupMenu::close_submenu(gui::Window& window, runtime::Context<PopupMenu>& cx) {
    if (!m_submenu) return;
    // The focus is taken back only when it lies in the submenu, so closing one by hovering another
    // row leaves a focus elsewhere alone. This has to come before the reset, as the handle is read
    // from the submenu.
    if (m_submenu->read(cx).m_focus.contains_focused(window) || m_submenu->read(cx).m_focus.is_focused(window))
        window.focus(m_focus);
    // m_submenu_index keeps its old value, so it means something only while m_submenu is set. Test
    // the two together, as open_submenu_at and render_entry do.
    m_submenu_dismissed = {};
    m_submenu.reset();
    cx.notify();
}

// This only announces the dismissal. The menu is dropped by whoever subscribed: the parent menu,
// or the state behind a drop-down or context menu.
void PopupMenu::dismiss(runtime::Context<PopupMenu>& cx) { cx.emit(DismissEvent{}); }

// Clicks and the Confirm action both arrive here. An entry with a submenu opens it and moves the
// focus in, and nothing is dismissed.
void PopupMenu::pick(std::size_t index, gui::Window& window, runtime::Context<PopupMenu>& cx) {
    if (index >= m_entries.size()) return;
    const Entry& e = m_entries[index];
    if (e.kind == Kind::Submenu) {
        open_submenu_at(index, true, window, cx);
        return;
    }
    if (e.kind != Kind::Item || e.item.disabled) return;
    // Both are copied out of the entry because they run later, when the dismissal may already have
    // dropped this menu and its entries.
    MenuHandler handler = e.item.on_click;
    std::optional<gui::AnyAction> action = e.item.action;
    // The outermost menu takes the focus back from a submenu, so that
    // whoever opened the chain finds it where it left it.
    gui::FocusHandle root = m_focus;
    // With menus A, B and C nested in that order, a pick in C makes root the focus of C, then B,
    // then A. The climb stops early at a parent that is already gone.
    for (auto parent = m_parent; parent;) {
        runtime::Entity<PopupMenu> p = parent->upgrade();
        if (!p) break;
        root = p.read(cx).m_focus;
        parent = p.read(cx).m_parent;
    }
    // context_menu gives the focus back only if the outermost menu still has it or nothing does,
    // so a pick deep in a chain depends on this step.
    window.focus(root);
    dismiss(cx);
    // After this update, so that what the item does may change this menu's
    // owner (or open a dialog) without running inside the menu's update.
    gui::Window* w = &window;
    // An item may have both a handler and an action; the handler runs first.
    cx.defer([w, handler = std::move(handler), action = std::move(action)](runtime::App& app) {
        if (handler) handler(*w, app);
        if (action) w->dispatch_action(*action);
    });
}

// Gives exactly one element for each entry. Separators and headings return early and so get no
// hover or click handling. The two reserve flags come from render, which has looked at the whole
// menu.
gui::Element PopupMenu::render_entry(std::size_t index, bool reserve_check, bool reserve_icon, gui::Window& window,
                                     runtime::Context<PopupMenu>& cx) {
    const Entry& e = m_entries[index];
    const runtime::App& app = cx;
    if (e.kind == Kind::Separator)
        return gui::div().h(gui::px(1)).my(gui::rem(0.25f)).bg(color(app, "border")).role(gui::AccessRole::None);
    if (e.kind == Kind::Heading)
        return gui::div()
            .id(entry_id(index))
            .px(gui::rem(0.75f))
            .pt(gui::rem(0.375f))
            .pb(gui::rem(0.125f))
            .text_xs()
            .font_semibold()
            .text_color(color(app, "muted.foreground"))
            .role(gui::AccessRole::Text)
            .child(e.item.label);

    const bool highlighted = m_highlighted == index;
    const bool disabled = e.item.disabled;
    // Disabled is tested first, so such a row stays muted whatever the highlight.
    const QColor fg = disabled      ? color(app, "muted.foreground")
                      : highlighted ? color(app, "accent.foreground")
                                    : color(app, "popover.foreground");
    // The row's handlers hold the menu weakly, so that drawn rows do not keep a dismissed menu
    // alive.
    auto self = cx.weak_entity();
    // The corner radius is the theme's less 4 pixels and never negative: a radius of 6 gives 2,
    // one of 3 gives 0.
    gui::Element row = gui::div()
                           .id(entry_id(index))
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5f))
                           .mx(gui::rem(0.25f))
                           .px(gui::rem(0.5f))
                           .py(gui::rem(0.25f))
                           .rounded(gui::px(std::max(0.0f, active_theme(app).radius - 4.0f)))
                           .text_sm()
                           .text_color(fg)
                           .role(gui::AccessRole::MenuItem)
                           .label(e.item.label)
                           .selected(highlighted);
    if (highlighted) row.bg(color(app, "accent.background"));
    if (disabled) {
        row.disabled();
    } else {
        // Only enabled rows get handlers, so passing over a disabled one leaves the highlight and
        // any open submenu as they were.
        row.cursor_pointer()
            .on_hover([self, index](bool hovered, gui::Window& w, runtime::App& app) {
                // Leaving a row changes nothing. The highlight therefore survives the pointer's
                // way from the row into its submenu.
                if (!hovered) return;
                (void)self.update(app, [&](PopupMenu& m, runtime::Context<PopupMenu>& mcx) {
                    m.highlight(index, mcx);
                    // Entering a submenu's row opens it without taking the focus; entering any
                    // other enabled row closes the submenu that is open.
                    if (m.m_entries[index].kind == Kind::Submenu) {
                        m.open_submenu_at(index, false, w, mcx);
                    } else {
                        m.close_submenu(w, mcx);
                    }
                });
            })
            .on_click([self, index](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                // A submenu is drawn as a child of its parent's row, so a click allowed to go on
                // could be handled by that row as well.
                w.stop_propagation();
                (void)self.update(app, [&](PopupMenu& m, runtime::Context<PopupMenu>& mcx) { m.pick(index, w, mcx); });
            });
    }
    // The slot is added even when unchecked, and to submenu rows too, so that all labels start at
    // the same place.
    if (reserve_check) {
        gui::Element slot = gui::div().size(gui::rem(1)).flex_none();
        if (e.item.checked) slot.child(gui::svg("icons/check.svg").size(gui::rem(1)));
        row.checked(e.item.checked).child(std::move(slot));
    }
    if (e.item.icon) {
        row.child(gui::svg(*e.item.icon).size(gui::rem(1)).flex_none());
    } else if (reserve_icon) {
        row.child(gui::div().size(gui::rem(1)).flex_none());
    }
    // The zero minimum width lets the label shrink below its text and be truncated. Growing pushes
    // the keystrokes or the arrow to the right edge.
    row.child(gui::div().grow().min_w(gui::px(0)).truncate().child(e.item.label));
    if (e.kind == Kind::Item && e.item.action) {
        // The shortcut is looked up from the keymap at each drawing, so it follows the bindings in
        // force. With several bindings only the first is shown, and with none the row has no hint.
        const auto bindings = window.keymap().bindings_for_action(*e.item.action);
        if (!bindings.empty())
            row.child(gui::div()
                          .flex_none()
                          .ml(gui::rem(1))
                          .text_xs()
                          .text_color(color(app, "muted.foreground"))
                          .child(gui::keystrokes_label(bindings.front()->keystrokes)));
    }
    if (e.kind == Kind::Submenu) {
        row.child(gui::svg("icons/chevron-right.svg").size(gui::rem(0.875f)).flex_none());
        if (m_submenu && m_submenu_index == index) {
            // The submenu opens beside its row, its first item level with
            // it, on the left where the window has no room on the right. The
            // anchor spans the row, so that either side is clear of the menu.
            // (An empty anchor would count as not drawn, and hide it.)
            row.child(gui::div()
                          .absolute()
                          .top(gui::px(0))
                          .left(gui::px(0))
                          .right(gui::px(0))
                          .h(gui::px(1))
                          .child(gui::anchored_beside(QPointF(4, -5))
                                     .content_width()
                                     .child(popover_frame(app).occlude().child(gui::view(*m_submenu)))));
        }
    }
    return row;
}

gui::Element PopupMenu::render(gui::Window& window, runtime::Context<PopupMenu>& cx) {
    auto self = cx.weak_entity();
    // Labels line up: when one item has a check or an icon, the others keep
    // its room.
    bool reserve_check = false;
    bool reserve_icon = false;
    // This pass has to finish before any row is drawn, since a check or icon on the last entry
    // also shifts the first.
    for (const Entry& e : m_entries) {
        reserve_check = reserve_check || (e.kind == Kind::Item && e.item.checked);
        reserve_icon = reserve_icon || (e.kind != Kind::Heading && e.item.icon);
    }

    // A menu taller than the window would run off its edge: it keeps a
    // margin from both edges and scrolls instead. The frame's border is
    // part of what must fit. One that fits is never cut short.
    const float rem = window.rem_size();
    // The last 2 pixels are the frame's border, one at each edge.
    const float room = float(window.viewport_size().height()) - 2 * edge_margin_rem * rem - 2;
    // As wide as the longest item, up to the window less its margins: only
    // then is an item cut short.
    const float wide = float(window.viewport_size().width()) - 2 * edge_margin_rem * rem - 2;
    // With a rem of 16 and a room of 568 pixels, no cap gives 568, a cap of 20 rem gives 320, and
    // one of 50 rem gives 568 again. If the room were only 30 the result would be 48, the floor of
    // 3 rem. The width limit likewise never falls below the 10 rem minimum.
    gui::Element list =
        gui::div()
            .id(m_id)
            .flex_col()
            .min_w(gui::rem(10))
            .max_w(gui::px(std::max(10 * rem, wide)))
            .max_h(gui::px(std::max(3 * rem, std::min(m_max_height_rem.value_or(room / rem) * rem, room))))
            .flex_none()  // a scrolling box would shrink to its tiny anchor
            .overflow_y_scroll()
            .track_scroll(m_scroll)
            .py(gui::rem(0.25f))
            .track_focus(m_focus)
            .key_context("PopupMenu")
            .role(gui::AccessRole::Menu);
    auto on = [self](auto fn) { return gui::on_entity(self, std::move(fn)); };
    list.on_action<menu::SelectNext>(
            on([](PopupMenu& m, gui::Window&, runtime::Context<PopupMenu>& mcx) { m.move_highlight(1, mcx); }))
        .on_action<menu::SelectPrevious>(
            on([](PopupMenu& m, gui::Window&, runtime::Context<PopupMenu>& mcx) { m.move_highlight(-1, mcx); }))
        .on_action<menu::SelectFirst>(on([](PopupMenu& m, gui::Window&, runtime::Context<PopupMenu>& mcx) {
            // With no highlight set, move_highlight starts from the edge, so this finds the first
            // entry that can be highlighted and not merely entry 0. SelectLast does the same from
            // the other end.
            m.m_highlighted.reset();
            m.move_highlight(1, mcx);
        }))
        .on_action<menu::SelectLast>(on([](PopupMenu& m, gui::Window&, runtime::Context<PopupMenu>& mcx) {
            m.m_highlighted.reset();
            m.move_highlight(-1, mcx);
        }))
        .on_action<menu::SelectChild>(on([](PopupMenu& m, gui::Window& w, runtime::Context<PopupMenu>& mcx) {
            // On a row without a submenu this does nothing, because open_submenu_at checks the
            // kind itself.
            if (m.m_highlighted) m.open_submenu_at(*m.m_highlighted, true, w, mcx);
        }))
        // A submenu lets Left and Escape go on to its parent, which closes it.
        .on_action<menu::SelectParent>(on([](PopupMenu& m, gui::Window& w, runtime::Context<PopupMenu>& mcx) {
            // An outermost menu with nothing open passes the action on too, unlike Cancel below,
            // which dismisses the menu there.
            if (m.m_submenu) {
                m.close_submenu(w, mcx);
            } else {
                w.propagate();
            }
        }))
        .on_action<gui::menu::Confirm>(on([](PopupMenu& m, gui::Window& w, runtime::Context<PopupMenu>& mcx) {
            if (m.m_highlighted) m.pick(*m.m_highlighted, w, mcx);
        }))
        .on_action<gui::menu::Cancel>(on([](PopupMenu& m, gui::Window& w, runtime::Context<PopupMenu>& mcx) {
            // Cancel goes back one level at a time: the innermost menu passes it on, its parent
            // closes it and takes the focus, and only an outermost menu with no submenu open is
            // dismissed.
            if (m.m_submenu) {
                m.close_submenu(w, mcx);
            } else if (m.m_parent) {
                w.propagate();
            } else {
                m.dismiss(mcx);
            }
        }));
    // Only the outermost menu listens for presses outside. For a submenu, a press on its parent's
    // rows would count as outside and dismiss the whole chain.
    if (!m_parent) {
        list.on_mouse_down_out([self](const gui::MouseDownEvent&, gui::Window&, runtime::App& app) {
            (void)self.update(app, [](PopupMenu& m, runtime::Context<PopupMenu>& mcx) { m.dismiss(mcx); });
        });
    }
    // One child per entry, in order: move_highlight passes an entry's index to scroll_to_child, so
    // an extra child before or between the rows would scroll to the wrong one.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        list.child(render_entry(i, reserve_check, reserve_icon, window, cx));
    return list;
}

namespace {

// The menu of one opening of a drop-down or context menu.
struct OpenMenu {
    // The strong handle that keeps an open outermost menu alive; empty means closed.
    std::optional<runtime::Entity<PopupMenu>> menu;
    // Where a context menu opens, in its area's coordinates, and the area's
    // bounds at the last layout.
    QPointF at;
    QRectF bounds;
    // The area's own handle, used when the caller of context_menu names no other place for the
    // focus to return to.
    gui::FocusHandle focus;
    // Set on dismissal and used up by the next drawing of a context menu's area. A drop-down does
    // not read it.
    bool refocus = false;
    // What had the focus when the menu opened: the menu's own.
    std::shared_ptr<gui::FocusState> given_focus;
};

// Subscribes `state` to the menu's dismissal: the menu is dropped (the next
// opening builds it again) and, when `popover` is given, the popover closes.
void watch_dismissal(runtime::App& app, const runtime::Entity<PopupMenu>& menu, runtime::WeakEntity<OpenMenu> state,
                     std::optional<runtime::WeakEntity<PopoverState>> popover) {
    // The subscription is detached because nothing here keeps it, and it has to outlast this call.
    app.subscribe<DismissEvent>(menu,
                                [state, popover](const DismissEvent&, runtime::App& app) {
                                    if (popover)
                                        (void)popover->update(app,
                                                              [](PopoverState& p, runtime::Context<PopoverState>& pcx) {
                                                                  if (p.is_open()) p.close(pcx);
                                                              });
                                    (void)state.update(app, [](OpenMenu& s, runtime::Context<OpenMenu>& scx) {
                                        // A repeated dismissal finds no menu and so asks for
                                        // neither a refocus nor a redraw.
                                        if (s.menu) {
                                            s.menu.reset();
                                            s.refocus = true;
                                            scx.notify();
                                        }
                                    });
                                })
        .detach();
}

}  // namespace

gui::Element dropdown_menu(std::string id, gui::Element trigger, PopupMenu::Fill fill, gui::Window& window,
                           runtime::App& app, Anchor anchor) {
    // The state has a suffix of its own to keep it apart from the popover's id. It must be fetched
    // before the id is moved away below.
    runtime::Entity<OpenMenu> state = window.use_state<OpenMenu>(id + ":menu", [] { return OpenMenu{}; });
    (void)app;
    auto weak_state = state.downgrade();
    // The popover draws no frame because the content brings its own, and it takes its width from
    // the menu.
    Popover popover{
        .id = std::move(id),
        .trigger = std::move(trigger),
        .anchor = anchor,
        .content = [weak_state, fill = std::move(fill)](PopoverState& popover, gui::Window& w,
                                                        runtime::Context<PopoverState>& cx) -> gui::Element {
            std::optional<runtime::Entity<PopupMenu>> menu;
            (void)weak_state.update(cx, [&](OpenMenu& s) { menu = s.menu; });
            // The menu is built at the first drawing after opening and then reused, so its
            // highlight and scroll position last from frame to frame. Building happens outside the
            // state's update, so the fill function does not run within it.
            if (!menu) {
                runtime::Entity<PopupMenu> built = PopupMenu::build(w, cx, fill);
                popover.focus_content(w, built.read(cx).focus_handle());
                watch_dismissal(cx, built, weak_state, cx.weak_entity());
                (void)weak_state.update(cx, [&](OpenMenu& s) { s.menu = built; });
                menu = std::move(built);
            }
            return popover_frame(cx).child(gui::view(*menu));
        },
        .framed = false,
        .width = PopupWidth::FromContent,
    };
    return popover.render(window, app);
}

gui::Element context_menu(std::string id, gui::Element target, PopupMenu::Fill fill, gui::Window& window,
                          runtime::App& app, std::optional<gui::FocusHandle> returns_to) {
    runtime::Entity<OpenMenu> state = window.use_state<OpenMenu>(id, [] { return OpenMenu{}; });
    auto weak = state.downgrade();
    // Read rather than updated: the area is drawn every frame, and only a
    // pending refocus is state to change.
    const OpenMenu& now = state.read(app);
    // The values are copied out because the update below writes to the same state that `now`
    // refers to.
    const std::optional<runtime::Entity<PopupMenu>> menu = now.menu;
    const QPointF at = now.at;
    gui::FocusHandle focus = now.focus;
    const bool refocus = now.refocus;
    const std::shared_ptr<gui::FocusState> given_focus = now.given_focus;
    // Cleared before use, so one dismissal returns the focus at most once.
    if (refocus) state.update(app, [](OpenMenu& s) { s.refocus = false; });
    const bool own_focus = !returns_to;
    if (returns_to) focus = *returns_to;
    // If the picked item moved the focus, say into a dialog, it stays there. It is given back only
    // when nothing has it or the dismissed menu still does.
    if (refocus && (!window.focused() || window.focused() == given_focus)) window.focus(focus);

    gui::Element area = gui::div()
                            .id(std::move(id))
                            .when(own_focus, [&](gui::Element& e) { e.track_focus(focus); })
                            .on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
                                // Most frames lay the area out where it was.
                                const runtime::Entity<OpenMenu> open = weak.upgrade();
                                if (open && open.read(app).bounds != bounds)
                                    (void)open.update(app, [&](OpenMenu& s) { s.bounds = bounds; });
                            })
                            .on_mouse_down([weak, fill = std::move(fill)](const gui::MouseDownEvent& event,
                                                                          gui::Window& w, runtime::App& app) {
                                if (event.button != gui::MouseButton::Right) return;
                                runtime::Entity<PopupMenu> built = PopupMenu::build(w, app, fill);
                                // With the focus in the menu, its key actions work at once.
                                w.focus(built.read(app).focus_handle());
                                watch_dismissal(app, built, weak, std::nullopt);
                                (void)weak.update(app, [&](OpenMenu& s, runtime::Context<OpenMenu>& cx) {
                                    // With the area's corner at (100, 50), a press at (130, 90) is
                                    // kept as (30, 40), the left and top of the anchor below. The
                                    // menu thus moves along with its area.
                                    s.at = event.position - s.bounds.topLeft();
                                    // Has to be read before the next line moves the menu away.
                                    s.given_focus = built.read(app).focus_handle().state();
                                    s.menu = std::move(built);
                                    // Drops a refocus still pending from an earlier menu. Since
                                    // given_focus now names the new menu, the next drawing would
                                    // otherwise take the focus from it.
                                    s.refocus = false;
                                    cx.notify();
                                });
                            })
                            .child(std::move(target));
    if (!menu) return area;
    // A one-pixel point at the pointer for the menu to hang from (an empty
    // anchor would count as not drawn, and hide it).
    area.child(gui::div()
                   .absolute()
                   .left(gui::px(float(at.x())))
                   .top(gui::px(float(at.y())))
                   .size(gui::px(1))
                   .child(popup(Anchor::TopLeft, -1, popover_frame(app).occlude().child(gui::view(*menu)),
                                PopupWidth::FromContent)));
    return area;
}

}  // namespace kit
