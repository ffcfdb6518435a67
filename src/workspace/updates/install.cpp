/*
 * Finds out how the running copy was installed and builds the script that replaces it with a
 * staged update. probe_install picks the kind and the target, install_script turns these into
 * shell or PowerShell text, and install_update starts that text as a separate process. The script
 * first waits for the process id it was given, so the files are swapped only after the caller's
 * program has ended. Paths enter the scripts through the quoting functions, which keeps spaces and
 * quotes in them from being read as syntax.
 */
#include "workspace/updates/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

// POSIX leaves this declaration to the program; the started script inherits the environment
// through it.
extern char** environ;

namespace workspace::updates {

namespace fs = std::filesystem;

namespace {

// A folder of that name does not count.
bool holds_file(const fs::path& path) {
    const auto facts = platform::path_facts(path);
    return facts && S_ISREG(facts->st_mode);
}

// A file begun in the folder and dropped: whether the folder takes one,
// whatever the permission bits say (a read-only mount, an ACL).
bool can_write_in(const fs::path& folder) {
    return platform::AtomicFile::create(platform::Unconfined{folder / ".quillmarch-write-test"},
                                        {.folder_links = platform::FolderLinks::Followed})
        .has_value();
}

std::string quoted(const fs::path& path) { return shell_quote(path.string()); }

// Signal 0 sends nothing and only tests whether the process can be reached, so the loop ends once
// kill fails; the process is looked for every 0.2 seconds.
std::string wait_line(std::int64_t pid) { return fmt::format("while kill -0 {} 2>/dev/null; do sleep 0.2; done", pid); }

std::string windows_relaunch(const InstallInfo& install, bool relaunch) {
    return relaunch ? "Start-Process -FilePath " + powershell_quote(install.program.string()) : std::string();
}

// The last extension is replaced, not extended: "Quillmarch.app" with "app.old" gives
// "Quillmarch.app.old".
fs::path with_extension(fs::path path, std::string_view extension) {
    path.replace_extension(extension);
    return path;
}

// The new release's whole folder goes beside the old one and the two swap
// by rename, so no file of the release is left behind and a failed copy
// leaves the running copy as it was.
std::string tarball_script(const InstallInfo& install, const fs::path& staged, bool relaunch, std::int64_t pid) {
    // A path ending in a slash has no file name, and adding ".new" to it would name something
    // inside the folder. So "/opt/q/" becomes "/opt/q" first, and the copy is "/opt/q.new".
    const fs::path target = install.target.has_filename() ? install.target : install.target.parent_path();
    const fs::path fresh = fs::path(target.string() + ".new");
    const fs::path old = fs::path(target.string() + ".old");
    const std::string launch = relaunch ? quoted(target / "quillmarch") + " >/dev/null 2>&1 &" : std::string();
    // `staged` is the program file, so its parent is the folder to copy. Leftovers go first, since
    // cp -R into an existing folder would nest the copy inside it. If the second mv fails, the old
    // folder is moved back. The launch stands outside the conditions, so a relaunch is tried
    // whether or not the swap worked.
    return fmt::format(
        "{0}\nrm -rf {1} {2}\nif cp -R {3} {1} && chmod +x {4}; then if mv {5} {2}; then if mv {1} {5}; then rm -rf "
        "{2}; else mv {2} {5}; fi; fi; fi\nrm -rf {1}\n{6}\n",
        wait_line(pid), quoted(fresh), quoted(old), quoted(staged.parent_path()), quoted(fresh / "quillmarch"),
        quoted(target), launch);
}

}  // namespace

std::optional<std::string_view> platform_key(InstallKind kind) {
    switch (kind) {
        case InstallKind::MacApp:
            return "macos-universal";
        case InstallKind::WindowsSetup:
            return "windows-x64-setup";
        case InstallKind::WindowsPortable:
            return "windows-x64-portable";
        case InstallKind::LinuxAppImage:
            return "linux-x86_64-appimage";
        case InstallKind::LinuxTarball:
            return "linux-x86_64-tarball";
        case InstallKind::Unmanaged:
            break;
    }
    return std::nullopt;
}

// Without a program path the answer is Unmanaged with empty paths. The AppImage is tried first; if
// the file it names is not there, the folder test still decides.
InstallInfo probe_install(const std::optional<fs::path>& program, const std::optional<fs::path>& appimage) {
    InstallInfo info;
    if (!program) return info;
    info.program = *program;
    if (appimage && holds_file(*appimage)) {
        info.kind = InstallKind::LinuxAppImage;
        info.target = *appimage;
        return info;
    }
    const fs::path folder = program->parent_path();
    if (holds_file(folder / "LICENSE") && can_write_in(folder)) {
        info.kind = InstallKind::LinuxTarball;
        info.target = folder;
    }
    return info;
}

InstallInfo probe_this_install() {
    std::optional<fs::path> program;
    if (auto exe = platform::current_exe()) program = std::move(*exe);
    std::optional<fs::path> appimage;
    // A variable that is set but empty counts as not set.
    if (const char* named = std::getenv("APPIMAGE"); named && *named) appimage = fs::path(named);
    return probe_install(program, appimage);
}

// Inside single quotes the shell treats only the quote itself as special, so it is closed, escaped
// and opened again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// PowerShell doubles the quote instead: it's becomes 'it''s'.
std::string powershell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string stop_subcommands_script(const fs::path& target) {
    std::string folder = target.string();
    while (folder.ends_with('\\')) folder.pop_back();
    folder += '\\';
    // Matches a command line whose first argument is one of the four words, after a quoted or bare
    // program: "C:\Q\q.exe" mcp matches, while the same with mcpx does not.
    const std::string pattern = R"(^\s*("[^"]*"|\S+)\s+(mcp|agy-acp|agent-hook|chrome-host)(\s|$))";
    // Up to 20 rounds with half a second between them, about ten seconds of pauses, after which
    // the script goes on even if something is left. Doubled braces are fmt's escape for single
    // ones. The text ends in a semicolon so that callers can append the next statement.
    return fmt::format(
        "$dir = {}; $helpers = {}; for ($i = 0; $i -lt 20; $i++) {{ $left = @(Get-CimInstance Win32_Process "
        "-ErrorAction SilentlyContinue | Where-Object {{ $_.ExecutablePath -and "
        "$_.ExecutablePath.StartsWith($dir, [System.StringComparison]::OrdinalIgnoreCase) -and $_.CommandLine "
        "-match $helpers }}); if ($left.Count -eq 0) {{ break }}; $left | ForEach-Object {{ Stop-Process -Id "
        "$_.ProcessId -Force -ErrorAction SilentlyContinue }}; Start-Sleep -Milliseconds 500 }};",
        powershell_quote(folder), powershell_quote(pattern));
}

std::string install_script(const InstallInfo& install, const fs::path& staged, bool relaunch, std::int64_t pid) {
    switch (install.kind) {
        case InstallKind::WindowsSetup:
            // -Wait holds the relaunch back until the staged setup program has ended.
            return fmt::format(
                "Wait-Process -Id {} -ErrorAction SilentlyContinue; {} Start-Process -FilePath {} -ArgumentList "
                "'/S' -Wait; {}",
                pid, stop_subcommands_script(install.target), powershell_quote(staged.string()),
                windows_relaunch(install, relaunch));
        case InstallKind::WindowsPortable:
            // The '*' copies what the staged folder holds rather than the folder itself. Files are
            // written over the old ones, so a file that the new release lacks stays.
            return fmt::format(
                "Wait-Process -Id {} -ErrorAction SilentlyContinue; {} Copy-Item -Path (Join-Path {} '*') "
                "-Destination {} -Recurse -Force; {}",
                pid, stop_subcommands_script(install.target), powershell_quote(staged.string()),
                powershell_quote(install.target.string()), windows_relaunch(install, relaunch));
        case InstallKind::MacApp:
            // The old bundle is moved aside first and moved back if the staged one cannot take its
            // place.
            return fmt::format(
                "{0}\nrm -rf {1}\nif mv {2} {1}; then if mv {3} {2}; then rm -rf {1}; else mv {1} {2}; fi; fi\n{4}\n",
                wait_line(pid), quoted(with_extension(install.target, "app.old")), quoted(install.target),
                quoted(staged), relaunch ? "open " + quoted(install.target) : std::string());
        case InstallKind::LinuxAppImage: {
            // The copy is made beside the target and renamed over it only once cp and chmod have
            // succeeded, so a failed copy leaves the AppImage as it was.
            const fs::path fresh = with_extension(install.target, "AppImage.new");
            return fmt::format("{0}\ncp {1} {2} && chmod +x {2} && mv {2} {3}\n{4}\n", wait_line(pid), quoted(staged),
                               quoted(fresh), quoted(install.target),
                               relaunch ? quoted(install.target) + " >/dev/null 2>&1 &" : std::string());
        }
        case InstallKind::LinuxTarball:
            return tarball_script(install, staged, relaunch, pid);
        case InstallKind::Unmanaged:
            break;
    }
    return {};
}

base::Result<void> install_update(const InstallInfo& install, const fs::path& staged, bool relaunch) {
    if (install.kind == InstallKind::Unmanaged)
        return std::unexpected(base::Error("this copy of Quillmarch cannot update itself"));
    // The script waits for this very process, so nothing is replaced until the caller exits.
    const std::string script = install_script(install, staged, relaunch, static_cast<std::int64_t>(getpid()));
    const bool windows = install.kind == InstallKind::WindowsSetup || install.kind == InstallKind::WindowsPortable;
    std::vector<std::string> args =
        windows ? std::vector<std::string>{"powershell", "-NoProfile", "-WindowStyle", "Hidden", "-Command", script}
                : std::vector<std::string>{"sh", "-c", script};
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // A session of its own, so the end of ours does not take it along.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // posix_spawnp returns the error number itself and need not set errno.
    const int failed = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return std::unexpected(base::errno_error("could not start the update", failed));
    // Success means only that the script was started, not that the update was installed.
    return {};
}

}  // namespace workspace::updates
