#include "studio/export_path.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/drive_map.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "preview/hex.h"
#include "studio/document.h"

namespace studio {

namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& target, const fs::path& folder) { return platform::lexically_holds(folder, target); }

std::optional<fs::path> canonical_of(const fs::path& path) {
    base::Result<fs::path> out = platform::canonical_path(path);
    if (!out) return std::nullopt;
    return std::move(*out);
}

// Whether a look at `path` may wait here: it lies on this computer, or on
// the drive whose thread the check runs on (that of `target`'s folder). A
// folder on another drive is not looked at, so that a check for one drive
// never waits on a second.
bool looks_here(const fs::path& path, const fs::path& target) {
    const std::optional<platform::Drive> drive = platform::drive_at(path);
    if (!drive) return true;
    const std::optional<platform::Drive> own = platform::drive_at(target);
    return own && own->lane == drive->lane;
}

// A folder's canonical form as far as it may be looked at from the check:
// whole where `looks_here`, else up to its drive and the rest as written.
std::optional<fs::path> canonical_beside(const fs::path& path, const fs::path& target) {
    if (looks_here(path, target)) return canonical_of(path);
    base::Result<fs::path> out = platform::canonical_until_drive(path);
    if (!out) return std::nullopt;
    return std::move(*out);
}

// Each folder once, though the document's folder is often a workspace's too.
std::string allowed_folders(const ExportTarget& job) {
    std::vector<fs::path> folders;
    if (job.folder) folders.push_back(*job.folder);
    folders.insert(folders.end(), job.workspace_folders.begin(), job.workspace_folders.end());
    std::vector<fs::path> seen;
    std::string named;
    for (const fs::path& folder : folders) {
        fs::path same = canonical_beside(folder, export_folder(job)).value_or(folder.lexically_normal());
        if (!same.has_filename() && same.has_parent_path()) same = same.parent_path();
        if (std::find(seen.begin(), seen.end(), same) != seen.end()) continue;
        seen.push_back(std::move(same));
        named += (named.empty() ? "" : ", ") + folder.string();
    }
    return "an agent may save only in " + named + " (the user can save anywhere with Export)";
}

}  // namespace

Read<fs::path> check_export_path(const ExportTarget& job) {
    const std::string_view given = base::trim_unicode_space_start(job.path);
    auto slash = [](char c) { return c == '/' || c == '\\'; };
    if (given.size() >= 2 && slash(given[0]) && slash(given[1]))
        return base::fail(job.path + " is on another computer; " + allowed_folders(job));
    const fs::path joined = job.folder ? *job.folder / job.path : fs::path(job.path);
    const fs::path name = joined.filename();
    if (name.empty() || name == "." || name == "..") return base::fail(joined.string() + " names no file");
    // The ".." of names that do not exist yet would stay in the unresolved
    // tail and pass the folder test below; they are resolved first.
    const fs::path normal = joined.lexically_normal();
    if (!normal.has_parent_path() || normal.parent_path() == normal)
        return base::fail(joined.string() + " has no folder");
    std::vector<fs::path> missing;
    fs::path folder = normal.parent_path();
    fs::path ancestor;
    for (;;) {
        base::Result<fs::path> real = platform::canonical_path(folder);
        if (real) {
            ancestor = std::move(*real);
            break;
        }
        if (!real.error().is(platform::PlatformErrorKind::NotFound))
            return base::fail(
                base::Error(fmt::format("could not look at {}", folder.string())).with_cause(real.error()));
        if (!folder.has_parent_path() || folder.parent_path() == folder)
            return base::fail(folder.string() + " does not exist");
        missing.push_back(folder.filename());
        folder = folder.parent_path();
    }
    fs::path target = ancestor;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) target /= *it;
    target /= normal.filename();
    const bool exists = platform::names_anything(target);
    if (exists) {
        auto resolved = canonical_of(target);
        if (!resolved) return base::fail(target.string() + " is a link that leads nowhere");
        target = *resolved;
        if (auto source = canonical_beside(job.source, target); source && *source == target)
            return base::fail(job.source_message);
        if (auto refused = open_source_refusal(target, job.open_sources)) return base::fail(std::move(*refused));
    }
    bool allowed = false;
    if (job.folder)
        if (auto folder_canonical = canonical_beside(*job.folder, target)) allowed = inside(target, *folder_canonical);
    for (const fs::path& workspace : job.workspace_folders)
        if (auto canonical = canonical_beside(workspace, target); canonical && inside(target, *canonical))
            allowed = true;
    if (!allowed) return base::fail("not saved to " + target.string() + ": " + allowed_folders(job));
    if (exists) {
        if (platform::path_kind(target, platform::Links::Followed) == platform::PathKind::Folder)
            return base::fail(target.string() + " is a folder");
        if (!job.overwrite)
            return base::fail(target.string() +
                              " exists already; choose another name, or overwrite: true if the user asked");
    }
    // The folders the path names that do not exist yet, all inside the
    // allowed folder found above, are made for the result.
    if (!missing.empty()) QM_TRY(platform::make_folders(target.parent_path()));
    return target;
}

fs::path export_folder(const ExportTarget& job) {
    const fs::path joined = job.folder ? *job.folder / job.path : fs::path(job.path);
    return joined.lexically_normal().parent_path();
}

std::optional<std::string> open_source_refusal(const fs::path& destination, const std::vector<fs::path>& sources) {
    for (const fs::path& source : sources) {
        // A source on another drive than the destination is told by its
        // form up to that drive: asking it would wait on a second drive.
        const bool same = looks_here(source, destination)
                              ? platform::same_file(destination, source)
                              : platform::canonical_until_drive(source).value_or(source) == destination;
        if (!same) continue;
        return fmt::format("{} is open in Studio, and what is open there is never written over; export into a new file",
                           source.filename().string());
    }
    return std::nullopt;
}

std::filesystem::path with_output_extension(const fs::path& chosen, std::string_view extension) {
    const std::string name = chosen.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0 && name != "..") return chosen;
    fs::path out = chosen;
    out += "." + std::string(extension);
    return out;
}

OutputTarget output_target(const fs::path& chosen, std::string_view extension, std::vector<fs::path> open_sources) {
    fs::path path = with_output_extension(chosen, extension);
    const bool same = path == chosen;
    return {std::move(path), std::move(open_sources), same};
}

std::optional<std::string> output_refusal(const OutputTarget& target) {
    if (auto refused = open_source_refusal(target.path, target.open_sources)) return refused;
    if (!target.replace_agreed && platform::names_anything(target.path))
        return fmt::format("{} exists already, and the name chosen had no extension; choose {} itself to replace it",
                           target.path.filename().string(), target.path.filename().string());
    return std::nullopt;
}

Read<void> write_export(const OutputTarget& target, std::string_view bytes) {
    if (auto refused = output_refusal(target)) return base::fail(std::move(*refused));
    // The checked path is written as it is: a link put on the way since, or
    // at any name beside the target, is never followed.
    auto written = platform::write_file_atomically(platform::Unconfined{target.path}, bytes);
    if (!written)
        return base::fail(fmt::format("could not write {}: {}", target.path.string(), written.error().with_causes()));
    return {};
}

// One size text for the whole program: a file reads the same here as in the Files tool.
std::string size_text(std::uint64_t bytes) { return preview::human_size(bytes); }

}  // namespace studio
