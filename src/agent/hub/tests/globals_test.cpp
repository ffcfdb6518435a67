/*
 * Checks three small pieces of state around a workspace: values derived from a project row, the
 * chat view mode held in both the app and the settings, and the folders recorded per workspace in
 * an app global. The first test works on plain values. The other two drive a TestApp, where change
 * notices are delivered by run_until_idle, so the notice counts are compared only after it has
 * run.
 */
#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "agent/hub/own_files.h"
#include "agent/hub/view_mode.h"
#include "agent/hub/workspace_info.h"
#include "runtime/test_app.h"
#include "store/settings.h"

namespace agent {
namespace {

// Without a stored colour the expected index is the id's magnitude less one, taken as unsigned,
// modulo 10: 7 and -7 give 6, 20 gives 9. For id 0 the subtraction wraps to 2^64 - 1, which ends
// in 5. INT64_MIN has magnitude 2^63, which gives 7. A stored colour is reduced the same way,
// without the subtraction: 23 gives 3.
TEST(WorkspaceInfo, colour_index_and_kinds) {
    EXPECT_EQ(workspace_color_index(5, 23), 3u);
    EXPECT_EQ(workspace_color_index(7, std::nullopt), 6u);
    EXPECT_EQ(workspace_color_index(-7, std::nullopt), 6u);
    EXPECT_EQ(workspace_color_index(20, std::nullopt), 9u);
    EXPECT_EQ(workspace_color_index(1, std::nullopt), 0u);
    EXPECT_EQ(workspace_color_index(0, std::nullopt), 5u);
    EXPECT_EQ(workspace_color_index(INT64_MIN, std::nullopt), 7u);

    store::Project project;
    project.id = 11;
    project.name = "Work";
    project.path = "/w";
    project.folders = {"/x", "/y"};
    project.kind = store::ProjectKind::Presentation;
    auto info = WorkspaceInfo::from_workspace(project);
    // The project has no colour set, so its id decides: (11 - 1) % 10 is 0.
    EXPECT_EQ(info.color_index, 0u);
    EXPECT_FALSE(info.github);
    EXPECT_FALSE(info.empty);
    ASSERT_EQ(info.folders.size(), 2u);
    EXPECT_EQ(info.folders[1], (std::pair<std::filesystem::path, std::uint8_t>{"/y", 1}));
    project.kind = store::ProjectKind::Github;
    EXPECT_TRUE(WorkspaceInfo::from_workspace(project).github);
    project.kind = store::ProjectKind::Empty;
    EXPECT_TRUE(WorkspaceInfo::from_workspace(project).empty);
}

TEST(ChatViewMode, the_setting_is_read_once_per_run_and_written_on_choice) {
    struct Row {
        std::optional<std::string> stored;
        ChatViewMode mode;
    };
    // Only the exact lower-case name as a JSON string counts, with white space allowed around it.
    // A bare word, another case, trailing text, a number or an unknown name falls back to Normal.
    const Row rows[] = {
        {std::nullopt, ChatViewMode::Normal},        {"\"summary\"", ChatViewMode::Summary},
        {" \"detailed\"\n", ChatViewMode::Detailed}, {"summary", ChatViewMode::Normal},
        {"\"Summary\"", ChatViewMode::Normal},       {"\"compact\"", ChatViewMode::Normal},
        {"\"summary\" x", ChatViewMode::Normal},     {"2", ChatViewMode::Normal},
    };
    for (const auto& row : rows) EXPECT_EQ(decode_view_mode(row.stored), row.mode) << row.stored.value_or("<none>");

    test_support::StoreFixture f;
    runtime::TestApp app;
    EXPECT_EQ(view_mode(app), ChatViewMode::Normal);
    load_view_mode(app, f.store());
    EXPECT_EQ(view_mode(app), ChatViewMode::Normal);
    // Loading with nothing stored must not write the default back.
    EXPECT_FALSE(store::get_setting(f.store(), view_mode_key));

    choose_view_mode(app, f.store(), ChatViewMode::Detailed);
    app.run_until_idle();
    EXPECT_EQ(store::get_setting(f.store(), view_mode_key), "\"detailed\"");
    // Written past the app, so the second load shows that a mode already held is not replaced from
    // the store.
    ASSERT_TRUE(store::set_setting(f.store(), view_mode_key, base::Json("summary")));
    load_view_mode(app, f.store());
    EXPECT_EQ(view_mode(app), ChatViewMode::Detailed);

    f.refuse("no_settings", "UPDATE ON settings");
    choose_view_mode(app, f.store(), ChatViewMode::Summary);
    // The choice holds for this run even while the store refuses updates.
    EXPECT_EQ(view_mode(app), ChatViewMode::Summary);
    EXPECT_EQ(store::get_setting(f.store(), view_mode_key), "\"summary\"");
    EXPECT_EQ(view_mode_label(ChatViewMode::Normal), "Normal: steps folded into runs");
}

TEST(OwnFiles, entries_follow_the_workspaces_decks_and_boards) {
    runtime::TestApp app;
    // Neither a read nor a retain may create the global.
    EXPECT_TRUE(OwnFiles::get(app, 1).empty());
    OwnFiles::retain_workspaces(app, {});
    EXPECT_FALSE(app.has_global<OwnFiles>());

    int changes = 0;
    auto watch = app.observe_global<OwnFiles>([&] { ++changes; });
    OwnFiles::set(app, 1, {"/decks/a/site", "/boards/b/site"});
    OwnFiles::set(app, 2, {"/decks/c/site"});
    app.run_until_idle();
    EXPECT_EQ(OwnFiles::get(app, 1).size(), 2u);
    // A set replaces the workspace's whole list and does not merge into it.
    OwnFiles::set(app, 1, {"/boards/b/site"});
    EXPECT_EQ(OwnFiles::get(app, 1), std::vector<std::filesystem::path>{"/boards/b/site"});
    app.run_until_idle();
    // The notices of the sets above are delivered by now, so this count is settled. Keeping 1, 2
    // and 3 drops nothing, and the unknown 3 adds nothing, so no notice may follow.
    const int before = changes;
    OwnFiles::retain_workspaces(app, {1, 2, 3});
    app.run_until_idle();
    EXPECT_EQ(changes, before);
    OwnFiles::retain_workspaces(app, {2});
    app.run_until_idle();
    EXPECT_GT(changes, before);
    EXPECT_TRUE(OwnFiles::get(app, 1).empty());
    // An empty list removes the workspace's entry instead of storing an empty one.
    OwnFiles::set(app, 2, {});
    EXPECT_TRUE(app.global<OwnFiles>().folders.empty());
}

}  // namespace
}  // namespace agent
