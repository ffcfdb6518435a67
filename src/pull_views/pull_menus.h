#pragma once

// The popup menus of the pull-request screens. Each is filled, when it
// opens, from the snapshot its button took at the view's last drawing, so
// it reads nothing else; every click holds the view weakly and does its
// work inside the view's update, and does nothing once the view is gone.
// Items that do not apply are left out, never greyed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "github/records.h"
#include "kit/menu.h"
#include "pulls/findings_view.h"
#include "pulls/pull_view.h"
#include "runtime/app.h"

namespace pull_views {

// The agent's display name less one trailing " Code", else one trailing " CLI".
std::string short_agent_name(std::string_view name);

struct PullMoreState {
    // Only for an open pull request whose findings hold a review of it.
    std::optional<github::PullRequest> pull = std::nullopt;
    runtime::WeakEntity<pulls::PullView> view = {};
    std::string agent = {};
    bool watching = false;
    // The view has the repository's folder on this machine.
    bool has_checkout = false;
};
kit::PopupMenu pull_more_menu(const PullMoreState& state, kit::PopupMenu menu);

struct FindingsMoreState {
    std::optional<std::int64_t> review_chat = std::nullopt;
    runtime::WeakEntity<pulls::FindingsView> view = {};
    std::uint64_t open_findings = 0;
    std::uint64_t rules_remembered = 0;
    bool has_round = false;
    bool author_pushed = false;
    bool sent = false;
};
FindingsMoreState findings_more_state(const runtime::Entity<pulls::FindingsView>& view, const runtime::App& app);
kit::PopupMenu findings_more_menu(const FindingsMoreState& state, kit::PopupMenu menu);
// "1 rule remembered for this repository", "3 rules remembered …".
std::string rules_line(std::uint64_t count);

struct FindingMenuState {
    std::string key = {};
    runtime::WeakEntity<pulls::FindingsView> view = {};
    bool can_judge = false;
    bool can_reply = false;
    bool can_edit = false;
    bool can_open_issue = false;
};
FindingMenuState finding_menu_state(const pulls::FindingsView& model, const store::PrFinding& finding,
                                    runtime::WeakEntity<pulls::FindingsView> view);
kit::PopupMenu finding_menu(const FindingMenuState& state, kit::PopupMenu menu);

// "line 12" or "lines 12-20".
std::string lines_label(std::uint64_t first, std::uint64_t last);
struct LineMenuState {
    std::string path = {};
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // The text of the lines, joined by line feeds; empty when there are none.
    std::string text = {};
    runtime::WeakEntity<pulls::PullView> view = {};
};
kit::PopupMenu line_menu(const LineMenuState& state, kit::PopupMenu menu);

// One changed file of the jump menu: "{path}  +{added} −{removed}".
struct JumpEntry {
    std::string label = {};
    std::uint64_t index = 0;
    bool read = false;
};
kit::PopupMenu files_jump_menu(const std::vector<JumpEntry>& entries, runtime::WeakEntity<pulls::PullView> view,
                               kit::PopupMenu menu);
kit::PopupMenu file_menu(const std::string& path, std::size_t index, runtime::WeakEntity<pulls::PullView> view,
                         kit::PopupMenu menu);

std::string merge_method_label(pulls::MergeMethod method);
kit::PopupMenu merge_method_menu(pulls::MergeMethod current, runtime::WeakEntity<pulls::PullView> view,
                                 kit::PopupMenu menu);

}  // namespace pull_views
