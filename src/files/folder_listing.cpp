#include "files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <optional>

#include "base/utf8.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/drive_map.h"
#include "platform/leftovers.h"
#include "platform/path_facts.h"
#include "platform/unique_fd.h"

namespace files {
namespace fs = std::filesystem;

std::shared_ptr<const WorkspaceIgnores> WorkspaceIgnores::make(const std::vector<WorkspaceRoot>& roots,
                                                               std::optional<fs::path> global_file) {
    auto made = std::make_shared<WorkspaceIgnores>();
    for (const auto& root : roots) made->m_rules.emplace_back(root.path, IgnoreRules::for_tree(root.path, global_file));
    return made;
}

const IgnoreRules* WorkspaceIgnores::for_root(const WorkspaceRoot& root) const {
    for (const auto& [path, rules] : m_rules)
        if (path == root.path) return rules.get();
    return nullptr;
}

bool is_ignore_file(const fs::path& path) {
    auto name = path.filename();
    if (name == ".gitignore" || name == ".ignore") return true;
    auto info = path.parent_path();
    return name == "exclude" && info.filename() == "info" && info.parent_path().filename() == ".git";
}

namespace {

std::string lower(const std::string& name) { return QString::fromStdString(name).toLower().toStdString(); }

}  // namespace

bool folder_entry_order(const FolderEntry& a, const FolderEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return lower(a.name) < lower(b.name);
}

std::vector<FolderEntry> list_folder(const std::vector<WorkspaceRoot>& roots, std::string_view display,
                                     const WorkspaceIgnores& ignores) {
    std::vector<FolderEntry> entries;
    if (display.empty() && roots.size() > 1) {
        for (const auto& root : roots) entries.push_back({.name = root.name, .is_dir = true, .ignored = false});
        return entries;
    }
    auto split = split_display_path(roots, display);
    if (!split) return entries;
    auto folder = resolve_display_path(roots, display);
    if (!folder) return entries;
    // The path relative to the root, as the rules read it.
    std::string relative;
    for (std::size_t at = 0; at <= split->second.size();) {
        auto end = split->second.find('/', at);
        if (end == std::string_view::npos) end = split->second.size();
        auto part = split->second.substr(at, end - at);
        if (!part.empty() && part != ".") relative += std::string(part) + "/";
        at = end + 1;
    }
    const IgnoreRules* rules = ignores.for_root(*split->first);
    // Listed from the folder as reached beneath its held root: a folder on
    // the way swapped for a link out, a root replaced since it was held, or
    // one nothing holds, lists nothing.
    auto root = platform::Root::held_folder(split->first->path);
    if (!root) return entries;
    auto opened = platform::open_folder_beneath(*root, relative);
    if (!opened) return entries;
    base::Result<platform::UniqueFd> listed = platform::listable_folder(*opened);
    DIR* listing = listed ? ::fdopendir(listed->get()) : nullptr;
    if (!listing) return entries;
    (void)std::move(*listed).release();
    const int at = ::dirfd(listing);
    while (const dirent* found = ::readdir(listing)) {
        const std::string raw = found->d_name;
        if (raw == "." || raw == ".." || raw == ".git") continue;
        // A drive mounted here is a folder, told by the kernel's refusal to
        // cross into it: a stat of the name would ask the drive's server for
        // its top folder, however the workspace folder was named.
        const platform::EntryOrDrive looked = platform::entry_or_drive(at, raw.c_str());
        if (looked.drive) {
            bool ignored = rules && rules->is_ignored(relative + raw, EntryKind::Folder);
            entries.push_back({.name = base::lossy_utf8(raw), .is_dir = true, .ignored = ignored});
            continue;
        }
        if (!looked.facts) continue;
        const struct stat& own = *looked.facts;
        const bool is_link = S_ISLNK(own.st_mode);
        // A save under way, or one a crash left until the folder's watch
        // removes it, is no file of the user's; the earlier versions'
        // shapes may be names the user chose and show.
        if (platform::is_atomic_leftover_name(raw) && S_ISREG(own.st_mode)) continue;
        // A link to a folder is one where it stays inside its root, as the
        // contained path reaches it; one that leads out is listed as itself.
        // The link is never followed here by a stat: its target may lie on
        // a drive that does not answer, which the walk below stops at
        // without asking. One to a folder on a drive mounted inside the
        // root leads to a folder all the same; only its own listing is
        // that drive's.
        bool is_dir = S_ISDIR(own.st_mode);
        if (is_link) {
            auto inside = platform::open_folder_beneath(*root, fs::path(relative) / raw);
            is_dir = inside.has_value() || inside.error().is(platform::PlatformErrorKind::OnDrive);
            if (!inside) (void)platform::take_drive_below();
        }
        bool ignored = rules && rules->is_ignored(relative + raw, is_dir ? EntryKind::Folder : EntryKind::File);
        entries.push_back({.name = base::lossy_utf8(raw), .is_dir = is_dir, .ignored = ignored});
    }
    ::closedir(listing);
    std::ranges::stable_sort(entries, folder_entry_order);
    return entries;
}

}  // namespace files
