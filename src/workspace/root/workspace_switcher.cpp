/*
 * Works out which workspaces the popover lists and which row is highlighted, and carries the
 * switcher through opening, stepping, choosing and closing. The open and stepping flags live on
 * the window's root view, while the highlight, query and menu live on the switcher entity, so an
 * action often updates both. Rows are computed afresh from the root view's list on each call, so
 * the highlight is only an index into a list that may have shrunk, and is clamped where it is
 * used. A choice closes the switcher first and changes the workspace in a deferred step.
 */
#include "workspace/root/workspace_switcher.h"

#include <algorithm>

#include <QString>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/window.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"

namespace workspace {

namespace {

// Full Unicode lower case; names and paths are mostly ASCII, lowered in
// one pass without a round trip through UTF-16.
void lower_into(std::string_view text, std::string& out) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The first byte outside ASCII discards what was written so far and lowers the whole text
        // again through QString. For "CAFÉ" the loop writes "caf", meets the first byte of "É" and
        // starts over.
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            out = QString::fromUtf8(base::lossy_utf8(text)).toLower().toStdString();
            return;
        }
        out[i] = base::ascii_lower(text[i]);
    }
}

// Trimming makes "  Web " search for "web", and turns a query of white space into an empty needle,
// which filtered_workspaces takes as no filter.
std::string lower_query(std::string_view query) {
    std::string needle;
    lower_into(base::trim_unicode_space(query), needle);
    return needle;
}

// The needle must be lowered already, since only the text is lowered here. The caller owns the
// scratch string so that one buffer serves all the names and paths of a search; its content is
// overwritten on each call.
bool holds(std::string_view text, std::string_view needle, std::string& scratch) {
    lower_into(text, scratch);
    return scratch.find(needle) != std::string::npos;
}

// The name first, then the work folders in order: for an "empty"
// workspace only its added folders, else the main folder first.
bool matches(const store::Project& project, std::string_view needle, std::string& scratch) {
    if (holds(project.name, needle, scratch)) return true;
    if (project.kind != store::ProjectKind::Empty && !project.path.empty() &&
        holds(project.path.native(), needle, scratch))
        return true;
    return std::ranges::any_of(project.folders,
                               [&](const std::filesystem::path& f) { return holds(f.native(), needle, scratch); });
}

// A root view that is gone counts as no rows, which makes the selection methods leave the
// highlight as it is.
std::size_t shown_count(const WorkspaceSwitcher& s, const runtime::App& app) {
    auto owner = s.owner.upgrade();
    return owner ? filtered_workspaces(owner.read(app), s.query).size() : 0;
}

void with_switcher(Workspace& w, runtime::App& app, auto&& fn) {
    if (!w.switcher) return;
    w.switcher.update(app, [&](WorkspaceSwitcher& s, runtime::Context<WorkspaceSwitcher>& scx) {
        fn(s, scx);
        scx.notify();
    });
}

}  // namespace

void WorkspaceSwitcher::set_query(std::string text, runtime::Context<WorkspaceSwitcher>& cx) {
    query = std::move(text);
    // Row 0 is set even when the new query matches nothing; confirm_switcher checks for that
    // before it uses the row.
    selected = base::is_blank(query) ? preselected : std::optional<std::size_t>(0);
    menu_for.reset();
    cx.notify();
}

bool WorkspaceSwitcher::move_selection(std::string_view key, runtime::Context<WorkspaceSwitcher>& cx) {
    if (key != "up" && key != "down") return false;
    const std::size_t n = shown_count(*this, cx.app());
    if (n == 0) return false;
    if (key == "down") {
        // The old row is clamped before the step: with 3 rows, row 2 goes to 0, and a stale row 7
        // is read as 2 and goes to 0 as well.
        selected = selected ? (std::min(*selected, n - 1) + 1) % n : 0;
    } else {
        // Adding n before taking 1 away keeps the unsigned value from wrapping below zero: with 3
        // rows, row 0 gives (0 + 3 - 1) % 3 = 2.
        selected = selected ? (std::min(*selected, n - 1) + n - 1) % n : n - 1;
    }
    cx.notify();
    return true;
}

void WorkspaceSwitcher::select_next(runtime::Context<WorkspaceSwitcher>& cx) {
    const std::size_t n = shown_count(*this, cx.app());
    if (n == 0) return;
    selected = selected ? (std::min(*selected, n - 1) + 1) % n : 0;
    cx.notify();
}

void WorkspaceSwitcher::preselect(std::optional<std::size_t> index, runtime::Context<WorkspaceSwitcher>& cx) {
    selected = index;
    // Kept apart from the highlight, which typing moves, so that set_query can return to this row
    // once the search is emptied.
    preselected = index;
    cx.notify();
}

// The pointers lead into the root view's own list, so they hold only until that list is changed;
// keep ids, not these, across a deferred step.
std::vector<const store::Project*> other_workspaces(const Workspace& w) {
    std::vector<const store::Project*> out;
    out.reserve(w.workspaces.size());
    // With no scratch_id the comparison is with an empty optional, which equals no id, so every
    // workspace is kept.
    for (const store::Project& project : w.workspaces)
        if (project.id != w.scratch_id) out.push_back(&project);
    std::ranges::stable_sort(
        out, [](const store::Project* a, const store::Project* b) { return a->last_opened_at > b->last_opened_at; });
    return out;
}

std::vector<const store::Project*> filtered_workspaces(const Workspace& w, std::string_view query) {
    std::vector<const store::Project*> candidates = other_workspaces(w);
    const std::string needle = lower_query(query);
    if (needle.empty()) return candidates;
    std::string scratch;
    std::erase_if(candidates, [&](const store::Project* p) { return !matches(*p, needle, scratch); });
    return candidates;
}

std::vector<std::int64_t> switcher_rows(const Workspace& w, std::string_view query) {
    std::vector<std::int64_t> rows;
    for (const store::Project* p : filtered_workspaces(w, query)) rows.push_back(p->id);
    return rows;
}

std::string_view switcher_empty_text(std::string_view query) {
    return base::is_blank(query) ? "No workspaces yet. Open a folder to start."
                                 : "No workspace of that name or folder.";
}

std::optional<std::int64_t> previous_workspace_target(const Workspace& w) {
    // The remembered workspace may have been dropped from the list or become the current one. With
    // 7 current, 4 remembered but no longer listed, and 7, 9, 2 by last opening, the loop below
    // gives 9.
    if (w.previous && w.previous != w.current && w.is_listed(*w.previous)) return w.previous;
    for (const store::Project* p : other_workspaces(w))
        if (!w.current || p->id != *w.current) return p->id;
    return std::nullopt;
}

std::optional<std::size_t> previous_workspace_index(const Workspace& w) {
    const auto target = previous_workspace_target(w);
    if (!target) return std::nullopt;
    // The position counts in the unfiltered list, so it matches a shown row only while the query
    // is blank.
    const auto candidates = other_workspaces(w);
    auto at = std::ranges::find(candidates, *target, &store::Project::id);
    if (at == candidates.end()) return std::nullopt;
    return static_cast<std::size_t>(at - candidates.begin());
}

bool other_workspace_in_front(const Workspace& w) {
    // An empty current would compare unequal to a set scratch_id, so it is tested on its own
    // first.
    return w.front.kind == FrontView::Kind::Workspace && w.current && w.current != w.scratch_id;
}

void reset_switcher(Workspace& w, runtime::Context<Workspace>& cx) {
    with_switcher(w, cx.app(), [](WorkspaceSwitcher& s, auto&) {
        s.selected.reset();
        s.preselected.reset();
        s.menu_for.reset();
        s.choosing_colour = false;
        // The query is emptied at once, so rows computed before the deferred step below are
        // already unfiltered; the field's text follows in that step.
        s.query.clear();
    });
    // The deferred step holds the switcher weakly and looks the window up by id, since either may
    // be gone when it runs.
    if (!w.switcher) return;
    // The field is drawn by then, so that it can take the keys.
    cx.defer([switcher = w.switcher.downgrade(), window_id = w.window_id](runtime::App& app) {
        (void)switcher.update(app, [&](WorkspaceSwitcher& s) {
            s.search.model().set_text("");
            if (gui::Window* win = find_window(app, window_id)) win->focus(s.search.focus_handle());
        });
    });
}

void set_switcher_open(Workspace& w, bool open, runtime::Context<Workspace>& cx) {
    // Without this return, a repeated report of the open state would wipe a search being typed.
    if (w.switcher_open == open) return;
    w.switcher_open = open;
    w.switcher_stepping = false;
    if (open) reset_switcher(w, cx);
    cx.notify();
}

void open_switcher(Workspace& w, runtime::Context<Workspace>& cx) {
    if (w.switcher_open) return;
    w.switcher_open = true;
    w.switcher_stepping = false;
    reset_switcher(w, cx);
    cx.notify();
}

void toggle_workspaces(Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
    if (other_workspace_in_front(w)) {
        w.switcher_open = !w.switcher_open;
        w.switcher_stepping = false;
        if (w.switcher_open) reset_switcher(w, cx);
        cx.notify();
        return;
    }
    if (const auto candidates = other_workspaces(w); !candidates.empty()) {
        switch_to_workspace(w, candidates.front()->id, window, cx);
        w.focus_front_view(window, cx.app());
        return;
    }
    // With no workspace but the Chats one, the page says how to make one.
    show_front_view(w, FrontView::workspaces(), window, cx);
}

void switch_workspace(Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
    // This may open the switcher, close it, switch to a workspace or show the page for having
    // none, so the flags and the view in front are read again afterwards.
    toggle_workspaces(w, window, cx);
    // Pressed while the switcher is open, the command opens it afresh
    // rather than closing it.
    if (!w.switcher_open && other_workspace_in_front(w)) {
        w.switcher_open = true;
        w.switcher_stepping = false;
        reset_switcher(w, cx);
        cx.notify();
    }
    if (w.switcher_open) {
        // Looked up after the steps above because they may change the current workspace, and
        // preselected after any reset, which would clear it.
        const auto index = previous_workspace_index(w);
        with_switcher(w, cx.app(), [&](WorkspaceSwitcher& s, auto& scx) { s.preselect(index, scx); });
    }
}

void go_to_previous_workspace(Workspace& w, bool ctrl_held, gui::Window& window, runtime::Context<Workspace>& cx) {
    // From another view the first press only returns to the current workspace; going back to the
    // previous one takes a further press.
    if (w.front.kind != FrontView::Kind::Workspace && w.current) {
        show_front_view(w, FrontView::workspace(), window, cx);
        return;
    }
    // While cycling, each press just moves the highlight; the workspace changes when Control is
    // let go, in on_switcher_modifiers.
    if (w.switcher_open && w.switcher_stepping) {
        cx.defer([switcher = w.switcher.downgrade()](runtime::App& app) {
            (void)switcher.update(app, [](WorkspaceSwitcher& s, auto& scx) { s.select_next(scx); });
        });
        return;
    }
    const auto target = previous_workspace_target(w);
    if (!target) return;
    const auto index = previous_workspace_index(w);
    // Without Control, over the Chats workspace, or when the target has no row because it is the
    // Chats workspace, the switch at the end happens directly.
    if (other_workspace_in_front(w) && ctrl_held && index) {
        // open_switcher does nothing while the switcher is open, so one opened by other means is
        // reset here instead.
        if (w.switcher_open) {
            reset_switcher(w, cx);
        } else {
            open_switcher(w, cx);
        }
        with_switcher(w, cx.app(), [&](WorkspaceSwitcher& s, auto& scx) { s.preselect(index, scx); });
        // Set last, because open_switcher clears this flag.
        w.switcher_stepping = true;
        cx.notify();
        return;
    }
    switch_to_workspace(w, *target, window, cx);
}

void close_switcher(WorkspaceSwitcher& switcher, runtime::App& app) {
    (void)switcher.owner.update(app, [](Workspace& w, runtime::Context<Workspace>& cx) {
        if (!w.switcher_open) return;
        // Only the flags change here; the query and highlight stay until the next reset_switcher.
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
        // With 3 rows a highlight of 5 opens the last one, rows[2].
        open_from_switcher(switcher, rows[std::min(*switcher.selected, rows.size() - 1)], window, cx);
        return;
    }
    close_switcher(switcher, cx.app());
}

void open_from_switcher(WorkspaceSwitcher& switcher, std::int64_t id, gui::Window& window,
                        runtime::Context<WorkspaceSwitcher>& cx) {
    close_switcher(switcher, cx.app());
    // The step runs after this call has returned, so it captures the two ids by value and no
    // reference to the window or the switcher.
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
    // Cleared before the checks below, so that the wait ends even when nothing is chosen.
    w.switcher_stepping = false;
    // Control is let go of everywhere when the window loses the keyboard
    // (Alt+Tab to another program): that ends the cycling, choosing nothing.
    if (!w.switcher_open || !window.is_active()) return;
    auto switcher = w.switcher.downgrade();
    // confirm_switcher updates this root view again through close_switcher, so it is left until
    // the present update is over.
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
