// A crash's temporary files: recognised by their exact names, removed only
// when the process that wrote them is gone, and nothing else ever touched.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/leftovers.h"
#include "test_support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended and been reaped.
int gone_pid() {
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffers it copied from the test process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // Without the wait the child would stay a zombie, whose id still exists and could pass for a
    // running writer.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(Leftovers, only_the_programs_own_temporary_names_are_recognised) {
    struct Case {
        const char* name;
        // The process id read from the name, or nothing when the name has none of the known
        // shapes.
        std::optional<int> writer;
        bool atomic = false;  // the one shape looked for in a user's folders
    };
    // The atomic shape is a dot, a name, sixteen lower-case hex digits, the id and the ending.
    // With upper-case digits, with fifteen, or with no name before them, the file still counts as
    // a leftover of writer 4242 or 5, but not as an atomic one. An id must be a positive number
    // that fits an int, so 0 and 99999999999 are refused.
    const std::vector<Case> cases = {
        {".notes.txt.0123456789abcdef.4242.quillmarch", 4242, true},
        {".a.0123456789abcdef.1.quillmarch", 1, true},
        {".notes.txt.4242.quillmarch", 4242},
        {".a.b.c.17.quillmarch", 17},
        {"..0123456789abcdef.5.quillmarch", 5},
        {".notes.txt.0123456789ABCDEF.4242.quillmarch", 4242},
        {".notes.txt.0123456789abcde.4242.quillmarch", 4242},
        {"0123456789abcdef.txt.99.tmp", 99},
        {"settings.json.tmp-31-0", 31},
        {"notes.txt", std::nullopt},
        {".quillmarch", std::nullopt},
        {"..quillmarch", std::nullopt},
        {".notes.txt.x42.quillmarch", std::nullopt},
        {".notes.txt.0.quillmarch", std::nullopt},
        {".notes.txt.0123456789abcdef.0.quillmarch", std::nullopt},
        {"0123456789ABCDEF.txt.99.tmp", std::nullopt},
        {"build.tmp", std::nullopt},
        {"settings.json.tmp-31-x", std::nullopt},
        {"settings.json.tmp-31", std::nullopt},
        {".notes.txt.99999999999.quillmarch", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leftover_writer(c.name), c.writer) << c.name;
        // An atomic name must give the same id from both functions; any other name must give
        // nothing here, even when the wider check recognises it.
        EXPECT_EQ(atomic_leftover_writer(c.name), c.atomic ? c.writer : std::nullopt) << c.name;
    }
}

TEST(Leftovers, a_gone_writers_files_are_removed_and_every_other_file_stays) {
    qm_test::TempDir dir;
    const int gone = gone_pid();
    const int self = static_cast<int>(::getpid());
    const std::vector<std::string> removed = {
        fmt::format(".notes.txt.{}.quillmarch", gone),
        fmt::format("0123456789abcdef.txt.{}.tmp", gone),
        fmt::format("state.json.tmp-{}-2", gone),
    };
    // Each stays for its own reason: an ordinary name, a writer that still runs (this very
    // process), and a name that goes on after the ending.
    const std::vector<std::string> kept = {
        "notes.txt",
        fmt::format(".notes.txt.{}.quillmarch", self),
        fmt::format(".notes.txt.{}.quillmarch.bak", gone),
    };
    for (const auto& name : removed) dir.write(name, "half");
    for (const auto& name : kept) dir.write(name, "keep");
    // A folder and a link with a leftover's name are not the program's files.
    const auto folder_name = fmt::format(".dir.{}.quillmarch", gone);
    fs::create_directory(dir.path() / folder_name);
    const auto link_name = fmt::format(".link.{}.quillmarch", gone);
    // The link points at a file that must stay, so the checks below cover both the link and its
    // target.
    fs::create_symlink(dir.path() / "notes.txt", dir.path() / link_name);

    // The count covers removed files only, so the folder and the link must not add to it.
    EXPECT_EQ(remove_leftovers(dir.path()), removed.size());
    for (const auto& name : removed) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / folder_name));
    EXPECT_TRUE(fs::is_symlink(dir.path() / link_name));
    // A folder that does not exist counts as nothing removed, not as an error.
    EXPECT_EQ(remove_leftovers(dir.path() / "missing"), 0u);
}

// What a user's folder may lose: only the atomic write's shape, of a writer
// that is gone, and unchanged for the settling time.
TEST(Leftovers, settled_atomic_leftovers_are_the_gone_writers_quiet_ones_of_the_atomic_shape) {
    qm_test::TempDir dir;
    const int gone = gone_pid();
    // Two minutes lies beyond the 60 seconds asked for below, while a file just written lies well
    // within them.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    // The time is set back after the write, since writing sets it to now.
    auto write = [&](const std::string& name, bool quiet) {
        dir.write(name, "half");
        if (quiet) fs::last_write_time(dir.path() / name, old);
    };
    const std::string settled = fmt::format(".a.txt.0123456789abcdef.{}.quillmarch", gone);
    write(settled, true);
    // Each file from here on misses one condition: b is too fresh, c belongs to this running
    // process, and d, e and the last lack the atomic shape. The folder f has the right name but is
    // not a file.
    write(fmt::format(".b.txt.0123456789abcdef.{}.quillmarch", gone), false);
    write(fmt::format(".c.txt.0123456789abcdef.{}.quillmarch", ::getpid()), true);
    write(fmt::format(".d.txt.{}.quillmarch", gone), true);
    write(fmt::format("e.tmp-{}-1", gone), true);
    write(fmt::format("0123456789abcdef.txt.{}.tmp", gone), true);
    fs::create_directory(dir.path() / fmt::format(".f.0123456789abcdef.{}.quillmarch", gone));

    // The answer holds bare file names, not full paths.
    EXPECT_EQ(settled_atomic_leftovers(dir.path(), std::chrono::seconds(60)), std::vector{settled});
    EXPECT_TRUE(settled_atomic_leftovers(dir.path() / "missing", std::chrono::seconds(60)).empty());
}

}  // namespace
}  // namespace platform
