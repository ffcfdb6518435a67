/*
 * Draws the list of keyboard shortcuts from one table, in two columns for the dialog and in one
 * for the settings page. A row names an action, fixed keystrokes or plain text. An action's keys
 * are looked up in the window's keymap while the row is drawn, so they follow the bindings in
 * force. Fixed keys and texts are shown as written, so they have to be changed by hand when the
 * keys they describe change.
 */
#include "workspace/root/shortcuts_sheet.h"

#include <utility>

#include "gui/keys/key_context.h"
#include "gui/keys/keystroke.h"
#include "kit/key_hint.h"
#include "kit/theme.h"
#include "workspace/root/actions.h"

namespace workspace {

namespace {

// Stores the action and no keys; binding_in_workspace finds them later by comparing actions.
template <gui::ActionType A>
ShortcutKeys key_map() {
    return gui::AnyAction(A{});
}
// The text has to be in the form gui::Keystroke::parse reads, or the row shows no cap for it.
ShortcutKeys fixed(std::string_view keystroke) { return FixedKeys{{keystroke}}; }
// Two separate keystrokes, such as up and down, each drawn as its own cap; not a sequence to press
// one after the other.
ShortcutKeys fixed(std::string_view first, std::string_view second) { return FixedKeys{{first, second}}; }
// For what a single keystroke cannot say, such as a click with a key held or a choice between
// typed characters.
ShortcutKeys text(std::string_view shown) { return std::string(shown); }

// Shown in place of the keys when an action has no binding that would run it in a workspace.
constexpr std::string_view em_dash = "\u2014";

}  // namespace

// The order of the groups matters: render_shortcuts_sheet puts the first two on the left and
// numbers the element ids by position. An action may stand in more than one group, as the file
// search does under General and Editor.
ShortcutsSheet ShortcutsSheet::table() {
    return {{
        {"General",
         {
             {"Command palette", key_map<ToggleCommandPalette>()},
             {"Find a file", key_map<files::QuickOpen>()},
             {"Search the workspace", key_map<files::FindInProject>()},
             {"Search chats", key_map<SearchChats>()},
             {"New chat", key_map<NewSession>()},
             {"Side chat about this one", key_map<SideChat>()},
             {"Open a folder as a workspace", key_map<AddProject>()},
             {"Settings", key_map<OpenSettings>()},
             {"Keyboard shortcuts", key_map<ShowShortcuts>()},
             {"Quit", key_map<Quit>()},
         }},
        {"Workspaces and layout",
         {
             {"The Bridge", key_map<ShowWorkspacesView>()},
             {"Chats that need no folder", key_map<ShowChatsView>()},
             {"Reviews", key_map<ShowGitHubView>()},
             {"Switch workspace", key_map<SwitchWorkspace>()},
             {"Previous workspace", key_map<PreviousWorkspace>()},
             {"Show or hide the chat", key_map<ToggleSidebar>()},
             {"Show or hide the result pane", key_map<ToggleContextPanel>()},
             {"Show or hide the terminal", key_map<ToggleTerminal>()},
             {"Split the terminal", fixed("ctrl-shift-5")},
             {"The result pane fills the window", key_map<ToggleZoom>()},
             {"Screen capture to the chat", key_map<CaptureToChat>()},
             {"Ask about the selected code or output", fixed("secondary-l")},
         }},
        {"Tools",
         {
             {"Files", key_map<ShowFiles>()},
             {"Git", key_map<ShowChanges>()},
             {"Terminal", key_map<ShowTerminal>()},
             {"Browser", key_map<ShowBrowser>()},
             {"Devices", key_map<ShowDevices>()},
             {"Runs", key_map<ShowRuns>()},
             {"Pull requests", key_map<ShowPulls>()},
             {"UI tests", key_map<ShowTests>()},
             {"Logcat", key_map<ShowLogcat>()},
         }},
        {"Editor",
         {
             {"Find a file", key_map<files::QuickOpen>()},
             {"Go to symbol in the workspace", key_map<files::GoToSymbol>()},
             {"Symbols of the file", fixed("secondary-shift-o")},
             {"Go to line", fixed("ctrl-g")},
             {"Go to definition", text("F12, Ctrl+click")},
             {"Find references", fixed("shift-f12")},
             {"Back", fixed("alt-left")},
             {"Forward", fixed("alt-right")},
             {"Toggle comment", fixed("secondary-/")},
             {"Move line up or down", fixed("alt-up", "alt-down")},
             {"Copy line up or down", fixed("shift-alt-up", "shift-alt-down")},
             {"Delete line", fixed("secondary-shift-k")},
             {"New line below or above", fixed("secondary-enter", "secondary-shift-enter")},
             {"Select next occurrence", fixed("secondary-d")},
             {"Delete word", fixed("ctrl-backspace")},
             {"New file", fixed("secondary-n")},
             {"Save", fixed("secondary-s")},
             {"Close file", fixed("secondary-w")},
             {"Zoom in", key_map<ZoomIn>()},
             {"Zoom out", key_map<ZoomOut>()},
             {"Default size", key_map<ResetZoom>()},
         }},
        {"Chat",
         {
             {"Send", fixed("enter")},
             {"New line", fixed("shift-enter")},
             {"Mention a file, card, screenshot or log", text("@ or #")},
             {"Move in a menu or picker", fixed("up", "down")},
             {"Close a menu or picker", fixed("escape")},
             {"Next agent in the model picker", fixed("tab")},
         }},
    }};
}

// Finds the first binding that would really run the action with only the workspace in focus, or
// null. Being bound is not enough: the binding has to apply in that context and also win its keys
// there.
const gui::KeyBinding* binding_in_workspace(const gui::Keymap& keymap, const gui::AnyAction& action) {
    // A single context, so a binding whose predicate asks for something deeper, such as an editor,
    // is passed over.
    const std::vector<gui::KeyContext> stack{gui::KeyContext("Workspace")};
    for (const gui::KeyBinding* binding : keymap.bindings_for_action(action)) {
        // A binding without a predicate applies everywhere and goes straight on to the second
        // test.
        if (binding->predicate && !binding->predicate->eval(stack)) continue;
        // What the keys would run there, which is not this action when a
        // binding of the same keys outranks this one.
        const gui::KeymapMatch match = keymap.match(binding->keystrokes, stack);
        // If the same keys run action B before action A here, the front match is B and this
        // binding of A is skipped. A later binding of A on other keys can still be returned.
        if (match.actions.empty() || !(match.actions.front() == action)) continue;
        return binding;
    }
    return nullptr;
}

// Puts the label on the left and the keys on the right. The keys are a cap for an action, one cap
// for each fixed keystroke, or small muted text.
gui::Element render_shortcut_row(const ShortcutRow& row, gui::Window& window, QColor title_color) {
    gui::Element keys = gui::div().flex_row().flex_none().items_center().gap(gui::rem(0.25f));
    if (const auto* action = std::get_if<gui::AnyAction>(&row.keys)) {
        if (const gui::KeyBinding* binding = binding_in_workspace(window.keymap(), *action)) {
            // A binding may hold several keystrokes; they go into one label and one cap, unlike
            // the fixed keys below.
            keys.child(kit::key_hint(window, gui::keystrokes_label(binding->keystrokes)));
        } else {
            keys.child(gui::div().text_color(title_color).child(std::string(em_dash)));
        }
    } else if (const auto* fixed_keys = std::get_if<FixedKeys>(&row.keys)) {
        for (std::string_view text : fixed_keys->keystrokes) {
            // The table is fixed, so a text that does not read is a slip
            // that shows as a missing cap, not as a broken sheet.
            if (auto keystroke = gui::Keystroke::parse(text)) keys.child(kit::key_hint(window, keystroke->label()));
        }
    } else {
        // Only the string is left at this point, so std::get finds it.
        keys.child(gui::div()
                       .text_xs()
                       .whitespace_nowrap()
                       .text_color(kit::color(window.app(), "muted.foreground"))
                       .child(std::get<std::string>(row.keys)));
    }
    return gui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(gui::rem(1))
        .py(gui::rem(0.1875f))
        .text_sm()
        // A long label in a narrow column goes on a second line rather than
        // lose its end.
        .child(gui::div().min_w(gui::px(0)).shrink(1).whitespace_normal().child(std::string(row.label)))
        .child(std::move(keys));
}

namespace {

// The index is the group's place in the whole table and not in its column, so ids do not clash
// between columns and stay the same in both layouts. The first row of the third group is
// shortcuts-row-2-0.
gui::Element render_group(const ShortcutGroup& group, std::size_t index, gui::Window& window, runtime::App& app) {
    const QColor title_color = kit::color(app, "muted.foreground");
    gui::Element rows = gui::div().flex_col();
    for (std::size_t r = 0; r < group.rows.size(); ++r) {
        rows.child(render_shortcut_row(group.rows[r], window, title_color)
                       .id("shortcuts-row-" + std::to_string(index) + "-" + std::to_string(r)));
    }
    return gui::div()
        .id("shortcuts-group-" + std::to_string(index))
        .flex_col()
        .gap(gui::rem(0.375f))
        .child(gui::div().text_xs().font_semibold().text_color(title_color).child(std::string(group.title)))
        .child(std::move(rows));
}

gui::Element column(std::string id) { return gui::div().id(std::move(id)).flex_col().gap(gui::rem(1.25f)); }

}  // namespace

// Builds the table anew at each call, so nothing has to be kept in step between two drawings. The
// flag changes only how the groups are spread.
gui::Element render_shortcuts_sheet(bool one_column, gui::Window& window, runtime::App& app) {
    const ShortcutsSheet sheet = ShortcutsSheet::table();
    if (one_column) {
        // Shares its id with the left column below; a single call makes only one of the two.
        gui::Element all = column("shortcuts-column-0").w_full().text_color(kit::color(app, "foreground"));
        for (std::size_t g = 0; g < sheet.groups.size(); ++g) all.child(render_group(sheet.groups[g], g, window, app));
        return all;
    }
    // The first two groups on the left, the tools, the editor and the chat
    // on the right.
    constexpr std::size_t left_groups = 2;
    // Both columns grow alike, and the zero minimum width lets them become narrower than their
    // content, so long labels wrap and do not push the other column out.
    gui::Element left = column("shortcuts-column-0").flex_1().min_w(gui::px(0));
    gui::Element right = column("shortcuts-column-1").flex_1().min_w(gui::px(0));
    // With five groups, indexes 0 and 1 go left and 2 to 4 go right. A group added at the end
    // lands on the right, while one put in at the front moves the second group over.
    for (std::size_t g = 0; g < sheet.groups.size(); ++g)
        (g < left_groups ? left : right).child(render_group(sheet.groups[g], g, window, app));
    return gui::div()
        .flex_row()
        .items_start()
        .gap(gui::rem(1.5f))
        .w_full()
        .text_color(kit::color(app, "foreground"))
        .child(std::move(left))
        .child(std::move(right));
}

// Fills in the dialog it is given and returns it, so the id set by the caller is kept.
kit::Dialog shortcuts_dialog(kit::Dialog dialog, gui::Window&, runtime::App&) {
    dialog.title = "Keyboard shortcuts";
    dialog.width = gui::rem(40);
    // A function and not a finished element, so the keys are looked up whenever the body is drawn
    // and not once on opening. It captures nothing and uses the window and app passed to it.
    dialog.body = [](gui::Window& window, runtime::App& app) { return render_shortcuts_sheet(false, window, app); };
    return dialog;
}

// One column, with an id of its own around the sheet.
gui::Element shortcuts_settings_body(gui::Window& window, runtime::App& app) {
    return gui::div().id("shortcuts-settings").w_full().child(render_shortcuts_sheet(true, window, app));
}

// Sets only the id here; the title, the width and the body come from shortcuts_dialog.
void show_shortcuts(gui::Window& window, runtime::App& app) {
    kit::open_dialog(window, shortcuts_dialog(kit::Dialog{.id = "shortcuts-dialog"}, window, app));
}

}  // namespace workspace
