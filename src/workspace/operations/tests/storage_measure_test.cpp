/*
 * Fills temporary data folders with files of known length and checks the rows that measure makes
 * of them, along with folder_size and removal_job. Each test points QUILLMARCH_DATA_DIR at a
 * folder of its own before it opens the store or asks for any path, and unsets it at the end
 * because the environment belongs to the whole process. Sizes are counted in disk blocks and not
 * in bytes, so the checks compare with folder_size or with a lower bound. A network drive is
 * played by an ordinary folder that is declared to be one.
 */
#include "workspace/operations/storage_measure.h"

#include <cstdlib>
#include <fstream>

#include "browser/hub.h"
#include "platform/drive_map.h"
#include "platform/paths.h"
#include "store/paths.h"
#include "store/projects.h"
#include "test_support/temp_dir.h"
#include "workspace/operations/tasks.h"

namespace workspace::storage {
namespace {

namespace fs = std::filesystem;

// Writes real bytes, so that the file takes up blocks on the disk. The stream is a temporary,
// closed at the end of the statement, so the content is written out before anything measures it.
void fill(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the names.
std::vector<std::string> labels(const StorageGroup& group) {
    std::vector<std::string> out;
    for (const auto& item : group.items) out.push_back(item.label);
    return out;
}

// The task "task/t" of `project`, its worktree at `path`.
Task task_at(const store::Project& project, const fs::path& path) {
    // The path ties a folder to its record: a folder under tasks with a recorded task is listed as
    // that task, one without is listed as left over.
    return Task{.project = project.id,
                .root = project.path,
                .branch = "task/t",
                .base = "main",
                .start = "",
                .path = path,
                .port = 4100,
                .extras = {}};
}

TEST(StorageMeasure, five_groups_in_order_with_their_items_largest_first) {
    qm_test::TempDir temp;
    const fs::path data = temp.mkdir("data");
    ::setenv("QUILLMARCH_DATA_DIR", data.c_str(), 1);
    // With no place of their own set for copies, the clones, worktrees and tasks are looked for in
    // the data folder.
    ASSERT_TRUE(store::set_copies_location(std::nullopt));
    auto store = store::StoreHandle::open(data / "quillmarch.db");
    ASSERT_TRUE(store);

    // Sizes apart by more than a block, since rows count the blocks files take.
    fill(data / "github/github.com/octo/tool/repo/a", 10'000);
    // The clones hold 30,000, 10,000 and 10 bytes, which gives the order big, tool, example.org.
    // The host is part of the label only for the clone that is not from github.com.
    fill(data / "github/github.com/octo/big/repo/a", 30'000);
    fill(data / "github/example.org/octo/tool/repo/a", 10);
    fill(data / "github/github.com/octo/tool/pr-12/a", 20'000);
    // The capital letters keep this from being taken as a pull request copy: it gets no row, and
    // the clone's detail speaks of 1 copy and not of 2.
    fill(data / "github/github.com/octo/tool/PR-13/a", 50);
    // Nothing follows the dash, yet the folder still gets a row, labelled with an empty number.
    // Its repository has no clone, so it is missing from the first group.
    fill(data / "github/github.com/octo/norepo/pr-/a", 5);
    fill(data / "worktrees/3-pr-1/a", 20);
    // No task is recorded for this folder, unlike repo-t below, so it ends up among the leftovers.
    // At 40,000 bytes it comes before 3-pr-1.
    fill(data / "tasks/left-over/a", 40'000);
    fill(data / "tasks/repo-t/a", 70);
    // A link to a big folder counts as the link itself.
    fill(temp.path() / "outside/huge", 1'000'000);
    fs::create_directory_symlink(temp.path() / "outside", data / "worktrees/3-pr-1/link");
    // A link lying directly among the worktrees gets no row at all.
    fs::create_directory_symlink(temp.path() / "outside", data / "worktrees/linked");
    fill(data / "logs/today", 7);
    // This file and the two after it belong to no row of their own. Their 2800 + 1100 + 30 bytes
    // fall to the last row, whose lower bound at the end adds up the same numbers.
    fill(data / "webview/Cache/data_1", 2800);
    fill(data / "artifacts/deck/index.html", 1100);
    fill(data / "terminals/1.json", 30);
    // Both browser folders are asked for only now that the data folder is set. They lie inside it,
    // which is why their sizes are taken off its total further down.
    fill(browser::profiles_root() / "7/Default/Cookies", 5'000);
    fill(browser::downloads_root() / "7/report.pdf", 3'000);

    auto project = store::open_project(*store, temp.mkdir("project"));
    ASSERT_TRUE(project);
    ASSERT_TRUE(record_task(*store, task_at(*project, data / "tasks/repo-t")));

    const auto groups = measure(*store);
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].title, "GitHub clones");
    EXPECT_EQ(labels(groups[0]), (std::vector<std::string>{"octo/big", "octo/tool", "example.org/octo/tool"}));
    EXPECT_EQ(groups[0].items[1].detail,
              "Clone, for reviews and fixes \u00b7 removing it also removes its 1 pull request copy");
    EXPECT_EQ(labels(groups[1]), (std::vector<std::string>{"octo/tool #12", "octo/norepo #"}));
    EXPECT_EQ(labels(groups[2]), (std::vector<std::string>{project->name}));
    EXPECT_TRUE(std::holds_alternative<RemoveTask>(groups[2].items[0].action));
    EXPECT_EQ(labels(groups[3]), (std::vector<std::string>{"left-over", "3-pr-1"}));
    EXPECT_EQ(groups[3].items[0].detail, "A task's worktree whose workspace is gone");
    // The folder holds 20 bytes and a link, so a size near the linked megabyte would mean that the
    // link was followed.
    EXPECT_LT(groups[3].items[1].size, 100'000u);
    // This group has a fixed order and does not go by size: Logs holds 7 bytes and still comes
    // before the 5,000 of the browser data.
    EXPECT_EQ(labels(groups[4]), (std::vector<std::string>{"Logs", "Browser data (cookies, cache)",
                                                           "Files downloaded in the browser", "Chats and settings"}));
    EXPECT_TRUE(std::holds_alternative<Clear>(groups[4].items[1].action));
    EXPECT_EQ(groups[4].items[1].size, folder_size(browser::profiles_root()));
    EXPECT_GE(groups[4].items[1].size, 5'000u);
    EXPECT_TRUE(std::holds_alternative<Keep>(groups[4].items[2].action));
    EXPECT_EQ(groups[4].items[2].size, folder_size(browser::downloads_root()));
    EXPECT_TRUE(std::holds_alternative<Keep>(groups[4].items[3].action));
    // The database's journal files and every part of the data folder that no
    // other row measures count under the database's row.
    std::uint64_t elsewhere = 0;
    for (const fs::path& part : {data / "github", data / "tasks", data / "worktrees", data / "logs",
                                 browser::profiles_root(), browser::downloads_root()})
        elsewhere += folder_size(part);
    EXPECT_EQ(groups[4].items[3].size, folder_size(data) - elsewhere);
    EXPECT_GE(groups[4].items[3].size, folder_size(data / "quillmarch.db") + folder_size(data / "quillmarch.db-wal") +
                                           folder_size(data / "quillmarch.db-shm") + 2800 + 1100 + 30);

    // Clearing keeps the folder; a removal outside the program's folders is refused.
    ASSERT_TRUE(removal_job(*store, Clear{}, data / "logs"));
    EXPECT_TRUE(fs::is_directory(data / "logs"));
    EXPECT_TRUE(fs::is_empty(data / "logs"));
    auto refused = removal_job(*store, Remove{}, temp.path() / "outside");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), (temp.path() / "outside").string() + " is not Quillmarch's");
    EXPECT_TRUE(fs::exists(temp.path() / "outside/huge"));
    ::unsetenv("QUILLMARCH_DATA_DIR");
}

// Copies kept on a network drive: the measure looks there only when the
// data folder lies on that same drive (it then runs on the drive's thread);
// otherwise each such folder is a row that says why it has no size.
TEST(StorageMeasure, a_folder_on_another_drive_is_a_row_that_says_it_was_not_measured) {
    // The drive and the copies on it are the same in both rounds. Only the place of the data
    // folder changes, and with it whether the drive may be looked at.
    for (const bool data_there : {false, true}) {
        SCOPED_TRACE(data_there ? "the data folder on the drive" : "a local data folder");
        qm_test::TempDir temp;
        const fs::path drive = temp.mkdir("drive");
        const fs::path data = data_there ? temp.mkdir("drive/data") : temp.mkdir("data");
        const fs::path copies = temp.mkdir("drive/copies");
        ::setenv("QUILLMARCH_DATA_DIR", data.c_str(), 1);
        platform::set_declared_drives({{.root = drive.string(), .name = "files.example", .lane = "files.example"}});
        // Sets the copies apart from the data folder, so github, worktrees and tasks lie on the
        // drive in both rounds.
        ASSERT_TRUE(store::set_copies_location(copies));
        auto store = store::StoreHandle::open(data / "quillmarch.db");
        ASSERT_TRUE(store);
        fill(copies / "worktrees/3-pr-1/a", 20'000);
        fill(copies / "github/github.com/octo/tool/repo/a", 20'000);
        fill(copies / "tasks/repo-t/a", 20'000);
        auto project = store::open_project(*store, temp.mkdir("project"));
        ASSERT_TRUE(project);
        ASSERT_TRUE(record_task(*store, task_at(*project, copies / "tasks/repo-t")));

        const auto groups = measure(*store);
        ASSERT_EQ(groups.size(), 5u);
        const std::string sentence = "Not measured: it lies on the network drive files.example";
        // The task's row comes from its record in the store, so it is there in both rounds. Only
        // its size depends on the drive being looked at.
        ASSERT_EQ(groups[2].items.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<RemoveTask>(groups[2].items[0].action));
        if (data_there) {
            EXPECT_EQ(labels(groups[0]), (std::vector<std::string>{"octo/tool"}));
            EXPECT_EQ(labels(groups[3]), (std::vector<std::string>{"3-pr-1"}));
            EXPECT_GE(groups[2].items[0].size, 20'000u);
        } else {
            // The clones inside are not known without looking, so the folder's own path is the
            // label.
            EXPECT_EQ(labels(groups[0]), (std::vector<std::string>{(copies / "github").string()}));
            EXPECT_EQ(groups[0].items[0].detail, sentence);
            EXPECT_TRUE(std::holds_alternative<Keep>(groups[0].items[0].action));
            // Each folder of the drive once, and none of what lies inside.
            EXPECT_EQ(labels(groups[3]),
                      (std::vector<std::string>{(copies / "worktrees").string(), (copies / "tasks").string()}));
            for (const StorageItem& item : groups[3].items) {
                EXPECT_EQ(item.detail, sentence);
                EXPECT_EQ(item.size, 0u);
            }
            EXPECT_EQ(groups[2].items[0].detail, "Task worktree \u00b7 branch task/t \u00b7 " + sentence);
            EXPECT_EQ(groups[2].items[0].size, 0u);
        }
        // Undone within the loop, because the next round makes new folders and the ones named here
        // go away with this round's TempDir.
        platform::set_declared_drives({});
        ASSERT_TRUE(store::set_copies_location(std::nullopt));
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }
}

// A network drive mounted inside a measured folder is passed by, unless the
// measure runs on that drive's own thread (the data folder lies on it).
TEST(StorageMeasure, a_drive_inside_a_measured_folder_is_not_walked_into_from_elsewhere) {
    for (const bool data_there : {false, true}) {
        SCOPED_TRACE(data_there ? "the data folder on the drive" : "a local data folder");
        qm_test::TempDir temp;
        const fs::path worktree = temp.mkdir("worktree");
        // The drive lies inside the worktree, so a plain walk of the worktree would come upon it.
        const fs::path drive = temp.mkdir("worktree/mnt");
        const fs::path data = data_there ? temp.mkdir("worktree/mnt/data") : temp.mkdir("data");
        ::setenv("QUILLMARCH_DATA_DIR", data.c_str(), 1);
        platform::set_declared_drives({{.root = drive.string(), .name = "files.example", .lane = "files.example"}});
        fill(worktree / "src/a", 20'000);
        fill(drive / "deep/b", 200'000);
        // The blocks of the one file that is not on the drive, taken as the measure for both cases
        // below.
        const std::uint64_t local = folder_size(worktree / "src/a");
        EXPECT_GE(local, 20'000u);
        if (data_there) {
            // The file on the drive holds 200,000 bytes and takes at least that much in blocks, so
            // the sum is a lower bound.
            EXPECT_GE(folder_size(worktree), local + 200'000);
        } else {
            // Exactly equal, so neither the drive nor the folders on the way add anything.
            EXPECT_EQ(folder_size(worktree), local);
        }
        platform::set_declared_drives({});
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }
}

TEST(StorageMeasure, a_file_takes_its_blocks_once_and_a_hard_link_to_the_program_none) {
    qm_test::TempDir temp;
    const fs::path data = temp.mkdir("data");
    ::setenv("QUILLMARCH_DATA_DIR", data.c_str(), 1);
    ASSERT_TRUE(store::set_copies_location(std::nullopt));
    auto store = store::StoreHandle::open(data / "quillmarch.db");
    ASSERT_TRUE(store);
    // Measures anew at each call and adds up all rows of all groups, so a file counted in two rows
    // would show in the sum.
    const auto total = [&] {
        std::uint64_t sum = 0;
        for (const StorageGroup& group : measure(*store))
            for (const StorageItem& item : group.items) sum += item.size;
        return sum;
    };
    // The store's own files already take space, so the check at the end compares with this and not
    // with zero.
    const std::uint64_t fresh = total();

    // One file under three names, two of them in rows of their own.
    fill(data / "themes/a.json", 50'000);
    fs::create_hard_link(data / "themes/a.json", data / "themes/b.json");
    fs::create_directories(data / "logs");
    // The logs have a row of their own while themes falls to the row of the database, so this name
    // tests counting across rows. The two names in themes test it within one folder.
    fs::create_hard_link(data / "themes/a.json", data / "logs/a.json");
    const std::uint64_t blocks = folder_size(data / "themes/a.json");
    EXPECT_GE(blocks, 50'000u);
    EXPECT_EQ(folder_size(data / "themes"), blocks);
    // A helper's name for the program is a hard link to it, where the
    // file system allows one.
    auto program = platform::current_exe();
    ASSERT_TRUE(program) << program.error().with_causes();
    fs::create_directories(data / "helpers/7");
    std::error_code linked;
    fs::create_hard_link(*program, data / "helpers/7/quillmarch-mcp", linked);
    // The program may lie on another file system than the temporary folder, where a hard link
    // cannot be made. Then no link exists and there is nothing to check.
    if (!linked) {
        EXPECT_EQ(folder_size(data / "helpers"), 0u);
    }

    // Three names for one file add its blocks once and not three times, and the link to the
    // program adds nothing.
    EXPECT_EQ(total(), fresh + blocks);
    ::unsetenv("QUILLMARCH_DATA_DIR");
}

}  // namespace
}  // namespace workspace::storage
