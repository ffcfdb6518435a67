#include "artifacts/publish.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "artifacts/library.h"
#include "artifacts/names.h"
#include "base/text.h"
#include "base/utf8.h"

namespace artifacts {

namespace fs = std::filesystem;

namespace {

base::Error system_error(const std::error_code& ec) { return base::Error(ec.message()); }

base::Error errno_error(int code) { return base::Error(std::strerror(code)); }

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

bool same_path(const fs::path& a, const fs::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const fs::path& x, const fs::path& y) { return x.native() == y.native(); });
}

// Parts split at either slash.
fs::path relative_of(std::string_view text) {
    fs::path out;
    std::string part;
    for (char c : text) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) out /= part;
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) out /= part;
    return out;
}

void remove_all_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Only a regular file is copied; the target is made anew and never followed.
base::Result<std::uint64_t> copy_regular(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return base::fail(errno_error(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return base::fail("not a regular file");
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return base::fail(errno_error(e));
    }
    std::uint64_t copied = 0;
    // In the kernel where it can; through a buffer where the file systems
    // do not let it.
    bool buffered = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) buffered = true;
        if (n < 0 && !buffered) {
            const int e = errno;
            ::close(in);
            ::close(out);
            return base::fail(errno_error(e));
        }
        if (n <= 0) break;
        copied += std::uint64_t(n);
    }
    if (buffered) {
        std::vector<char> buffer(std::size_t(1) << 16);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int e = errno;
                ::close(in);
                ::close(out);
                return base::fail(errno_error(e));
            }
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) {
                    const int e = errno;
                    ::close(in);
                    ::close(out);
                    return base::fail(errno_error(e));
                }
                done += w;
            }
            copied += std::uint64_t(n);
        }
    }
    ::close(in);
    if (::close(out) != 0) return base::fail(errno_error(errno));
    return copied;
}

// The text of the page's title element, spaces collapsed, at most 120 characters.
std::optional<std::string> page_title(const fs::path& page) {
    std::ifstream in(page, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(65536, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    const std::string text = base::lossy_utf8(bytes);
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const std::size_t open = lower.find("<title");
    if (open == std::string::npos) return std::nullopt;
    const std::size_t start = lower.find('>', open);
    if (start == std::string::npos) return std::nullopt;
    const std::size_t end = lower.find("</title", start + 1);
    if (end == std::string::npos) return std::nullopt;
    std::string collapsed;
    for (std::string_view piece :
         base::split_unicode_space(std::string_view(text).substr(start + 1, end - start - 1))) {
        if (!collapsed.empty()) collapsed += ' ';
        collapsed += piece;
    }
    if (collapsed.empty()) return std::nullopt;
    return std::string(base::first_chars(collapsed, 120));
}

std::string name_title(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        const std::string name = path.filename().string();
        const std::size_t dot = name.rfind('.');
        return base::lossy_utf8(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    }
    fs::path own = path.filename().empty() ? path.parent_path() : path;
    std::string name = own.filename().string();
    static constexpr std::string_view built[] = {"dist", "site", "build", "public", "out", "www"};
    if (std::ranges::find(built, name) != std::end(built)) {
        const std::string parent = own.parent_path().filename().string();
        if (!parent.empty()) name = parent;
    }
    return base::lossy_utf8(name);
}

base::Result<std::string> choose_entry(const fs::path& published, const std::vector<SiteFile>& files,
                                       const std::optional<std::string>& requested) {
    if (requested && !base::is_blank(*requested)) {
        const std::string asked = trimmed(*requested);
        std::string_view rest = asked;
        while (rest.starts_with("./")) rest.remove_prefix(2);
        const fs::path relative = relative_of(rest);
        bool plain = !relative.empty() && !rest.starts_with('/') && !rest.starts_with('\\');
        for (const fs::path& part : relative)
            if (part == "." || part == ".." || part.string().find(':') != std::string::npos) plain = false;
        if (!plain) return base::fail(fmt::format("`entry` must be a path inside the folder, not {}", asked));
        for (const SiteFile& f : files)
            if (same_path(f.relative, relative)) return slash_path(f.relative);
        return base::fail(fmt::format("the folder has no {}", asked));
    }
    for (const SiteFile& f : files)
        if (f.relative == "index.html") return std::string("index.html");
    std::vector<const SiteFile*> pages;
    for (const SiteFile& f : files)
        if (is_html_file(f.relative)) pages.push_back(&f);
    const SiteFile* top = nullptr;
    int tops = 0;
    for (const SiteFile* p : pages)
        if (std::distance(p->relative.begin(), p->relative.end()) == 1) {
            top = p;
            ++tops;
        }
    if (tops == 1) return slash_path(top->relative);
    if (!pages.empty()) {
        std::string listed;
        for (std::size_t i = 0; i < pages.size() && i < 8; ++i)
            listed += (i ? ", " : "") + slash_path(pages[i]->relative);
        return base::fail(fmt::format("{} has no index.html: say which page opens first with `entry` ({})",
                                      published.string(), listed));
    }
    return base::fail(
        fmt::format("{} has no HTML page: publish a folder with an index.html (the built site, not its sources)",
                    published.string()));
}

fs::path version_path(const fs::path& folder, std::uint32_t number) {
    return folder / versions_folder / std::to_string(number);
}

}  // namespace

base::Result<void> collect_site_files(const fs::path& published, const fs::path& folder, const fs::path& prefix,
                                      std::uint64_t& total, std::vector<SiteFile>& files, std::size_t& skipped) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return base::fail(base::Error("could not read " + folder.string()).with_cause(system_error(ec)));
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return base::fail(base::Error("could not read " + folder.string()).with_cause(system_error(ec)));
        entries.push_back(*it);
    }
    std::ranges::sort(entries, [](const auto& a, const auto& b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        const bool examined = ::lstat(entry.path().c_str(), &st) == 0;
        if (name.starts_with('.') || name == "node_modules" || !examined || S_ISLNK(st.st_mode)) {
            ++skipped;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            QM_TRY(collect_site_files(published, entry.path(), prefix / name, total, files, skipped));
            continue;
        }
        // Sockets, pipes and devices are no pages.
        if (!S_ISREG(st.st_mode)) {
            ++skipped;
            continue;
        }
        total += std::uint64_t(st.st_size);
        files.push_back({entry.path(), prefix / name});
        if (files.size() > max_site_files || total > max_site_bytes)
            return base::fail(
                fmt::format("{} is too much for one artifact (at most {} files and {} MB): publish the "
                            "folder with the built page only, not the whole project",
                            published.string(), max_site_files, max_site_bytes / (1024 * 1024)));
    }
    return {};
}

base::Result<PublishOutcome> create_artifact(const fs::path& library, const PublishRequest& request) {
    const fs::path& path = request.path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return base::fail(path.string() + " is not there");
    std::vector<SiteFile> files;
    std::size_t skipped = 0;
    std::string entry;
    if (S_ISLNK(st.st_mode)) return base::fail(path.string() + " is neither a folder nor a file");
    if (S_ISREG(st.st_mode)) {
        if (!is_html_file(path))
            return base::fail(path.string() + " is not an HTML file: publish the page (.html), or the folder it is in");
        files.push_back({path, "index.html"});
        entry = "index.html";
    } else if (S_ISDIR(st.st_mode)) {
        std::uint64_t total = 0;
        QM_TRY(collect_site_files(path, path, {}, total, files, skipped));
        entry = QM_TRY(choose_entry(path, files, request.entry));
    } else {
        return base::fail(path.string() + " is neither a folder nor a file");
    }

    const std::vector<Artifact> listed = list_artifacts(library);
    std::optional<Artifact> artifact;
    if (request.id) {
        for (const Artifact& a : listed)
            if (a.manifest.id == *request.id) {
                artifact = a;
                break;
            }
        if (!artifact) return base::fail("there is no artifact with the id " + *request.id);
    } else {
        for (const Artifact& a : listed)
            if (a.manifest.source && a.manifest.source->path == path) {
                artifact = a;
                break;
            }
    }
    const std::uint64_t now = unix_now();
    const bool is_new = !artifact;
    if (is_new) {
        std::string title;
        if (request.title && !base::is_blank(*request.title)) {
            title = trimmed(*request.title);
        } else {
            std::optional<std::string> from_page;
            for (const SiteFile& f : files)
                if (slash_path(f.relative) == entry) {
                    from_page = page_title(f.path);
                    break;
                }
            if (from_page) {
                title = *from_page;
            } else if (std::string name = name_title(path); !base::is_blank(name)) {
                title = name;
            } else {
                title = "Untitled artifact";
            }
        }
        std::error_code ec;
        fs::create_directories(library, ec);
        if (ec) return base::fail(base::Error("could not make " + library.string()).with_cause(system_error(ec)));
        const fs::path folder = free_folder_path(library, folder_name_for(title));
        fs::create_directory(folder, ec);
        if (ec) return base::fail(system_error(ec));
        Artifact made;
        made.folder = folder;
        made.manifest.id = new_artifact_id();
        made.manifest.title = title;
        made.manifest.created = now;
        artifact = std::move(made);
    }
    const fs::path folder = artifact->folder;

    const fs::path staging = folder / fmt::format(".staging-{}", ::getpid());
    remove_all_quietly(staging);
    auto stage = [&]() -> base::Result<std::uint64_t> {
        std::uint64_t bytes = 0;
        std::set<fs::path> made;
        for (const SiteFile& f : files) {
            const fs::path target = staging / f.relative;
            if (made.insert(target.parent_path()).second) {
                std::error_code ec;
                fs::create_directories(target.parent_path(), ec);
                if (ec) return base::fail(system_error(ec));
            }
            auto copied = copy_regular(f.path, target);
            if (!copied) return base::fail(base::Error("could not copy " + f.path.string()).with_cause(copied.error()));
            bytes += *copied;
        }
        std::error_code ec;
        fs::create_directories(staging, ec);
        if (ec) return base::fail(system_error(ec));
        return bytes;
    };
    auto staged = stage();
    if (!staged) {
        remove_all_quietly(staging);
        if (is_new) remove_all_quietly(folder);
        return base::fail(staged.error());
    }

    const std::vector<KeptVersion> before = list_versions(folder);
    const std::uint32_t highest = before.empty() ? 0 : before.front().number;
    const std::uint32_t live = artifact->manifest.version;
    const fs::path site = folder / "site";
    std::error_code ec;
    bool set_aside = false;
    const fs::path aside = version_path(folder, live == 0 ? 1 : live);
    if (fs::is_directory(site, ec)) {
        fs::create_directories(folder / versions_folder, ec);
        if (ec) return base::fail(system_error(ec));
        fs::rename(site, aside, ec);
        if (ec) return base::fail(base::Error("could not set the site before aside").with_cause(system_error(ec)));
        set_aside = true;
    }
    fs::rename(staging, site, ec);
    if (ec) {
        const base::Error cause = system_error(ec);
        if (set_aside) fs::rename(aside, site, ec);
        return base::fail(base::Error("could not put the new site in place").with_cause(cause));
    }
    const std::uint32_t number = std::max(live, highest) + 1;
    const std::vector<KeptVersion> after = list_versions(folder);
    for (std::size_t i = kept_versions; i < after.size(); ++i)
        remove_all_quietly(version_path(folder, after[i].number));

    Manifest& m = artifact->manifest;
    if (request.title && !base::is_blank(*request.title)) m.title = trimmed(*request.title);
    if (request.description) m.description = trimmed(*request.description);
    m.entry = entry;
    m.version = number;
    m.updated = now;
    m.files = files.size();
    m.bytes = *staged;
    m.source = request.source ? *request.source : Source{0, "", path};
    QM_TRY(write_manifest(*artifact));
    return PublishOutcome{std::move(*artifact), skipped, is_new};
}

base::Result<Artifact> restore_version(const Artifact& artifact, std::uint32_t number) {
    const fs::path& folder = artifact.folder;
    const fs::path kept = version_path(folder, number);
    std::error_code ec;
    if (!fs::is_directory(kept, ec)) return base::fail(fmt::format("version {} is not kept any more", number));
    const std::uint32_t live = artifact.manifest.version;
    const fs::path site = folder / "site";
    const fs::path aside = version_path(folder, live == 0 ? 1 : live);
    fs::rename(site, aside, ec);
    if (ec) return base::fail(base::Error("could not set the live site aside").with_cause(system_error(ec)));
    fs::rename(kept, site, ec);
    if (ec) {
        const base::Error cause = system_error(ec);
        fs::rename(aside, site, ec);
        return base::fail(base::Error("could not put the earlier site in place").with_cause(cause));
    }
    Artifact copy = artifact;
    copy.manifest.version = number;
    copy.manifest.updated = unix_now();
    if (!fs::is_regular_file(site / relative_of(copy.manifest.entry), ec) && fs::is_directory(site, ec)) {
        if (fs::is_regular_file(site / "index.html", ec)) {
            copy.manifest.entry = "index.html";
        } else {
            for (fs::directory_iterator it(site, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
                if (it->is_regular_file() && is_html_file(it->path())) {
                    copy.manifest.entry = it->path().filename().string();
                    break;
                }
            }
        }
    }
    QM_TRY(write_manifest(copy));
    return copy;
}

base::Result<Artifact> create_empty_artifact(const fs::path& library, const std::string& title,
                                             const std::string& kind) {
    std::error_code ec;
    fs::create_directories(library, ec);
    if (ec) return base::fail(base::Error("could not make " + library.string()).with_cause(system_error(ec)));
    const fs::path folder = free_folder_path(library, folder_name_for(title));
    fs::create_directories(folder / "site", ec);
    if (ec) return base::fail(system_error(ec));
    Artifact artifact;
    artifact.folder = folder;
    artifact.manifest.id = new_artifact_id();
    artifact.manifest.title = title;
    artifact.manifest.kind = kind;
    artifact.manifest.entry = "index.html";
    artifact.manifest.created = artifact.manifest.updated = unix_now();
    artifact.manifest.version = 1;
    QM_TRY(write_manifest(artifact));
    return artifact;
}

}  // namespace artifacts
