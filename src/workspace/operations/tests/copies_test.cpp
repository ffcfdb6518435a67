/*
 * Checks which copies of a repository the tidying pass deletes, how a copy's age is found, and
 * which paths a removal refuses. The fixture makes a real repository, a database in a data folder
 * of its own and linked worktrees whose file times are set back, so the tests need not wait for
 * days to pass. Whether a copy goes depends on its folder name, its age, the state of its lane and
 * the database the pass is given. Some tests mount real disks inside a copy, and skip themselves
 * where that is not possible.
 */
#include "workspace/operations/copies.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "git/tests/git_fixture.h"
#include "store/parallel.h"
#include "store/paths.h"
#include "store/projects.h"
#include "test_support/ssh_server.h"
#include "workspace/operations/tasks.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Copies : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        write("README", "hello\n");
        commit_all("first");
        data = temp.mkdir("data");
        ::setenv("QUILLMARCH_DATA_DIR", data.c_str(), 1);
        // The location is not tied to a store object, so it is set back to the default here in
        // case an earlier test changed it.
        ASSERT_TRUE(store::set_copies_location(std::nullopt));
        // The database must lie in the data folder: the pass does nothing for one opened
        // elsewhere.
        auto opened = store::StoreHandle::open(data / "quillmarch.db");
        ASSERT_TRUE(opened) << opened.error().with_causes();
        store = std::move(*opened);
        auto project = store::open_project(*store, repo);
        ASSERT_TRUE(project);
        workspace = project->id;
        worktrees = data / "worktrees";
    }
    void TearDown() override {
        // Closes the database before the variable that names its folder goes.
        store.reset();
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }
    // A linked worktree of the repository, its times set `age` back.
    fs::path copy(const std::string& name, fs::file_time_type::duration age) {
        const fs::path path = worktrees / name;
        // A detached worktree needs no branch of its own, so many copies can stand at the same
        // commit; git refuses to check out one branch in two worktrees.
        sh("git worktree add -q --detach " + git_test::shell_quote(path.string()));
        age_tree(path, age);
        // The worktree's git folder lies in the repository, outside the copy, so it has to be aged
        // separately.
        if (auto git_dir = linked_worktree_git_dir(path)) age_tree(*git_dir, age);
        return path;
    }
    // Links are passed over because setting a time through one would change its target, or fail
    // when the target is missing.
    static void age_tree(const fs::path& root, fs::file_time_type::duration age) {
        const auto when = fs::file_time_type::clock::now() - age;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (!entry.is_symlink()) fs::last_write_time(entry.path(), when);
        // The iterator visits what is inside the folder but not the folder itself.
        fs::last_write_time(root, when);
    }
    std::optional<store::StoreHandle> store;
    std::int64_t workspace = 0;
    fs::path data;
    fs::path worktrees;
};

TEST_F(Copies, the_pass_removes_copies_idle_for_three_days_and_keeps_open_lanes) {
    const std::string id = std::to_string(workspace);
    // The limit is three days: 96 hours is four days and due, 24 hours is one day and not.
    const fs::path old_review = copy(id + "-pr-345", 96h);
    const fs::path new_review = copy(id + "-pr-346", 24h);
    auto run = store::add_parallel_run(*store, workspace, "p", "main");
    ASSERT_TRUE(run);
    // As old as the first review copy, so only the open lane recorded for this path can keep it.
    const fs::path lane = copy(fmt::format("{}-run{}-claude", id, *run), 96h);
    auto lane_id = store::add_parallel_lane(*store, *run, "claude", lane.string());
    ASSERT_TRUE(lane_id);
    ASSERT_TRUE(store::set_lane_state(*store, *lane_id, "open"));
    // 99 is no workspace here, yet the name has the form of a copy, so the pass takes it together
    // with its git folder.
    const fs::path orphan = copy("99-run7-x", 96h);
    const auto orphan_git = linked_worktree_git_dir(orphan);
    ASSERT_TRUE(orphan_git);
    // Each name misses part of the form: no number, no "pr" or "run" part, and letters where the
    // number belongs. All three are old, so the name alone saves them.
    for (const char* name : {"notes", "12-feature", "abc-pr-1"}) {
        fs::create_directories(worktrees / name);
        age_tree(worktrees / name, 96h);
    }

    tidy_copies(*store);
    EXPECT_FALSE(fs::exists(old_review));
    EXPECT_TRUE(fs::exists(new_review));
    EXPECT_TRUE(fs::exists(lane)) << "its lane is open";
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(*orphan_git));
    for (const char* name : {"notes", "12-feature", "abc-pr-1"}) EXPECT_TRUE(fs::exists(worktrees / name)) << name;
    EXPECT_EQ(sh("git worktree list --porcelain").find("pr-345"), std::string::npos);

    // The lane is no longer open, so the same copy, as old as before, goes on the next pass.
    ASSERT_TRUE(store::set_lane_state(*store, *lane_id, "kept"));
    tidy_copies(*store);
    EXPECT_FALSE(fs::exists(lane));
}

TEST_F(Copies, a_git_file_that_is_not_answered_and_a_database_elsewhere_are_left_alone) {
    const fs::path other = copy("5-pr-1", 0h);
    const auto git_dir = linked_worktree_git_dir(other);
    ASSERT_TRUE(git_dir);
    // A copy whose .git names that git folder, which does not name it back.
    const fs::path stray = worktrees / "99-pr-2";
    // The stray folder claims the git folder of another copy. Following that claim on removal
    // would break the other copy, so the link counts only when both sides name each other.
    git_test::GitTest::write_file(stray / ".git", "gitdir: " + git_dir->string() + "\n");
    age_tree(stray, 96h);
    EXPECT_FALSE(linked_worktree_git_dir(stray));

    // Opened from another folder, the database lets the pass do nothing.
    auto elsewhere = store::StoreHandle::open(temp.mkdir("elsewhere") / "quillmarch.db");
    ASSERT_TRUE(elsewhere);
    tidy_copies(*elsewhere);
    EXPECT_TRUE(fs::exists(stray));

    tidy_copies(*store);
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_TRUE(fs::exists(*git_dir));
}

TEST_F(Copies, a_walk_cut_short_does_not_make_a_busy_copy_old) {
    const fs::path big = worktrees / "1-pr-9";
    // More files than the walk reads. All are old, but a walk that stops early cannot know that of
    // the rest, so the copy has to count as in use.
    for (int i = 0; i < 5100; ++i) git_test::GitTest::write_file(big / "a" / std::to_string(i), "");
    age_tree(big, 96h);
    EXPECT_FALSE(copy_is_old(big, fs::file_time_type::clock::now()));
    fs::remove_all(big / "a");
    // Deleting the subfolder gave the copy's own folder a fresh time, which must be set back
    // again.
    age_tree(big, 96h);
    EXPECT_TRUE(copy_is_old(big, fs::file_time_type::clock::now()));
}

// A real mount inside a copy: a removal that walked into it would delete
// what the mounted disk holds.
TEST_F(Copies, a_copy_with_a_disk_mounted_inside_is_not_removed_and_the_disk_keeps_its_files) {
    const fs::path task = copy(std::to_string(workspace) + "-pr-7", 0h);
    const fs::path inside = task / "mounted";
    fs::create_directories(inside);
    if (::mount("qm-test", inside.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "), so a removal beside a mount is not tried";
    // Detaches the disk however the test ends, also after a failed ASSERT, so that the cleanup of
    // the temporary folder does not run into it. MNT_DETACH works even while the disk is busy.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{inside};
    git_test::GitTest::write_file(inside / "the-disks.txt", "kept\n");
    // The message names the mount by its resolved path, hence the canonical form for that part
    // only.
    const std::string refused = fmt::format("{} was not removed: a drive is mounted inside it at {}. Unmount it first.",
                                            task.string(), fs::canonical(inside).string());
    for (StoredItemKind kind : {StoredItemKind::Copy, StoredItemKind::Task}) {
        auto removed = remove_stored_item(*store, kind, workspace, task);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().message(), refused);
    }
    // Emptying the parent folder has to find the mount two levels down, inside one of the copies.
    auto emptied = remove_stored_item(*store, StoredItemKind::FolderContents, workspace, worktrees);
    ASSERT_FALSE(emptied);
    EXPECT_NE(emptied.error().message().find("a drive is mounted inside it at " + fs::canonical(inside).string()),
              std::string::npos);
    EXPECT_TRUE(fs::exists(inside / "the-disks.txt"));
    EXPECT_TRUE(fs::exists(task / ".git"));

    ASSERT_EQ(::umount2(inside.c_str(), 0), 0) << std::strerror(errno);
    unmount.at.clear();
    // The same call that was refused above now succeeds, so the mount was the only obstacle.
    ASSERT_TRUE(remove_stored_item(*store, StoredItemKind::Copy, workspace, task));
    EXPECT_FALSE(fs::exists(task));
}

// The age walk of a copy with a drive mounted inside, and a link into the
// drive beside it, the drive's helper held: the walk never asks the drive
// (the held helper's deadline would show it) and tells the copy's age by
// what lies on this computer.
TEST_F(Copies, a_copy_with_a_held_drive_mounted_inside_is_aged_without_asking_the_drive) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    qm_test::TempDir there;
    git_test::GitTest::write_file(there.path() / "new.txt", "far\n");
    const fs::path task = copy(std::to_string(workspace) + "-pr-8", 96h);
    if (auto why = server.mount(there.path(), task / "nas")) GTEST_SKIP() << *why;
    fs::create_symlink("nas/new.txt", task / "to-nas");
    // Mounting and linking gave the folder a fresh time. Only the folder itself is set back,
    // because ageing the whole tree again would walk into the drive.
    fs::last_write_time(task, fs::file_time_type::clock::now() - 96h);
    // While the helper is held, a question to the drive gets no answer until the deadline of 20
    // seconds, and timed_out then shows that one was asked.
    qm_test::HeldHelper helper(task / "nas", std::chrono::seconds(20));
    ASSERT_TRUE(helper.held());
    // The file on the drive was written just now, so counting it would make the copy look used.
    EXPECT_TRUE(copy_is_old(task, fs::file_time_type::clock::now()));
    EXPECT_FALSE(helper.timed_out()) << "the drive's mount was asked";
}

TEST_F(Copies, stored_items_outside_the_programs_folders_are_refused) {
    const fs::path home_file = home / "notes.txt";
    git_test::GitTest::write_file(home_file, "mine\n");
    const std::string refused = home_file.string() + " is not Quillmarch's";
    EXPECT_EQ(remove_stored_item(*store, StoredItemKind::Copy, 0, home_file).error().message(), refused);

    // The home folder as copies location lets only its own three folders through.
    ASSERT_TRUE(store::set_copies_location(home));
    EXPECT_EQ(remove_stored_item(*store, StoredItemKind::Copy, 0, home_file).error().message(), refused);
    // The tasks folder itself is not the program's to remove; the folder below it is, as the
    // removal further down shows.
    EXPECT_FALSE(is_quillmarchs(home / "tasks"));
    const fs::path task = home / "tasks" / "repo-x";
    git_test::GitTest::write_file(task / "f", "x\n");
    // Recorded under workspace 3, the id passed to the removal, which must drop this record along
    // with the folder.
    ASSERT_TRUE(record_task(*store, Task{.project = 3,
                                         .root = repo,
                                         .branch = "b",
                                         .base = "main",
                                         .start = "",
                                         .path = task,
                                         .port = 4100,
                                         .extras = {}}));
    ASSERT_TRUE(remove_stored_item(*store, StoredItemKind::Task, 3, task));
    EXPECT_FALSE(fs::exists(task));
    EXPECT_TRUE(fs::exists(home_file));
    EXPECT_TRUE(saved_tasks(*store).empty());
    // Refused for its kind, although the path lies in the program's own data folder.
    EXPECT_EQ(remove_stored_item(*store, StoredItemKind::InUse, 0, data / "x").error().message(),
              "Quillmarch needs it");
    ASSERT_TRUE(store::set_copies_location(std::nullopt));
}

}  // namespace
}  // namespace workspace
