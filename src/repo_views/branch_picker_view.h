#pragma once

// The branch picker drawn: the header with the current branch and the
// remote buttons, the find field or the new-branch form, the create offer,
// and the local and remote-only branch lists whose rows open their actions.
// The picker's model (`repo::BranchPicker`) holds every text and choice; the
// view keeps only the text inputs that edit them, mirrors the model's texts
// into them at each drawing, and hands every click and key to the model.
//
//   auto picker = repo_views::BranchPickerView::create(app, repo);
//   // each time the branch tool is drawn:
//   picker.update(app, [&](auto& v, auto& cx) { v.focus_filter(window, cx); });
//   div().child(gui::view(picker))

#include <optional>

#include "gui/input.h"
#include "gui/window.h"
#include "repo/branch_picker.h"
#include "repo/repo.h"
#include "runtime/app.h"

namespace repo_views {

struct BranchPickerView {
    static runtime::Entity<BranchPickerView> create(runtime::App& app, runtime::Entity<repo::Repo> repo);

    runtime::Entity<repo::BranchPicker> picker;
    gui::TextInput filter_input;
    // While the new-branch form is open.
    std::optional<gui::TextInput> name_input;
    // While the open row renames its branch.
    std::optional<gui::TextInput> rename_input;
    runtime::Subscription picker_observation;
    // What the controls' handlers hold.
    runtime::WeakEntity<BranchPickerView> self;

    // The picker is brought up: unless a form is open or the find field has
    // the keyboard already, the find field takes it and the branches are
    // read again at the next drawing.
    void focus_filter(gui::Window& window, runtime::Context<BranchPickerView>& cx);

    // The handlers of the view's controls; each runs in an update of the view.
    void open_new_branch_form(gui::Window& window, runtime::App& app, std::optional<std::string> start_point,
                              std::string name);
    void cancel_new_branch_form(gui::Window& window, runtime::App& app);
    void start_rename(gui::Window& window, runtime::App& app, const std::string& name);

    gui::Element render(gui::Window& window, runtime::Context<BranchPickerView>& cx);

private:
    // Brings the inputs in line with the model: made for a form or a rename
    // the model opened, dropped with it, and holding the model's text.
    void mirror_model(runtime::App& app);
};

}  // namespace repo_views
