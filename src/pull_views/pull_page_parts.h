#pragma once

// The pieces of the pull request's page that its files share: the click
// handlers that update its models, and each part of the page the page's own
// drawing puts together. `pull_page_header.cpp` draws the header,
// `pull_page_conversation.cpp` the Conversation tab's rows,
// `pull_page_findings.cpp` the Findings tab, `pull_page_files.cpp` the Files
// tab and `pull_page_walkthrough.cpp` the Walkthrough tab.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "github/records.h"
#include "gui/window.h"
#include "pull_views/pull_page.h"
#include "pulls/findings_view.h"
#include "pulls/pull_view.h"
#include "runtime/app.h"

namespace pull_views::page {

using pulls::LoadedPull;
using pulls::PullTab;
using pulls::PullView;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

using ViewHandle = WeakEntity<PullView>;
using FindingsHandle = WeakEntity<pulls::FindingsView>;

template <class F>
gui::ClickHandler on_view(const ViewHandle& view, F fn) {
    return [view, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        view.update_if_live(app, [&](PullView& v, Context<PullView>& cx) { fn(v, cx); });
    };
}

// Opens `url` in the desktop's browser; a failure is logged.
void open_page(App& app, const std::string& url);

std::size_t failing_checks(const LoadedPull& loaded);
bool any_running(const LoadedPull& loaded);

// The header's first row before the pull request is in: the way back and its number.
gui::Element waiting_header(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view);
gui::Element header(gui::Window& window, App& app, const ViewHandle& handle, const WeakEntity<PullPage>& page,
                    const PullView& view, const LoadedPull& loaded);

// A line comment with its replies and its reply box; `earlier` tells that it
// was left on an earlier version of the lines.
gui::Element line_thread(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                         const PullPage& page, const github::ReviewComment& root,
                         const std::vector<const github::ReviewComment*>& replies, bool earlier = false);
// One row of the conversation's list, as the timeline of the load names it.
gui::Element conversation_row(gui::Window& window, App& app, const Entity<PullPage>& page_entity, std::size_t row);

// The Findings tab's name with its count of open findings.
std::string findings_tab_label(const App& app, const PullView& view);
gui::Element findings_tab(gui::Window& window, App& app, const PullView& view, const Entity<PullPage>& page_entity);

// Lines a file's hunks may hold before its diff waits behind a button.
constexpr std::size_t long_file_lines = 400;

// One item of the files tab's list: a file's header or a part of its diff.
gui::Element file_item(gui::Window& window, App& app, const Entity<PullPage>& page_entity, std::size_t item);
gui::Element files_toolbar(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                           const LoadedPull& loaded);
// That GitHub lists only the first of the changed files, when it does.
std::optional<gui::Element> files_not_listed(App& app, const LoadedPull& loaded);
// The drafts the Files shown cannot place, each readable and removable
// there; none when every draft sits on a shown line.
std::optional<gui::Element> unplaced_drafts(gui::Window& window, App& app, const ViewHandle& handle,
                                            const PullView& view);

gui::Element walkthrough_tab(gui::Window& window, App& app, const PullView& view);

}  // namespace pull_views::page
