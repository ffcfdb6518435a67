#pragma once

// One pull request as drawn: "Loading #n…", the load's error with "Try
// again", or the page: its header (back, title, state, branches, the agent
// buttons, the commit list and the running action), the Conversation tab
// (the description and the conversation in time order, reviews, line
// comments with their reply box, the comment box), who judged it and who is
// still asked, the checks with their buttons and the merge box; the Findings
// tab with its menus, the Files tab with its line menu and box, and the
// Walkthrough tab.
// The model (`pulls::PullView`) keeps the truth; this view keeps the two
// text inputs, which write every edit into it.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/input.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "pulls/pull_view.h"
#include "repo_views/file_parts.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace pull_views {

// One row of the conversation: what it shows and its index in the load's list.
struct TimelineItem {
    enum class Kind : std::uint8_t { Description, Comment, Review, Thread, Checks, Merge, CommentBox };
    Kind kind = Kind::Description;
    std::size_t index = 0;
    friend bool operator==(const TimelineItem&, const TimelineItem&) = default;
};
// The description, the conversation, reviews and line threads in time
// order, then the checks, the merge box (while open) and the comment box.
std::vector<TimelineItem> conversation_timeline(const pulls::LoadedPull& loaded);

// What the files tab's heights hang on besides its files. Only a change of
// one of these measures the items again: the rest of the model (a running
// action, the merge box, a check opening) leaves the measured heights, and
// with them the scroll bar and the reader's place, alone.
struct FilesLook {
    std::optional<pulls::LineComposer> composer;
    bool selecting = false;
    std::vector<pulls::Draft> drafts;
    std::set<std::string> viewed;
    std::set<std::size_t> long_files_shown;
    bool split = false;
    std::optional<std::uint64_t> replying_to;
    friend bool operator==(const FilesLook&, const FilesLook&) = default;
    static FilesLook of(const pulls::PullView& view);
};

struct PullPage {
    static runtime::Entity<PullPage> create(runtime::App& app, runtime::Entity<pulls::PullView> model);

    runtime::Entity<pulls::PullView> model;
    gui::TextInput comment;
    gui::TextInput reply;
    gui::TextInput line_comment;
    gui::TextInput finding_reply;
    // The wording editor's title, filled from the findings model whenever
    // it bumps its form revision; its text is the shared box above.
    gui::TextInput finding_title = gui::TextInput({.placeholder = "Title"});
    std::uint64_t forms_of = 0;
    // The findings list's rows, one a visible finding of `finding_labels`;
    // brought to a revealed finding once per reveal.
    gui::ListState finding_rows = gui::ListState(0, {.overdraw = 400, .estimated_item_height = 140});
    std::vector<std::string> finding_labels{};
    std::uint64_t reveals_of = 0;
    std::uint64_t jumps_of = 0;
    // Clicked anywhere on the page, it takes the keys of the files tab.
    gui::FocusHandle focus = {};
    // The conversation's rows: the timeline of the load counted in `timeline_of`.
    gui::ListState rows = gui::ListState(0, {.estimated_item_height = 80});
    std::vector<TimelineItem> timeline{};
    std::uint64_t timeline_of = 0;
    // The files tab's items, each a file's header or a part of its diff,
    // for the files of the load counted in `files_of`.
    gui::ListState files = gui::ListState(0, {.overdraw = 800, .estimated_item_height = 240});
    std::uint64_t files_of = 0;
    std::uint64_t since_of = 0;
    std::vector<std::string> file_names = {};
    FilesLook files_look = {};
    // The boxes grow with their text, which measures their file alone.
    std::string composer_text_of = {};
    std::string reply_text_of = {};
    repo_views::FileItems file_items = {};
    std::vector<repo_views::DiffLength> file_lengths = {};
    // The drawn rows, made as each file first shows.
    std::shared_ptr<repo_views::FileRowsCache> file_rows = std::make_shared<repo_views::FileRowsCache>();
    repo_views::DrawnIn drawn;
    runtime::Subscription model_observation;
    runtime::Subscription findings_observation;
    runtime::Subscription walkthrough_observation = {};
    // The findings' outcomes are told in the page's window too.
    runtime::Subscription findings_notices = {};

    gui::Element render(gui::Window& window, runtime::Context<PullPage>& cx);
    // Builds the rows again after a load, or measures them again after a change.
    void follow_load(const pulls::PullView& view);
    // The files tab's side of it: a new list starts at the top, a reload of
    // the same files keeps its place, a change of its look measures again.
    void follow_files(const pulls::PullView& view);
    // Cuts each file into items again when what it shows changed.
    void refit_files(const pulls::PullView& view);
    // Forgets the heights of the items of the listed file named `path`.
    void remeasure_file(const pulls::PullView& view, std::string_view path);
    // Builds the findings rows again when the visible findings change, or
    // measures them again, and scrolls to a new reveal.
    void follow_findings(const pulls::FindingsView& findings);
};

// What the merge box says of a pull request as loaded.
std::string merge_state_text(const pulls::LoadedPull& loaded);
// Whether its checks fail or still run, which the confirm button names.
bool checks_hold_back(const pulls::LoadedPull& loaded);

}  // namespace pull_views
