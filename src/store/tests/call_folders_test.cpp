/*
 * Checks which folders a call may reach, given the folder its parameters name and the lanes stored
 * for the project. One store gets a project, a run and two lanes, one of them discarded. A table
 * of calls that must succeed is then resolved against those rows, followed by two that must be
 * refused.
 */
#include <gtest/gtest.h>

#include "store/call_folders.h"
#include "store/parallel.h"
#include "store/projects.h"
#include "store/tests/support.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// An agent's call names its workspace; the folder its tool server was started
// for decides whether it reaches the workspace or a lane's copy alone.
TEST(CallFolders, a_lanes_agent_reaches_its_copy_alone_and_nothing_once_discarded) {
    testing::TempDir dir;
    StoreHandle store = testing::open_store(dir.path());
    fs::create_directories(dir.path() / "project");
    // The canonical path can only be taken of a folder that exists, so the folder is created
    // first.
    auto project = open_project(store, fs::canonical(dir.path() / "project"));
    ASSERT_TRUE(project) << project.error().with_causes();
    const fs::path copy = dir.path() / "worktrees" / "1-run1-claude";
    const fs::path gone = dir.path() / "worktrees" / "2-run1-gemini";
    auto run = add_parallel_run(store, project->id, "Port it", "main");
    ASSERT_TRUE(run);
    // The test does not create the lanes' folders itself; the lanes are stored by path text.
    ASSERT_TRUE(add_parallel_lane(store, *run, "claude", copy.string()));
    auto discarded = add_parallel_lane(store, *run, "gemini", gone.string());
    ASSERT_TRUE(discarded);
    ASSERT_TRUE(set_lane_state(store, *discarded, "discarded"));

    const fs::path workspace = project->path;
    struct Case {
        const char* name;
        base::Json params;
        std::vector<fs::path> folders;
        bool lane;
    };
    // As paths, a folder with and without a closing slash compare unequal, so the slash case
    // passes only if the answer is the lane's path without it.
    const Case cases[] = {
        {"no folder sent", base::Json::object(), {workspace}, false},
        {"the workspace's own folder", base::Json{{"agent_folder", workspace.string()}}, {workspace}, false},
        {"a lane's copy", base::Json{{"agent_folder", copy.string()}}, {copy}, true},
        {"a lane's copy written with a slash", base::Json{{"agent_folder", copy.string() + "/"}}, {copy}, true},
        {"a folder that is no lane's",
         base::Json{{"agent_folder", (dir.path() / "elsewhere").string()}},
         {workspace},
         false},
    };
    for (const Case& c : cases) {
        auto got = folders_of_call(store, project->id, c.params);
        ASSERT_TRUE(got) << c.name << ": " << got.error().with_causes();
        EXPECT_EQ(got->folders, c.folders) << c.name;
        EXPECT_EQ(got->lane, c.lane) << c.name;
    }

    // A folder of no lane falls back to the workspace, but a discarded lane's folder must be an
    // error and not that fallback.
    auto refused = folders_of_call(store, project->id, base::Json{{"agent_folder", gone.string()}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("was discarded"), std::string::npos) << refused.error().message();
    // The store holds one project, so its id plus 7 belongs to none.
    auto missing = folders_of_call(store, project->id + 7, base::Json::object());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("no workspace"), std::string::npos) << missing.error().message();
}

}  // namespace
}  // namespace store
