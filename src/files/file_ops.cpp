#include "files/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "files/display_paths.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/drive_map.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/remove_beneath.h"
#include "platform/unique_fd.h"

namespace files {
namespace fs = std::filesystem;

bool is_slides_source(const fs::path& path) {
    // A name that is only the dot and the extension has no extension.
    const std::string ext = base::ascii_lower(base::lossy_utf8(path.filename().extension().native()));
    return ext == ".pptx" || ext == ".potx";
}

bool is_studio_picture(const fs::path& path) {
    static constexpr std::string_view extensions[] = {
        ".png", ".jpg", ".jpeg",     ".jpe", ".webp", ".gif", ".bmp", ".tif", ".tiff", ".ico",  ".exr",
        ".qoi", ".ff",  ".farbfeld", ".pam", ".pbm",  ".pgm", ".ppm", ".pnm", ".hdr",  ".rgbe", ".dds"};
    const std::string ext = base::ascii_lower(base::lossy_utf8(path.filename().extension().native()));
    return std::ranges::find(extensions, ext) != std::end(extensions);
}

namespace {

base::Error system_error(int err) { return base::Error(FileOpErrorKind::Failed, base::errno_text(err)); }
base::Error step_failed(std::string step, int err) { return system_error(err).context(std::move(step)); }

bool exists_here(const fs::path& path) { return platform::names_anything(path); }

base::Result<std::string> name_of(const fs::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    if (!normal.has_filename() || normal.filename() == "." || normal.filename() == "..")
        return base::fail(FileOpErrorKind::Refused, fmt::format("{} has no name", path.string()));
    return base::lossy_utf8(normal.filename().native());
}

// The contained path's failures as this component's, its sentence kept: a
// way out of the workspace is a refusal.
base::Error contained_error(const base::Error& error) {
    return base::Error(
        error.is(platform::PlatformErrorKind::Refused) ? FileOpErrorKind::Refused : FileOpErrorKind::Failed,
        error.message());
}

// The workspace folder of those given that holds the path, the innermost.
std::optional<platform::Root> root_holding(const std::vector<platform::Root>& roots, const fs::path& path) {
    std::optional<platform::Root> found;
    for (const auto& root : roots)
        if (path_holds(root.path(), path) && (!found || path_holds(found->path(), root.path()))) found = root;
    return found;
}

// The held workspace root above `path`, if any: a caller that gave no root
// for it, or whose root did not open, still never trashes it by path alone.
std::optional<platform::Root> held_above(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    for (fs::path folder = normal.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (auto held = platform::Root::held(folder)) return held;
        if (folder == folder.parent_path()) break;
    }
    return std::nullopt;
}

// An entry's folder opened beneath the root (made on the way with `create`),
// and its name there.
struct Placed {
    platform::UniqueFd folder;
    std::string name;
};
base::Result<Placed> place_beneath(const platform::Root& root, const fs::path& path, bool create = false) {
    auto place = root.place(path);
    if (!place) return std::unexpected(contained_error(place.error()));
    const fs::path& relative = place->relative();
    if (relative.empty() || !relative.has_filename())
        return base::fail(FileOpErrorKind::Refused,
                          fmt::format("The path {} is the workspace folder itself.", path.string()));
    auto folder = platform::open_folder_beneath(place->parent(), create, 0777);
    if (!folder) return std::unexpected(contained_error(folder.error()));
    return Placed{std::move(*folder), relative.filename().string()};
}

// Where a copy or a move goes: always beneath the workspace folder that
// holds it.
base::Result<Placed> place_target(const std::vector<platform::Root>& roots, const fs::path& path) {
    auto root = root_holding(roots, path);
    if (!root)
        return base::fail(FileOpErrorKind::Refused,
                          fmt::format("The path {} lies outside the workspace folders.", path.string()));
    return place_beneath(*root, path);
}

// Where a copy or a move comes from: beneath the workspace folder that holds
// it, else by its path (a file dropped in from outside the workspace, the
// user's own).
base::Result<Placed> place_source(const std::vector<platform::Root>& roots, const fs::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    // A workspace folder itself is the user's, reached as named.
    if (auto root = root_holding(roots, path); root && !path_holds(path, root->path()))
        return place_beneath(*root, path);
    const fs::path parent = normal.parent_path().empty() ? fs::path(".") : normal.parent_path();
    auto folder = platform::hold_named_folder(parent);
    if (!folder)
        return std::unexpected(base::Error(FileOpErrorKind::Failed, folder.error().message())
                                   .context(fmt::format("opening {}", parent.string())));
    return Placed{std::move(*folder), normal.filename().string()};
}

base::Result<void> copy_tree(const fs::path& source, const fs::path& target, const std::vector<platform::Root>& roots) {
    Placed from = QM_TRY(place_source(roots, source));
    Placed to = QM_TRY(place_target(roots, target));
    auto copied = platform::copy_tree_at({.from = from.folder.get(),
                                          .name = from.name,
                                          .from_path = source,
                                          .to = to.folder.get(),
                                          .as = to.name,
                                          .to_path = target});
    if (!copied) return std::unexpected(contained_error(copied.error()));
    return {};
}

}  // namespace

std::string unique_copy_name(const fs::path& folder, std::string_view name) {
    auto dot = name.rfind('.');
    std::string_view stem = name, extension;
    if (dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    for (unsigned n = 1;; ++n) {
        auto candidate =
            n == 1 ? fmt::format("{} copy{}", stem, extension) : fmt::format("{} copy {}{}", stem, n, extension);
        if (!exists_here(folder / candidate)) return candidate;
    }
}

namespace {

// The part of a single file that a failed copy wrote (a full disk, say):
// reached as the copy reached it, and only while it is no folder.
base::Result<void> remove_partial_file(const fs::path& target, const std::vector<platform::Root>& roots) {
    Placed to = QM_TRY(place_target(roots, target));
    if (::unlinkat(to.folder.get(), to.name.c_str(), 0) != 0)
        return std::unexpected(step_failed(fmt::format("removing {}", target.string()), errno));
    return {};
}

}  // namespace

base::Result<Roots> open_roots(const std::vector<fs::path>& folders) {
    if (folders.empty())
        return base::fail(base::Error(FileOpErrorKind::Refused, "No workspace folder was given to work beneath."));
    std::vector<platform::Root> roots;
    for (const fs::path& folder : folders) roots.push_back(QM_TRY(platform::Root::held_folder(folder)));
    return Roots(std::move(roots));
}

std::vector<fs::path> roots_touched(const std::vector<fs::path>& folders, const std::vector<fs::path>& paths) {
    std::vector<fs::path> touched;
    for (const fs::path& folder : folders)
        if (std::ranges::any_of(paths, [&](const fs::path& path) { return platform::lexically_holds(folder, path); }))
            touched.push_back(folder);
    return touched;
}

fs::path look_folder(const std::vector<fs::path>& touched, const std::vector<fs::path>& paths) {
    for (const fs::path& folder : touched)
        if (platform::drive_at(folder)) return folder;
    // A drive mounted below a workspace folder on this computer is where
    // its paths land, not where the workspace folder does.
    for (const fs::path& path : paths)
        if (platform::drive_at(path)) return path;
    return touched.empty() ? fs::path() : touched.front();
}

base::Result<void> copy_recursive(const fs::path& source, const fs::path& target, const Roots& opened) {
    const std::vector<platform::Root>& roots = opened.all();
    // A name taken before the copy is someone else's, never removed below.
    const bool taken = exists_here(target);
    auto copied = copy_tree(source, target, roots);
    if (copied) return copied;
    // A file copied in part is no copy, and would pass for one in the tree:
    // it goes, and the reason is told.
    const auto source_facts = platform::path_facts(source, platform::Links::Refused);
    const bool source_folder = source_facts && S_ISDIR(source_facts->st_mode);
    if (!taken && !source_folder && exists_here(target))
        if (auto removed = remove_partial_file(target, roots); removed) return copied;
    // The reason goes into the sentence itself: the tree shows only that.
    if (exists_here(target))
        return base::fail(
            copied.error().is(FileOpErrorKind::Refused) ? FileOpErrorKind::Refused : FileOpErrorKind::Failed,
            fmt::format("copying {} stopped half-way; what was copied stays at {}: {}", source.string(),
                        target.string(), copied.error().message()));
    return copied;
}

namespace {

// A move into the workspace: from the source's folder to the destination's,
// each reached as a copy reaches it. The system's reason when the rename
// itself fails, so that another file system is told apart.
base::Result<int> move_placed(const std::vector<platform::Root>& roots, const fs::path& source,
                              const fs::path& target) {
    Placed from = QM_TRY(place_source(roots, source));
    Placed to = QM_TRY(place_target(roots, target));
    if (::renameat2(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str(), RENAME_NOREPLACE) != 0)
        return errno;
    return 0;
}

}  // namespace

base::Result<std::vector<std::pair<fs::path, fs::path>>> transfer(const std::vector<fs::path>& sources,
                                                                  const fs::path& destination, Transfer how,
                                                                  const Roots& opened) {
    const std::vector<platform::Root>& roots = opened.all();
    auto inside_itself = [&](const fs::path& source) -> std::optional<base::Error> {
        if (path_holds(source, destination))
            return base::Error(FileOpErrorKind::Refused, fmt::format("cannot put {} inside itself", source.string()));
        return std::nullopt;
    };
    auto same = [](const fs::path& a, const fs::path& b) { return path_holds(a, b) && path_holds(b, a); };
    auto already_there = [&](const std::string& name) {
        return base::Error(FileOpErrorKind::Refused,
                           fmt::format("{} already exists in {}", name, destination.string()));
    };
    std::vector<std::string> names;
    for (const auto& source : sources) {
        if (auto refused = inside_itself(source)) return std::unexpected(*refused);
        auto name = name_of(source);
        if (!name) return std::unexpected(name.error());
        if (how == Transfer::Move) {
            auto target = destination / *name;
            if (!same(target, source) && exists_here(target)) return std::unexpected(already_there(*name));
            if (std::ranges::find(names, *name) != names.end())
                return base::fail(FileOpErrorKind::Refused, fmt::format("two of these are named {}", *name));
        }
        names.push_back(*name);
    }
    std::vector<std::pair<fs::path, fs::path>> done;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source = sources[i];
        if (auto refused = inside_itself(source)) return std::unexpected(*refused);
        auto target = destination / names[i];
        if (how == Transfer::Move) {
            if (same(target, source)) {
                done.emplace_back(source, source);
                continue;
            }
            if (exists_here(target)) return std::unexpected(already_there(names[i]));
            // The workspace is the agent's to change: a folder on the way
            // swapped for a link out must not take the entry, nor receive it.
            const auto source_root = root_holding(roots, source);
            const int code = QM_TRY(move_placed(roots, source, target));
            if (code == EEXIST) return std::unexpected(already_there(names[i]));
            if (code != 0 && code != EXDEV)
                return std::unexpected(step_failed(fmt::format("moving {}", source.string()), code));
            if (code == EXDEV) {
                // Another file system: copy, then remove what was copied.
                if (auto copied = copy_recursive(source, target, opened); !copied)
                    return std::unexpected(copied.error());
                if (source_root) {
                    if (auto removed = platform::remove_beneath(*source_root, source, platform::RemoveEntry::Tree);
                        !removed)
                        return std::unexpected(
                            contained_error(removed.error())
                                .context(fmt::format("removing {} after copying it", source.string())));
                } else {
                    std::error_code ec;
                    fs::remove_all(source, ec);
                    if (ec)
                        return std::unexpected(
                            system_error(ec.value())
                                .context(fmt::format("removing {} after copying it", source.string())));
                }
            }
        } else {
            if (exists_here(target)) target = destination / unique_copy_name(destination, names[i]);
            if (auto copied = copy_recursive(source, target, opened); !copied) return std::unexpected(copied.error());
        }
        done.emplace_back(source, target);
    }
    return done;
}

base::Result<fs::path> duplicate(const fs::path& path, const Roots& opened) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    auto parent = normal.parent_path();
    if (parent.empty() || parent == normal) return base::fail(FileOpErrorKind::Refused, "cannot duplicate this");
    auto name = name_of(normal);
    if (!name) return std::unexpected(name.error());
    auto target = parent / unique_copy_name(parent, *name);
    if (auto copied = copy_recursive(normal, target, opened); !copied) return std::unexpected(copied.error());
    return target;
}

namespace {

std::string_view trimmed(std::string_view name) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!name.empty() && space(name.front())) name.remove_prefix(1);
    while (!name.empty() && space(name.back())) name.remove_suffix(1);
    return name;
}

}  // namespace

std::optional<std::string> check_name(std::string_view name, Separators separators) {
    name = trimmed(name);
    if (name.empty()) return "Type a name.";
    if (separators == Separators::Refused && name.find_first_of("/\\") != std::string_view::npos)
        return "A name cannot contain / or \\.";
    // "\" is a byte of a name here, but the other common system takes it
    // for a separator; refusing it keeps checkouts portable.
    if (name.find('\\') != std::string_view::npos) return "A name cannot contain \\.";
    if (name.find('\0') != std::string_view::npos) return "A name cannot contain that character.";
    if (name.find_first_of("<>:\"|?*") != std::string_view::npos) return "A name cannot contain < > : \" | ? or *.";
    const std::string plain = "Use a plain name, without `..` or empty parts.";
    std::size_t at = 0;
    for (bool first = true; at <= name.size(); first = false) {
        auto end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        auto part = name.substr(at, end - at);
        if (part.empty() || part == ".." || (first && part == ".")) return plain;
        at = end + 1;
    }
    return std::nullopt;
}

base::Result<fs::path> create_file(const platform::Root& root, const fs::path& folder, std::string_view name) {
    if (auto refused = check_name(name, Separators::Allowed)) return base::fail(FileOpErrorKind::Refused, *refused);
    auto clean = std::string(trimmed(name));
    auto path = folder / clean;
    if (exists_here(path)) return base::fail(FileOpErrorKind::Refused, fmt::format("{} already exists", clean));
    Placed placed = QM_TRY(place_beneath(root, path, true));
    auto made = platform::make_file_at(placed.folder.get(), placed.name.c_str(), 0666);
    if (!made && made.error() == EEXIST)
        return base::fail(FileOpErrorKind::Refused, fmt::format("{} already exists", clean));
    if (!made) return std::unexpected(step_failed(fmt::format("creating {}", path.string()), made.error()));
    return path;
}

base::Result<fs::path> create_folder(const platform::Root& root, const fs::path& folder, std::string_view name) {
    if (auto refused = check_name(name, Separators::Allowed)) return base::fail(FileOpErrorKind::Refused, *refused);
    auto clean = std::string(trimmed(name));
    auto path = folder / clean;
    if (exists_here(path)) return base::fail(FileOpErrorKind::Refused, fmt::format("{} already exists", clean));
    Placed placed = QM_TRY(place_beneath(root, path, true));
    if (::mkdirat(placed.folder.get(), placed.name.c_str(), 0777) != 0) {
        if (errno == EEXIST) return base::fail(FileOpErrorKind::Refused, fmt::format("{} already exists", clean));
        return std::unexpected(step_failed(fmt::format("creating {}", path.string()), errno));
    }
    return path;
}

base::Result<fs::path> rename_entry(const platform::Root& root, const fs::path& path, std::string_view name) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    auto parent = normal.parent_path();
    if (parent.empty() || parent == normal) return base::fail(FileOpErrorKind::Refused, "cannot rename this");
    if (auto refused = check_name(name, Separators::Refused)) return base::fail(FileOpErrorKind::Refused, *refused);
    auto clean = std::string(trimmed(name));
    auto target = parent / clean;
    if (target == normal) return target;
    bool same_file = false;
    if (auto new_st = platform::path_facts(target, platform::Links::Refused)) {
        // A change of case only, where the file system folds case, names the same file.
        auto old_st = platform::path_facts(normal, platform::Links::Refused);
        same_file = old_st && old_st->st_dev == new_st->st_dev && old_st->st_ino == new_st->st_ino;
        if (!same_file) return base::fail(FileOpErrorKind::Refused, fmt::format("{} already exists here", clean));
    }
    auto renamed = platform::rename_beneath(
        root, normal, target, same_file ? platform::RenameEntry::Replace : platform::RenameEntry::KeepExisting);
    if (!renamed) return std::unexpected(contained_error(renamed.error()));
    return target;
}

namespace {

// The home trash lives in the data folder, which Qt does not make first:
// a data folder that did not exist yet left "files" and "info" in the
// current folder, with the move reported as done.
base::Result<fs::path> data_home() {
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (home.isEmpty())
        return base::fail(FileOpErrorKind::Failed, "moving to the trash failed: there is no data folder");
    fs::path folder = home.toStdString();
    if (auto made = platform::make_folders(folder); !made)
        return base::fail(base::Error(FileOpErrorKind::Failed,
                                      fmt::format("moving to the trash failed: the data folder {} could not be made",
                                                  folder.string()))
                              .with_cause(std::move(made).error()));
    return folder;
}

base::Error trash_failed(const fs::path& path, int code) {
    return base::Error(FileOpErrorKind::Failed,
                       fmt::format("moving to the trash failed: {}: {}", path.string(), base::errno_text(code)));
}

// A trash's two folders, opened: where the entries go and their info files.
struct TrashFolders {
    platform::UniqueFd files;
    platform::UniqueFd info;
    dev_t device = 0;
    // The folder the info files lie in, for messages.
    fs::path info_path;
};

// `name` in `folder`, made private when missing, opened only when it is the
// user's own folder; a link at the name is followed only in the user's own
// data folder, as the user linked it.
enum class TrashLinks { Refused, Followed };
base::Result<platform::UniqueFd> private_folder_at(int folder, const char* name, const fs::path& path,
                                                   TrashLinks links = TrashLinks::Refused) {
    if (::mkdirat(folder, name, 0700) != 0 && errno != EEXIST) return base::fail(trash_failed(path, errno));
    auto made =
        platform::open_folder_at(folder, name, platform::FolderUse::Listing,
                                 links == TrashLinks::Refused ? platform::Links::Refused : platform::Links::Followed);
    if (!made) return base::fail(trash_failed(path, made.error()));
    platform::UniqueFd opened = std::move(*made);
    struct stat st;
    if (::fstat(opened.get(), &st) != 0) return base::fail(trash_failed(path, errno));
    if (st.st_uid != ::getuid())
        return base::fail(FileOpErrorKind::Refused,
                          fmt::format("moving to the trash failed: {} belongs to another user", path.string()));
    return opened;
}

base::Result<TrashFolders> trash_folders_in(int trash, const fs::path& path, TrashLinks links) {
    TrashFolders out;
    out.files = QM_TRY(private_folder_at(trash, "files", path / "files", links));
    out.info = QM_TRY(private_folder_at(trash, "info", path / "info", links));
    out.info_path = path / "info";
    struct stat st;
    if (::fstat(out.files.get(), &st) != 0) return base::fail(trash_failed(path / "files", errno));
    out.device = st.st_dev;
    return out;
}

// The home trash, in the user's own data folder.
base::Result<TrashFolders> open_home_trash(const fs::path& home) {
    auto held = platform::hold_named_folder(home);
    if (!held)
        return base::fail(base::Error(FileOpErrorKind::Failed, fmt::format("moving to the trash failed: {}: {}",
                                                                           home.string(), held.error().message())));
    platform::UniqueFd data = std::move(*held);
    platform::UniqueFd trash = QM_TRY(private_folder_at(data.get(), "Trash", home / "Trash", TrashLinks::Followed));
    return trash_folders_in(trash.get(), home / "Trash", TrashLinks::Followed);
}

// The trash of the file system the opened `folder` lies on, at its top
// folder as the desktop's trash keeps it (".Trash-<uid>"): the top is found
// by going up from the opened folder while the device stays the same, and
// the trash is made or opened from there without following a link.
base::Result<TrashFolders> open_volume_trash(int folder, const fs::path& path) {
    auto held = platform::open_folder_at(folder, ".", platform::FolderUse::Holding);
    if (!held) return base::fail(trash_failed(path, held.error()));
    platform::UniqueFd at = std::move(*held);
    fs::path top = path.parent_path();
    for (;;) {
        auto parent = platform::open_folder_at(at.get(), "..", platform::FolderUse::Holding);
        if (!parent) return base::fail(trash_failed(path, parent.error()));
        platform::UniqueFd up = std::move(*parent);
        struct stat here, above;
        if (::fstat(at.get(), &here) != 0 || ::fstat(up.get(), &above) != 0)
            return base::fail(trash_failed(path, errno));
        if (above.st_dev != here.st_dev || above.st_ino == here.st_ino) break;
        at = std::move(up);
        top = top.parent_path();
    }
    const std::string name = fmt::format(".Trash-{}", ::getuid());
    platform::UniqueFd trash = QM_TRY(private_folder_at(at.get(), name.c_str(), top / name));
    return trash_folders_in(trash.get(), top / name, TrashLinks::Refused);
}

// Trashes an entry of a workspace folder: it leaves from its folder as
// reached beneath the root, under a name free in the trash, with the info
// file the desktop's trash reads to put it back. An entry on another file
// system than the home trash goes to that file system's own trash, made
// from its opened folder; one whose trash cannot be made there is refused.
base::Result<void> trash_beneath(const platform::Root& root, const fs::path& path, const TrashFolders& home,
                                 std::vector<TrashFolders>& volumes) {
    Placed from = QM_TRY(place_beneath(root, path));
    const auto looked = platform::entry_facts(from.folder.get(), from.name.c_str());
    if (!looked) return base::fail(trash_failed(path, looked.error()));
    const struct stat& st = *looked;
    const TrashFolders* trash = &home;
    if (st.st_dev != home.device) {
        auto known = std::ranges::find(volumes, st.st_dev, &TrashFolders::device);
        if (known == volumes.end()) {
            auto opened = open_volume_trash(from.folder.get(), path);
            if (!opened)
                return base::fail(FileOpErrorKind::Refused,
                                  fmt::format("{} was not moved to the trash: it lies on another file system than "
                                              "your trash, and that file system's own trash could not be used ({})",
                                              path.string(), opened.error().message()));
            volumes.push_back(std::move(*opened));
            known = volumes.end() - 1;
        }
        if (known->device != st.st_dev)
            return base::fail(
                FileOpErrorKind::Refused,
                fmt::format("{} was not moved to the trash: its file system's trash lies on another", path.string()));
        trash = &*known;
    }
    // The info file is made first, exclusively: it holds the name in the trash.
    for (int counter = 0;; ++counter) {
        const std::string name = counter == 0 ? from.name : fmt::format("{}-{:04}", from.name, counter);
        if (platform::entry_facts(trash->files.get(), name.c_str())) continue;
        const std::string info_name = name + ".trashinfo";
        auto made = platform::make_file_at(trash->info.get(), info_name.c_str(), 0600);
        if (!made && made.error() == EEXIST) continue;
        if (!made) return base::fail(trash_failed(trash->info_path / info_name, made.error()));
        platform::UniqueFd info = std::move(*made);
        if (::renameat2(from.folder.get(), from.name.c_str(), trash->files.get(), name.c_str(), RENAME_NOREPLACE) !=
            0) {
            const int code = errno;
            ::unlinkat(trash->info.get(), info_name.c_str(), 0);
            if (code == EEXIST) continue;
            return base::fail(trash_failed(path, code));
        }
        const QByteArray text =
            "[Trash Info]\nPath=" +
            QUrl::toPercentEncoding(QString::fromStdString(path.lexically_normal().string()), "/") +
            "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8() +
            "\n";
        for (qsizetype at = 0; at < text.size();) {
            const ssize_t wrote = platform::retry_on_eintr(
                [&] { return ::write(info.get(), text.constData() + at, static_cast<size_t>(text.size() - at)); });
            // The entry is in the trash already; an info file cut short only
            // leaves the desktop unable to say where it came from.
            if (wrote <= 0) break;
            at += wrote;
        }
        return {};
    }
}

}  // namespace

namespace {

base::Result<void> trash_entries(const std::vector<fs::path>& paths, const std::vector<platform::Root>& roots) {
    const fs::path home = QM_TRY(data_home());
    std::optional<TrashFolders> trash;
    std::vector<TrashFolders> volumes;
    for (const auto& path : paths) {
        auto root = root_holding(roots, path);
        if (!root) root = held_above(path);
        // An entry is never trashed by its path alone, which follows every
        // link on the way.
        if (!root)
            return base::fail(FileOpErrorKind::Refused,
                              fmt::format("{} is in no open workspace, so it was not moved to the trash.",
                                          base::lossy_utf8(path.native())));
        if (!trash) trash = QM_TRY(open_home_trash(home));
        QM_TRY(trash_beneath(*root, path, *trash, volumes));
    }
    return {};
}

}  // namespace

base::Result<void> move_own_to_trash(const fs::path& own, const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths)
        if (!platform::lexically_holds(own, path) || platform::lexically_holds(path, own))
            return base::fail(FileOpErrorKind::Refused,
                              fmt::format("{} is not inside {}, so it was not moved to the trash.",
                                          base::lossy_utf8(path.native()), base::lossy_utf8(own.native())));
    // The library is no workspace, so nothing holds it: it is the program's
    // own folder, opened as such.
    const platform::Root root = QM_TRY(platform::open_own_folder(own));
    return trash_entries(paths, {root});
}

base::Result<void> move_to_trash_within(const std::vector<fs::path>& paths, const Roots& roots) {
    return trash_entries(paths, roots.all());
}

}  // namespace files
