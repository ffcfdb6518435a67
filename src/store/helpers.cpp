/*
 * Finds the path under which the program starts itself for a sub-command: a hard link called
 * quillmarch-<name>, or the executable when no link can be had. There are two routes. HelperLinks
 * keeps its links in one folder per size and modification time, tries each new link once and
 * remembers its answers under a lock. subcommand_link keeps its link directly in the helpers
 * folder, compares file identity and swaps a wrong file by rename. The last two functions bind
 * these routes to the running program and helpers_dir().
 */
#include "store/helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "base/assert.h"
#include "base/text.h"
#include "platform/environment.h"
#include "platform/folder_entries.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "store/paths.h"

namespace store {

namespace fs = std::filesystem;

namespace {

struct Version {
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;
};

std::optional<Version> version_of(const fs::path& path) {
    const auto facts = platform::path_facts(path);
    if (!facts || !S_ISREG(facts->st_mode)) return std::nullopt;
    // The file clock's epoch is left to the library, so the time is moved to the system clock;
    // make_link relies on that when it refuses times of zero or less.
    auto since_epoch = std::chrono::file_clock::to_sys(platform::modified_time(*facts)).time_since_epoch();
    return Version{
        static_cast<std::uintmax_t>(facts->st_size),
        static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count())};
}

// Blocks until the child ends; executable() holds its lock meanwhile.
bool runs(const fs::path& link) {
    auto child = platform::ChildProcess::spawn({.program = link,
                                                .arguments = {"--version"},
                                                .working_dir = {},
                                                .environment = platform::current_environment(),
                                                .stdin_mode = platform::Stdio::Null,
                                                .stdout_mode = platform::Stdio::Null,
                                                .stderr_mode = platform::Stdio::Null});
    if (!child) return false;
    auto status = child->wait();
    return status && status->success();
}

}  // namespace

base::Result<fs::path> HelperLinks::executable(std::string_view name) {
    std::lock_guard lock(m_lock);
    // An answer whose file has gone is dropped, so its link is made again.
    std::erase_if(m_answers, [](const auto& answer) { return !platform::path_facts(answer.second); });
    for (const auto& [known, path] : m_answers)
        if (known == name) return path;
    fs::path exe = QM_TRY(m_executable());
    fs::path answer = make_link(name, exe);
    // A fallback to the executable is remembered like a link, so it is not retried while that file
    // is there.
    m_answers.emplace_back(std::string(name), answer);
    return answer;
}

fs::path HelperLinks::make_link(std::string_view name, const fs::path& exe) {
    // A program file of another name answers with itself: "quillmarch-mcp" has another stem and
    // gets no link.
    if (!base::ascii_iequals(exe.stem().string(), "quillmarch")) return exe;
    // Resolved first, so that the hard link is made to the file and not to a symbolic link.
    auto canonical = platform::canonical_path(exe);
    if (!canonical) return exe;
    auto version = version_of(*canonical);
    if (!version || version->mtime_ns <= 0) return exe;

    const fs::path helpers = m_helpers_folder();
    const fs::path folder = helpers / fmt::format("{}-{}", version->size, version->mtime_ns);
    const fs::path link = folder / ("quillmarch-" + std::string(name));
    // A hard link shares size and time with its target, so a match needs no new check run.
    if (auto existing = version_of(link);
        existing && existing->size == version->size && existing->mtime_ns == version->mtime_ns)
        return link;

    if (!platform::make_folders(folder)) return exe;
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_hard_link(*canonical, link, ec);
    if (ec) return exe;
    // A link that fails its run must go, or the next call would match it by size and time and
    // return it untested.
    if (!runs(link)) {
        fs::remove(link, ec);
        return exe;
    }
    auto entries = platform::folder_entries(helpers, platform::Links::Refused);
    if (!entries) return exe;
    std::vector<fs::path> stale;
    for (const platform::FolderEntry& entry : *entries) {
        // Only folders are stale versions; the links of subcommand_link are files here and stay.
        if (entry.kind == platform::PathKind::Folder && !same_path(helpers / entry.name, folder))
            stale.push_back(helpers / entry.name);
    }
    for (const auto& old : stale) fs::remove_all(old, ec);
    return link;
}

namespace {

// Device and inode together identify a file, so a copy with equal bytes does not count.
bool same_file(const fs::path& a, const fs::path& b) {
    const auto first = platform::path_facts(a, platform::Links::Refused);
    const auto second = platform::path_facts(b);
    if (!first || !second) return false;
    return S_ISREG(first->st_mode) && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

}  // namespace

base::Result<fs::path> subcommand_link(const fs::path& helpers, std::string_view name, const fs::path& exe) {
    // The name becomes part of a file name, and a slash in it would lead to another folder.
    if (!QM_ASSERT(!name.empty() && name.find('/') == std::string_view::npos && name != "." && name != ".."))
        return base::fail(fmt::format("\"{}\" is not the name of a sub-command.", name));
    const fs::path program = QM_TRY_CONTEXT(platform::canonical_path(exe),
                                            fmt::format("The program's file {} cannot be found.", exe.string()));
    const fs::path link = helpers / ("quillmarch-" + std::string(name));
    if (same_file(link, program)) return link;

    if (!platform::make_folders(helpers)) return program;
    // A name of this process's own, so that programs making the link at the
    // same time never meet on the temporary file.
    static std::atomic<unsigned> counter{0};
    const fs::path temporary =
        helpers / fmt::format(".quillmarch-{}.{}-{}.tmp", name, ::getpid(), counter.fetch_add(1));
    std::error_code ec;
    // Process ids are reused, and link() fails on a name that a dead process left behind.
    fs::remove(temporary, ec);
    if (::link(program.c_str(), temporary.c_str()) != 0) return program;
    // link() cannot replace an existing file, but rename can, in one step.
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        fs::remove(temporary, ec);
        return program;
    }
    return link;
}

base::Result<fs::path> subcommand_executable(std::string_view name) {
    const fs::path exe = QM_TRY_CONTEXT(platform::current_exe(), "The program's own file is not known.");
    return subcommand_link(helpers_dir(), name, exe);
}

base::Result<fs::path> helper_executable(std::string_view name) {
    static HelperLinks links([] { return platform::current_exe(); }, [] { return helpers_dir(); });
    return links.executable(name);
}

}  // namespace store
