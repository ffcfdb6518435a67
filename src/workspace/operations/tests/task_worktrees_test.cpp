/*
 * Runs the task worktree operations against a git repository and folders made under a temporary
 * directory, so branches, links and files are checked where they really land. Most tests write a
 * project file, create a worktree from it, then look at the returned record, the disk and the
 * branches. A refused or failed creation has to leave neither folder nor branch behind. One test
 * skips creation and calls the file-copying step directly while another thread swaps folders under
 * it. The last follows tasks through to finishing, turning what creation returned into the record
 * that finishing takes.
 */
#include "workspace/operations/task_worktrees.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "git/tests/git_fixture.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected text still
// fails for a missing file.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TaskWorktrees : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        // The first commit gives HEAD something to resolve to, and gives each new worktree a
        // tracked README that a test can change.
        write("README", "hello\n");
        commit_all("first");
        // Only the path is formed here; the folder itself is not created by this fixture.
        tasks = temp.path() / "copies" / "tasks";
    }
    // The trim drops the newline that git prints, so the id can be compared directly with the
    // start and base of a made task.
    std::string head() { return std::string(base::trim_unicode_space(sh("git rev-parse HEAD"))); }
    // The full refs/heads/ name keeps a tag or remote branch of the same name from counting as a
    // match.
    bool has_branch(const std::string& branch) {
        return git::git_output(repo, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).has_value();
    }
    // Carries over what creation returned, so that finishing works on that same root, branch and
    // folder. The project id and port are fixed fillers.
    Task task_of(const MadeTask& made) {
        return Task{.project = 1,
                    .root = made.root,
                    .branch = made.branch,
                    .base = made.base,
                    .start = made.start,
                    .path = made.path,
                    .port = 4100,
                    .extras = made.extras};
    }
    fs::path tasks;
};

TEST(TaskSlug, keeps_ascii_letters_and_digits_with_single_hyphens) {
    // A run of other characters becomes one hyphen, and none is left at either end. In "Fix #12"
    // the space and the # together give the single hyphen of "fix-12"; in the third name the first
    // letter is dropped with the space before it, while the two letters after "gr" collapse into
    // one hyphen. A name with nothing usable gives an empty slug.
    const std::pair<std::string_view, std::string_view> cases[] = {{"Fix #12", "fix-12"},
                                                                   {"Add login page!", "add-login-page"},
                                                                   {" \u00dcber gr\u00f6\u00dfe ", "ber-gr-e"},
                                                                   {"Issue 12", "issue-12"},
                                                                   {"---", ""},
                                                                   {"\u00e9\u00e8", ""}};
    for (const auto& [name, slug] : cases) EXPECT_EQ(task_slug(name), slug) << name;
    // The slug is cut at 48 characters, here from 60.
    EXPECT_EQ(task_slug(std::string(60, 'a')), std::string(48, 'a'));
}

TEST_F(TaskWorktrees, a_new_task_branches_from_the_project_head_in_a_folder_named_after_it) {
    auto made = create_task_worktree(repo, "Fix #12", tasks);
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ(made->branch, "task/fix-12");
    EXPECT_EQ(made->path, tasks / "repo-fix-12");
    EXPECT_EQ(made->base, "main");
    EXPECT_EQ(made->start, head());
    EXPECT_TRUE(fs::exists(made->path / "README"));

    // The same name again: the branch is there, and nothing more is made.
    fs::remove_all(made->path);
    // Another spelling with the same slug, fix-12. The folder was deleted just above, so the
    // branch alone must cause the refusal.
    auto again = create_task_worktree(repo, "fix 12", tasks);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "A branch task/fix-12 already exists.");
    EXPECT_FALSE(fs::exists(made->path));

    // The slug of this name is empty, which would leave the branch and folder without a name of
    // their own.
    auto nameless = create_task_worktree(repo, "!!!", tasks);
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error().message(), "Give the task a name with letters or digits.");

    // With a detached HEAD there is no branch name to record, so base falls back to the commit id
    // and equals start.
    sh("git checkout -q --detach");
    auto detached = create_task_worktree(repo, "other", tasks);
    ASSERT_TRUE(detached) << detached.error().with_causes();
    EXPECT_EQ(detached->base, head());
    EXPECT_EQ(detached->base, detached->start);
}

TEST_F(TaskWorktrees, the_project_file_reads_its_worktree_table_or_says_which_file_is_wrong) {
    const fs::path file = repo / "quillmarch.toml";
    struct Case {
        std::string_view text;
        std::optional<WorktreeConfig> config;
    };
    // No config means that the read must fail. Unknown tables and keys are ignored and a blank
    // setup counts as none, but a wrong type, broken syntax or a key beyond ASCII rejects the
    // whole file, even when the setup line before it is good.
    const Case cases[] = {
        {"[other]\nx = 1\n", WorktreeConfig{}},
        {"[worktree]\nsetup = \"npm i\"\n", WorktreeConfig{.setup = "npm i", .copy = {}, .share = {}}},
        {"[worktree]\nsetup = \"  \"\ncopy = [\".env\"]\nshare = [\"node_modules\"]\nx = 2\n",
         WorktreeConfig{.setup = std::nullopt, .copy = {".env"}, .share = {"node_modules"}}},
        {"[worktree]\ncopy = \".env\"\n", std::nullopt},
        {"worktree = 3\n", std::nullopt},
        {"[worktree\n", std::nullopt},
        {"[worktree]\nsetup = \"x\"\ncafé = 1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        write_file(file, c.text);
        auto read = read_project_config(repo);
        if (c.config) {
            ASSERT_TRUE(read) << c.text << read.error().with_causes();
            EXPECT_EQ(*read, *c.config) << c.text;
        } else {
            ASSERT_FALSE(read) << c.text;
            // The top message names just the file; the reason is found among the causes, which the
            // checks after this loop search.
            EXPECT_EQ(read.error().message(), "reading " + file.string()) << c.text;
        }
    }
    write_file(file, "[worktree]\ncopy = \".env\"\n");
    EXPECT_NE(read_project_config(repo).error().with_causes().find(
                  "invalid type: a string, expected a sequence of strings for key `worktree.copy` at line 2 column 8"),
              std::string::npos);
    // A character beyond ASCII outside a string is refused before the TOML
    // library sees it, at its own place.
    write_file(file, "[worktree]\ncafé = 1\n");
    // Columns count characters from 1, so the accented letter, fourth in its key, is at column 4.
    EXPECT_NE(read_project_config(repo).error().with_causes().find(
                  "U+00E9 can stand only in a string or a comment at line 2 column 4"),
              std::string::npos);

    // None, or a folder of that name: the defaults. A bad copy entry stops
    // the task before any branch is made.
    write_file(file, "[worktree]\ncopy = \".env\"\n");
    auto refused = create_task_worktree(repo, "t", tasks);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(has_branch("task/t"));
    fs::remove(file);
    EXPECT_EQ(*read_project_config(repo), WorktreeConfig{});
    fs::create_directory(file);
    EXPECT_EQ(*read_project_config(repo), WorktreeConfig{});
}

TEST_F(TaskWorktrees, only_plain_entries_inside_the_project_are_brought_into_the_worktree) {
    // Committed, so a checkout brings it into the worktree by itself; the files written after this
    // commit are not tracked and arrive only as extras.
    write("tracked/keep", "x\n");
    commit_all("tracked");
    write(".env", "SECRET=1\n");
    write("node_modules/pkg/index.js", "js\n");
    const fs::path outside = temp.mkdir("outside");
    write_file(outside / "passwords", "p\n");
    fs::create_directory_symlink(outside, repo / "secrets");
    // Each entry meets a different rule. node_modules and .env stand in both lists on purpose:
    // copy takes plain files and share takes folders, so each is accepted once and refused once.
    write_file(repo / "quillmarch.toml",
               "[worktree]\ncopy = [\"../x\", \"/x\", \"./x\", \".env\", \"secrets/passwords\", \"node_modules\", "
               "\"missing\"]\nshare = [\"node_modules\", \"tracked\", \".env\"]\n");
    auto made = create_task_worktree(repo, "files", tasks);
    ASSERT_TRUE(made) << made.error().with_causes();
    // Extras hold what was really brought in, the copied file first and then the shared folder,
    // without the refused entries.
    EXPECT_EQ(made->extras, (std::vector<fs::path>{".env", "node_modules"}));
    // Each entry left out is named with its reason, for the task to tell.
    EXPECT_EQ(made->left_out,
              (std::vector<std::string>{
                  "../x (not a path inside the project)", "/x (not a path inside the project)",
                  "./x (not a path inside the project)", "secrets/passwords (a link that leads out of the project)",
                  "node_modules (not a plain file)", "missing (not in the project)",
                  "tracked (the new worktree has it already)", ".env (not a folder in the project)"}));
    EXPECT_FALSE(fs::exists(made->path / "secrets" / "passwords"));
    // Sharing links to the project's folder instead of copying it, while a tracked folder stays
    // the worktree's own checkout.
    EXPECT_TRUE(fs::is_symlink(made->path / "node_modules"));
    EXPECT_FALSE(fs::is_symlink(made->path / "tracked"));

    // A share whose parent the worktree lacks fails the task and undoes it.
    write("a/b/c", "c\n");
    // The folder "a" was never committed, so the worktree has no "a" in which the link "b" could
    // be placed.
    write_file(repo / "quillmarch.toml", "[worktree]\nshare = [\"a/b\"]\n");
    auto failed = create_task_worktree(repo, "nested", tasks);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(fs::exists(tasks / "repo-nested"));
    EXPECT_FALSE(has_branch("task/nested"));
}

// The copied file's folder, first in the project and then in the worktree,
// trades places in a loop with a link to an outside folder: no worktree
// receives the outside file, nothing is written outside, and every copy
// made is whole.
TEST_F(TaskWorktrees, extras_are_never_read_or_written_through_a_folder_exchanged_for_a_link_out) {
    const fs::path outside = temp.mkdir("outside");
    write_file(outside / "cfg/.env", "outside\n");
    fs::create_directories(outside / "plant");
    write("cfg/.env", "inside\n");
    const fs::path worktree = temp.mkdir("wt");
    fs::create_directories(worktree / "cfg");
    const WorktreeConfig config{.setup = std::nullopt, .copy = {"cfg/.env"}, .share = {}};
    // Opened once, before any swapping starts, and used for both rows.
    const auto made_worktree = platform::Root::open(platform::NamedFolder::user_named(worktree));
    ASSERT_TRUE(made_worktree) << made_worktree.error().with_causes();
    struct Row {
        const char* what;
        fs::path folder;
        fs::path link_to;
    };
    // The first row swaps the source folder, where following the link would copy "outside" into
    // the worktree. The second swaps the destination, where following it would leave a file in the
    // empty plant folder.
    const Row rows[] = {{"read in", repo / "cfg", outside / "cfg"}, {"write out", worktree / "cfg", outside / "plant"}};
    for (const Row& row : rows) {
        // The link sits beside the folder because the two names are exchanged by a rename, which
        // works only within one filesystem.
        const fs::path swap = row.folder.parent_path() / "swap";
        fs::create_directory_symlink(row.link_to, swap);
        // Shared by both threads, hence atomic; the swapper checks it before each exchange.
        std::atomic<bool> done = false;
        std::thread swapper([&] {
            // A short pause between swaps leaves each state in place long
            // enough for a whole look and copy to run inside it.
            while (!done) {
                (void)::renameat2(AT_FDCWD, row.folder.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        // What the copy left is read from the real folder, whichever name it
        // has at the moment.
        const int real = ::open((worktree / "cfg").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(real, 0);
        for (int round = 0; round < 200; ++round) {
            (void)apply_worktree_files(config, repo, *made_worktree);
            const int made = ::openat(real, ".env", O_RDONLY | O_CLOEXEC);
            // No file is an accepted outcome, since a copy may be refused while the link is in
            // place. Only a file that does exist is judged.
            if (made < 0) continue;
            // Longer than either possible content, so an "outside" text or extra bytes would show
            // in full in the comparison.
            std::string bytes(64, '\0');
            const ssize_t n = ::read(made, bytes.data(), bytes.size());
            ::close(made);
            // A failed read returns -1 and becomes an empty string, which then fails the
            // comparison just as a partly written copy does.
            bytes.resize(n > 0 ? std::size_t(n) : 0);
            EXPECT_EQ(bytes, "inside\n") << row.what;
            ::unlinkat(real, ".env", 0);
        }
        // Must be set before the join, or the swapper would never leave its loop.
        done = true;
        // After the join the names hold still, so the cleanup below can rely on what it finds.
        swapper.join();
        ::close(real);
        // An odd number of successful exchanges leaves the link under the folder's name and the
        // real folder under "swap". Removing a symlink does not touch its target, so the link goes
        // and the folder gets its name back; the second row needs the worktree's folder there.
        if (fs::is_symlink(row.folder)) {
            fs::remove(row.folder);
            fs::rename(swap, row.folder);
        } else {
            fs::remove(swap);
        }
    }
    EXPECT_EQ(read_file(outside / "cfg/.env"), "outside\n");
    EXPECT_TRUE(fs::is_empty(outside / "plant"));
    // One entry, the .env written at the start: nothing was added beside it, not even a temporary
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside / "cfg"), fs::directory_iterator()), 1);
}

TEST_F(TaskWorktrees, finishing_removes_share_links_and_refuses_uncommitted_work) {
    write("node_modules/pkg/index.js", "js\n");
    write_file(repo / "quillmarch.toml", "[worktree]\nshare = [\"node_modules\"]\n");
    auto made = create_task_worktree(repo, "done", tasks);
    ASSERT_TRUE(made) << made.error().with_causes();
    const Task task = task_of(*made);
    // The branch still points at its start commit, which main contains as well. That alone must
    // not count as merged.
    EXPECT_FALSE(is_task_merged(task));
    // Held from its making, so that a call in it is reached before its
    // workspace opens; let go once it is gone.
    EXPECT_TRUE(platform::Root::held_folder(made->path));

    // A changed tracked file: refused, and the link and worktree stay.
    write_file(made->path / "README", "changed\n");
    auto refused = finish_task(task, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The task has changes that are not committed. Commit or discard them first.");
    EXPECT_TRUE(fs::is_symlink(made->path / "node_modules"));

    // Committed on the branch and merged into main: the branch goes with it.
    sh("git commit -q -am change", made->path);
    // Moves main to the task's commit, which is what turns the merged check true.
    sh("git merge -q --ff-only task/done");
    EXPECT_TRUE(is_task_merged(task));
    auto finished = finish_task(task, true);
    ASSERT_TRUE(finished) << finished.error().with_causes();
    EXPECT_FALSE(fs::exists(made->path));
    EXPECT_FALSE(platform::Root::held(made->path));
    EXPECT_FALSE(has_branch("task/done"));
    // Finishing takes away the link, not the project folder it pointed to.
    EXPECT_TRUE(fs::exists(repo / "node_modules" / "pkg" / "index.js"));

    // Not merged: the worktree goes, the branch stays with its sentence.
    auto other = create_task_worktree(repo, "open", tasks);
    ASSERT_TRUE(other);
    write_file(other->path / "new", "n\n");
    // The project file from above still applies, so this worktree has a share link too; adding
    // "new" by name keeps the link out of the commit.
    sh("git add new && git commit -q -m new", other->path);
    // An error here does not mean that nothing happened: the worktree is already removed, and the
    // error reports the branch that was kept.
    auto kept = finish_task(task_of(*other), true);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().message(), "The worktree is gone, but the branch is not merged, so it stays.");
    EXPECT_FALSE(fs::exists(other->path));
    EXPECT_TRUE(has_branch("task/open"));
}

}  // namespace
}  // namespace workspace
