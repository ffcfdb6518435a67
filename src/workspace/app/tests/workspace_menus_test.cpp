/*
 * Fills the menus for workspaces, new chats, chat rows and chat tabs, and checks both what they
 * offer and what a click does. A menu is flattened into a list of strings, so its entries, their
 * order and their disabled state are compared in one go. Clicks run against a real workspace
 * window, and their effect is read from the window's root, its dialogs or the stored settings.
 */
#include "workspace/app/workspace_menus.h"

#include <gtest/gtest.h>

#include "store/projects.h"
#include "workspace/chrome/workspace_colour.h"
#include "workspace/operations/tasks.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

// Writes each entry in a short notation: "[x]" for a heading, "-" for a separator, "x >" for a
// submenu and "(off) x" for a disabled item.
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
            case kit::PopupMenu::Kind::Submenu:
                out.push_back(item.label + " >");
                break;
            case kit::PopupMenu::Kind::Item:
                out.push_back(std::string(item.disabled ? "(off) " : "") + item.label);
                break;
        }
    }
    return out;
}

class WorkspaceMenus : public testing::RootTest {
protected:
    // Both workspaces exist before the window opens, and the loop runs until idle so that tests
    // start from a settled window.
    WorkspaceMenus() {
        a = folder_workspace("a");
        b = folder_workspace("b");
        auto opened = open_workspace_window(app);
        EXPECT_TRUE(opened) << opened.error().with_causes();
        entry = *opened;
        remember_main_window(app, entry);
        app.run_until_idle();
    }
    runtime::WeakEntity<Workspace> root() { return Windows::workspace_of(app, entry.window_id).downgrade(); }
    gui::Window& window() { return *find(entry.window_id); }
    // A menu is made with the context of its own entity, so it is filled inside new_entity and
    // then moved out for the test to read. The entity itself stays in `menus`, which keeps it
    // alive for whatever the fill tied to that context.
    kit::PopupMenu build(const std::function<kit::PopupMenu(kit::PopupMenu)>& fill) {
        auto menu = app.new_entity<kit::PopupMenu>(
            [&](runtime::Context<kit::PopupMenu>& cx) { return fill(kit::PopupMenu(cx)); });
        menus.push_back(menu);
        return std::move(menu.update(app, [](kit::PopupMenu& m, auto&) { return std::move(m); }));
    }
    // Clicks the first entry with exactly this label and then lets the app finish the work the
    // click started. The disabled flag is not consulted, and a missing label fails the test
    // without ending it.
    void click(const kit::PopupMenu& menu, std::string_view label) {
        for (std::size_t i = 0; i < menu.entry_count(); ++i)
            if (menu.entry_item(i).label == label) {
                menu.entry_item(i).on_click(window(), app);
                app.run_until_idle();
                return;
            }
        ADD_FAILURE() << "no item " << label;
    }

    store::Project a, b;
    WindowEntry entry;
    std::vector<runtime::Entity<kit::PopupMenu>> menus;
};

TEST_F(WorkspaceMenus, a_workspace_menu_offers_what_its_kind_allows) {
    auto menu = build([&](kit::PopupMenu m) { return fill_workspace_menu(std::move(m), root(), a.id, app); });
    EXPECT_EQ(entries_of(menu),
              (std::vector<std::string>{"New chat", "New task in a worktree", "-", "Add a folder", "Rename",
                                        "Open in a new window", "Colour >", "-", "Remove from Quillmarch"}));
    auto scratch = store::ensure_scratch_project(store(), data.path() / "scratch");
    ASSERT_TRUE(scratch) << scratch.error().with_causes();
    // The scratch workspace has no task, folder, colour or removal entries.
    auto chats = build([&](kit::PopupMenu m) { return fill_workspace_menu(std::move(m), root(), scratch->id, app); });
    EXPECT_EQ(entries_of(chats), (std::vector<std::string>{"New chat", "-", "Rename", "Open in a new window"}));

    // Recording a task for b is what changes its menu: the third entry, a separator in the plain
    // menu of a, becomes the one that finishes the task.
    Task task;
    task.project = b.id;
    task.branch = "fix";
    ASSERT_TRUE(record_task(store(), task));
    auto of_task = build([&](kit::PopupMenu m) { return fill_workspace_menu(std::move(m), root(), b.id, app); });
    EXPECT_EQ(entries_of(of_task)[2], "Finish this task");
}

TEST_F(WorkspaceMenus, an_action_item_brings_its_workspace_to_the_front_first) {
    auto menu = build([&](kit::PopupMenu m) { return fill_workspace_menu(std::move(m), root(), b.id, app); });
    click(menu, "Rename");
    // One click on b's menu has to do two things: make b the current workspace in front, and open
    // one dialog in that window.
    EXPECT_EQ(root_of(entry.window_id).current, b.id);
    EXPECT_EQ(root_of(entry.window_id).front.kind, FrontView::Kind::Workspace);
    EXPECT_EQ(window().dialog_count(), 1u);

    // The colours come in palette order, whatever the workspace has.
    ASSERT_EQ(WORKSPACE_COLOURS.size(), 10u);
    EXPECT_EQ(WORKSPACE_COLOURS[7].name, "Sea green");
}

TEST_F(WorkspaceMenus, the_new_chat_menu_has_a_task_part_only_with_task_places) {
    // Each chat place becomes an "In" entry. Each task place, given separately as the last
    // argument, becomes a "From" entry under a heading, and with none the heading and its
    // separator are left out as well.
    std::vector<ChatPlace> places = {{a.id, "a"}, {b.id, "b"}};
    auto plain = build([&](kit::PopupMenu m) { return fill_new_chat_menu(std::move(m), root(), places, {}); });
    EXPECT_EQ(entries_of(plain),
              (std::vector<std::string>{"In a", "In b", "Without a folder", "-", "Open a folder as a workspace",
                                        "New workspace without folders"}));
    auto with_tasks =
        build([&](kit::PopupMenu m) { return fill_new_chat_menu(std::move(m), root(), places, {places[0]}); });
    EXPECT_EQ(
        entries_of(with_tasks),
        (std::vector<std::string>{"In a", "In b", "Without a folder", "-", "[On a branch of its own]", "From a\u2026",
                                  "-", "Open a folder as a workspace", "New workspace without folders"}));
    click(plain, "In b");
    EXPECT_EQ(root_of(entry.window_id).current, b.id);
}

TEST_F(WorkspaceMenus, chat_menus_follow_the_pin_and_done_state) {
    // A reference with a known id, which is all the last check needs: pinning stores the ids as a
    // JSON list, here [5].
    ChatRef chat{.id = 5, .title = "Fix", .workspace_id = a.id};
    auto row = build([&](kit::PopupMenu m) {
        return fill_chat_menu(std::move(m), root(), chat, PinState::Pinned, true, std::nullopt);
    });
    EXPECT_EQ(entries_of(row), (std::vector<std::string>{"Unpin", "Not done", "Rename", "-", "Delete"}));

    // Each flag shows in the menu: a single tab turns off closing the others, a working agent adds
    // a warning to the delete entry, and a chat that is not done offers "Mark as done".
    ChatTab tab{
        .close = {}, .close_others = {}, .close_all = {}, .single_tab = true, .agent_working = true, .done = false};
    auto tab_menu = build([&](kit::PopupMenu m) { return fill_chat_tab_menu(std::move(m), root(), chat, tab); });
    EXPECT_EQ(entries_of(tab_menu),
              (std::vector<std::string>{"Close tab", "(off) Close other tabs", "Close all tabs", "-", "Mark as done",
                                        "Rename", "-", "Delete (still working)"}));

    auto unpinned = build([&](kit::PopupMenu m) {
        return fill_chat_menu(std::move(m), root(), chat, PinState::NotPinned, false, std::nullopt);
    });
    click(unpinned, "Pin to the top");
    EXPECT_EQ(stored("workspace.sidebar_pinned"), "[5]");
}

}  // namespace
}  // namespace workspace
