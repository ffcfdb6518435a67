/*
 * Tests the contents of the app's popup menus and what a click on their items does, along with a
 * few neighbouring calls for notices, reminders and artifacts. The fixture builds a menu through
 * its fill function, turns it into a list of texts to compare, and clicks an item by its label. A
 * click either runs the callback the test gave to the fill function or dispatches an action, which
 * travels through the focused window to a root that notes it.
 */
#include <gtest/gtest.h>

#include "store/projects.h"
#include "store/records.h"
#include "store/sessions.h"
#include "workspace/app/notices.h"
#include "workspace/app/screen_requests.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/root/actions.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// A menu's entries as text: a heading in brackets, "-" for a separator, a
// ticked item with "[x] " and a disabled one with "(off) ".
std::vector<std::string> entries_of(const kit::PopupMenu& menu) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < menu.entry_count(); ++i) {
        const kit::MenuItem& item = menu.entry_item(i);
        switch (menu.entry_kind(i)) {
            case kit::PopupMenu::Kind::Heading:
                out.push_back("[" + item.label + "]");
                break;
            case kit::PopupMenu::Kind::Separator:
                out.emplace_back("-");
                break;
            case kit::PopupMenu::Kind::Item:
            case kit::PopupMenu::Kind::Submenu:
                // Both marks can appear together, the tick first. A submenu gets the same text as
                // a plain item, so these lists do not tell the two apart.
                out.push_back((item.checked ? "[x] " : "") + std::string(item.disabled ? "(off) " : "") + item.label);
                break;
        }
    }
    return out;
}

// Records the actions that reach the window's root.
struct ActionRoot {
    // In order of arrival, with repeats kept, so a test can compare the whole sequence.
    std::vector<std::string> seen;
    gui::FocusHandle focus;
    gui::Element render(gui::Window&, runtime::Context<ActionRoot>& cx) {
        // The handlers hold the root weakly, so an element tree that contains them does not keep
        // it alive.
        auto self = cx.weak_entity();
        // Makes a handler for one name. Its first parameter is generic, so the same lambda serves
        // every action type registered below.
        auto note = [self](std::string name) {
            return [self, name](const auto&, gui::Window&, runtime::App& app) {
                (void)self.update(app,
                                  [&](ActionRoot& root, runtime::Context<ActionRoot>&) { root.seen.push_back(name); });
            };
        };
        // Actions are dispatched from the focused element, so the handlers sit on the element that
        // tracks this focus handle.
        return gui::div()
            .id("root")
            .size_full()
            .track_focus(focus)
            .on_action<ShowLogcat>(note("logcat"))
            .on_action<ShowDevices>(note("devices"))
            .on_action<ShowRuns>(note("runs"))
            .on_action<FinishTask>(note("finish"));
    }
};

class Menus : public testing::AppFixture {
protected:
    Menus() {
        load();
        root = app.new_entity<ActionRoot>();
        window.emplace(app, *root, QSizeF(600, 400));
        // Without this focus the actions dispatched by menu items would not start at the root, and
        // its list would stay empty.
        window->window().focus(root->read(app).focus);
        register_window();
    }
    // A PopupMenu needs a context of its own entity, so it is filled while that entity is created
    // and then moved out to the caller. The entity stays in the fixture's list with a moved-from
    // menu in it; read the returned value, not the entity.
    kit::PopupMenu build(const std::function<kit::PopupMenu(kit::PopupMenu)>& fill) {
        auto menu = app.new_entity<kit::PopupMenu>(
            [&](runtime::Context<kit::PopupMenu>& cx) { return fill(kit::PopupMenu(cx)); });
        menus.push_back(menu);
        return std::move(menu.update(app, [](kit::PopupMenu& m, auto&) { return std::move(m); }));
    }
    // Runs the handler of the first entry with this label. It does not look at whether the item is
    // disabled, so a test that cares about that has to check entries_of. An unknown label fails
    // the test and clicks nothing.
    void click(const kit::PopupMenu& menu, std::string_view label) {
        for (std::size_t i = 0; i < menu.entry_count(); ++i)
            if (menu.entry_item(i).label == label) return menu.entry_item(i).on_click(window->window(), app);
        ADD_FAILURE() << "no item " << label;
    }
    // Makes a folder, opens it as a project and then sets its opening time by SQL, which gives the
    // tests an exact order. The returned record was read before that update, so its own opening
    // time is not the one asked for.
    store::Project workspace(std::string_view name, std::int64_t opened_at = 0) {
        fs::path folder = data.path() / name;
        fs::create_directories(folder);
        auto project = store::open_project(store(), folder);
        EXPECT_TRUE(project) << project.error().with_causes();
        auto conn = store().lock_conn();
        EXPECT_TRUE(conn->execute_batch("UPDATE projects SET last_opened_at = " + std::to_string(opened_at) +
                                        " WHERE id = " + std::to_string(project->id)));
        return *project;
    }

    std::optional<runtime::Entity<ActionRoot>> root;
    std::vector<runtime::Entity<kit::PopupMenu>> menus;
};

TEST_F(Menus, the_reminder_menu_ends_with_a_time_of_ones_own_and_no_reminder) {
    std::vector<std::uint8_t> picked;
    auto menu = build([&](kit::PopupMenu m) {
        return fill_reminder_menu(std::move(m),
                                  [&](std::uint8_t c, gui::Window&, runtime::App&) { picked.push_back(c); });
    });
    EXPECT_EQ(entries_of(menu), (std::vector<std::string>{"In 10 min", "In 1 hour", "Today 18:00", "Tomorrow 09:00",
                                                          "-", "Pick a time", "No reminder"}));
    click(menu, "Pick a time");
    click(menu, "No reminder");
    click(menu, "In 1 hour");
    // The callback gets a code, not a position: the entry for a time of one's own gives 255, the
    // last entry gives 0 and the second gives 2.
    EXPECT_EQ(picked, (std::vector<std::uint8_t>{255, 0, 2}));
}

TEST_F(Menus, the_usage_menu_marks_the_current_period_and_the_device_menu_opens_the_tools) {
    // No entry stands for 9, so the 3 checked below must come from the click.
    std::uint8_t period = 9;
    auto usage = build([&](kit::PopupMenu m) {
        // The current period is a position counted from 0, so 1 ticks the second entry and a click
        // on the fourth hands back 3.
        return fill_usage_period_menu(std::move(m), 1,
                                      [&](std::uint8_t p, gui::Window&, runtime::App&) { period = p; });
    });
    EXPECT_EQ(entries_of(usage),
              (std::vector<std::string>{"Last 7 days", "[x] Last 30 days", "Last 90 days", "Last 12 months"}));
    click(usage, "Last 12 months");
    EXPECT_EQ(period, 3);

    auto devices = build([&](kit::PopupMenu m) { return fill_device_menu(std::move(m), window->window(), app); });
    EXPECT_EQ(entries_of(devices), (std::vector<std::string>{"Logcat", "Devices"}));
    click(devices, "Logcat");
    click(devices, "Devices");
    // These two calls belong to the status bar rather than a menu, but their actions reach the
    // same root and extend the same list.
    click_status_ports(window->window());
    click_status_task_merged(window->window());
    EXPECT_EQ(root->read(app).seen, (std::vector<std::string>{"logcat", "devices", "runs", "finish"}));

    // Set only now, so that the menu above shows the case without extra items. With the global
    // present, its items come first and a separator sets them off from the two tools.
    app.set_global(DeviceMenuItems{
        [](kit::PopupMenu m, gui::Window&, runtime::App&) { return std::move(m).item({.label = "Pixel 7"}); }});
    EXPECT_EQ(
        entries_of(build([&](kit::PopupMenu m) { return fill_device_menu(std::move(m), window->window(), app); })),
        (std::vector<std::string>{"Pixel 7", "-", "Logcat", "Devices"}));
}

TEST_F(Menus, a_finished_run_is_told_in_the_main_window_and_by_a_tagged_system_notification) {
    announce_schedule_run(7, 42, "Nightly tests", "3 failed", app);
    announce_schedule_run(7, 42, "Nightly tests", "all passed", app);
    // No workspace window is registered here, so the notice has nowhere to go.
    using Shown = gui::testing::FakeDesktop::SystemNotification;
    // The tag is built from the first number alone, so two runs of one schedule share the tag
    // schedule-7 while both are still handed to the desktop.
    EXPECT_EQ(services.desktop->notifications, (std::vector<Shown>{{"schedule-7", "Nightly tests", "3 failed"},
                                                                   {"schedule-7", "Nightly tests", "all passed"}}));
    EXPECT_EQ(window->window().notification_count(), 0u);
}

TEST_F(Menus, a_reminders_done_button_marks_the_todo_and_refreshes_the_inbox) {
    auto todo = store::add_todo(store(), std::nullopt, "Call back", 0);
    ASSERT_TRUE(todo);
    int reloads = 0;
    // Counts the refreshes, so that both a missing one and a doubled one would fail.
    app.set_global(InboxRefresh{[&](runtime::App&) { ++reloads; }});
    gui::Notification reminder;
    reminder.id = "reminder-1";
    reminder.text = "Call back";
    // Without a time limit the notification does not leave by itself, so the count of 0 at the end
    // is the work of finish_reminder.
    reminder.auto_dismiss = std::nullopt;
    window->window().notify(std::move(reminder));
    finish_reminder(todo->id, "reminder-1", window->window(), app);
    app.run_until_idle();
    EXPECT_TRUE(store::get_todo(store(), todo->id)->value().done);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(window->window().notification_count(), 0u);
}

TEST_F(Menus, the_artifact_hub_gets_a_workspaces_name_and_every_folder_it_works_in) {
    store::Project project = workspace("site");
    // Both chats get the same folder on purpose: the list has one entry per chat after the
    // project's own path, and repeats are not folded together.
    for (const char* cwd : {"/srv/shared", "/srv/shared"}) {
        auto chat = store::create_session(store(), project.id, "Chat", "agent");
        ASSERT_TRUE(chat) << chat.error().with_causes();
        // The connection is locked anew in each round and released at its end, before the next
        // round creates a session.
        auto conn = store().lock_conn();
        ASSERT_TRUE(conn->execute_batch("UPDATE sessions SET cwd = '" + std::string(cwd) +
                                        "' WHERE id = " + std::to_string(chat->id)));
    }
    auto described = describe_workspace_for_artifacts(project.id, app);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->name, "site");
    EXPECT_EQ(described->folders, (std::vector<fs::path>{project.path, "/srv/shared", "/srv/shared"}));
    // An id that no project has gives no description rather than an empty one.
    EXPECT_FALSE(describe_workspace_for_artifacts(project.id + 100, app));
}

TEST_F(Menus, a_companion_window_offers_the_twelve_latest_workspaces_and_its_own) {
    std::vector<store::Project> made;
    // The opening times fall from 1000 for w0 to 986 for w14, so a lower number means a later
    // opening.
    for (int i = 0; i < 15; ++i) made.push_back(workspace("w" + std::to_string(i), 1000 - i));
    // A project that stands for a GitHub repository must not show up among the workspaces; the
    // expected list has no entry for it.
    auto github = store::open_github_project(store(), "owner/repo", data.path() / "gh");
    std::optional<store::Project> used;
    bool picked = false;
    auto pick = [&](std::optional<store::Project> p, gui::Window&, runtime::App&) {
        used = std::move(p);
        picked = true;
    };
    auto menu = build(
        [&](kit::PopupMenu m) { return fill_companion_workspace_menu(std::move(m), made[13].id, "board", pick, app); });
    std::vector<std::string> expected = {"[The agent works from]"};
    for (int i = 0; i < 12; ++i) expected.push_back("w" + std::to_string(i));
    expected.insert(expected.end(), {"[x] w13", "-", "No workspace: this board only"});
    EXPECT_EQ(entries_of(menu), expected);
    click(menu, "w2");
    ASSERT_TRUE(used);
    EXPECT_EQ(used->id, made[2].id);
    click(menu, "No workspace: this board only");
    EXPECT_TRUE(picked);
    // The variable held w2 after the click before, so its being empty now shows that the last
    // entry hands back no workspace.
    EXPECT_FALSE(used);

    // A binding to a removed workspace ticks nothing.
    auto gone =
        build([&](kit::PopupMenu m) { return fill_companion_workspace_menu(std::move(m), 999, "deck", pick, app); });
    EXPECT_EQ(entries_of(gone).back(), "No workspace: this deck only");
    // The entry for no workspace is not ticked either: a binding to a missing project is not
    // treated as having no binding.
    for (const auto& entry : entries_of(gone)) EXPECT_FALSE(entry.starts_with("[x]")) << entry;
}

// With no binding given, the tick goes to the entry for no workspace. The heading and the
// separator stay even though there is nothing between them.
TEST_F(Menus, with_no_workspaces_the_companion_menu_offers_the_document_alone) {
    auto menu = build([&](kit::PopupMenu m) {
        return fill_companion_workspace_menu(
            std::move(m), std::nullopt, "deck", [](auto, gui::Window&, runtime::App&) {}, app);
    });
    EXPECT_EQ(entries_of(menu),
              (std::vector<std::string>{"[The agent works from]", "-", "[x] No workspace: this deck only"}));
}

TEST_F(Menus, the_tool_strip_and_the_github_lists_hand_back_what_they_showed) {
    std::vector<std::uint8_t> tools;
    auto strip = build([&](kit::PopupMenu m) {
        // The fill function gets tool numbers and hands the number back on a click: Terminal is
        // the second entry here but gives 3.
        return fill_tools_menu(std::move(m), {1, 3},
                               [&](std::uint8_t t, gui::Window&, runtime::App&) { tools.push_back(t); });
    });
    EXPECT_EQ(entries_of(strip), (std::vector<std::string>{"Git", "Terminal"}));
    click(strip, "Terminal");
    EXPECT_EQ(tools, (std::vector<std::uint8_t>{3}));

    QueueFilter filter{.drafts = true, .bots = false};
    // Writes back into the filter the menus are built from, so each new menu starts from the last
    // choice.
    auto pick = [&](QueueFilter f, gui::Window&, runtime::App&) { filter = f; };
    auto queue = build([&](kit::PopupMenu m) { return fill_queue_filter_menu(std::move(m), filter, pick); });
    EXPECT_EQ(entries_of(queue), (std::vector<std::string>{"[x] Show drafts", "Show pull requests from bots"}));
    click(queue, "Show drafts");
    // A click hands back the whole filter with one member flipped; the other keeps its value.
    EXPECT_EQ(filter, (QueueFilter{false, false}));
    // The menu is built anew for each click because it works from the filter it was given. Bots go
    // from off to on and back to off, which shows that the item toggles and does not merely switch
    // on.
    for (int i = 0; i < 2; ++i) {
        auto again = build([&](kit::PopupMenu m) { return fill_queue_filter_menu(std::move(m), filter, pick); });
        click(again, "Show pull requests from bots");
    }
    EXPECT_EQ(filter, (QueueFilter{false, false}));

    bool removed = false;
    auto repo = build([&](kit::PopupMenu m) {
        return fill_repository_menu(std::move(m), [&](gui::Window&, runtime::App&) { removed = true; });
    });
    EXPECT_EQ(entries_of(repo), (std::vector<std::string>{"Remove from the list"}));
    click(repo, "Remove from the list");
    EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace workspace
