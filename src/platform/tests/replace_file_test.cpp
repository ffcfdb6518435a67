/*
 * Checks that a file is replaced whole or not at all. A write goes to a temporary file that takes
 * the target's name at the end, so the tests look at the bytes under the name, at the list of
 * names in the folder, where a forgotten temporary file would show, and, where links are planted,
 * at the file they lead to. `contents` and `names_in` read the folder back independently of the
 * code under test.
 */
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/leftovers.h"
#include "platform/replace_file.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using TempDir = ::qm_test::TempDir;

// Read as binary so that the bytes come back unchanged. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names that start with a dot are listed too, so hidden temporary files are seen; sorting makes
// the list comparable, as a directory has no set order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFile, makes_or_replaces_the_whole_file_with_the_mode_asked_for) {
    // Synced or not, the file is whole under its name and nothing else is left.
    for (auto replace : {&platform::replace_file, &platform::replace_file_unsynced}) {
        TempDir dir;
        const fs::path file = dir.path() / "name";
        // The longer text goes first, so an overwrite in place that did not cut the file would
        // leave its tail behind the second.
        ASSERT_TRUE(replace(platform::Unconfined{file}, "first, and longer", 0600));
        // The length is given because a plain C string would end at the null byte, after two of
        // the seven.
        ASSERT_TRUE(replace(platform::Unconfined{file}, std::string("se\0cond", 7), 0600));
        EXPECT_EQ(contents(file), std::string("se\0cond", 7));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file type bits that share the field.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"name"}));
    }
}

TEST(ReplaceFile, a_failure_names_the_file_and_leaves_the_folder_as_it_was) {
    TempDir dir;
    // A file cannot be renamed over a folder, so the replacement fails with the target already
    // there.
    dir.write("taken/inside", "kept");
    auto replaced = platform::replace_file(platform::Unconfined{dir.path() / "taken"}, "new");
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().is(platform::PlatformErrorKind::Io));
    EXPECT_NE(replaced.error().message().find((dir.path() / "taken").string()), std::string::npos)
        << replaced.error().message();
    // No temporary file may outlive the failure.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"taken"}));
    EXPECT_EQ(contents(dir.path() / "taken" / "inside"), "kept");

    EXPECT_FALSE(platform::replace_file(platform::Unconfined{dir.path() / "missing" / "name"}, "new"))
        << "the folder is not made";
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(ReplaceFile, pieces_are_joined_in_order_and_the_mode_is_kept_exactly) {
    TempDir dir;
    const fs::path file = dir.path() / "run.sh";
    // More pieces than one vector call takes, some empty.
    std::vector<std::string> parts;
    std::string whole;
    // Every seventh piece is empty, 429 of 3000; the 2571 others are still more than the 1024 that
    // Linux takes in one call.
    for (int i = 0; i < 3000; ++i) {
        parts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
        whole += parts.back();
    }
    // The views point into `parts`, which must stay unchanged until the write is done.
    std::vector<std::string_view> pieces(parts.begin(), parts.end());
    // This mask would cut 0755 to 0700. It belongs to the whole process, so it is put back before
    // the assertion below, which may leave the test early.
    const mode_t old_mask = ::umask(077);
    auto written =
        platform::write_file_atomically(platform::Unconfined{file}, pieces, {.mode = 0755, .exact_mode = true});
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(contents(file), whole);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "not narrowed by the umask";
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"run.sh"}));

    // A folder where no file can be made, even by root: the kind tells a
    // caller that it may write in place instead.
    const fs::path sealed = fs::path("/proc") / std::to_string(::getpid()) / "quillmarch-test";
    auto refused = platform::write_file_atomically(platform::Unconfined{sealed}, pieces,
                                                   {.folder_links = platform::FolderLinks::Followed});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(platform::PlatformErrorKind::Refused)) << refused.error().message();
}

// Links planted where the earlier writers put their temporary files: the
// names callers chose beside a target, and the pid-and-counter ones for the
// first counts. Whatever the road, the file outside stays as it was, the
// target becomes a regular file with the new bytes, and the links stay links.
TEST(AtomicFile, a_link_planted_at_a_temporary_name_or_the_targets_is_never_written_through) {
    // Some names below carry this process's pid, since a writer running here would use the same
    // one.
    const std::string pid = std::to_string(::getpid());
    std::vector<std::string> planted = {
        ".evil2.png.saving",                            // a studio export
        "evil2.json.saving",                            // a theme
        ".evil2.png." + pid + ".quillmarch",            // a document's save
        ".evil2.png.rename-" + pid,                     // a rename's edits
        "evil2.json.partial",                           // an agent's settings
        ".quillmarch.desktop.new",                      // the file manager entry
        "evil2.png." + pid + ".tmp",                    // an unsaved copy
        ".evil2.quillmarch-" + pid + ".png",            // a video export
        ".evil2.png.quillmarch-restore-" + pid + "-0",  // a checkpoint's restore
    };
    // Two names for each of 21 counts, with the nine above, make 51 links.
    for (int n = 0; n <= 20; ++n) {
        planted.push_back(fmt::format(".evil2.png.quillmarch-{}-{}", pid, n));  // a picture's save
        planted.push_back(fmt::format("evil2.png.tmp-{}-{}", pid, n));          // any replaced file
    }
    using Write = std::function<base::Result<void>(const fs::path&, std::string_view)>;
    // Each road takes a path and bytes, so one loop can put them through the same checks.
    const std::vector<std::pair<const char*, Write>> roads = {
        {"refused folder links",
         [](const fs::path& p, std::string_view b) {
             return platform::write_file_atomically(platform::Unconfined{p}, b);
         }},
        {"followed folder links, exact mode",
         [](const fs::path& p, std::string_view b) {
             return platform::write_file_atomically(
                 platform::Unconfined{p}, b,
                 {.mode = 0600, .exact_mode = true, .folder_links = platform::FolderLinks::Followed});
         }},
        {"replace_file",
         [](const fs::path& p, std::string_view b) { return platform::replace_file(platform::Unconfined{p}, b); }},
        {"replace_file_unsynced",
         [](const fs::path& p, std::string_view b) {
             return platform::replace_file_unsynced(platform::Unconfined{p}, b);
         }},
        {"a file written through its descriptor",
         [](const fs::path& p, std::string_view b) -> base::Result<void> {
             auto file = QM_TRY(platform::AtomicFile::create(platform::Unconfined{p}));
             // The stream is a temporary: it is flushed and closed at the end of this statement,
             // before the commit.
             std::ofstream(file.descriptor_path(), std::ios::binary) << b;
             return file.commit();
         }},
    };
    for (const auto& [road, write] : roads) {
        SCOPED_TRACE(road);
        for (const bool target_is_a_link : {false, true}) {
            // Fresh folders for each of the ten combinations, since a write changes the target.
            TempDir outside;
            TempDir project;
            const fs::path victim = outside.write("victim.txt", "outside");
            // All lead to one file, so a write through whichever link shows up in it.
            for (const std::string& name : planted) fs::create_symlink(victim, project.path() / name);
            const fs::path target = project.path() / "evil2.png";
            if (target_is_a_link)
                fs::create_symlink(victim, target);
            else
                project.write("evil2.png", "old");

            ASSERT_TRUE(write(target, "new")) << (target_is_a_link ? "over a link" : "over a file");
            EXPECT_EQ(contents(victim), "outside");
            // `symlink_status` looks at the name itself; following it would take a link to the
            // plain victim for a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(contents(target), "new");
            for (const std::string& name : planted) EXPECT_TRUE(fs::is_symlink(project.path() / name)) << name;
            // The 51 links and the target: 52 names.
            EXPECT_EQ(names_in(project.path()).size(), planted.size() + 1) << "no temporary file is left";
        }
    }
}

TEST(AtomicFile, a_link_on_the_way_to_the_folder_is_refused_unless_followed) {
    TempDir outside;
    TempDir project;
    const fs::path victim = outside.write("dir/notes.txt", "outside");
    fs::create_symlink(outside.path() / "dir", project.path() / "dir");
    const fs::path through = project.path() / "dir" / "notes.txt";

    // Without options a link in the folder part of the path is refused.
    auto refused = platform::write_file_atomically(platform::Unconfined{through}, "new");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(platform::PlatformErrorKind::Io));
    EXPECT_NE(refused.error().message().find(through.string()), std::string::npos) << refused.error().message();
    EXPECT_EQ(contents(victim), "outside");
    // The refusal left no temporary file behind the link either.
    EXPECT_EQ(names_in(outside.path() / "dir"), (std::vector<std::string>{"notes.txt"}));

    // The program's own folders may be links the user made.
    ASSERT_TRUE(platform::write_file_atomically(platform::Unconfined{through}, "new",
                                                {.folder_links = platform::FolderLinks::Followed}));
    // The same path now reaches the linked folder, so the outside file holds the new bytes.
    EXPECT_EQ(contents(victim), "new");
}

TEST(AtomicFile, a_dropped_file_is_removed_and_a_name_taken_is_not_replaced) {
    TempDir dir;
    const fs::path target = dir.write("clip.mp4", "old");
    {
        auto file = platform::AtomicFile::create(platform::Unconfined{target});
        ASSERT_TRUE(file) << file.error().message();
        const std::string name = file->temporary_path().filename().string();
        EXPECT_EQ(platform::leftover_writer(name), ::getpid()) << name << " is a leftover a crash would clean up";
        // Never committed, so leaving this block must remove the temporary file.
        EXPECT_TRUE(file->write(std::vector<std::string_view>{"dropped"}));
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"clip.mp4"}));
    EXPECT_EQ(contents(target), "old");

    auto file = platform::AtomicFile::create(platform::Unconfined{target});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::vector<std::string_view>{"new"}));
    // Refusing to replace gives an errno value rather than an error object, and the written file
    // stays ready for the next name.
    EXPECT_EQ(file->commit_as("clip.mp4", false), EEXIST);
    EXPECT_EQ(file->commit_as("clip (2).mp4", false), 0);
    EXPECT_EQ(contents(dir.path() / "clip (2).mp4"), "new");
    EXPECT_EQ(contents(target), "old");
    // A space sorts before a dot.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"clip (2).mp4", "clip.mp4"}));
}

}  // namespace
