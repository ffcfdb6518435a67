/*
 * Runs renames over files in temporary directories: edits are planned against the text a server
 * was given and the files on disk, then written out. A shared helper does both steps in one go and
 * takes the open tab's text apart from the disk, since that file's result is handed back and not
 * saved. The tests then read the files again, for the new text after a success and the old text
 * after a refusal. One test calls the two steps itself so that files can change between them.
 */
#include "editing/rename_edits.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"

namespace editing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR and LF as they are on disk. A file that can't be opened reads as an empty
// string.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The range stays on one zero-based line and its end is exclusive: (0, 3, 3) on "fn old() {}" runs
// from column 3 up to 6, the word "old".
TextEdit rename_at(std::uint32_t line, std::uint32_t column, std::uint32_t length, std::string text) {
    return {{line, column}, {line, column + length}, std::move(text)};
}

const auto k_none_unsaved = [](const fs::path&) { return false; };

platform::Root root_of(const qm_test::TempDir& dir) {
    return platform::Root::open(platform::NamedFolder::user_named(dir.path())).value();
}

// Planned and written as the document does it.
base::Result<RenameOutcome> apply_rename_edits(const std::vector<FileEdits>& changes, const fs::path& current,
                                               std::string_view current_text,
                                               const std::function<bool(const fs::path&)>& has_unsaved_copy,
                                               const platform::Root& root,
                                               std::optional<std::string>* current_new_text = nullptr) {
    auto plan = plan_rename(changes, current, current_text, has_unsaved_copy, root);
    if (!plan) return std::unexpected(std::move(plan).error());
    // Handed out before the write, so the caller has the tab's new text even when write_rename
    // then fails.
    if (current_new_text) *current_new_text = plan->current_new_text;
    return write_rename(*plan);
}

TEST(ApplyRenameEdits, the_tabs_own_file_is_handed_back_and_the_others_replaced_keeping_their_mode) {
    const qm_test::TempDir dir;
    const fs::path current = dir.write("a.rs", "fn old() {}\n");
    const fs::path other = dir.write("b.rs", "use old;\nold(); old();\n", 0755);
    std::optional<std::string> tab;
    auto outcome =
        apply_rename_edits({{current, {rename_at(0, 3, 3, "new")}},
                            {other,
                             {rename_at(0, 4, 3, "new"), rename_at(1, 7, 3, "new"), rename_at(1, 0, 3, "new")},
                             "use old;\nold(); old();\n"}},
                           current, "fn old() {}\nold();\n", k_none_unsaved, root_of(dir), &tab);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(tab, "fn new() {}\nold();\n");
    EXPECT_EQ(outcome->file_count, 2u);
    EXPECT_EQ(outcome->written, std::vector<fs::path>{other});
    EXPECT_EQ(read(current), "fn old() {}\n");
    EXPECT_EQ(read(other), "use new;\nnew(); new();\n");
    struct stat info {};
    ASSERT_EQ(::stat(other.c_str(), &info), 0);
    // The execute bits in 0755 are what a newly created file would normally lack, so they show
    // that the mode was carried over.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);  // no temporary left
}

// One file however it is spelled, its edits made once; the edits are made
// on the text the server was given, in any form; what cannot be made, or
// whose text is not known, changes nothing.
TEST(ApplyRenameEdits, each_real_file_gets_one_set_of_edits_on_the_text_the_server_saw) {
    const std::string b = "x1 = compute(1)\nx2 = compute(2)\n";
    const std::vector<TextEdit> calls = {rename_at(0, 5, 7, "calc"), rename_at(1, 5, 7, "calc")};
    struct Case {
        const char* name;
        // A function, because the paths exist only once the loop has made its directory; the last
        // case also uses the call to alter the file.
        std::function<std::vector<FileEdits>(const fs::path& dir, const fs::path& b)> changes;
        const char* b_after;  // none: refused, with this sentence
        const char* refusal;
        std::size_t files;
    };
    const std::vector<Case> cases = {
        {"one file under two spellings and a link",
         [&](const fs::path& dir, const fs::path& file) {
             // The link leads back to the same directory, so all three paths reach one file.
             // Making the edits a second time would do damage: in "x1 = calc(1)" columns 5 to 12
             // are "calc(1)", and the argument would be lost.
             return std::vector<FileEdits>{
                 {file, calls, b}, {dir / "." / "b.lua", calls, b}, {dir / "link" / "b.lua", calls, b}};
         },
         "x1 = calc(1)\nx2 = calc(2)\n", nullptr, 1},
        {"whole-file replacements",
         [&](const fs::path&, const fs::path& file) {
             return std::vector<FileEdits>{{file, {{{0, 0}, {2, 0}, "x1 = calc(1)\nx2 = calc(2)\n"}}, b}};
         },
         "x1 = calc(1)\nx2 = calc(2)\n", nullptr, 1},
        {"overlapping edits",
         [&](const fs::path&, const fs::path& file) {
             return std::vector<FileEdits>{{file, {{{0, 0}, {2, 0}, "new\n"}, calls[1]}, b}};
         },
         nullptr,
         "The language server's rename in b.lua cannot be made: two of its edits overlap at line 2; nothing was "
         "renamed.",
         0},
        {"a text the server was never given",
         [&](const fs::path&, const fs::path& file) {
             return std::vector<FileEdits>{{file, calls}};
         },
         nullptr,
         "The language server's rename of b.lua was computed on a text that is not known, so nothing was renamed; "
         "rename again.",
         0},
        {"lines that line up on a shifted file",
         [&](const fs::path&, const fs::path& file) {
             // Held as the server saw it; the disk has a line put in front.
             std::ofstream(file) << "x0 = compute(0)\n" << b;
             // Columns 5 to 12 hold "compute" on each line of the shifted file too, so the edits
             // would land on x0 and x1 and miss x2 without looking wrong. Comparing the text is
             // what shows the shift.
             return std::vector<FileEdits>{{file, calls, b}};
         },
         nullptr,
         "b.lua changed on disk since the language server was given its text, so nothing was renamed; rename again.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qm_test::TempDir dir;
        const fs::path current = dir.write("a.lua", "x");
        const fs::path file = dir.write("b.lua", b);
        fs::create_directory_symlink(dir.path(), dir.path() / "link");
        // Has to come before the file is read into `before`, since the shifted-file case rewrites
        // it in this call.
        const std::vector<FileEdits> changes = c.changes(dir.path(), file);
        const std::string before = read(file);
        auto outcome = apply_rename_edits(changes, current, "x", k_none_unsaved, root_of(dir));
        if (c.b_after) {
            ASSERT_TRUE(outcome) << outcome.error().message();
            EXPECT_EQ(outcome->file_count, c.files);
            EXPECT_EQ(read(file), c.b_after);
            continue;
        }
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message(), c.refusal);
        EXPECT_EQ(read(file), before);
    }
}

// A write refused halfway puts back the files already written, and says
// what was and was not changed.
TEST(ApplyRenameEdits, a_refused_write_puts_back_the_files_written_before_it) {
    const qm_test::TempDir dir;
    const fs::path current = dir.write("a.rs", "x");
    const fs::path first = dir.write("b.rs", "old();\n");
    const fs::path locked = dir.write("c.rs", "old();\n");
    const fs::path third = dir.write("d.rs", "old();\n");
    // The second file's new text is more than the disk takes.
    const std::vector<FileEdits> changes = {{first, {rename_at(0, 0, 3, "new")}, "old();\n"},
                                            {locked, {rename_at(0, 0, 3, std::string(1 << 16, 'n'))}, "old();\n"},
                                            {third, {rename_at(0, 0, 3, "new")}, "old();\n"}};
    // Declared outside the block so that the size limit ends before the checks run. It starts as a
    // success, which the ASSERT_FALSE below would catch if it were not replaced.
    base::Result<RenameOutcome> outcome = RenameOutcome{};
    {
        // 4096 bytes leave room for the short files, while c.rs would grow to 65536 + 4 = 65540.
        // So b.rs is written before c.rs is refused.
        const qm_test::FileSizeLimit full(1 << 12);
        outcome = apply_rename_edits(changes, current, "x", k_none_unsaved, root_of(dir));
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(),
              "Nothing was renamed (the 1 file already renamed was put back); rename again once c.rs can be written.");
    EXPECT_FALSE(outcome.error().causes().empty()) << "the system's words for the refused write";
    EXPECT_EQ(read(first), "old();\n");
    EXPECT_EQ(read(locked), "old();\n");
    EXPECT_EQ(read(third), "old();\n");

    // A file changed again after it was written is not put back: the
    // sentence names it.
    auto plan = plan_rename(changes, current, "x", k_none_unsaved, root_of(dir));
    ASSERT_TRUE(plan) << plan.error().message();
    // Changed after planning, so it is the write step that has to notice. The size limit is gone
    // by now, and c.rs no longer stops the run ahead of d.rs.
    std::ofstream(third) << "changed();\n";
    // The callback gets the number of files written so far. At 1, b.rs has its new text;
    // overwriting it here means that putting the old text back would destroy a later edit.
    auto stopped = write_rename(*plan, [&](std::size_t written) {
        if (written == 1) std::ofstream(first) << "edited after the rename\n";
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(),
              "d.rs changed on disk since the language server was given its text, so the rename stopped: b.rs changed "
              "again after it was renamed, so it keeps that text; the other files were not changed.");
}

// An agent that put a link where a rename's temporary file used to go
// (".NAME.rename-PID") never gets the file it points to written.
TEST(ApplyRenameEdits, a_link_planted_at_the_old_temporary_name_is_never_written_through) {
    const qm_test::TempDir outside;
    const qm_test::TempDir dir;
    const fs::path victim = outside.write("victim.txt", "outside");
    const fs::path current = dir.write("a.rs", "x");
    const fs::path other = dir.write("b.rs", "old();\n");
    fs::create_symlink(victim, dir.path() / (".b.rs.rename-" + std::to_string(::getpid())));
    auto outcome = apply_rename_edits({{other, {rename_at(0, 0, 3, "new")}, "old();\n"}}, current, "x", k_none_unsaved,
                                      root_of(dir));
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(read(victim), "outside");
    // symlink_status looks at the entry itself, so a link left in place of b.rs would fail here
    // even if it led to the right text.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(other)));
    EXPECT_EQ(read(other), "new();\n");
}

// A server's answer names a file through a link out of the workspace:
// nothing is written, not even the files inside.
TEST(ApplyRenameEdits, a_file_outside_the_workspace_refuses_the_whole_rename) {
    const qm_test::TempDir outside;
    const qm_test::TempDir dir;
    const fs::path victim = outside.write("victim.rs", "old();\n");
    const fs::path current = dir.write("a.rs", "x");
    const fs::path inside = dir.write("b.rs", "old();\n");
    fs::create_symlink(outside.path(), dir.path() / "lib");
    auto outcome = apply_rename_edits({{inside, {rename_at(0, 0, 3, "new")}, "old();\n"},
                                       {dir.path() / "lib" / "victim.rs", {rename_at(0, 0, 3, "new")}, "old();\n"}},
                                      current, "x", k_none_unsaved, root_of(dir));
    ASSERT_FALSE(outcome);
    // The message gives the path the link resolves to, not the lib/victim.rs spelling in the
    // edits. b.rs comes first in the list and is still untouched, so the refusal has to come
    // before the first write.
    EXPECT_EQ(outcome.error().message(), "The rename would change " + victim.string() + ", which lies outside " +
                                             dir.path().string() + "; nothing was changed.");
    EXPECT_EQ(read(victim), "old();\n");
    EXPECT_EQ(read(inside), "old();\n");
}

TEST(ApplyRenameEdits, a_kept_unsaved_copy_refuses_before_anything_changes) {
    const qm_test::TempDir dir;
    const fs::path current = dir.write("a.rs", "x");
    const fs::path clean = dir.write("b.rs", "old");
    const fs::path kept = dir.write("c.rs", "old");
    const std::set<fs::path> unsaved{kept, current};
    // b.rs comes without a server text, which is a reason to refuse it too, yet the sentence is
    // about c.rs: unsaved copies are looked for first. The current file is also in the unsaved set
    // but isn't named, as its text comes from the tab.
    auto outcome = apply_rename_edits(
        {{clean, {rename_at(0, 0, 3, "new")}},
         {kept, {rename_at(0, 0, 3, "new")}},
         {current, {rename_at(0, 0, 1, "y")}}},
        current, "x", [&](const fs::path& p) { return unsaved.contains(p); }, root_of(dir));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "save c.rs first: the rename changes it too");
    EXPECT_EQ(read(clean), "old");
}

}  // namespace
}  // namespace editing
