#pragma once

// The pieces of the branch picker's drawing that its files share: the small
// toolbar button with a count, the section heading, and one branch row with
// the actions of the open row.

#include <cstdint>
#include <string>

#include <QColor>
#include <QString>

#include "git/branches.h"
#include "gui/window.h"
#include "repo_views/branch_picker_view.h"

namespace repo_views {

// A small button: the icon, the count in a badge when it is not 0, then the
// label, which also names it; dimmed and deaf while not available.
gui::Element remote_button(const gui::Window& window, bool available, std::string id, QString icon, std::string label,
                           std::uint64_t count);

// A list section's heading: small type of weight 500 in `color`.
gui::Element section_heading(QColor color, std::string text);

// The row of one listed branch, with the open row's actions under it.
gui::Element branch_row(gui::Window& window, const BranchPickerView& view, const repo::BranchPicker& picker,
                        const git::BranchInfo& branch);

// Runs `fn` in an update of the view and its picker, when the view still lives.
template <class F>
void with_picker(const runtime::WeakEntity<BranchPickerView>& self, runtime::App& app, F&& fn) {
    self.update_if_live(app, [&](BranchPickerView& view, runtime::Context<BranchPickerView>&) {
        view.picker.update(
            app, [&](repo::BranchPicker& picker, runtime::Context<repo::BranchPicker>& cx) { fn(view, picker, cx); });
    });
}

}  // namespace repo_views
