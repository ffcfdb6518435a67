/*
 * Scans a folder for the instruction files and writes planned contents back into it. A successful
 * scan of one name ends in one of three ways: a link, with the sibling it leads to if one matches;
 * an absent file, with no content; or an ordinary file with its text. The writer looks at every
 * planned name for a link before it changes anything, then replaces the files one after another
 * through a single held root.
 */
#include "agent/panel_views/instruction_file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "agent/panel_views/panel_views_error.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/utf8.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "platform/root.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// When the facts can't be had, as for a name that doesn't exist, the answer is false, so an absent
// file goes on to the ordinary read or write path.
bool is_link(const fs::path& path) {
    auto facts = platform::path_facts(path, platform::Links::Refused);
    return facts && S_ISLNK(facts->st_mode);
}

// Drops the error and gives nullopt, so a path that can't be resolved simply counts as having no
// target.
std::optional<fs::path> canonical_of(const fs::path& path) {
    base::Result<fs::path> target = platform::canonical_path(path);
    if (!target) return std::nullopt;
    return std::move(*target);
}

}  // namespace

// An agent's instructions are pages of text, never megabytes.
constexpr std::size_t most_instruction_bytes = 8 * 1024 * 1024;

base::Result<InstructionFileScan> read_instruction_file(const fs::path& folder, std::string_view name) {
    const fs::path path = folder / name;
    InstructionFileScan file{
        .name = std::string(name), .is_link = false, .link_target = std::nullopt, .content = std::nullopt};
    // A link is reported without its content, and this test has to come before the read for that
    // to hold.
    if (is_link(path)) {
        file.is_link = true;
        if (const std::optional<fs::path> target = canonical_of(path)) {
            for (std::string_view other : instruction_file_names) {
                if (other == name) continue;
                const fs::path candidate = folder / other;
                // Siblings that are links themselves are passed over, so the name reported is the
                // real file. With CLAUDE.md and GEMINI.md both leading to AGENTS.md, each reports
                // AGENTS.md and not the other.
                if (is_link(candidate)) continue;
                // The target holds a value here, so a sibling that can't be resolved gives nullopt
                // and never matches. If no sibling matches, link_target stays empty while is_link
                // is true.
                if (canonical_of(candidate) == target) {
                    file.link_target = std::string(other);
                    break;
                }
            }
        }
        return file;
    }
    auto unreadable = [&](std::string why) {
        return base::fail(base::Error(PanelViewsErrorKind::Io,
                                      fmt::format("{} could not be read ({}), so nothing is changed", name, why)));
    };
    // A pipe an agent put at the name is refused, never waited for.
    base::Result<std::string> read = platform::read_named_file(path, most_instruction_bytes);
    // Absence is a normal result, not an error: content stays nullopt, which callers can tell
    // apart from an empty string.
    if (!read && read.error().is(platform::PlatformErrorKind::NotFound)) return file;
    if (!read) return unreadable(read.error().message());
    std::string text = std::move(*read);
    // Text that isn't UTF-8 fails the scan as a whole; no partial or repaired text is handed on.
    if (auto at = base::invalid_utf8_at(text)) return unreadable(fmt::format("invalid UTF-8 at byte {}", *at));
    file.content = std::move(text);
    return file;
}

base::Result<std::vector<InstructionFileScan>> read_instruction_files(const fs::path& folder) {
    std::vector<InstructionFileScan> files;
    for (std::string_view name : instruction_file_names) {
        base::Result<InstructionFileScan> file = read_instruction_file(folder, name);
        // One unreadable file discards the scans already gathered, so a caller gets a result for
        // every name or an error.
        if (!file) return base::fail(std::move(file.error()));
        files.push_back(std::move(*file));
    }
    return files;
}

base::Result<std::vector<fs::path>> write_instruction_files(const fs::path& folder,
                                                            const std::vector<InstructionFileChange>& changes) {
    // This pass runs to its end before the first write, so a link at the last planned name still
    // leaves the earlier files untouched.
    for (const InstructionFileChange& change : changes)
        if (is_link(folder / change.file))
            return base::fail(
                base::Error(PanelViewsErrorKind::Refused,
                            fmt::format("{} is a link to another file, so nothing is changed", change.file)));
    std::vector<fs::path> written;
    // The workspace the model holds: its files are written from its held root.
    auto root = platform::Root::held_folder(folder);
    if (!root)
        return base::fail(
            base::Error(PanelViewsErrorKind::Io, "writing in " + platform::path_text(folder)).with_cause(root.error()));
    // Writes follow the order of the changes. A leftover that can't be removed is only logged and
    // doesn't stop its file from being written.
    for (const InstructionFileChange& change : changes) {
        const fs::path path = folder / change.file;
        // A partial file an earlier version's crash left goes; the new
        // temporary file never follows a link put beside the file, and the
        // file's folder is reached from the workspace without leaving it.
        if (auto removed = platform::remove_beneath(*root, change.file + ".partial");
            !removed && !removed.error().is(platform::PlatformErrorKind::NotFound))
            QM_DEBUG("leaving {}.partial: {}", change.file, removed.error().message());
        base::Result<void> done = platform::write_file_atomically(*root, path, change.content);
        // The list of written paths is lost on this return. If the second of three changes fails,
        // the first stays written, the third is never tried, and the error names only the second.
        if (!done)
            return base::fail(
                base::Error(PanelViewsErrorKind::Io, "writing " + platform::path_text(path)).with_cause(done.error()));
        written.push_back(path);
    }
    return written;
}

}  // namespace agent
