/*
 * Finds the library folder, turns what lies in it into a sorted list of artifacts, and holds the
 * rules for titles and folder names. A listing holds the library, then for each folder puts back a
 * site lost halfway through a publish, reads the manifest and fills its gaps, and at last settles
 * ids and ports that two artifacts share. Listing therefore also writes: it may rename a folder
 * and rewrite manifests. Failures end as a missing entry, an empty list or a log line.
 */
#include "artifacts/library.h"

#include <QString>

#include <algorithm>
#include <set>

#include <QStandardPaths>

#include <sys/stat.h>

#include "artifacts/library_folder.h"
#include "artifacts/names.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/path_looks.h"
#include "platform/read_file.h"
#include "store/paths.h"

namespace artifacts {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset; otherwise the folder joined to it would be relative to the
// working directory.
std::optional<std::string> set_env(const char* name) {
    auto value = platform::env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// A plain file at the top of an artifact's folder, reached from the held
// library without leaving it: a link at its name that leads out is not
// read, nor is a pipe waited on.
// An artifact's manifest is a few kilobytes.
constexpr std::size_t most_manifest_bytes = 4 * 1024 * 1024;

std::optional<std::string> read_whole(const fs::path& folder, std::string_view name) {
    auto root = platform::Root::held_folder(folder);
    if (!root) return std::nullopt;
    auto bytes = platform::read_file_beneath(*root, folder / name, most_manifest_bytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

bool is_dir(const fs::path& p) {
    return platform::path_kind(p, platform::Links::Followed) == platform::PathKind::Folder;
}

bool is_regular(const fs::path& p) {
    return platform::path_kind(p, platform::Links::Followed) == platform::PathKind::File;
}

// Compared part by part, each part as bytes.
bool path_less(const fs::path& a, const fs::path& b) {
    // Parts, not whole strings, decide: "a/x" comes before "a-b", although '-' sorts before '/' as
    // a byte.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

bool same_path(const fs::path& a, const fs::path& b) { return !path_less(a, b) && !path_less(b, a); }

}  // namespace

// The first source that is set wins, and only the last one makes its folder; the others return a
// path that may not exist yet.
fs::path artifacts_folder() {
    if (auto own = set_env("QUILLMARCH_ARTIFACTS")) return fs::path(*own);
    if (auto data = set_env("QUILLMARCH_DATA_DIR")) return fs::path(*data) / "artifacts";
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) return fs::path(documents.toStdString()) / artifacts_folder_name;
    if (auto home = set_env("HOME")) return fs::path(*home) / artifacts_folder_name;
    // A shared temporary folder could be made first by another user; the
    // data folder is the user's own.
    const fs::path own = store::data_dir() / "artifacts";
    // A folder that cannot be made is told by the first write into it.
    (void)platform::make_folders(own);
    ::chmod(own.c_str(), 0700);
    return own;
}

// Nothing is returned unless the manifest is valid UTF-8, parses, has an id and stands beside a
// `site` folder. The title and entry filled in below live in the returned copy alone, until
// something writes it back with write_manifest.
std::optional<Artifact> read_artifact(const fs::path& folder) {
    auto text = read_whole(folder, manifest_file);
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    auto manifest = parse_manifest(*text);
    if (!manifest || manifest->id.empty()) return std::nullopt;
    if (!is_dir(folder / "site")) return std::nullopt;
    if (base::is_blank(manifest->title)) {
        // A path ending in a slash has an empty file name, so "lib/Plan/" takes "Plan" from its
        // parent path.
        const fs::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
        if (name.empty()) return std::nullopt;
        manifest->title = base::lossy_utf8(name.string());
    }
    if (manifest->entry.empty()) manifest->entry = "index.html";
    return Artifact{folder, std::move(*manifest), is_regular(folder / thumbnail_file)};
}

namespace {

// A publish that stopped between its two renames left no `site`: the one it
// set aside goes back, whole.
void recover_site(const fs::path& folder) {
    if (platform::path_kind(folder / "site", platform::Links::Followed) != platform::PathKind::Nothing ||
        platform::path_kind(folder / manifest_file, platform::Links::Followed) == platform::PathKind::Nothing)
        return;
    auto text = read_whole(folder, manifest_file);
    if (!text) return;
    auto manifest = parse_manifest(*text);
    if (!manifest) return;
    // The manifest's version names the folder to bring back: version 3 moves `.versions/3` to
    // `site`, and version 0 is taken as 1. If the rename fails, read_artifact leaves the folder
    // out.
    const fs::path aside = folder / versions_folder / std::to_string(manifest->version == 0 ? 1 : manifest->version);
    std::error_code ec;
    if (is_dir(aside)) fs::rename(aside, folder / "site", ec);
}

}  // namespace

std::vector<Artifact> list_artifacts(const fs::path& library) {
    std::vector<Artifact> list;
    // Must come before the loop: read_whole reaches each folder through the held library.
    if (!hold_library(library)) return list;
    auto entries = platform::folder_entries(library, platform::Links::Followed);
    if (!entries) return list;
    for (const platform::FolderEntry& entry : *entries) {
        const fs::path folder = library / entry.name;
        if (entry.kind == platform::PathKind::Folder) recover_site(folder);
        if (auto artifact = read_artifact(folder)) list.push_back(std::move(*artifact));
    }
    // Equal times fall back to the path, so the order does not depend on how the disk lists the
    // entries.
    std::stable_sort(list.begin(), list.end(), [](const Artifact& a, const Artifact& b) {
        if (a.manifest.updated != b.manifest.updated) return a.manifest.updated > b.manifest.updated;
        return path_less(a.folder, b.folder);
    });
    std::set<std::string> ids;
    std::set<std::uint16_t> ports;
    // Walks from the oldest, so the first to claim an id or port keeps it. With A updated at 100
    // and its copy B at 200, both on port 5000, the list is B, A: A claims first, then B gets a
    // new id and port 0.
    for (auto a = list.rbegin(); a != list.rend(); ++a) {
        Manifest& m = a->manifest;
        const bool id_taken = !ids.insert(m.id).second;
        // Port 0 is never claimed, so many artifacts may have it at once. This runs before the
        // skip below, so an artifact that loses its id still claims its port.
        const bool port_taken = m.port != 0 && !ports.insert(m.port).second;
        if (!id_taken && !port_taken) continue;
        if (id_taken) {
            m.id = new_artifact_id();
            ids.insert(m.id);
            // Sharing goes with the id: the copy starts unshared, without the other's key and
            // port.
            m.share_key.clear();
            m.share_port = 0;
            m.shared = false;
        }
        if (port_taken) m.port = 0;
        // `updated` stays as it was, so the order sorted above still holds. If the write fails,
        // the list has the new values but the disk the old ones, and the next listing settles the
        // clash again.
        if (auto written = write_manifest(*a); !written)
            QM_LOG_TO("qm_artifacts::library", ::base::log::Level::Warn, "could not rewrite {}: {}", a->folder.string(),
                      written.error().with_causes());
    }
    return list;
}

std::vector<KeptVersion> list_versions(const fs::path& artifact_folder) {
    std::vector<KeptVersion> kept;
    const fs::path versions = artifact_folder / versions_folder;
    auto entries = platform::folder_entries(versions, platform::Links::Refused);
    if (!entries) return kept;
    for (const platform::FolderEntry& entry : *entries) {
        const std::string& name = entry.name;
        std::string_view digits = name;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::uint64_t number = 0;
        bool fits = true;
        for (char c : digits) {
            number = number * 10 + std::uint64_t(c - '0');
            // The flag stays false once the limit is passed, so a long run of digits that wraps
            // the 64-bit number cannot come back as a small version.
            if (number > 4294967295u) fits = false;
        }
        if (!fits) continue;
        const base::Result<struct stat> st = platform::path_facts(versions / name);
        if (!st || !S_ISDIR(st->st_mode)) continue;
        kept.push_back({std::uint32_t(number), std::int64_t(st->st_mtim.tv_sec)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.number > b.number; });
    return kept;
}

std::string collapsed_title(std::string_view title) {
    std::string joined;
    for (std::string_view word : base::split_unicode_space(title)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return std::string(base::first_chars(joined, 120));
}

std::optional<Artifact> pick_by_name(const std::vector<Artifact>& list, std::string_view key) {
    const auto lower = [](std::string_view text) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
    };
    const std::string wanted = lower(key);
    const auto first = [&](auto&& matches) -> std::optional<Artifact> {
        auto it = std::ranges::find_if(list, matches);
        return it == list.end() ? std::nullopt : std::optional<Artifact>(*it);
    };
    // Three passes over the list, strictest first: with the titles "Plan B" and "Plan", the key
    // "plan" picks the second, as whole titles are tried before contained ones. Only the id is
    // compared without lowering.
    if (auto found = first([&](const Artifact& a) { return a.manifest.id == key; })) return found;
    if (auto found = first([&](const Artifact& a) { return lower(a.manifest.title) == wanted; })) return found;
    return first([&](const Artifact& a) { return lower(a.manifest.title).find(wanted) != std::string::npos; });
}

// Characters that Windows refuses in file names become dashes and control characters spaces, then
// the edges are trimmed and the length is cut: "Plan: Q3/Q4" gives "Plan- Q3-Q4".
std::string folder_name_for(std::string_view title) {
    std::string mapped;
    for (std::size_t i = 0; i < title.size();) {
        const base::Utf8Char c = base::decode_utf8(title, i);
        const char32_t cp = c.code_point;
        if (cp == '"' || cp == '*' || cp == '/' || cp == ':' || cp == '<' || cp == '>' || cp == '?' || cp == '\\' ||
            cp == '|')
            mapped += '-';
        else if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))
            mapped += ' ';
        else
            base::append_utf8(mapped, cp);
        i += c.length;
    }
    auto trim_dots = [](std::string_view s, bool front) {
        if (front)
            while (s.starts_with('.')) s.remove_prefix(1);
        while (s.ends_with('.')) s.remove_suffix(1);
        return s;
    };
    std::string_view s = base::trim_unicode_space(mapped);
    s = trim_dots(s, true);
    s = base::trim_unicode_space(s);
    s = base::first_chars(s, 80);
    // The cut at 80 can leave a space or a dot at the end, so the end is trimmed once more.
    s = base::trim_unicode_space_end(s);
    s = trim_dots(s, false);
    s = base::trim_unicode_space_end(s);
    if (s.empty()) return "Untitled artifact";
    // Windows reserves these device names in any case and whatever follows the first dot:
    // "con.txt" has the stem CON and becomes "con.txt artifact".
    std::string stem(s.substr(0, s.find('.')));
    for (char& ch : stem)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    const bool reserved =
        stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" ||
        (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9');
    return reserved ? std::string(s) + " artifact" : std::string(s);
}

fs::path free_folder_path(const fs::path& parent, std::string_view name, const std::optional<fs::path>& own) {
    for (std::uint64_t n = 1;; ++n) {
        const fs::path candidate = parent / (n == 1 ? std::string(name) : fmt::format("{} {}", name, n));
        // Tested before the look at the disk, because the artifact's own folder exists: a rename
        // that leads to the same name keeps "Plan" instead of moving to "Plan 2".
        if (own && same_path(candidate, *own)) return candidate;
        if (!platform::path_facts(candidate, platform::Links::Refused)) return candidate;
    }
}

bool is_html_file(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".html" is refused, while "Page.HTM"
    // passes.
    if (dot == std::string::npos || dot == 0 || name == "..") return false;
    std::string ext = name.substr(dot + 1);
    if (!base::is_valid_utf8(ext)) return false;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == "htm" || ext == "html";
}

std::string slash_path(const fs::path& path) {
    std::string out;
    for (const fs::path& part : path) {
        if (part == "/") {
            out += '\\';
            continue;
        }
        if (!out.empty() && !out.ends_with('\\')) out += '/';
        out += base::lossy_utf8(part.string());
    }
    return out;
}

}  // namespace artifacts
