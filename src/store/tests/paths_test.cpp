/*
 * Checks where the store puts its data folder, database, pipe files, sockets, copies and workspace
 * folders, and how paths are normalized and compared. The locations follow environment variables,
 * so a case sets those it needs through ScopedEnv before it calls the path functions, and gets the
 * old values back when its scope ends. Cases that write to disk point the data variable at a
 * TempDir of their own. The last case also opens a store there, fills it by SQL and asks which
 * workspace folders are gone. The environment belongs to the whole process, so these cases must
 * not run side by side on threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/environment.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/tests/support.h"
#include "test_support/environment.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is read in the initializer list, before apply overwrites it. A variable that
    // was not set is kept as nullopt, which makes the destructor remove it again instead of
    // leaving an empty string behind.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name), m_old(platform::env_var(name)) {
        apply(value);
    }
    ~ScopedEnv() { apply(m_old); }

private:
    void apply(const std::optional<std::string>& value) {
        if (value)
            qm_test::set_env_var(m_name, *value);
        else
            qm_test::remove_env_var(m_name);
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

TEST(DataFolder, the_variable_names_the_folder_itself) {
    ScopedEnv data("QUILLMARCH_DATA_DIR", "/tmp/qm data");
    EXPECT_EQ(data_dir(), fs::path("/tmp/qm data"));
    EXPECT_EQ(database_path(), fs::path("/tmp/qm data/quillmarch.db"));
    EXPECT_EQ(workspaces_dir(), fs::path("/tmp/qm data/workspaces"));
    EXPECT_EQ(pipe_name_file("control"), fs::path("/tmp/qm data/control.pipe"));
    EXPECT_EQ(pipe_name_file("chrome-bridge"), fs::path("/tmp/qm data/chrome-bridge.pipe"));
}

TEST(DataFolder, without_the_variable_it_is_the_users_data_folder) {
    ScopedEnv data("QUILLMARCH_DATA_DIR", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", "/home/someone/.data");
    EXPECT_EQ(data_dir(), fs::path("/home/someone/.data/Quillmarch"));
}

// The limit counts the whole path in bytes: 60 still stays in the data folder, 61 moves out.
TEST(DataFolder, long_socket_paths_move_out_of_the_data_folder) {
    // "/d/" and 57 more bytes make 60.
    std::string at_limit(57, 'n');
    ScopedEnv data("QUILLMARCH_DATA_DIR", "/d");
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/5");
    EXPECT_EQ(ipc_endpoint_path(at_limit), fs::path("/d") / at_limit);
    EXPECT_EQ(ipc_endpoint_path(at_limit + "n"), fs::path("/run/user/5/quillmarch") / (at_limit + "n"));
    // This shadows the earlier value of the same variable. Destruction runs in reverse, so
    // "/run/user/5" comes back first and the value from before the test last.
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv no_user("USER", std::nullopt);
    ScopedEnv tmp("TMPDIR", "/tmp");
    // With no runtime folder the socket goes below TMPDIR, in a folder named after the user; with
    // USER unset too, that name ends in "user".
    EXPECT_EQ(ipc_endpoint_path(at_limit + "n"), fs::path("/tmp/quillmarch-user") / (at_limit + "n"));
}

TEST(CopiesLocation, is_read_trimmed_and_cleared) {
    TempDir dir;
    ScopedEnv data("QUILLMARCH_DATA_DIR", dir.path().string());
    fs::path chosen = dir.path() / "copies";
    ASSERT_TRUE(set_copies_location(chosen));
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_EQ(copies_location(), chosen);
    // The chosen folder comes first, and the data folder stays a root, so copies made before the
    // choice are still recognised.
    EXPECT_EQ(copies_roots(), (std::vector<fs::path>{chosen, dir.path()}));
    EXPECT_TRUE(is_copy_path(fs::canonical(chosen) / "github" / "repo"));
    EXPECT_TRUE(is_github_copy_path(fs::canonical(chosen) / "github" / "repo"));
    EXPECT_FALSE(is_github_copy_path(fs::canonical(chosen) / "other"));
    // Adding "2" to the root's name gives a path that begins with the same characters but is no
    // child of it, so a plain string prefix test would fail here.
    EXPECT_FALSE(is_copy_path(fs::path(fs::canonical(dir.path()).string() + "2")))
        << "a sibling whose name merely begins alike";
    EXPECT_TRUE(is_copy_path(fs::canonical(dir.path())));
    std::ifstream in(dir.path() / "copies-location");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the bare path, without a line break at the end.
    EXPECT_EQ(text, chosen.string());
    ASSERT_TRUE(set_copies_location(std::nullopt));
    EXPECT_EQ(copies_location(), dir.path());
    EXPECT_EQ(copies_roots().size(), 1u);
    ASSERT_TRUE(set_copies_location(std::nullopt)) << "clearing twice is fine";
}

TEST(CopiesLocation, a_failed_write_keeps_the_old_choice_and_leaves_nothing_behind) {
    TempDir dir;
    ScopedEnv data("QUILLMARCH_DATA_DIR", dir.path().string());
    ASSERT_TRUE(set_copies_location(std::nullopt));
    // A folder in the file's place makes the final step fail.
    dir.mkdir("copies-location/inside");
    EXPECT_FALSE(set_copies_location(dir.path() / "copies"));
    // A folder where the file should be reads as no choice, so the answer is the data folder.
    EXPECT_EQ(copies_location(), dir.path());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The target folder is created before the choice is written and outlives the failure; what
    // must not remain is a half-written file beside it.
    EXPECT_EQ(names, (std::vector<std::string>{"copies", "copies-location"}));
}

TEST(Paths, normalizing_and_comparing) {
    TempDir dir;
    fs::create_directories(dir.path() / "a" / "b");
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
    EXPECT_EQ(normalize_path(dir.path() / "link" / "b" / ".." / "b").value(), fs::canonical(dir.path() / "a" / "b"));
    // Normalizing resolves links on disk, so a path that does not exist gives an error, unlike the
    // comparisons below, which work on paths that need not exist.
    EXPECT_FALSE(normalize_path(dir.path() / "missing"));
    // A path handed over in JSON may hold "\u0000"; the folder before it is not its answer.
    EXPECT_FALSE(normalize_path(fs::path(dir.path().string() + std::string("/a\0/elsewhere", 13))));
    EXPECT_TRUE(same_path("/a//b/./c/", "/a/b/c"));
    EXPECT_FALSE(same_path("/a/B", "/a/b"));
    EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
    // Comparison goes by whole path components: "bc" is not "b" followed by something.
    EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
    // The byte ff cannot occur in UTF-8, so it is shown as the replacement character U+FFFD, three
    // bytes long.
    EXPECT_EQ(path_text(fs::path("/x/\xff")), "/x/\xEF\xBF\xBD");
}

TEST(WorkspaceFolders, names_differ_in_the_counter_and_lost_ones_are_found) {
    TempDir dir;
    // Both calls get the same time, so the counter after the dash is all that keeps the two names
    // apart.
    auto first = new_workspace_folder(dir.path() / "workspaces", 1'700'000'000'000);
    auto second = new_workspace_folder(dir.path() / "workspaces", 1'700'000'000'000);
    ASSERT_TRUE(first && second);
    auto counter = [](const fs::path& p) {
        return std::stoll(p.filename().string().substr(p.filename().string().find('-') + 1));
    };
    EXPECT_EQ(counter(*second), counter(*first) + 1);

    auto store = testing::open_store(dir.path());
    // Row 1 alone is lost: its folder is absent, its parent is named exactly "workspaces" and its
    // kind is empty. Row 2 has its folder, row 3 differs in the case of the parent's name, row 4
    // is of another kind, and row 5 holds a blob as its path, which is passed over without failing
    // the search.
    testing::exec(store,
                  fmt::format("INSERT INTO projects (id, name, path, created_at, last_opened_at, kind) VALUES "
                              "(1, 'gone', '{0}/workspaces/1-0', 0, 0, 'empty'), (2, 'here', '{1}', 0, 0, 'empty'),"
                              "(3, 'elsewhere', '{0}/Workspaces/1-1', 0, 0, 'empty'), (4, 'folder', "
                              "'{0}/workspaces/1-2', 0, 0, 'folder'),"
                              "(5, 'bad', x'31', 0, 0, 'empty')",
                              dir.path().string(), first->string()));
    auto conn = store.lock_conn();
    auto lost = lost_workspace_folders(*conn);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, 1);
}

}  // namespace
}  // namespace store
