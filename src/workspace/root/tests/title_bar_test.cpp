/*
 * Draws the title bar above an empty root and checks what clicks and keys send from it. The root
 * has a handler for each command, which adds the name to heard, and one_heard() takes the name out
 * again after each step. Mouse presses that the bar lets through are counted separately. The table
 * of menu entries serves two tests: one compares it with the menu as built, the other clicks
 * through it by index. The last test draws the menu and the shortcuts dialog in both themes.
 */
#include "workspace/root/title_bar.h"

#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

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
#include "theme/themes.h"
#include "workspace/root/actions.h"
#include "workspace/root/keys.h"
#include "workspace/root/shortcuts_sheet.h"
#include "workspace/screen/files_keymap.h"

namespace workspace {
namespace {

// The title bar over an empty window whose root, in the key context
// "Workspace", writes down every command that reaches it and every press
// that gets past the bar.
class TitleBar : public ::testing::Test {
protected:
    // Fonts, theme, icons and services are set up before the first draw. The keymap also has to be
    // in place by then, because the view calls commands() as it builds its element and reads the
    // keymap there.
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
                                    .child(render_title_bar(w, w.app()))
                                    .child(gui::div().flex_1());
            // An action is heard only by an element with a handler for its type, so the root gets
            // one for each. They run in the bubble phase, on the way up from the focused element.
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
        // The root takes the focus so that key presses are matched in its "Workspace" context and
        // the actions they send pass through its handlers.
        root_focus.focus(window->window());
        window->draw();
    }

    // What the keys and the More menu send.
    std::set<gui::ActionTypeId> commands() const {
        // A set, because several keys may send the same action. A second handler for one type
        // could note a single command twice.
        std::set<gui::ActionTypeId> types;
        for (const gui::KeyBinding& b : app.global<gui::Keymap>().bindings())
            if (b.action) types.insert(b.action->type_id());
        // Added by hand, so these menu commands are heard whether or not the keymap has a key for
        // them.
        for (const gui::AnyAction& action :
             {gui::AnyAction(ShowUtilities{}), gui::AnyAction(ShowParallelRuns{}), gui::AnyAction(ShowSchedules{}),
              gui::AnyAction(ShowUsage{}), gui::AnyAction(ShowNetworkDrives{}), gui::AnyAction(ShowInstructions{}),
              gui::AnyAction(ShowTour{})})
            types.insert(action.type_id());
        return types;
    }
    // The command that reached the root, "" for none.
    std::string one_heard() {
        // More than one command fails the check and also comes back as "", so the caller's
        // comparison cannot pass by taking the first. The list is emptied for the next step.
        const std::string got = heard.size() == 1 ? heard.front() : std::string();
        EXPECT_LE(heard.size(), 1u);
        heard.clear();
        return got;
    }

    runtime::TestApp app;
    gui::testing::FakeServices services;
    gui::FocusHandle root_focus;
    // Declared after the app, the services and the focus handle, so it is destroyed before them.
    std::optional<gui::testing::TestWindow> window;
    std::vector<std::string> heard;
    int presses_past_the_bar = 0;
};

// Empty strings stand for a missing label, icon or action, as in headings and the separator.
struct Entry {
    kit::PopupMenu::Kind kind;
    std::string_view label;
    std::string_view icon;
    std::string_view action;
};
using Kind = kit::PopupMenu::Kind;
// Positions count, since the tests use them as indexes into the menu. Headings and the separator
// take a place too: "Utilities" is entry 1, and "Welcome tour" is entry 9.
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
    // The menu is built directly, without a click, so its contents can be read as data.
    auto menu = kit::PopupMenu::build(window->window(), app,
                                      [](kit::PopupMenu m, gui::Window& w, runtime::Context<kit::PopupMenu>& cx) {
                                          return more_menu(std::move(m), w, cx);
                                      });
    const kit::PopupMenu& m = menu.read(app);
    // Asserted, because the loop below uses the same index for the menu and for the table.
    ASSERT_EQ(m.entry_count(), std::size(more_entries));
    for (std::size_t i = 0; i < m.entry_count(); ++i) {
        const Entry& e = more_entries[i];
        const kit::MenuItem& item = m.entry_item(i);
        EXPECT_EQ(m.entry_kind(i), e.kind) << i;
        EXPECT_EQ(item.label, e.label) << i;
        EXPECT_EQ(item.icon.value_or(QString()).toStdString(), e.icon) << i;
        EXPECT_EQ(item.action ? std::string(item.action->name()) : std::string(), e.action) << i;
    }
}

TEST_F(TitleBar, each_item_of_the_more_menu_sends_its_command_as_its_key_would) {
    EXPECT_EQ(window->tooltip_of("more-menu"), "More: tools, help");
    for (std::size_t i = 0; i < std::size(more_entries); ++i) {
        // Headings and the separator are passed over, but i still counts them, which keeps it in
        // step with the ids of the items.
        if (more_entries[i].kind != Kind::Item) continue;
        // Choosing an item closes the menu, so it is opened afresh for each one.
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
    EXPECT_EQ(window->text("title-search-box"), "Search or run a commandCtrl+K");
    window->click("title-search-box");
    EXPECT_EQ(one_heard(), "workspace::ToggleCommandPalette");
    // The press stops at the box and does not reach the root's mouse handler.
    EXPECT_EQ(presses_past_the_bar, 0);
    // A press beside the box is the window's.
    const QRectF bar = window->bounds("title-bar");
    // Twenty pixels in from the left edge, at mid-height, is still on the bar but outside the box.
    // The press sends no command and goes on to the root.
    window->click_at(QPointF(bar.left() + 20, bar.center().y()));
    EXPECT_EQ(one_heard(), "");
    EXPECT_EQ(presses_past_the_bar, 1);

    // Without a key for the palette the box shows none.
    app.update_global<gui::Keymap>([](gui::Keymap& k) { k.clear(); });
    window->window().redraw();
    window->draw();
    // The key is looked up while drawing, so after the redraw only the label is left.
    EXPECT_EQ(window->text("title-search-box"), "Search or run a command");
}

// The title bar with its menu open and the shortcuts dialog, in both themes;
// written where QM_SCREENSHOTS says, for a person to look at.
TEST_F(TitleBar, draws_the_open_menu_and_the_shortcuts_dialog_in_both_themes) {
    for (const bool dark : {false, true}) {
        theme::apply_appearance(app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), dark);
        // The size is set on each pass, because the first one leaves the window enlarged for the
        // dialog.
        window->resize(QSizeF(900, 560));
        window->window().redraw();
        window->draw();
        window->click("more-menu");
        ASSERT_TRUE(window->visible("more-menu-list"));
        const QRectF list = window->bounds("more-menu-list");
        // The open list has to end within the window's width of 900.
        EXPECT_LE(list.right(), 900.0);
        // Taken while the menu is still open, since the next key closes it.
        const QImage menu = window->screenshot();
        window->press("escape");
        EXPECT_FALSE(window->exists("more-menu-list"));

        window->resize(QSizeF(1100, 900));
        // Opened by a direct call, because the root in this fixture only records the command and
        // shows no dialog.
        show_shortcuts(window->window(), app);
        window->draw();
        ASSERT_TRUE(window->visible("shortcuts-dialog"));
        const QImage sheet = window->screenshot();
        window->press("escape");
        EXPECT_FALSE(window->exists("shortcuts-dialog"));
        // Without the variable the checks above still run, and no images are written. With it, the
        // theme's name in each file name keeps the second pass from overwriting the first.
        if (const char* out = std::getenv("QM_SCREENSHOTS")) {
            const QString theme = dark ? "dark" : "light";
            menu.save(QString(out) + "/title-bar-more-menu-" + theme + ".png");
            sheet.save(QString(out) + "/shortcuts-dialog-" + theme + ".png");
        }
    }
}

}  // namespace
}  // namespace workspace
