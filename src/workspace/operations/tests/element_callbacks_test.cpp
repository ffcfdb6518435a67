/*
 * Calls the functions that views use as callbacks to change small state entities, and checks the
 * state, the store and the window's list afterwards. The functions get weak handles from
 * downgrade(), so a callback may arrive after its entity was released and then has to do nothing.
 * The last test drives the window itself, from an empty list to a folder opened through the
 * picker.
 */
#include "workspace/operations/element_callbacks.h"

#include "store/projects.h"
#include "workspace/operations/tests/root_fixture.h"

namespace workspace {
namespace {

using ops_testing::RootTest;

TEST_F(RootTest, the_colour_element_writes_even_the_colour_it_has_and_closes_its_picker) {
    const std::int64_t id = folder_workspace("app");
    open_window();
    auto element = app.new_entity<ColourElementState>([] { return ColourElementState{}; });
    set_colour_element_open(element.downgrade(), true, app);
    EXPECT_TRUE(element.read(app).open);

    // The second round picks the colour the workspace already has. The picker is opened again at
    // the end of a round, so that its closing can be seen in the next.
    for (int round = 0; round < 2; ++round) {
        pick_colour_element(element.downgrade(), id, 4, w(), app);
        app.run_until_idle();
        EXPECT_FALSE(element.read(app).open);
        EXPECT_EQ(view().find_workspace(id)->color, std::uint8_t{4});
        set_colour_element_open(element.downgrade(), true, app);
    }
    // The write is real even when the value stays: the other colour is seen after it.
    ASSERT_TRUE(store::set_project_color(store(), id, std::uint8_t{1}));
    // The store now holds 1 while the last pick was 4. A pick skipped as unchanged would leave the
    // 1 in place.
    pick_colour_element(element.downgrade(), id, 4, w(), app);
    app.run_until_idle();
    EXPECT_EQ((*store::get_project(store(), id))->color, std::uint8_t{4});

    // A picker whose title bar has gone does nothing.
    auto gone = element.downgrade();
    // Drops the test's strong handle; the idle run then lets the release take effect, and the weak
    // handle leads nowhere.
    element = {};
    app.run_until_idle();
    pick_colour_element(gone, id, 7, w(), app);
    EXPECT_EQ(view().find_workspace(id)->color, std::uint8_t{4});
}

TEST_F(RootTest, element_states_follow_their_views_callbacks_until_released) {
    auto form = app.new_entity<CompanionFormState>([] { return CompanionFormState{}; });
    companion_field_changed(form.downgrade(), "Tidy the readme", app);
    EXPECT_FALSE(form.read(app).blank);
    // A space, a tab and a no-break space: text of such characters alone counts as blank.
    companion_field_changed(form.downgrade(), " \t\u00a0", app);
    EXPECT_TRUE(form.read(app).blank);

    auto editor = app.new_entity<ScheduleEditorState>([] { return ScheduleEditorState{}; });
    std::vector<ScheduleEditorValue> handed;
    auto hand_on = [&](const ScheduleEditorValue& v, runtime::App&) { handed.push_back(v); };
    pick_in_schedule_editor(editor.downgrade(), "repeat", std::uint8_t{2}, app);
    // The one pick given hand_on, so 12 is the one value handed over. The "repeat" picks are
    // merely kept in the state, where 3 replaces 2.
    pick_in_schedule_editor(editor.downgrade(), "workspace", std::int64_t{12}, app, hand_on);
    pick_in_schedule_editor(editor.downgrade(), "repeat", std::uint8_t{3}, app);
    EXPECT_EQ(editor.read(app).picks.at("repeat"), ScheduleEditorValue(std::uint8_t{3}));
    EXPECT_EQ(handed, std::vector<ScheduleEditorValue>{std::int64_t{12}});

    auto row = app.new_entity<SidebarRowState>([] { return SidebarRowState{}; });
    row.update(app, [&](SidebarRowState& s, auto&) {
        s.menu =
            app.new_entity<kit::PopupMenu>([](runtime::Context<kit::PopupMenu>& mcx) { return kit::PopupMenu(mcx); });
    });
    dismiss_row_menu(row.downgrade(), app);
    EXPECT_FALSE(row.read(app).menu);

    auto gone = editor.downgrade();
    editor = {};
    app.run_until_idle();
    pick_in_schedule_editor(gone, "workspace", std::int64_t{13}, app, hand_on);
    // Still one value: with the editor released, hand_on is not called for 13 either.
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(RootTest, a_window_that_lists_no_workspaces_offers_to_open_a_folder) {
    open_window();
    EXPECT_FALSE(window->exists("bridge-open-folder"));
    // As when the Chats workspace could not be made.
    act([&](Workspace& ws, auto& cx) { ws.drop_workspace(*ws.scratch_id, this->w(), cx); });
    // The Bridge has nothing to show and offers the first steps.
    ASSERT_TRUE(window->exists("bridge-open-folder"));
    window->click("bridge-open-folder");
    // The picker's request is recorded and stays open until the test answers it.
    ASSERT_EQ(services.paths->requests.size(), 1u);
    EXPECT_EQ(services.paths->requests.front().options.confirm_label, "Open as workspace");
    services.paths->answer(std::vector<QString>{QString::fromStdString(folders.mkdir("new").string())});
    window->draw();
    EXPECT_FALSE(window->exists("bridge-open-folder"));
}

}  // namespace
}  // namespace workspace
