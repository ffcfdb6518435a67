/*
 * Applies what the user does on small interface elements to the state kept for them, and asks for
 * a redraw after each change. A colour pick also goes to the window's root view, and a schedule
 * pick to an optional follower. The plain buttons change nothing themselves but dispatch a window
 * action.
 */
#include "workspace/operations/element_callbacks.h"

#include "base/text.h"
#include "kit/button.h"
#include "workspace/operations/list_operations.h"
#include "workspace/root/actions.h"
#include "workspace/root/windows.h"

namespace workspace {

void set_colour_element_open(const runtime::WeakEntity<ColourElementState>& element, bool open, runtime::App& app) {
    (void)element.update(app, [open](ColourElementState& s, runtime::Context<ColourElementState>& cx) {
        s.open = open;
        cx.notify();
    });
}

void pick_colour_element(const runtime::WeakEntity<ColourElementState>& element, std::int64_t workspace_id,
                         std::uint8_t palette_index, gui::Window& window, runtime::App& app) {
    // The save below goes through the root view, which can outlive the element, so without this
    // check a late pick would still change the workspace.
    if (element.is_released()) return;
    (void)update_in_window(app, window.id(), [&](Workspace& root, gui::Window&, runtime::Context<Workspace>& cx) {
        set_workspace_colour(root, workspace_id, palette_index, cx);
    });
    // Runs whether or not the root view could be updated, so the picker closes in either case.
    set_colour_element_open(element, false, app);
}

void pick_in_schedule_editor(const runtime::WeakEntity<ScheduleEditorState>& editor, std::string control,
                             ScheduleEditorValue value, runtime::App& app,
                             const std::function<void(const ScheduleEditorValue&, runtime::App&)>& hand_on) {
    // The result is empty when the editor is gone, and then `hand_on` is skipped: no pick is
    // passed on that was not kept. The value is copied into the map because `hand_on` still needs
    // it; a later pick of the same control replaces the earlier one.
    const auto kept = editor.update(app, [&](ScheduleEditorState& s, runtime::Context<ScheduleEditorState>& cx) {
        s.picks.insert_or_assign(std::move(control), value);
        cx.notify();
    });
    if (kept.has_value() && hand_on) hand_on(value, app);
}

void companion_field_changed(const runtime::WeakEntity<CompanionFormState>& form, std::string_view text,
                             runtime::App& app) {
    const bool blank = base::is_blank(text);
    (void)form.update(app, [blank](CompanionFormState& s, runtime::Context<CompanionFormState>& cx) {
        s.blank = blank;
        cx.notify();
    });
}

void dismiss_row_menu(const runtime::WeakEntity<SidebarRowState>& row, runtime::App& app) {
    (void)row.update(app, [](SidebarRowState& s, runtime::Context<SidebarRowState>& cx) {
        s.menu.reset();
        cx.notify();
    });
}

void click_github_storage(const gui::ClickEvent&, gui::Window& window, runtime::App&) {
    window.dispatch_action(OpenStorageSettings{});
}

void click_no_workspaces_open(const gui::ClickEvent&, gui::Window& window, runtime::App&) {
    window.dispatch_action(AddProject{});
}

void click_no_workspaces_new(const gui::ClickEvent&, gui::Window& window, runtime::App&) {
    window.dispatch_action(NewWorkspace{});
}

}  // namespace workspace
