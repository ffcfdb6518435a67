#pragma once

// The keys of a pull request's page: "j" and "k" step through the files
// tab's files, or the findings tab's findings, and on the files tab "v"
// marks the current file read and moves on. They answer only while their
// tab is in front and no text box has the focus, so they never eat a
// letter meant for a comment.

#include <string_view>
#include <vector>

#include "gui/keys/action.h"
#include "gui/keys/keymap.h"

namespace pulls {

QM_ACTION(pulls, NextFile, "Show the next changed file (J).");
QM_ACTION(pulls, PreviousFile, "Show the previous changed file (K).");
QM_ACTION(pulls, ToggleViewedAndNext, "Mark the current file read, or unread, and show the next one (V).");
QM_ACTION(pulls, NextFinding, "Select the next finding (J).");
QM_ACTION(pulls, PreviousFinding, "Select the previous finding (K).");

}  // namespace pulls

namespace pull_views {

// The page's context: "PullPage tab=files" or "tab=findings" while that tab is in front.
inline constexpr std::string_view pull_key_context_name = "PullPage";

std::vector<gui::KeyBinding> pull_key_bindings();

}  // namespace pull_views
