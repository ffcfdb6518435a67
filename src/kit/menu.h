#pragma once

// Menus: a popup menu is a view (an entity) built when it opens, by a fill
// function that adds its entries, so that it shows the state of that moment.
// Entries are headings, separators, items (icon, check mark, disabled, the
// keystroke of their action) and submenus, themselves built when they open.
// The keyboard moves through the items that can be picked (up and down,
// right into a submenu, left out of it), Enter picks and Escape closes; a
// finished menu emits DismissEvent.
//
//   kit::dropdown_menu("file-menu", kit_button, [](kit::PopupMenu menu, gui::Window&, auto&) {
//       return std::move(menu)
//           .label("Files")
//           .item({.label = "Open", .icon = "icons/folder-open.svg", .action = gui::AnyAction(Open{})})
//           .separator()
//           .item({.label = "Delete", .disabled = !can_delete, .on_click = delete_it});
//   });

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "gui/element.h"
#include "gui/keys/action.h"
#include "gui/keys/keys.h"
#include "gui/window.h"
#include "kit/popover.h"
#include "runtime/app.h"

namespace kit {

namespace menu {
QM_ACTION(menu, SelectNext, "Highlight the next item of the menu.");
QM_ACTION(menu, SelectPrevious, "Highlight the previous item of the menu.");
QM_ACTION(menu, SelectFirst, "Highlight the first item of the menu.");
QM_ACTION(menu, SelectLast, "Highlight the last item of the menu.");
QM_ACTION(menu, SelectChild, "Open the highlighted submenu.");
QM_ACTION(menu, SelectParent, "Close the submenu and go back to its menu.");
}  // namespace menu

using MenuHandler = std::function<void(gui::Window&, runtime::App&)>;

struct MenuItem {
    std::string label{};
    // The item's element id; when empty, the menu's id, "-item-" and its
    // position among the entries.
    std::string id{};
    std::optional<QString> icon{};
    bool checked = false;
    bool disabled = false;
    // Dispatched from the menu's place when picked; its first key binding
    // is shown beside the label.
    std::optional<gui::AnyAction> action{};
    MenuHandler on_click{};
};

class PopupMenu {
public:
    using Fill = std::function<PopupMenu(PopupMenu, gui::Window&, runtime::Context<PopupMenu>&)>;

    // An empty menu with its own focus handle.
    explicit PopupMenu(runtime::Context<PopupMenu>& cx);
    PopupMenu(PopupMenu&&) = default;
    PopupMenu& operator=(PopupMenu&&) = default;

    // A new menu filled by `fill`.
    static runtime::Entity<PopupMenu> build(gui::Window& window, runtime::App& app, const Fill& fill);

    PopupMenu& label(std::string text) &;
    PopupMenu&& label(std::string text) && { return std::move(label(std::move(text))); }
    // Nothing at the top of the menu or right after another separator.
    PopupMenu& separator() &;
    PopupMenu&& separator() && { return std::move(separator()); }
    PopupMenu& item(MenuItem item) &;
    PopupMenu&& item(MenuItem item) && { return std::move(this->item(std::move(item))); }
    // A submenu that `fill` builds when it opens; `id` as for items.
    PopupMenu& submenu(std::string text, Fill fill, std::optional<QString> icon = std::nullopt, std::string id = {}) &;
    PopupMenu&& submenu(std::string text, Fill fill, std::optional<QString> icon = std::nullopt,
                        std::string id = {}) && {
        return std::move(submenu(std::move(text), std::move(fill), std::move(icon), std::move(id)));
    }
    // The most the list grows before it scrolls, in rem; unless set, as
    // much as the window has room for, so that a menu that fits shows whole.
    PopupMenu& max_height(float rem) &;
    PopupMenu&& max_height(float rem) && { return std::move(max_height(rem)); }
    // The element id of the menu's list; "popup-menu" unless set.
    PopupMenu& id(std::string id) &;
    PopupMenu&& id(std::string id) && { return std::move(this->id(std::move(id))); }

    enum class Kind : std::uint8_t { Heading, Separator, Item, Submenu };

    const gui::FocusHandle& focus_handle() const { return m_focus; }
    std::size_t entry_count() const { return m_entries.size(); }
    // The entries as filled, for owners that describe a menu and for tests;
    // a heading's and a submenu's text is the label of their item.
    Kind entry_kind(std::size_t index) const { return m_entries.at(index).kind; }
    const MenuItem& entry_item(std::size_t index) const { return m_entries.at(index).item; }
    // The highlighted entry, by position among all entries.
    std::optional<std::size_t> highlighted() const { return m_highlighted; }
    const std::optional<runtime::Entity<PopupMenu>>& open_submenu() const { return m_submenu; }

    gui::Element render(gui::Window& window, runtime::Context<PopupMenu>& cx);

    // The room a menu leaves between itself and the window's top and bottom
    // edges when it is too tall for the window.
    static constexpr float edge_margin_rem = 0.5f;

private:
    struct Entry {
        Kind kind = Kind::Item;
        MenuItem item;
        Fill fill;
    };

    bool can_highlight(std::size_t index) const;
    void move_highlight(int step, runtime::Context<PopupMenu>& cx);
    void highlight(std::optional<std::size_t> index, runtime::Context<PopupMenu>& cx);
    // Opens the submenu at `index` (closing another one); with `focus` the
    // keyboard goes into it, its first item highlighted.
    void open_submenu_at(std::size_t index, bool focus, gui::Window& window, runtime::Context<PopupMenu>& cx);
    void close_submenu(gui::Window& window, runtime::Context<PopupMenu>& cx);
    void pick(std::size_t index, gui::Window& window, runtime::Context<PopupMenu>& cx);
    // Closes the whole chain of menus: the outermost emits DismissEvent.
    void dismiss(runtime::Context<PopupMenu>& cx);
    std::string entry_id(std::size_t index) const;
    gui::Element render_entry(std::size_t index, bool reserve_check, bool reserve_icon, gui::Window& window,
                              runtime::Context<PopupMenu>& cx);

    std::string m_id = "popup-menu";
    std::optional<float> m_max_height_rem;
    std::vector<Entry> m_entries;
    std::optional<std::size_t> m_highlighted;
    gui::FocusHandle m_focus;
    // A long menu scrolls, and keeps the highlighted item in view.
    gui::ScrollHandle m_scroll;
    std::optional<runtime::WeakEntity<PopupMenu>> m_parent;
    std::optional<runtime::Entity<PopupMenu>> m_submenu;
    std::size_t m_submenu_index = 0;
    runtime::Subscription m_submenu_dismissed;
};

// A button (or any trigger) that opens a menu in a popover; the menu is
// built by `fill` at each opening and dropped when it is dismissed.
gui::Element dropdown_menu(std::string id, gui::Element trigger, PopupMenu::Fill fill, gui::Window& window,
                           runtime::App& app, Anchor anchor = Anchor::TopLeft);

// An area whose right click opens a menu at the pointer. The focus goes
// back to the area when the menu closes, or to `returns_to`, the focus of
// what the area holds (an editor keeps the keys it had).
gui::Element context_menu(std::string id, gui::Element target, PopupMenu::Fill fill, gui::Window& window,
                          runtime::App& app, std::optional<gui::FocusHandle> returns_to = std::nullopt);

}  // namespace kit
