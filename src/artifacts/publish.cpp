/*
 * Turns a folder or page into the live `site` folder of an artifact and keeps earlier sites beside
 * it, one folder per version number. A publish copies the source into a staging folder, picks the
 * entry page and the artifact from that copy, renames the old site into the versions folder and
 * the staging folder into its place, then writes the manifest last. Restoring swaps the same two
 * places without copying. The disk is the shared state: the manifest's version says which number
 * the live site bears, and the next number is worked out from it and the kept folders.
 */
#include "artifacts/publish.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "artifacts/library.h"
#include "artifacts/library_folder.h"
#include "artifacts/names.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/make_folders.h"
#include "platform/path_looks.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace artifacts {

namespace fs = std::filesystem;

namespace {

base::Error system_error(const std::error_code& ec) { return base::Error(base::errno_text(ec.value())); }

base::Error errno_error(int code) { return base::Error(base::errno_text(code)); }

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

// Compares part by part, so doubled slashes do not matter, but case does.
bool same_path(const fs::path& a, const fs::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const fs::path& x, const fs::path& y) { return x.native() == y.native(); });
}

// Parts split at either slash.
fs::path relative_of(std::string_view text) {
    // Empty parts are dropped, so the result is relative whatever the text began with:
    // `\css//a.html` becomes css/a.html. Dots are kept as parts, and `choose_entry` looks for a
    // leading slash in the text itself because it is gone from here on.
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

// For cleaning up, where a failure must not hide the result or error the caller is about to
// return. A path that does not exist counts as removed.
void remove_all_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// The text of the page's title element, spaces collapsed, at most 120 characters.
std::optional<std::string> page_title(const fs::path& page) {
    auto file = platform::NamedFile::open(page);
    if (!file) return std::nullopt;
    // Only the first 64 KiB are searched; a title that ends later counts as none, and the caller
    // falls back to the name.
    auto head = file->read_head(65536);
    if (!head) return std::nullopt;
    const std::string& bytes = *head;
    const std::string text = base::lossy_utf8(bytes);
    // Only ASCII letters are lowered, which keeps every byte offset, so positions found in `lower`
    // can be used to cut from `text`. It must be made from the repaired text, not from `bytes`,
    // whose length may differ.
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const std::size_t open = lower.find("<title");
    if (open == std::string::npos) return std::nullopt;
    // The tag may carry attributes, so the text starts after the next `>`: `<TITLE lang="en">  My
    // page </TITLE>` gives "My page".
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

std::string name_title(const fs::path& path, bool is_page) {
    if (is_page) {
        const std::string name = path.filename().string();
        const std::size_t dot = name.rfind('.');
        return base::lossy_utf8(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    }
    // A path ending in a slash has an empty last part; the folder's name is then one step up.
    fs::path own = path.filename().empty() ? path.parent_path() : path;
    std::string name = own.filename().string();
    static constexpr std::string_view built[] = {"dist", "site", "build", "public", "out", "www"};
    if (std::ranges::find(built, name) != std::end(built)) {
        const std::string parent = own.parent_path().filename().string();
        if (!parent.empty()) name = parent;
    }
    return base::lossy_utf8(name);
}

// Settles which page opens first, in this order: the requested one, index.html at the top, the
// only HTML page at the top. Anything else is an error that tells the caller what to ask for. A
// requested page that is missing is an error too, never a reason to fall through to the guesses.
// The result has the form `slash_path` gives, which `create_artifact` relies on when it looks the
// entry up again.
base::Result<std::string> choose_entry(const fs::path& published, const std::vector<SiteFile>& files,
                                       const std::optional<std::string>& requested) {
    if (requested && !base::is_blank(*requested)) {
        const std::string asked = trimmed(*requested);
        std::string_view rest = asked;
        while (rest.starts_with("./")) rest.remove_prefix(2);
        const fs::path relative = relative_of(rest);
        bool plain = !relative.empty() && !rest.starts_with('/') && !rest.starts_with('\\');
        // Leading `./` is gone by now, so a dot part here sits further in, as in `docs/../a.html`.
        // It is refused rather than resolved.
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
    // Counts path parts: about.html has one, docs/about.html has two. A single page at the top
    // wins even when deeper folders hold more pages.
    for (const SiteFile* p : pages)
        if (std::distance(p->relative.begin(), p->relative.end()) == 1) {
            top = p;
            ++tops;
        }
    if (tops == 1) return slash_path(top->relative);
    if (!pages.empty()) {
        std::string listed;
        // At most eight pages are named, to keep the message short for large sites.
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

namespace {

// What one copy produced. The `path` of each file points into the staging folder and is stale once
// that folder is renamed, so the files must be read before then. `files` is sorted by relative
// path.
struct Staged {
    std::vector<SiteFile> files;
    std::size_t skipped = 0;
    std::uint64_t bytes = 0;
};

// The folder a published path lies in, opened: beneath the workspace folder
// when there is one, so that no link on the way leads out of it.
base::Result<platform::UniqueFd> open_source_folder(const PublishRequest& request) {
    // Only the parent is opened here; the published entry is then looked up and copied by name
    // from this descriptor.
    const fs::path parent = request.path.parent_path();
    if (request.within) {
        auto opened = platform::open_folder_beneath(*request.within, parent);
        if (!opened) return base::fail(opened.error().message());
        return std::move(*opened);
    }
    auto folder = platform::hold_named_folder(parent);
    if (!folder) return base::fail(request.path.string() + " is not there");
    return std::move(*folder);
}

// Copies the published entry `name` of the opened folder `from` to the new
// `staging` in the opened `library`, through opened folders only: a folder
// of the site swapped for a link meanwhile is neither listed nor read.
// Hidden entries, node_modules, links and what is no regular file are left
// out; the copy stops at the size limits.
base::Result<Staged> stage_site(int from, const std::string& name, const fs::path& published, int library,
                                const fs::path& staging, bool single_page) {
    Staged staged;
    // Kept outside the callback so that the size message reaches the user as it is, not as the
    // cause of a general copy error.
    std::optional<base::Error> too_much;
    platform::CopyRules rules;
    rules.links = false;
    rules.keep_mode_and_times = false;
    // Asked about each entry: true takes it, false leaves it out, an error ends the copy. It also
    // does the bookkeeping, so `files` and `bytes` cover just the regular files it accepted.
    rules.take = [&](const fs::path& relative, const struct stat& st) -> base::Result<bool> {
        // The empty relative path is the published folder itself, which is taken whatever its
        // name.
        if (relative.empty() && S_ISDIR(st.st_mode)) return true;
        const std::string entry = relative.filename().string();
        if (!single_page && (entry.starts_with('.') || entry == "node_modules" || S_ISLNK(st.st_mode))) {
            ++staged.skipped;
            return false;
        }
        if (S_ISDIR(st.st_mode)) return true;
        // Sockets, pipes and devices are no pages.
        if (!S_ISREG(st.st_mode)) {
            ++staged.skipped;
            return false;
        }
        // The file is added before the limits are tested, so the one that crosses them is refused:
        // 5000 files pass and the 5001st does not, and a total of exactly 512 MB still passes.
        staged.bytes += std::uint64_t(st.st_size);
        // A page published alone is stored as index.html whatever it was called, so its entry is
        // known without a search.
        const fs::path shown = single_page ? fs::path("index.html") : relative;
        staged.files.push_back({staging / shown, shown});
        if (staged.files.size() > max_site_files || staged.bytes > max_site_bytes) {
            too_much =
                base::Error(fmt::format("{} is too much for one artifact (at most {} files and {} MB): publish the "
                                        "folder with the built page only, not the whole project",
                                        published.string(), max_site_files, max_site_bytes / (1024 * 1024)));
            return base::fail(*too_much);
        }
        return true;
    };
    // Declared out here because `to` merely borrows its descriptor, which has to stay open until
    // the copy is done.
    platform::UniqueFd into;
    std::string as = staging.filename().string();
    int to = library;
    // A lone page needs a folder around it, so the staging folder is made first and the page
    // copied into it. A published folder becomes the staging folder itself.
    if (single_page) {
        if (::mkdirat(library, as.c_str(), 0755) != 0) return base::fail(errno_error(errno));
        auto held = platform::open_folder_at(library, as.c_str(), platform::FolderUse::Holding);
        if (!held) return base::fail(errno_error(held.error()));
        into = std::move(*held);
        to = into.get();
        as = "index.html";
    }
    auto copied = platform::copy_tree_at(
        {.from = from, .name = name, .from_path = published, .to = to, .as = as, .to_path = staging}, rules);
    // Tested before `copied`, which has failed as well when a limit was hit.
    if (too_much) return base::fail(*too_much);
    if (!copied) return base::fail(base::Error("could not copy " + published.string()).with_cause(copied.error()));
    // Directory order is arbitrary; sorting makes the pages listed in an error the same on every
    // run.
    std::ranges::sort(staged.files, [](const SiteFile& a, const SiteFile& b) { return a.relative < b.relative; });
    return staged;
}

}  // namespace

// Adds an artifact or replaces the pages of an existing one. A given id must exist; without one,
// an artifact whose recorded source path equals `path` is reused, and otherwise a new one is made.
// No artifact's folder is touched until the copy is complete and its entry chosen, so a source
// that cannot be used leaves the library's artifacts as they were.
base::Result<PublishOutcome> create_artifact(const fs::path& library, const PublishRequest& request) {
    const fs::path& path = request.path;
    // The workspace folder itself ("." of its agent) is read from the opened
    // folder, since its parent lies outside it.
    const bool whole_folder = request.within && path == request.within->path();
    // The name "." makes the copy start at the opened folder itself.
    const std::string name = whole_folder ? std::string(".") : path.filename().string();
    if (name.empty()) return base::fail(path.string() + " is neither a folder nor a file");
    platform::UniqueFd from = whole_folder ? QM_TRY(platform::open_folder_beneath(*request.within, path))
                                           : QM_TRY(open_source_folder(request));
    const auto looked = platform::entry_facts(from.get(), name.c_str());
    if (!looked) return base::fail(path.string() + " is not there");
    const struct stat& st = *looked;
    if (S_ISREG(st.st_mode) && !is_html_file(path))
        return base::fail(path.string() + " is not an HTML file: publish the page (.html), or the folder it is in");
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return base::fail(path.string() + " is neither a folder nor a file");
    const bool single_page = S_ISREG(st.st_mode);

    // The pages are copied aside in the library first: what the entry and
    // the title are read from is the copy, never the agent's folder again.
    QM_TRY(platform::make_folders(library));
    if (base::Result<platform::Root> held = hold_library(library); !held)
        return std::unexpected(std::move(held).error());
    auto held_library = platform::hold_named_folder(library);
    if (!held_library)
        return base::fail(base::Error("could not open " + library.string()).with_cause(held_library.error()));
    platform::UniqueFd library_folder = std::move(*held_library);
    // Publishes may run side by side: each stages under a name of its own.
    static std::atomic<std::uint64_t> stagings{0};
    // The process id separates programs and the counter separates publishes within one. The folder
    // lies in the library so that it can later be renamed into place instead of copied again.
    const fs::path staging = library / fmt::format(".staging-{}-{}", ::getpid(), stagings.fetch_add(1));
    // An earlier process with the same id may have left a folder of this name.
    remove_all_quietly(staging);
    // Whatever ends the publish before the copy takes its place, it goes.
    struct Discard {
        fs::path path;
        ~Discard() {
            if (!path.empty()) remove_all_quietly(path);
        }
    } discard{staging};
    const Staged copied = QM_TRY(stage_site(from.get(), name, path, library_folder.get(), staging, single_page));
    const std::vector<SiteFile>& files = copied.files;
    const std::size_t skipped = copied.skipped;
    // `request.entry` plays no part for a lone page, which is already stored under this name.
    std::string entry = "index.html";
    if (!single_page) entry = QM_TRY(choose_entry(path, files, request.entry));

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
        // Paths are compared as written, without resolving links. The first match wins.
        for (const Artifact& a : listed)
            if (a.manifest.source && a.manifest.source->path == path) {
                artifact = a;
                break;
            }
    }
    const std::uint64_t now = unix_now();
    const bool is_new = !artifact;
    // A title is worked out only for a new artifact: the requested one, then the page's title
    // element, then the file or folder name, then a fixed text. Publishing again keeps the stored
    // title unless the request brings one.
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
            } else if (std::string named = name_title(path, single_page); !base::is_blank(named)) {
                title = named;
            } else {
                title = "Untitled artifact";
            }
        }
        const fs::path folder = free_folder_path(library, folder_name_for(title));
        // Made in the library folder held above, never by its name again.
        if (::mkdirat(library_folder.get(), folder.filename().c_str(), 0777) != 0 && errno != EEXIST)
            return base::fail(base::Error("could not make " + folder.string()).with_cause(errno_error(errno)));
        Artifact made;
        made.folder = folder;
        made.manifest.id = new_artifact_id();
        made.manifest.title = title;
        made.manifest.created = now;
        artifact = std::move(made);
    }
    const fs::path folder = artifact->folder;
    const std::uint64_t staged_bytes = copied.bytes;

    const std::vector<KeptVersion> before = list_versions(folder);
    // Relies on `list_versions` putting the highest number first, as does the pruning below.
    const std::uint32_t highest = before.empty() ? 0 : before.front().number;
    const std::uint32_t live = artifact->manifest.version;
    const fs::path site = folder / "site";
    std::error_code ec;
    bool set_aside = false;
    // The old site is filed under the number it was live as: with version 3 live, it moves to
    // folder 3 and the new pages become 4.
    const fs::path aside = version_path(folder, live == 0 ? 1 : live);
    if (platform::path_kind(site, platform::Links::Followed) == platform::PathKind::Folder) {
        // A rename does not create the folder it moves into.
        QM_TRY(platform::make_folders(folder / versions_folder));
        // The old site has to move away first, since a rename cannot replace a folder that has
        // files in it.
        fs::rename(site, aside, ec);
        if (ec) return base::fail(base::Error("could not set the site before aside").with_cause(system_error(ec)));
        set_aside = true;
    }
    fs::rename(staging, site, ec);
    // The staging name no longer exists, so `discard` has nothing left to remove.
    if (!ec) discard.path.clear();
    if (ec) {
        // Taken before the rollback below, which overwrites `ec` with its own outcome.
        const base::Error cause = system_error(ec);
        if (set_aside) fs::rename(aside, site, ec);
        // A new artifact's folder holds nothing of value yet; one that existed before is left
        // standing with its old site moved back.
        if (is_new) remove_all_quietly(folder);
        return base::fail(base::Error("could not put the new site in place").with_cause(cause));
    }
    // The live version can be lower than a kept one after a restore. With 2 live and 4, 3 and 1
    // kept, the new number is 5, where counting from the live one would give 3 and clash with a
    // kept folder. A new artifact gets 1.
    const std::uint32_t number = std::max(live, highest) + 1;
    // Listed again because the site just set aside now counts. With six folders, index 5 is the
    // lowest number and is removed.
    const std::vector<KeptVersion> after = list_versions(folder);
    for (std::size_t i = kept_versions; i < after.size(); ++i)
        remove_all_quietly(version_path(folder, after[i].number));

    Manifest& m = artifact->manifest;
    // A blank title is ignored, while a blank description below clears the stored one.
    if (request.title && !base::is_blank(*request.title)) m.title = trimmed(*request.title);
    if (request.description) m.description = trimmed(*request.description);
    m.entry = entry;
    m.version = number;
    m.updated = now;
    m.files = files.size();
    m.bytes = staged_bytes;
    // This path is what the next publish without an id is matched against.
    m.source = request.source ? *request.source : Source{0, "", path};
    // Written after the renames, so the record names the new version and entry only once those
    // pages are in place.
    QM_TRY(write_manifest(*artifact));
    return PublishOutcome{std::move(*artifact), skipped, is_new};
}

// Swaps a kept version with the live one. Both folders are moved, so the number of kept versions
// stays the same and nothing needs pruning: with 4 live, restoring 2 files the live site as 4 and
// takes 2 out of the versions folder. The artifact passed in is not changed; callers go on with
// the returned copy.
base::Result<Artifact> restore_version(const Artifact& artifact, std::uint32_t number) {
    const fs::path& folder = artifact.folder;
    const fs::path kept = version_path(folder, number);
    if (platform::path_kind(kept, platform::Links::Followed) != platform::PathKind::Folder)
        return base::fail(fmt::format("version {} is not kept any more", number));
    std::error_code ec;
    const std::uint32_t live = artifact.manifest.version;
    const fs::path site = folder / "site";
    const fs::path aside = version_path(folder, live == 0 ? 1 : live);
    // Unlike in a publish, a missing site is an error here.
    fs::rename(site, aside, ec);
    if (ec) return base::fail(base::Error("could not set the live site aside").with_cause(system_error(ec)));
    fs::rename(kept, site, ec);
    if (ec) {
        const base::Error cause = system_error(ec);
        // Puts the live site back, so that a failed restore leaves the artifact with pages to
        // serve.
        fs::rename(aside, site, ec);
        return base::fail(base::Error("could not put the earlier site in place").with_cause(cause));
    }
    Artifact copy = artifact;
    copy.manifest.version = number;
    copy.manifest.updated = unix_now();
    // The recorded entry belongs to the version just set aside, and the restored pages may not
    // have it. Then index.html is taken, or else the first HTML page found directly in the site
    // folder. If there is none, or the folder cannot be listed, the entry stays as it was.
    if (platform::path_kind(site / relative_of(copy.manifest.entry), platform::Links::Followed) !=
            platform::PathKind::File &&
        platform::path_kind(site, platform::Links::Followed) == platform::PathKind::Folder) {
        if (platform::path_kind(site / "index.html", platform::Links::Followed) == platform::PathKind::File) {
            copy.manifest.entry = "index.html";
        } else {
            for (const platform::FolderEntry& entry : platform::folder_entries(site, platform::Links::Followed)
                                                          .value_or(std::vector<platform::FolderEntry>{})) {
                if (entry.kind == platform::PathKind::File && is_html_file(site / entry.name)) {
                    copy.manifest.entry = entry.name;
                    break;
                }
            }
        }
    }
    QM_TRY(write_manifest(copy));
    return copy;
}

// Sets no source, so a later publish finds this artifact by its id and not by path. The title is
// stored as given, without trimming.
base::Result<Artifact> create_empty_artifact(const fs::path& library, const std::string& title,
                                             const std::string& kind) {
    QM_TRY(platform::make_folders(library));
    if (base::Result<platform::Root> held = hold_library(library); !held)
        return std::unexpected(std::move(held).error());
    const fs::path folder = free_folder_path(library, folder_name_for(title));
    // Makes the artifact's own folder on the way, which `write_manifest` needs to exist.
    QM_TRY(platform::make_folders(folder / "site"));
    Artifact artifact;
    artifact.folder = folder;
    artifact.manifest.id = new_artifact_id();
    artifact.manifest.title = title;
    artifact.manifest.kind = kind;
    // Names the page before it exists; the site folder is still empty here.
    artifact.manifest.entry = "index.html";
    artifact.manifest.created = artifact.manifest.updated = unix_now();
    // Starting at 1 means a later publish files this first site as version 1 and becomes version
    // 2.
    artifact.manifest.version = 1;
    QM_TRY(write_manifest(artifact));
    return artifact;
}

}  // namespace artifacts
