#include "editing/rename_edits.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace editing {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TextEdit rename_at(std::uint32_t line, std::uint32_t column, std::uint32_t length, std::string text) {
    return {{line, column}, {line, column + length}, std::move(text)};
}

const auto k_none_unsaved = [](const fs::path&) { return false; };

platform::Root root_of(const qm_test::TempDir& dir) {
    return platform::Root::open(platform::NamedFolder{dir.path()}).value();
}

TEST(ApplyRenameEdits, only_the_tabs_own_file_is_returned_not_written) {
    const qm_test::TempDir dir;
    const fs::path current = dir.write("a.rs", "fn old() {}\n");
    auto outcome = apply_rename_edits({{current, {rename_at(0, 3, 3, "new")}}}, current, "fn old() {}\nold();\n",
                                      k_none_unsaved, root_of(dir));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->current_new_text, "fn new() {}\nold();\n");
    EXPECT_EQ(outcome->file_count, 1u);
    EXPECT_EQ(read(current), "fn old() {}\n");
}

TEST(ApplyRenameEdits, other_files_are_replaced_keeping_their_mode) {
    const qm_test::TempDir dir;
    const fs::path current = dir.write("a.rs", "x");
    const fs::path other = dir.write("b.rs", "use old;\nold(); old();\n", 0755);
    // Listed under two addresses that give one path: applied together, in order.
    auto outcome = apply_rename_edits(
        {{other, {rename_at(0, 4, 3, "new")}}, {other, {rename_at(1, 7, 3, "new"), rename_at(1, 0, 3, "new")}}},
        current, "x", k_none_unsaved, root_of(dir));
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->file_count, 1u);
    EXPECT_FALSE(outcome->current_new_text);
    EXPECT_EQ(read(other), "use new;\nnew(); new();\n");
    struct stat info {};
    ASSERT_EQ(::stat(other.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);  // no temporary left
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
    auto outcome =
        apply_rename_edits({{other, {rename_at(0, 0, 3, "new")}}}, current, "x", k_none_unsaved, root_of(dir));
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(read(victim), "outside");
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
    auto outcome = apply_rename_edits(
        {{inside, {rename_at(0, 0, 3, "new")}}, {dir.path() / "lib" / "victim.rs", {rename_at(0, 0, 3, "new")}}},
        current, "x", k_none_unsaved, root_of(dir));
    ASSERT_FALSE(outcome);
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
    auto outcome = apply_rename_edits(
        {{clean, {rename_at(0, 0, 3, "new")}},
         {kept, {rename_at(0, 0, 3, "new")}},
         {current, {rename_at(0, 0, 1, "y")}}},
        current, "x", [&](const fs::path& p) { return unsaved.contains(p); }, root_of(dir));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "save c.rs first: the rename changes it too");
    EXPECT_EQ(read(clean), "old");
}

TEST(ApplyRenameEdits, a_failed_read_writes_nothing) {
    const qm_test::TempDir dir;
    const fs::path current = dir.write("a.rs", "x");
    std::vector<FileEdits> changes;
    for (int i = 0; i < 5; ++i) {
        const fs::path file = dir.write(fmt::format("f{}.rs", i), "old");
        changes.push_back({i == 2 ? dir.path() / "missing.rs" : file, {rename_at(0, 0, 3, "new")}});
    }
    const fs::path bad = dir.write("bad.rs", "\xFF");
    auto outcome = apply_rename_edits(changes, current, "x", k_none_unsaved, root_of(dir));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), fmt::format("reading {}", (dir.path() / "missing.rs").string()));
    for (int i = 0; i < 5; ++i) {
        if (i != 2) {
            EXPECT_EQ(read(dir.path() / fmt::format("f{}.rs", i)), "old");
        }
    }
    auto not_text = apply_rename_edits({{bad, {rename_at(0, 0, 1, "y")}}}, current, "x", k_none_unsaved, root_of(dir));
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().causes(), std::vector<std::string>{"The file is not valid UTF-8."});
}

// The edits' positions are those of the text the server saw: an open file
// whose disk text is not the text it was sent, or a closed one written after
// the server was asked, refuses the whole rename naming it.
TEST(ApplyRenameEdits, only_the_text_the_server_saw_is_edited) {
    struct Case {
        const char* name;
        std::optional<std::string> seen;
        bool changed_after_asking;
        const char* refusal;  // none: renamed
    };
    const std::vector<Case> cases = {
        {"open, the disk text as sent", "old();\n", false, nullptr},
        {"open, unsaved work was sent", "// x\nold();\n", false, "save b.rs first: the rename changes it too"},
        {"closed, untouched since asked", std::nullopt, false, nullptr},
        {"closed, written after asking", std::nullopt, true,
         "b.rs changed after the rename was asked, so nothing was renamed; rename again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qm_test::TempDir dir;
        const fs::path current = dir.write("a.rs", "old");
        const fs::path first = dir.write("c.rs", "old();\n");
        const fs::path other = dir.write("b.rs", "old();\n");
        // The files above were written before the later moment, after the earlier.
        FileMoment later = file_clock_now();
        later.seconds += 1;
        FileMoment asked_at = later;
        if (c.changed_after_asking) asked_at.seconds -= 2;
        std::vector<FileEdits> edits = {
            {current, {rename_at(0, 0, 3, "new")}},
            {first, {rename_at(0, 0, 3, "new")}, std::nullopt, later},
            {other, {rename_at(0, 0, 3, "new")}, c.seen, c.seen ? std::nullopt : std::optional(asked_at)},
        };
        auto outcome = apply_rename_edits(edits, current, "old", k_none_unsaved, root_of(dir));
        if (!c.refusal) {
            ASSERT_TRUE(outcome) << outcome.error().message();
            EXPECT_EQ(read(other), "new();\n");
            EXPECT_EQ(read(first), "new();\n");
            continue;
        }
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message(), c.refusal);
        EXPECT_EQ(read(other), "old();\n");
        EXPECT_EQ(read(first), "old();\n");
    }
}

// A closed file the server read before an outside change: its edits fall on
// other text now, whatever the clock says, and nothing is written anywhere.
TEST(ApplyRenameEdits, edits_that_no_longer_fall_on_the_old_name_refuse_the_whole_rename) {
    const qm_test::TempDir dir;
    const fs::path current = dir.write("app.py", "from util import helper_func\n");
    const fs::path util = dir.write("util.py", "# agent line one\n# agent line two\ndef helper_func(x):\n");
    const fs::path third = dir.write("other.py", "helper_func()\n");
    FileMoment later = file_clock_now();
    later.seconds += 1;
    const std::vector<FileEdits> edits = {
        {current, {rename_at(0, 17, 11, "dbl")}},
        // Computed on the text before the two lines were put in front.
        {util, {rename_at(0, 4, 11, "dbl")}, std::nullopt, later},
        {third, {rename_at(0, 0, 11, "dbl")}, std::nullopt, later},
    };
    auto outcome = apply_rename_edits(edits, current, "from util import helper_func\n", k_none_unsaved, root_of(dir));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(),
              "util.py changed since the language server read it: the rename's edits there no longer fall on "
              "helper_func, so nothing was renamed; rename again.");
    EXPECT_EQ(read(util), "# agent line one\n# agent line two\ndef helper_func(x):\n");
    EXPECT_EQ(read(third), "helper_func()\n");

    // The same file named twice under two spellings is one file.
    const fs::path spelled = dir.path() / "." / "other.py";
    auto once = apply_rename_edits({{current, {rename_at(0, 17, 11, "dbl")}},
                                    {third, {rename_at(0, 0, 11, "dbl")}, std::nullopt, later},
                                    {spelled, {}, std::nullopt, later}},
                                   current, "from util import helper_func\n", k_none_unsaved, root_of(dir));
    ASSERT_TRUE(once) << once.error().message();
    EXPECT_EQ(once->file_count, 2u);
    EXPECT_EQ(read(third), "dbl()\n");
}

}  // namespace
}  // namespace editing
