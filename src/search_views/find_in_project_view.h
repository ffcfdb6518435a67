#pragma once

// The find-in-project view, drawn in place of the files panel's toolbar and
// tree while the search mode is on: the back button and the query field,
// the scope line, the status line, then the file-name matches and the text
// hits grouped by file. Clicking a result opens it through the host; the
// view stays, so that one result after another can be opened. Escape, with
// any modifiers, leaves it. The view keeps only the query field; the model
// holds every result.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "search/find_in_project.h"

namespace search_views {

// A result to open: its display path and, for a text hit, the zero-based line.
using OpenResult = std::function<void(const std::string& display_path, std::optional<std::uint32_t> line, gui::Window&,
                                      runtime::App&)>;

struct FindInProjectView {
    static runtime::Entity<FindInProjectView> create(runtime::App& app, runtime::Entity<search::FindInProject> model,
                                                     OpenResult on_open);

    runtime::Entity<search::FindInProject> model;
    gui::TextInput input;
    OpenResult on_open;
    runtime::Subscription observation;
    runtime::WeakEntity<FindInProjectView> self;

    // The tree's "Find in Folder" and the action: a scope (or none), the
    // mode on, the keyboard in the field.
    void set_search_scope(gui::Window& window, runtime::Context<FindInProjectView>& cx,
                          std::optional<std::string> scope);
    // The toolbar's search box: the mode on and the focus in the field; the
    // query and the scope stay.
    void open(gui::Window& window, runtime::Context<FindInProjectView>& cx);

    gui::Element render(gui::Window& window, runtime::Context<FindInProjectView>& cx);
};

// A hit's line as its row shows it: without its indentation and, when the
// match stands further in than a few characters, cut before it behind an
// ellipsis, so that a narrow column still shows what matched. The match is
// looked for as the search did: caseless unless the query holds a capital.
std::string hit_excerpt(std::string_view line, std::string_view query);

// The status line's text; none when file-name matches stand alone.
std::optional<std::string> search_status(const search::FindInProject& find);

}  // namespace search_views
