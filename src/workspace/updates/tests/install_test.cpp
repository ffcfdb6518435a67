/*
 * Checks the scripts that replace an installed copy, and the probing that decides which kind of
 * copy is running. Windows scripts are compared as text, while the tarball script is run by a real
 * shell on a temporary folder. The small helpers start child processes without a shell in between,
 * wait for them and read files back. The swap test depends on timing and on the order in which its
 * children are waited for.
 */
#include "workspace/updates/install.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

extern char** environ;

namespace workspace::updates {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Looks the program up in PATH and passes this process's environment on. The arguments are taken
// by value because argv points into them, and they must live until the spawn returns; the null at
// the end marks where argv stops.
pid_t start(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Gives the raw wait status, which is 0 only for a normal exit with code 0, and removes the
// finished child from the process table.
int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(InstallScripts, paths_are_quoted_for_each_shell) {
    // A POSIX shell has no escape inside single quotes, so the quote is closed, an escaped one is
    // added and a new quote is opened. PowerShell doubles the quote instead.
    EXPECT_EQ(shell_quote("/opt/it's here"), R"('/opt/it'\''s here')");
    EXPECT_EQ(powershell_quote(R"(C:\It's)"), R"('C:\It''s')");
    const InstallInfo setup{.kind = InstallKind::WindowsSetup,
                            .target = R"(C:\Apps\Quill's\)",
                            .program = R"(C:\Apps\Quill's\quillmarch.exe)"};
    const std::string script = install_script(setup, R"(C:\Data\setup.exe)", true, 42);
    EXPECT_TRUE(
        script.starts_with("Wait-Process -Id 42 -ErrorAction SilentlyContinue; $dir = 'C:\\Apps\\Quill''s\\'; "))
        << script;
    EXPECT_TRUE(script.ends_with(
        "Start-Process -FilePath 'C:\\Data\\setup.exe' -ArgumentList '/S' -Wait; Start-Process -FilePath "
        "'C:\\Apps\\Quill''s\\quillmarch.exe'"))
        << script;
    // Trailing backslashes on the folder, here two, make no difference to the script.
    EXPECT_EQ(stop_subcommands_script(R"(C:\A\\)"), stop_subcommands_script(R"(C:\A)"));
    EXPECT_EQ(install_script({.kind = InstallKind::Unmanaged, .target = {}, .program = {}}, "x", false, 1), "");
}

TEST(InstallScripts, the_stop_pattern_names_only_side_processes) {
    // The first word is a quoted path or an unbroken run of characters, and the second must be
    // exactly one of the four names. "mcpx" fails because a blank or the end must follow the name,
    // and "--open mcp" because its second word is --open.
    const std::regex pattern(R"(^\s*("[^"]*"|\S+)\s+(mcp|agy-acp|agent-hook|chrome-host)(\s|$))");
    for (std::string_view line : {"C:\\Q\\quillmarch.exe mcp", "\"C:\\Program Files\\Q\\quillmarch.exe\" mcp",
                                  "quillmarch.exe agent-hook --event stop", "  quillmarch.exe chrome-host"})
        EXPECT_TRUE(std::regex_search(std::string(line), pattern)) << line;
    for (std::string_view line : {"quillmarch.exe mcpx", "quillmarch.exe", "quillmarch.exe --open mcp"})
        EXPECT_FALSE(std::regex_search(std::string(line), pattern)) << line;
}

// The tarball's script, run by the real shell: it waits for the process,
// then swaps the whole folder, and a failed copy leaves the old one.
TEST(InstallScripts, the_tarball_folder_is_swapped_after_the_program_ended) {
    qm_test::TempDir dir;
    // The blank and the apostrophe put the quoting through a real shell.
    const fs::path target = dir.path() / "Quill's app";
    dir.write("Quill's app/quillmarch", "old", 0755);
    dir.write("Quill's app/LICENSE", "old licence");
    dir.write("Quill's app/gone.txt", "only in the old release");
    // The script is given the path of the new program, yet its whole folder is installed: the
    // licence beside it arrives too.
    const fs::path staged = dir.write("updates/staged/quillmarch/quillmarch", "new");
    dir.write("updates/staged/quillmarch/LICENSE", "new licence");

    const pid_t sleeper = start({"sleep", "1"});
    const InstallInfo install{.kind = InstallKind::LinuxTarball, .target = target, .program = target / "quillmarch"};
    const pid_t script = start({"sh", "-c", install_script(install, staged, false, sleeper)});
    // 400 ms is well inside the sleeper's one second, so the old program must still be in place.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(read(target / "quillmarch"), "old");
    // An ended child keeps its process number until its parent waits for it. Reaping the sleeper
    // first keeps a script that watches that number from waiting on.
    wait_for(sleeper);
    EXPECT_EQ(wait_for(script), 0);
    EXPECT_EQ(read(target / "quillmarch"), "new");
    EXPECT_EQ(read(target / "LICENSE"), "new licence");
    EXPECT_FALSE(fs::exists(target / "gone.txt"));
    EXPECT_NE(fs::status(target / "quillmarch").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(fs::exists(dir.path() / "Quill's app.old"));

    // The staged folder does not exist here, so the copy fails; the installed program must stay
    // and no half-made ".new" folder may remain.
    const pid_t failing =
        start({"sh", "-c", install_script(install, dir.path() / "missing/quillmarch", false, 999999)});
    wait_for(failing);
    EXPECT_EQ(read(target / "quillmarch"), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "Quill's app.new"));
}

TEST(InstallKinds, an_appimage_then_a_tarball_folder_that_takes_writes) {
    qm_test::TempDir dir;
    const fs::path program = dir.path() / "quillmarch";
    EXPECT_EQ(probe_install(std::nullopt, std::nullopt).kind, InstallKind::Unmanaged);
    EXPECT_EQ(probe_install(program, std::nullopt).kind, InstallKind::Unmanaged);
    // A folder named LICENSE does not mark a tarball copy, and an AppImage path with no file
    // behind it does not count either.
    fs::create_directory(dir.path() / "LICENSE");
    EXPECT_EQ(probe_install(program, dir.path() / "none.AppImage").kind, InstallKind::Unmanaged);
    fs::remove(dir.path() / "LICENSE");
    dir.write("LICENSE", "text");
    const InstallInfo tarball = probe_install(program, std::nullopt);
    EXPECT_EQ(tarball.kind, InstallKind::LinuxTarball);
    EXPECT_EQ(tarball.target, dir.path());
    // The probe must leave no trial file behind in the program's folder.
    EXPECT_FALSE(fs::exists(dir.path() / ".quillmarch-write-test"));
    const fs::path image = dir.write("Quillmarch.AppImage", "");
    // The LICENSE is still there, so this also shows that an existing AppImage is preferred to the
    // tarball folder.
    const InstallInfo appimage = probe_install(program, image);
    EXPECT_EQ(appimage.kind, InstallKind::LinuxAppImage);
    EXPECT_EQ(appimage.target, image);
    EXPECT_EQ(install_update({}, "x", false).error().message(), "this copy of Quillmarch cannot update itself");
}

}  // namespace
}  // namespace workspace::updates
