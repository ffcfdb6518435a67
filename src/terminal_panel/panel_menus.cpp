/*
 * Fills the panel's three popup menus: the one on a tab, the one for new terminals and the one for
 * splitting. The functions hold no state; they take a weak handle on the panel, add items to the
 * menu passed in and return it. Clicks come back through `on_panel`, so a menu that outlives its
 * panel does nothing. The tab menu reads the panel as it is built, while the other two work from
 * the folders, shells and split choice handed to them.
 */
#include <fmt/format.h>

#include "terminal_panel/terminal_panel.h"

namespace terminal {

namespace {

// The current shell is marked, so "zsh" becomes "zsh (default)"; the others keep their plain
// label.
std::string shell_label(const env::ShellChoice& shell) {
    return shell.current ? fmt::format("{} (default)", shell.label) : shell.label;
}

// Runs `fn(panel, window, cx)` on the panel while it lives.
template <class F>
kit::MenuHandler on_panel(runtime::WeakEntity<TerminalPanel> panel, F fn) {
    // The closure owns a weak handle and `fn`. The result of the update is dropped because a
    // vanished panel leaves nothing to do.
    return [panel = std::move(panel), fn = std::move(fn)](gui::Window& window, runtime::App& app) {
        (void)panel.update(app, [&](TerminalPanel& p, TerminalPanel::Cx& cx) { fn(p, window, cx); });
    };
}

}  // namespace

kit::PopupMenu TerminalPanel::tab_menu(runtime::WeakEntity<TerminalPanel> weak, kit::PopupMenu menu,
                                       const runtime::App& app) {
    // The menu comes back unchanged when the panel is gone, when no tab was the target of the
    // right click, or when that terminal has left the list since.
    auto panel = weak.upgrade();
    if (!panel) return menu;
    const TerminalPanel& p = panel.read(app);
    // A copy of the list, since the item handlers built from it run later, when the list may have
    // changed.
    const auto tabs = p.m_terminals.read(app).terminals;
    if (!p.m_menu_target) return menu;
    auto at = std::ranges::find_if(tabs, [&](const auto& t) { return t.entity_id() == *p.m_menu_target; });
    if (at == tabs.end()) return menu;
    const auto index = static_cast<std::size_t>(at - tabs.begin());
    std::vector<runtime::Entity<Terminal>> others;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (i != index) others.push_back(tabs[i]);
    // With tabs A, B, C, D and B as the target, `index` is 1: `others` is A, C, D and `right` is
    // C, D. For the last tab `right` is empty, which disables its item.
    const std::vector<runtime::Entity<Terminal>> right(tabs.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                                       tabs.end());
    auto item = [&](std::string label, std::vector<runtime::Entity<Terminal>> list) {
        // Read before `list` is moved into the click handler below. The handler keeps the
        // terminals themselves and no positions, so tabs that open or close while the menu is up
        // do not change what gets closed.
        const bool empty = list.empty();
        return kit::MenuItem{
            .label = std::move(label),
            .disabled = empty,
            .on_click = on_panel(weak, [list = std::move(list)](TerminalPanel& p, gui::Window& w, Cx& cx) {
                p.close_terminals(list, w, cx);
            })};
    };
    menu.item(item("Close", {*at}));
    menu.item(item("Close others", others));
    menu.item(item("Close to the right", right));
    menu.separator();
    menu.item(item("Close all", tabs));
    return menu;
}

kit::PopupMenu TerminalPanel::new_terminal_menu(runtime::WeakEntity<TerminalPanel> weak,
                                                std::vector<TerminalFolder> folders, std::filesystem::path folder,
                                                std::vector<env::ShellChoice> shells, kit::PopupMenu menu) {
    menu.label("New terminal");
    for (const auto& shell : shells) {
        // With no folder or just one there is nothing to choose, so a click on the shell opens it
        // in `folder`. From two folders on, each shell gets a submenu with one item per folder.
        if (folders.size() < 2) {
            menu.item({.label = shell_label(shell),
                       .on_click = on_panel(weak, [shell, folder](TerminalPanel& p, gui::Window& w, Cx& cx) {
                           p.open_terminal_with(folder, shell, w, cx);
                       })});
            continue;
        }
        // The submenu's builder takes copies of `shell` and `folders`, as it may run after this
        // function has returned.
        menu.submenu(shell_label(shell), [weak, shell, folders](kit::PopupMenu sub, gui::Window&,
                                                                runtime::Context<kit::PopupMenu>&) {
            sub.label("In folder");
            for (const auto& f : folders)
                sub.item({.label = f.label,
                          .on_click = on_panel(weak, [shell, path = f.path](TerminalPanel& p, gui::Window& w, Cx& cx) {
                              p.open_terminal_with(path, shell, w, cx);
                          })});
            return sub;
        });
    }
    return menu;
}

kit::PopupMenu TerminalPanel::split_menu(runtime::WeakEntity<TerminalPanel> weak, SplitChoice choice,
                                         std::vector<env::ShellChoice> shells, kit::PopupMenu menu) {
    // A local terminal offers one item per shell. A remote one has a single "Split" item without a
    // shell choice, and when `can_split` is false neither appears.
    if (choice.can_split && !choice.remote) {
        menu.label("Split with");
        for (const auto& shell : shells)
            menu.item({.label = shell_label(shell),
                       .on_click = on_panel(weak, [shell](TerminalPanel& p, gui::Window& w, Cx& cx) {
                           p.split_terminal(shell, w, cx);
                       })});
    } else if (choice.can_split) {
        menu.item({.label = "Split", .on_click = on_panel(weak, [](TerminalPanel& p, gui::Window& w, Cx& cx) {
                                         p.split_terminal(std::nullopt, w, cx);
                                     })});
    }
    // `split_first` is set apart from `can_split`, so a group that takes no further shell can
    // still be taken apart.
    if (choice.split_first) {
        menu.separator();
        menu.item({.label = "Unsplit (each in its own tab)",
                   .on_click = on_panel(weak, [first = *choice.split_first](TerminalPanel& p, gui::Window&, Cx& cx) {
                       // Ungrouping goes straight to the terminal list inside the panel's own
                       // update; `first` is the id handed to `unsplit`, copied when the menu was
                       // built.
                       p.m_terminals.update(cx.app(),
                                            [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& lcx) {
                                                l.unsplit(first, lcx);
                                            });
                   })});
    }
    return menu;
}

}  // namespace terminal
