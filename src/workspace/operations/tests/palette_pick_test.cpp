/*
 * Picks entries from a command palette and checks where they lead, then checks two operations on
 * the workspace list. A pick names a group and an entry by index; a valid one closes the palette
 * dialog and goes to the entry's target, an invalid one leaves it open. Pull requests and
 * utilities are passed on through PaletteHooks, which the test fills with recorders. The list
 * operations are checked in the window's list, its screens and the store.
 */
#include "workspace/operations/palette_pick.h"

#include "workspace/operations/dialogs.h"
#include "workspace/operations/list_operations.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/root/actions.h"

namespace workspace {
namespace {

// One group per list of targets, each entry titled by its place.
PaletteCatalogue catalogue_of(std::vector<std::vector<PaletteTarget>> groups) {
    PaletteCatalogue catalogue;
    for (auto& targets : groups) {
        // The reference stays good while the group is filled, because the catalogue does not grow
        // again until the inner loop has ended.
        PaletteGroup& group = catalogue.emplace_back(PaletteGroup{.name = "General", .entries = {}});
        // The title is read from size() before push_back adds the entry, so the first is "0" and
        // the second "1".
        for (auto& target : targets)
            group.entries.push_back(PaletteEntry{.icon = "icons/file.svg",
                                                 .target = std::move(target),
                                                 .title = std::to_string(group.entries.size()),
                                                 .keywords = {}});
    }
    return catalogue;
}

class PalettePick : public ops_testing::RootTest {
protected:
    // Opening the window last lets it list both workspaces from the start.
    PalettePick() {
        a = folder_workspace("a");
        b = folder_workspace("b");
        open_window();
    }
    // The palette as a dialog of the window.
    void open_palette() {
        // An ordinary dialog is enough here: a pick has to close it, and dialog_count() shows
        // whether it did.
        kit::open_dialog(w(), kit::Dialog{.id = "palette", .title = "Commands"});
        window->draw();
    }
    std::int64_t a = 0;
    std::int64_t b = 0;
};

TEST_F(PalettePick, a_workspace_entry_closes_the_palette_and_shows_the_workspace) {
    const PaletteCatalogue sections = catalogue_of({{PaletteWorkspace{a}, PaletteWorkspace{b}}});
    open_palette();
    // The first index is the group, the second the entry in it, so 0, 0 is workspace a.
    pick_palette_entry(sections, 0, 0, root.downgrade(), w(), app);
    window->draw();
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_EQ(view().current, a);
    // Already in front: it stays.
    open_palette();
    pick_palette_entry(sections, 0, 0, root.downgrade(), w(), app);
    EXPECT_EQ(view().current, a);
}

TEST_F(PalettePick, a_pick_outside_the_list_keeps_the_palette_open) {
    const PaletteCatalogue sections = catalogue_of({{PaletteWorkspace{a}}});
    open_palette();
    // One past the last entry, then one past the last group. Neither may close the dialog, so the
    // count stays 1.
    pick_palette_entry(sections, 0, 1, root.downgrade(), w(), app);
    pick_palette_entry(sections, 1, 0, root.downgrade(), w(), app);
    EXPECT_EQ(w().dialog_count(), 1u);
}

TEST_F(PalettePick, an_action_runs_after_the_palette_closed_and_its_dialog_is_the_only_one) {
    const PaletteCatalogue sections = catalogue_of({{PaletteAction{gui::AnyAction(RenameWorkspace{})}}});
    open_palette();
    pick_palette_entry(sections, 0, 0, root.downgrade(), w(), app);
    window->draw();
    // One dialog with the rename title means that the palette went and the dialog opened by the
    // action stayed.
    EXPECT_EQ(w().dialog_count(), 1u);
    EXPECT_EQ(window->text("name-dialog-title"), "Rename workspace");
}

TEST_F(PalettePick, pull_request_and_utility_entries_go_to_their_views) {
    std::vector<std::string> shown;
    // The two recorders write into one list, so it shows the order of the calls as well as their
    // arguments.
    app.set_global(
        PaletteHooks{.show_pull_request = [&](Workspace&, const PalettePullRequest& pr, gui::Window&,
                                              runtime::Context<Workspace>&) { shown.push_back("pr " + pr.key); },
                     .open_utility = [&](const PaletteUtility& u, gui::Window&,
                                         runtime::App&) { shown.push_back("utility " + u.tool + " " + u.argument); },
                     .live_chats = {},
                     .utility_tools = {}});
    // Two groups of one entry, so the picks below are 0, 0 and 1, 0.
    const PaletteCatalogue sections =
        catalogue_of({{PalettePullRequest{"owner/repo#4"}}, {PaletteUtility{"hash", "abc"}}});
    open_palette();
    pick_palette_entry(sections, 0, 0, root.downgrade(), w(), app);
    open_palette();
    pick_palette_entry(sections, 1, 0, root.downgrade(), w(), app);
    EXPECT_EQ(shown, (std::vector<std::string>{"pr owner/repo#4", "utility hash abc"}));
    EXPECT_EQ(w().dialog_count(), 0u);
}

using ListOperations = ops_testing::RootTest;

TEST_F(ListOperations, a_colour_is_saved_first_and_shown_in_the_list_and_the_screen) {
    const auto id = folder_workspace("a");
    open_window();
    // The workspace is shown first so that it has a screen; screens.at(id) would throw below
    // without one.
    act([&](Workspace& ws, auto& cx) {
        ws.show_workspace(id, w(), cx);
        set_workspace_colour(ws, id, std::uint8_t{3}, cx);
    });
    // The saving is not finished when act() returns, so pending work runs before the three places
    // are compared.
    app.run_until_idle();
    EXPECT_EQ(view().find_workspace(id)->color, std::optional<std::uint8_t>(3));
    EXPECT_EQ((*store::get_project(store(), id))->color, std::optional<std::uint8_t>(3));
    EXPECT_EQ(view().screens.at(id).read(app).project.color, std::optional<std::uint8_t>(3));
    // The same colour again is still written.
    act([&](Workspace& ws, auto& cx) { set_workspace_colour(ws, id, std::uint8_t{3}, cx); });
    app.run_until_idle();
    EXPECT_EQ(view().find_workspace(id)->color, std::optional<std::uint8_t>(3));
}

TEST_F(ListOperations, the_chats_workspace_made_elsewhere_is_listed_here_too) {
    folder_workspace("a");
    open_window();
    // Takes the Chats workspace out of this window's list alone. The store and scratch_id keep it,
    // as if the list had not yet heard of it.
    act([&](Workspace& ws, auto&) {
        ws.workspaces.erase(std::remove_if(ws.workspaces.begin(), ws.workspaces.end(),
                                           [&](const store::Project& p) { return ws.scratch_id == p.id; }),
                            ws.workspaces.end());
    });
    std::optional<std::int64_t> id;
    act([&](Workspace& ws, auto& cx) { id = ensure_chats_workspace(ws, cx); });
    ASSERT_TRUE(id);
    // The workspace is back in the list under the id that was returned, and scratch_id agrees with
    // it.
    EXPECT_TRUE(view().is_listed(*id));
    EXPECT_EQ(view().scratch_id, id);
}

}  // namespace
}  // namespace workspace
