#include "workspace/root/workspace_switcher.h"

#include <algorithm>

#include "base/text.h"
#include "gui/window.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"

namespace workspace {

namespace {

void set_selected(Workspace& w, std::optional<std::size_t> selected, runtime::App& app) {
    w.switcher.update(app, [&](WorkspaceSwitcher& s, runtime::Context<WorkspaceSwitcher>& scx) {
        s.selected = selected;
        scx.notify();
    });
}

}  // namespace

gui::Element WorkspaceSwitcher::render(gui::Window&, runtime::Context<WorkspaceSwitcher>&) {
    return gui::div().id("workspace-switcher");
}

std::vector<std::int64_t> switcher_rows(const Workspace& w, std::string_view query) {
    const std::string needle = base::ascii_lower(base::trim_unicode_space(query));
    std::vector<std::int64_t> rows;
    for (const store::Project& project : w.workspaces) {
        if (needle.empty() || base::ascii_lower(project.name).find(needle) != std::string::npos)
            rows.push_back(project.id);
    }
    return rows;
}

void open_switcher(Workspace& w, runtime::Context<Workspace>& cx) {
    if (!w.switcher) return;
    const auto rows = switcher_rows(w, w.switcher.read(cx.app()).query);
    std::optional<std::size_t> selected;
    if (!rows.empty()) {
        auto here = w.current ? std::ranges::find(rows, *w.current) : rows.end();
        selected = here == rows.end() ? 0 : (static_cast<std::size_t>(here - rows.begin()) + 1) % rows.size();
    }
    set_selected(w, selected, cx.app());
    w.switcher_open = true;
    cx.notify();
}

void step_switcher(Workspace& w, int step, runtime::Context<Workspace>& cx) {
    if (!w.switcher) return;
    const auto rows = switcher_rows(w, w.switcher.read(cx.app()).query);
    if (rows.empty()) return;
    const auto count = static_cast<long>(rows.size());
    const long at = static_cast<long>(w.switcher.read(cx.app()).selected.value_or(0));
    set_selected(w, static_cast<std::size_t>(((at + step) % count + count) % count), cx.app());
}

void close_switcher(WorkspaceSwitcher& switcher, runtime::App& app) {
    (void)switcher.owner.update(app, [](Workspace& w, runtime::Context<Workspace>& cx) {
        if (!w.switcher_open) return;
        w.switcher_open = false;
        w.switcher_stepping = false;
        cx.notify();
    });
}

void confirm_switcher(WorkspaceSwitcher& switcher, gui::Window& window, runtime::Context<WorkspaceSwitcher>& cx) {
    auto owner = switcher.owner.upgrade();
    if (!owner) return;
    const auto rows = switcher_rows(owner.read(cx.app()), switcher.query);
    if (switcher.selected && !rows.empty()) {
        open_from_switcher(switcher, rows[std::min(*switcher.selected, rows.size() - 1)], window, cx);
        return;
    }
    close_switcher(switcher, cx.app());
}

void open_from_switcher(WorkspaceSwitcher& switcher, std::int64_t id, gui::Window& window,
                        runtime::Context<WorkspaceSwitcher>& cx) {
    close_switcher(switcher, cx.app());
    cx.defer([window_id = window.id(), id](runtime::App& app) {
        (void)update_in_window(app, window_id, [id](Workspace& w, gui::Window& win, runtime::Context<Workspace>& wcx) {
            switch_to_workspace(w, id, win, wcx);
            w.focus_front_view(win, wcx.app());
        });
    });
}

void on_switcher_modifiers(const gui::ModifiersChangedEvent& event, Workspace& w, gui::Window& window,
                           runtime::Context<Workspace>& cx) {
    if (!w.switcher_stepping || event.modifiers.control) return;
    w.switcher_stepping = false;
    if (!w.switcher_open) return;
    auto switcher = w.switcher.downgrade();
    cx.defer([window_id = window.id(), switcher](runtime::App& app) {
        // A window closed by then takes nothing.
        gui::Window* win = find_window(app, window_id);
        if (!win) return;
        (void)switcher.update(app, [&](WorkspaceSwitcher& s, runtime::Context<WorkspaceSwitcher>& scx) {
            confirm_switcher(s, *win, scx);
        });
    });
}

}  // namespace workspace
