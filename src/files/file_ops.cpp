#include "files/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "files/display_paths.h"
#include "platform/folders.h"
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

base::Error system_error(int err) { return base::Error(FileOpErrorKind::Failed, std::strerror(err)); }
base::Error step_failed(std::string step, int err) { return system_error(err).context(std::move(step)); }

bool exists_here(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

base::Result<std::string> name_of(const fs::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    if (!normal.has_filename() || normal.filename() == "." || normal.filename() == "..")
        return base::fail(FileOpErrorKind::Refused, fmt::format("{} has no name", path.string()));
    return base::lossy_utf8(normal.filename().native());
}

base::Result<void> copy_file(const fs::path& source, const fs::path& target, const struct stat& st) {
    platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in) return std::unexpected(step_failed(fmt::format("copying {}", source.string()), errno));
    platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (!out) return std::unexpected(step_failed(fmt::format("copying {}", source.string()), errno));
    std::array<char, 64 * 1024> buffer;
    while (true) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(step_failed(fmt::format("copying {}", source.string()), errno));
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return std::unexpected(step_failed(fmt::format("copying {}", source.string()), errno));
            done += w;
        }
    }
    // The mode again, past the umask; then the times, last.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0)
        return std::unexpected(step_failed(fmt::format("copying {}", source.string()), errno));
    std::array<timespec, 2> times{st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times.data()) != 0)
        return std::unexpected(step_failed(fmt::format("copying {}", source.string()), errno));
    return {};
}

base::Result<void> copy_tree(const fs::path& source, const fs::path& target) {
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
        return std::unexpected(step_failed(fmt::format("reading {}", source.string()), errno));
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        auto points_to = fs::read_symlink(source, ec);
        if (ec) return std::unexpected(system_error(ec.value()));
        if (::symlink(points_to.c_str(), target.c_str()) != 0) return std::unexpected(system_error(errno));
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(target.c_str(), st.st_mode & 07777) != 0)
            return std::unexpected(step_failed(fmt::format("creating {}", target.string()), errno));
        std::error_code ec;
        fs::directory_iterator it(source, ec);
        if (ec) return std::unexpected(system_error(ec.value()));
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return std::unexpected(system_error(ec.value()));
            if (auto copied = copy_tree(it->path(), target / it->path().filename()); !copied) return copied;
        }
        if (ec) return std::unexpected(system_error(ec.value()));
        return {};
    }
    return copy_file(source, target, st);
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

base::Result<void> copy_recursive(const fs::path& source, const fs::path& target) {
    auto copied = copy_tree(source, target);
    if (!copied && exists_here(target))
        return base::fail(std::move(copied.error())
                              .context(fmt::format("copying {} stopped half-way; what was copied stays at {}",
                                                   source.string(), target.string())));
    return copied;
}

base::Result<std::vector<std::pair<fs::path, fs::path>>> transfer(const std::vector<fs::path>& sources,
                                                                  const fs::path& destination, Transfer how) {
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
            if (::rename(source.c_str(), target.c_str()) != 0) {
                if (errno != EXDEV)
                    return std::unexpected(step_failed(fmt::format("moving {}", source.string()), errno));
                // Another file system: copy, then remove what was copied.
                if (auto copied = copy_recursive(source, target); !copied) return std::unexpected(copied.error());
                std::error_code ec;
                fs::remove_all(source, ec);
                if (ec)
                    return std::unexpected(
                        system_error(ec.value()).context(fmt::format("removing {} after copying it", source.string())));
            }
        } else {
            if (exists_here(target)) target = destination / unique_copy_name(destination, names[i]);
            if (auto copied = copy_recursive(source, target); !copied) return std::unexpected(copied.error());
        }
        done.emplace_back(source, target);
    }
    return done;
}

base::Result<fs::path> duplicate(const fs::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    auto parent = normal.parent_path();
    if (parent.empty() || parent == normal) return base::fail(FileOpErrorKind::Refused, "cannot duplicate this");
    auto name = name_of(normal);
    if (!name) return std::unexpected(name.error());
    auto target = parent / unique_copy_name(parent, *name);
    if (auto copied = copy_recursive(normal, target); !copied) return std::unexpected(copied.error());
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

base::Result<fs::path> create_file(const fs::path& folder, std::string_view name) {
    if (auto refused = check_name(name, Separators::Allowed)) return base::fail(FileOpErrorKind::Refused, *refused);
    auto clean = std::string(trimmed(name));
    auto path = folder / clean;
    if (exists_here(path)) return base::fail(FileOpErrorKind::Refused, fmt::format("{} already exists", clean));
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(step_failed(fmt::format("creating {}", path.parent_path().string()), ec.value()));
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(step_failed(fmt::format("creating {}", path.string()), errno));
    return path;
}

base::Result<fs::path> create_folder(const fs::path& folder, std::string_view name) {
    if (auto refused = check_name(name, Separators::Allowed)) return base::fail(FileOpErrorKind::Refused, *refused);
    auto clean = std::string(trimmed(name));
    auto path = folder / clean;
    if (exists_here(path)) return base::fail(FileOpErrorKind::Refused, fmt::format("{} already exists", clean));
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(step_failed(fmt::format("creating {}", path.string()), ec.value()));
    return path;
}

base::Result<fs::path> rename_entry(const fs::path& path, std::string_view name, const fs::path& root) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    auto parent = normal.parent_path();
    if (parent.empty() || parent == normal) return base::fail(FileOpErrorKind::Refused, "cannot rename this");
    if (auto refused = check_name(name, Separators::Refused)) return base::fail(FileOpErrorKind::Refused, *refused);
    auto clean = std::string(trimmed(name));
    auto target = parent / clean;
    if (target == normal) return target;
    struct stat old_st, new_st;
    bool same_file = false;
    if (::lstat(target.c_str(), &new_st) == 0) {
        // A change of case only, where the file system folds case, names the same file.
        same_file =
            ::lstat(normal.c_str(), &old_st) == 0 && old_st.st_dev == new_st.st_dev && old_st.st_ino == new_st.st_ino;
        if (!same_file) return base::fail(FileOpErrorKind::Refused, fmt::format("{} already exists here", clean));
    }
    if (!root.empty()) {
        auto renamed = platform::rename_beneath(
            root, normal, target, same_file ? platform::RenameEntry::Replace : platform::RenameEntry::KeepExisting);
        if (!renamed)
            return base::fail(renamed.error().is(platform::PlatformErrorKind::Refused) ? FileOpErrorKind::Refused
                                                                                       : FileOpErrorKind::Failed,
                              renamed.error().message());
        return target;
    }
    if (::rename(normal.c_str(), target.c_str()) != 0)
        return std::unexpected(step_failed(fmt::format("renaming {}", normal.string()), errno));
    return target;
}

base::Result<void> move_to_trash(const std::vector<fs::path>& paths) {
    // The home trash lives in the data folder, which Qt does not make first:
    // a data folder that did not exist yet left "files" and "info" in the
    // current folder, with the move reported as done.
    const QString data_home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data_home.isEmpty() || !QDir().mkpath(data_home))
        return base::fail(
            FileOpErrorKind::Failed,
            fmt::format("moving to the trash failed: the data folder {} could not be made", data_home.toStdString()));
    for (const auto& path : paths) {
        QFile file(QString::fromStdString(path.string()));
        if (!file.moveToTrash())
            // The trash takes the paths one by one, so the mover's text names the one it stopped at.
            return base::fail(FileOpErrorKind::Failed, fmt::format("moving to the trash failed: {}: {}", path.string(),
                                                                   file.errorString().toStdString()));
    }
    return {};
}

}  // namespace files
