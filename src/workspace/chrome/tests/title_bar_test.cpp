/*
 * Draws the title bar in a test window and checks its texts, buttons and menus and the commands
 * they send. The bar is built from a Workspace entity under a root element that records commands
 * and counts the presses let through. A test changes the entity or a global, has the window drawn
 * again, then looks elements up by id, or clicks one and reads the recorded command with
 * one_heard(), which also empties the record for the next step. The menu tests walk tables whose
 * row numbers double as the numbers in the item ids.
 */
#include "workspace/chrome/title_bar.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "files_views/files_keymap.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "kit/theme.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/preferences.h"
#include "theme/themes.h"
#include "workspace/app/settings_values.h"
#include "workspace/root/actions.h"
#include "workspace/root/keys.h"
#include "workspace/root/shortcuts_sheet.h"
#include "workspace/root/workspace.h"

namespace workspace {
namespace {

// The title bar over an empty window whose root, in the key context
// "Workspace", writes down every command that reaches it and every press
// that gets past the bar.
class TitleBar : public ::testing::Test {
protected:
    // Drawing depends on the globals, so fonts, themes, appearance, icons, services and keymap are
    // all in place before the window is made and drawn.
    TitleBar() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
        services.install(app);
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        keymap.add_bindings(bind_workspace_keys());
        keymap.add_bindings(files::files_keymap_bindings(context_outside_terminal("secondary-p", "Workspace")));
        app.set_global(std::move(keymap));
        root_view = app.new_entity<Workspace>([] { return Workspace{}; });
        // The function reads the entity afresh when the window is drawn, so a changed Workspace
        // shows after a redraw. It captures this, which holds because the window is a member of
        // the fixture.
        auto view = gui::testing::make_view(app, [this](gui::Window& w) {
            gui::Element root = gui::div()
                                    .id("root")
                                    .key_context("Workspace")
                                    .track_focus(root_focus)
                                    .flex_col()
                                    .size_full()
                                    .bg(kit::color(w.app(), "background"))
                                    .on_mouse_down([this](const gui::MouseDownEvent&, gui::Window&, runtime::App&) {
                                        ++presses_past_the_bar;
                                    })
                                    .child(render_title_bar(root_view.read(w.app()), root_view.downgrade(), w, w.app()))
                                    .child(gui::div().flex_1());
            // A listener hears one action type, so the root gets one for each type in commands().
            // A command outside that set would go unrecorded, and one_heard() would return an
            // empty string for it.
            for (gui::ActionTypeId type : commands()) {
                root.set([&](gui::ElementNode& n) {
                    n.interact().actions.push_back(
                        {type, gui::DispatchPhase::Bubble,
                         [this](const gui::AnyAction& action, gui::ActionEvent&, gui::Window&, runtime::App&) {
                             heard.emplace_back(action.name());
                         }});
                });
            }
            return root;
        });
        window.emplace(app, view, QSizeF(900, 560));
        // The root takes the focus so that its key context is in force for the keys the tests
        // press.
        root_focus.focus(window->window());
        window->draw();
    }

    // What the keys and the More menu send.
    std::set<gui::ActionTypeId> commands() const {
        // A set, because several keys may share a command while the root needs a single listener
        // for each type; a second one could record the same press twice.
        std::set<gui::ActionTypeId> types;
        for (const gui::KeyBinding& b : app.global<gui::Keymap>().bindings())
            if (b.action) types.insert(b.action->type_id());
        for (const gui::AnyAction& action :
             {gui::AnyAction(ShowUtilities{}), gui::AnyAction(ShowParallelRuns{}), gui::AnyAction(ShowSchedules{}),
              gui::AnyAction(ShowUsage{}), gui::AnyAction(ShowNetworkDrives{}), gui::AnyAction(ShowInstructions{}),
              gui::AnyAction(ShowTour{})})
            types.insert(action.type_id());
        for (const gui::AnyAction& action : app_menu_actions()) types.insert(action.type_id());
        // The pane toggles are added by type because buttons of the bar send them, whatever the
        // keymap holds.
        types.insert(gui::action_type_id<ToggleSidebar>());
        types.insert(gui::action_type_id<ToggleContextPanel>());
        return types;
    }
    // The command that reached the root, "" for none.
    std::string one_heard() {
        // Two or more commands give an empty string as well as a failed expectation, so they
        // cannot pass for one. The list is cleared either way, and the next call covers only what
        // came after this one.
        const std::string got = heard.size() == 1 ? heard.front() : std::string();
        EXPECT_LE(heard.size(), 1u);
        heard.clear();
        return got;
    }

    // Sets the root view's state and draws the bar again.
    void set(const std::function<void(Workspace&)>& change) {
        root_view.update(app, [&](Workspace& w) { change(w); });
        // The window is marked for redraw and then drawn, so lookups after set() see the new
        // layout and not the one from before the change.
        window->window().redraw();
        window->draw();
    }

    // Members are destroyed in reverse order, so the window goes before the focus handle, the
    // entity and the app that it uses.
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<Workspace> root_view;
    gui::FocusHandle root_focus;
    // Empty until the constructor has made the view that the window is built on.
    std::optional<gui::testing::TestWindow> window;
    std::vector<std::string> heard;
    int presses_past_the_bar = 0;
};

// One expected menu row. An empty string stands for a label, icon or action the row does not have.
struct Entry {
    kit::PopupMenu::Kind kind;
    std::string_view label;
    std::string_view icon;
    std::string_view action;
};
using Kind = kit::PopupMenu::Kind;
// Headings and separators take a number too: "Utilities" is row 1, and "Welcome tour" is row 10,
// after the separator at 8 and the heading at 9. The click test builds its item ids from these
// numbers, so a new row shifts the ids of those below it.
const Entry more_entries[] = {
    {Kind::Heading, "Tools", "", ""},
    {Kind::Item, "Utilities", "icons/wrench.svg", "workspace::ShowUtilities"},
    {Kind::Item, "Parallel runs", "icons/columns-2.svg", "workspace::ShowParallelRuns"},
    {Kind::Item, "Schedules", "icons/calendar-clock.svg", "workspace::ShowSchedules"},
    {Kind::Item, "Usage", "icons/chart-pie.svg", "workspace::ShowUsage"},
    {Kind::Item, "Network drives", "icons/hard-drive.svg", "workspace::ShowNetworkDrives"},
    {Kind::Item, "Agent instructions", "icons/book-open.svg", "workspace::ShowInstructions"},
    {Kind::Item, "Search chats", "icons/search.svg", "workspace::SearchChats"},
    {Kind::Separator, "", "", ""},
    {Kind::Heading, "Help", "", ""},
    {Kind::Item, "Welcome tour", "icons/sparkles.svg", "workspace::ShowTour"},
    {Kind::Item, "Keyboard shortcuts", "icons/keyboard.svg", "workspace::ShowShortcuts"},
    {Kind::Item, "Settings", "icons/settings.svg", "workspace::OpenSettings"},
};

TEST_F(TitleBar, the_more_menu_has_its_thirteen_entries_in_order) {
    auto menu = kit::PopupMenu::build(window->window(), app,
                                      [](kit::PopupMenu m, gui::Window& w, runtime::Context<kit::PopupMenu>& cx) {
                                          return more_menu(std::move(m), w, cx);
                                      });
    const kit::PopupMenu& m = menu.read(app);
    // Ends the test on a different count, because the loop runs to the menu's own count and a
    // longer menu would read past the end of more_entries.
    ASSERT_EQ(m.entry_count(), std::size(more_entries));
    for (std::size_t i = 0; i < m.entry_count(); ++i) {
        const Entry& e = more_entries[i];
        const kit::MenuItem& item = m.entry_item(i);
        EXPECT_EQ(m.entry_kind(i), e.kind) << i;
        EXPECT_EQ(item.label, e.label) << i;
        // A missing icon or action becomes an empty string to match the table, so a heading that
        // gained an icon or a command would fail here.
        EXPECT_EQ(item.icon.value_or(QString()).toStdString(), e.icon) << i;
        EXPECT_EQ(item.action ? std::string(item.action->name()) : std::string(), e.action) << i;
    }
}

TEST_F(TitleBar, each_item_of_the_more_menu_sends_its_command_as_its_key_would) {
    EXPECT_EQ(window->tooltip_of("more-menu"), "More: tools, help");
    for (std::size_t i = 0; i < std::size(more_entries); ++i) {
        // Only the ten items can be clicked. The menu is opened anew for each, since a click on an
        // item closes the list.
        if (more_entries[i].kind != Kind::Item) continue;
        window->click("more-menu");
        ASSERT_TRUE(window->visible("more-menu-list")) << i;
        window->click("more-menu-list-item-" + std::to_string(i));
        EXPECT_FALSE(window->exists("more-menu-list")) << i;
        EXPECT_EQ(one_heard(), more_entries[i].action) << more_entries[i].label;
    }
    // The same commands as the window's keys.
    window->press("ctrl-shift-k");
    EXPECT_EQ(one_heard(), "workspace::SearchChats");
    window->press("ctrl-/");
    EXPECT_EQ(one_heard(), "workspace::ShowShortcuts");
}

TEST_F(TitleBar, a_press_on_the_command_box_opens_the_palette_and_goes_no_further) {
    // The element's text runs the label and the key hint together, which is why "Ctrl+K" follows
    // without a space.
    EXPECT_EQ(window->text("open-command-palette"), "Search or run a commandCtrl+K");
    window->click("open-command-palette");
    EXPECT_EQ(one_heard(), "workspace::ToggleCommandPalette");
    // The root counts mouse presses that bubble up to it, so zero means the box kept the press to
    // itself.
    EXPECT_EQ(presses_past_the_bar, 0);
    // A press beside the box is the window's.
    const QRectF bar = window->bounds("title-bar");
    window->click_at(QPointF(bar.left() + 20, bar.center().y()));
    EXPECT_EQ(one_heard(), "");
    EXPECT_EQ(presses_past_the_bar, 1);

    // Without a key for the palette the box shows none.
    app.update_global<gui::Keymap>([](gui::Keymap& k) { k.clear(); });
    // The hint is worked out from the keymap while drawing, so the emptied keymap shows only after
    // a redraw.
    window->window().redraw();
    window->draw();
    EXPECT_EQ(window->text("open-command-palette"), "Search or run a command");
}

// A project with just an id and a name; the other fields keep their defaults.
store::Project project(std::int64_t id, std::string name) {
    store::Project p;
    p.id = id;
    p.name = std::move(name);
    return p;
}

TEST_F(TitleBar, names_the_view_in_front_in_the_bar_and_in_the_frame_title) {
    struct Case {
        FrontView front;
        std::optional<std::int64_t> current;
        ViewLabel label;
        std::string_view title;
    };
    // A default label goes with the bare program name in the frame title. A view known only by
    // name, no current workspace, and a current id that is not in the list all end there.
    const Case cases[] = {
        {FrontView::bridge(), 1, {ViewLabel::Kind::Plain, "Bridge"}, "Bridge \u2014 Quillmarch"},
        {FrontView::github(), 1, {ViewLabel::Kind::Plain, "Reviews"}, "Reviews \u2014 Quillmarch"},
        {FrontView::artifacts(), 1, {ViewLabel::Kind::Plain, "Artifacts"}, "Artifacts \u2014 Quillmarch"},
        {FrontView::workspaces(), 1, {ViewLabel::Kind::Plain, "Workspaces"}, "Workspaces \u2014 Quillmarch"},
        {FrontView::named("notes"), 1, {}, "Quillmarch"},
        {FrontView::workspace(), std::nullopt, {}, "Quillmarch"},
        // Not listed.
        {FrontView::workspace(), 9, {}, "Quillmarch"},
        // The Chats workspace is named, not switched.
        {FrontView::workspace(), 2, {ViewLabel::Kind::Plain, "Chats"}, "Chats \u2014 Quillmarch"},
        {FrontView::workspace(), 1, {ViewLabel::Kind::Switcher, "api"}, "api \u2014 Quillmarch"},
    };
    for (const Case& c : cases) {
        set([&](Workspace& w) {
            // Each case sets all the state the label depends on, so none leans on the one before.
            // Id 2 is made the scratch workspace, which is what turns "Chats" into a plain label
            // while "api" gets the switcher.
            w.workspaces = {project(1, "api"), project(2, "Chats")};
            w.scratch_id = 2;
            w.front = c.front;
            w.current = c.current;
        });
        const Workspace& w = root_view.read(app);
        EXPECT_EQ(view_label(w), c.label) << c.title;
        EXPECT_EQ(frame_title(w), c.title);
        // The label's kind decides which element is drawn, so at most one of the two exists in a
        // case.
        EXPECT_EQ(window->exists("workspace-switcher"), c.label.kind == ViewLabel::Kind::Switcher) << c.title;
        EXPECT_EQ(window->exists("view-label"), c.label.kind == ViewLabel::Kind::Plain) << c.title;
        if (c.label.kind == ViewLabel::Kind::Plain) {
            EXPECT_EQ(window->text("view-label"), c.label.text);
        }
    }
    set([](Workspace& w) { w.front = FrontView::workspace(); });
    // The current id is still 1 from the last case, so the switcher of "api" is the element looked
    // up here.
    EXPECT_EQ(window->tooltip_of("workspace-switcher").value_or(""), "Switch workspace (Ctrl+E)");
    EXPECT_TRUE(window->exists("context-menu-workspace-name"));
}

TEST_F(TitleBar, the_pane_toggles_follow_the_view_and_send_their_commands) {
    struct Case {
        FrontView front;
        // Copied to sidebar_collapsed. The reviews case sets it to true, which shows that the
        // list's toggle is drawn even while the list is hidden.
        bool list_hidden;
        struct Toggle {
            std::string_view id, tooltip, sends;
        };
        std::vector<Toggle> toggles;
    };
    // One pair of commands serves both views under different ids. ToggleSidebar stands for the
    // chat in a workspace but for the list in reviews; ToggleContextPanel stands for the result
    // pane in the first and the chat in the second. The bridge and the named view have no toggles.
    const Case cases[] = {
        {FrontView::workspace(),
         false,
         {{"toggle-chat", "Show or hide the chat (Ctrl+B)", "workspace::ToggleSidebar"},
          {"toggle-context-panel", "Show or hide the result pane (Ctrl+Alt+B)", "workspace::ToggleContextPanel"}}},
        {FrontView::github(),
         true,
         {{"toggle-sidebar", "Show or hide the list (Ctrl+B)", "workspace::ToggleSidebar"},
          {"toggle-review-chat", "Show or hide the chat (Ctrl+Alt+B)", "workspace::ToggleContextPanel"}}},
        {FrontView::bridge(), false, {}},
        {FrontView::named("notes"), false, {}},
    };
    for (const Case& c : cases) {
        set([&](Workspace& w) {
            w.front = c.front;
            w.sidebar_collapsed = c.list_hidden;
        });
        // All four ids are looked up for each view, so a toggle left over from the view before
        // fails just as a missing one does.
        for (std::string_view id : {"toggle-chat", "toggle-context-panel", "toggle-sidebar", "toggle-review-chat"}) {
            const bool expected = std::ranges::any_of(c.toggles, [&](const auto& t) { return t.id == id; });
            EXPECT_EQ(window->exists(std::string(id)), expected) << id;
        }
        for (const auto& t : c.toggles) {
            EXPECT_EQ(window->tooltip_of(std::string(t.id)).value_or(""), t.tooltip);
            // The root records the command without carrying it out, so the panes stay as the case
            // set them and the next toggle is still there to click.
            window->click(std::string(t.id));
            EXPECT_EQ(one_heard(), t.sends) << t.id;
        }
    }
}

TEST_F(TitleBar, each_row_of_the_application_menu_sends_its_command) {
    // Rows are numbered as the menu's items are, gaps included: the empty names at 3 and 7 keep
    // "New chat" at item 4 and the last row at item 8. The array of commands below has its gaps in
    // the same places.
    const std::string_view rows[] = {"New workspace",
                                     "Open folder",
                                     "Add folder to this workspace",
                                     "",
                                     "New chat",
                                     "Command palette",
                                     "Settings",
                                     "",
                                     "Quit Quillmarch"};
    const std::string_view sent[] = {
        "workspace::NewWorkspace", "workspace::AddProject",           "workspace::AddFolderToWorkspace", "",
        "workspace::NewSession",   "workspace::ToggleCommandPalette", "workspace::OpenSettings",         "",
        "workspace::Quit"};
    EXPECT_EQ(window->tooltip_of("app-menu").value_or(""), "Quillmarch");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        window->click("app-menu");
        ASSERT_TRUE(window->visible("app-menu-list")) << i;
        // Such a row has nothing to click, so escape closes the menu; left open, it would be in
        // the way of the click that starts the next pass.
        if (rows[i].empty()) {
            window->press("escape");
            continue;
        }
        // Only the start is compared, because an item's text may go on after its label, as the
        // command box's does with its key.
        EXPECT_EQ(window->text("app-menu-list-item-" + std::to_string(i)).substr(0, rows[i].size()), rows[i]);
        window->click("app-menu-list-item-" + std::to_string(i));
        EXPECT_EQ(one_heard(), sent[i]) << rows[i];
    }
}

TEST_F(TitleBar, the_logo_cell_is_as_wide_as_the_rail) {
    // 4.25 * 16 is 68 with names in the rail, and 2.625 * 16 is 42 without them. The logo cell
    // must change together with the rail, or the two edges would no longer line up.
    EXPECT_FLOAT_EQ(window->bounds("title-logo-cell").width(), 4.25f * 16);
    theme::Preferences preferences;
    preferences.rail_names = false;
    app.set_global(preferences);
    window->window().redraw();
    window->draw();
    EXPECT_FLOAT_EQ(window->bounds("title-logo-cell").width(), 2.625f * 16);
}

TEST_F(TitleBar, shows_one_update_button_for_the_updaters_state) {
    struct Case {
        UpdateState::Kind kind;
        std::string_view id;
        std::string_view text;
    };
    // Three kinds have a button. An empty id marks the kinds that show none, here a check under
    // way and one that failed.
    const Case cases[] = {
        {UpdateState::Kind::Available, "update-download", "Update to 2.1"},
        {UpdateState::Kind::Ready, "update-restart", "Restart to update"},
        {UpdateState::Kind::Manual, "update-manual", "2.1 available"},
        {UpdateState::Kind::Checking, "", ""},
        {UpdateState::Kind::Failed, "", ""},
    };
    // Holds before the test has set any UpdateCheck.
    EXPECT_FALSE(window->exists("update-download"));
    for (const Case& c : cases) {
        // The bar gets the updater's state by calling this function, so each pass replaces the
        // global and draws again. The kind is captured by value and does not depend on the loop
        // variable. The other callbacks stay empty because no button is clicked here.
        app.set_global(UpdateCheck{.check_now = {},
                                   .state =
                                       [kind = c.kind](const runtime::App&) {
                                           return UpdateState{.kind = kind, .text = "2.1", .progress = std::nullopt};
                                       },
                                   .start_download = {},
                                   .restart_to_update = {}});
        window->window().redraw();
        window->draw();
        // An empty c.id equals none of the three, so for those kinds each lookup must come back
        // false; for the other kinds exactly one may be true.
        for (std::string_view id : {"update-download", "update-restart", "update-manual"})
            EXPECT_EQ(window->exists(std::string(id)), id == c.id) << id;
        if (!c.id.empty()) {
            EXPECT_EQ(window->text(std::string(c.id)), c.text);
        }
        if (c.id == "update-manual") {
            EXPECT_TRUE(window->tooltip_of("update-manual").value_or("").starts_with("This copy cannot update itself"));
        }
    }
}

TEST_F(TitleBar, the_inbox_count_adds_the_questions_that_wait) {
    EXPECT_TRUE(window->exists("inbox"));
    // With nothing waiting the button stays but carries no count.
    EXPECT_FALSE(window->exists("inbox-count"));
    set([](Workspace& w) { w.inbox_items = 150; });
    // A large count is shortened so that it stays narrow: 150 reads "99+", while 7 is shown as it
    // is.
    EXPECT_EQ(window->text("inbox-count"), "99+");
    set([](Workspace& w) { w.inbox_items = 7; });
    EXPECT_EQ(window->text("inbox-count"), "7");
}

// The title bar with its menu open and the shortcuts dialog, in both themes;
// written where QM_SCREENSHOTS says, for a person to look at.
TEST_F(TitleBar, draws_the_open_menu_and_the_shortcuts_dialog_in_both_themes) {
    for (const bool dark : {false, true}) {
        theme::apply_appearance(app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), dark);
        // The second pass finds the window at 1100 by 900, left so by the first, and the menu is
        // measured against a width of 900.
        window->resize(QSizeF(900, 560));
        window->window().redraw();
        window->draw();
        window->click("more-menu");
        ASSERT_TRUE(window->visible("more-menu-list"));
        const QRectF list = window->bounds("more-menu-list");
        // The list must end inside the window and not run off its right side.
        EXPECT_LE(list.right(), 900.0);
        // Taken while the list is still drawn, since escape removes it; the dialog's image is
        // likewise taken before its own escape.
        const QImage menu = window->screenshot();
        window->press("escape");
        EXPECT_FALSE(window->exists("more-menu-list"));

        window->resize(QSizeF(1100, 900));
        // Opened by a direct call, because a ShowShortcuts command sent from the bar would only be
        // recorded by the root.
        show_shortcuts(window->window(), app);
        window->draw();
        ASSERT_TRUE(window->visible("shortcuts-dialog"));
        const QImage sheet = window->screenshot();
        window->press("escape");
        EXPECT_FALSE(window->exists("shortcuts-dialog"));
        // getenv returns null when the variable is not set. Then no image is written, and the pass
        // still checks that the menu and the dialog open and close.
        if (const char* out = std::getenv("QM_SCREENSHOTS")) {
            // The theme goes into the file names so that the dark pass does not overwrite the
            // light one's images: two passes leave four files.
            const QString theme = dark ? "dark" : "light";
            menu.save(QString(out) + "/title-bar-more-menu-" + theme + ".png");
            sheet.save(QString(out) + "/shortcuts-dialog-" + theme + ".png");
        }
    }
}

}  // namespace
}  // namespace workspace
