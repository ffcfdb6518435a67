#include "editing/rename_edits.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.h"
#include "editing/error.h"
#include "platform/beneath.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace editing {

namespace fs = std::filesystem;

namespace {

base::Result<std::string> read_text(const fs::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return std::unexpected(std::move(file).error());
    auto text = file->read_head(static_cast<std::size_t>(file->size()));
    if (!text) return std::unexpected(std::move(text).error());
    if (!base::is_valid_utf8(*text)) return std::unexpected(base::Error("The file is not valid UTF-8."));
    return std::move(*text);
}

FileMoment moment_of(const struct timespec& at) { return {at.tv_sec, at.tv_nsec}; }

// Whether the file was written, or put in place, at or after `since`.
bool changed_since(const fs::path& path, FileMoment since) {
    const base::Result<struct stat> info = platform::path_facts(path);
    if (!info) return true;
    return moment_of(info->st_mtim) >= since || moment_of(info->st_ctim) >= since;
}

std::string file_name(const fs::path& path) { return base::lossy_utf8(path.filename().string()); }

// Whether every edit that replaces text replaces the same text, the first
// one seen (kept in `name`) in this or an earlier file. An insertion covers
// nothing and says nothing of the name.
bool edits_cover_one_text(std::string_view text, const std::vector<TextEdit>& edits, std::optional<std::string>& name) {
    for (const TextEdit& edit : edits) {
        const std::size_t from = offset_of(text, edit.start);
        const std::size_t to = offset_of(text, edit.end);
        if (to <= from) continue;
        const std::string_view covered = text.substr(from, to - from);
        if (!name)
            name = std::string(covered);
        else if (covered != *name)
            return false;
    }
    return true;
}

}  // namespace

FileMoment file_clock_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return moment_of(now);
}

base::Result<RenameOutcome> apply_rename_edits(const std::vector<FileEdits>& changes, const fs::path& current_path,
                                               std::string_view current_text,
                                               const std::function<bool(const fs::path&)>& has_unsaved_copy,
                                               const platform::Root& root) {
    std::vector<FileEdits> files;
    for (const FileEdits& change : changes) {
        // "./b.lua" and "b.lua" are one file, counted and written once.
        auto found = std::find_if(files.begin(), files.end(),
                                  [&](const FileEdits& f) { return same_file(f.path, change.path); });
        if (found == files.end())
            found = files.insert(files.end(), FileEdits{change.path, {}, change.seen_text, change.asked_at});
        found->edits.insert(found->edits.end(), change.edits.begin(), change.edits.end());
    }

    std::vector<std::string> unsaved;
    for (const FileEdits& file : files) {
        if (!same_file(file.path, current_path) && has_unsaved_copy && has_unsaved_copy(file.path)) {
            unsaved.push_back(file_name(file.path));
        }
    }
    if (!unsaved.empty()) {
        return std::unexpected(
            base::Error(fmt::format("save {} first: the rename changes it too", fmt::join(unsaved, ", "))));
    }

    RenameOutcome outcome;
    outcome.file_count = files.size();
    // The tab's own text first: the server was given exactly it, so what its
    // edits cover there is the name being renamed.
    std::stable_partition(files.begin(), files.end(),
                          [&](const FileEdits& file) { return same_file(file.path, current_path); });
    std::vector<std::pair<fs::path, std::string>> to_write;
    std::vector<std::string> changed;
    std::optional<std::string> renamed;
    std::vector<std::string> moved;
    for (const FileEdits& file : files) {
        const bool current = same_file(file.path, current_path);
        std::string text;
        if (current) {
            text = std::string(current_text);
        } else {
            auto read = read_text(file.path);
            if (!read)
                return std::unexpected(
                    base::Error(fmt::format("reading {}", file.path.string())).with_cause(read.error()));
            text = std::move(*read);
            // The edits' lines and columns are those of the text the server
            // saw; on any other text they would land in the wrong places.
            if (file.seen_text) {
                if (text != *file.seen_text) unsaved.push_back(file_name(file.path));
            } else if (file.asked_at && changed_since(file.path, *file.asked_at)) {
                changed.push_back(file_name(file.path));
            }
        }
        // Whether the server read a closed file's change is never known: every
        // edit must fall on the old name in the text as it is now.
        if (!edits_cover_one_text(text, file.edits, renamed)) moved.push_back(file_name(file.path));
        if (current)
            outcome.current_new_text = apply_text_edits(text, file.edits);
        else
            to_write.emplace_back(file.path, apply_text_edits(text, file.edits));
    }
    if (!unsaved.empty()) {
        return std::unexpected(
            base::Error(fmt::format("save {} first: the rename changes it too", fmt::join(unsaved, ", "))));
    }
    if (!moved.empty()) {
        return std::unexpected(base::Error(
            fmt::format("{} changed since the language server read {}: the rename's edits there no longer fall on {}, "
                        "so nothing was renamed; rename again.",
                        fmt::join(moved, ", "), moved.size() == 1 ? "it" : "them", renamed.value_or("the name"))));
    }
    if (!changed.empty()) {
        return std::unexpected(base::Error(fmt::format(
            "{} changed after the rename was asked, so nothing was renamed; rename again.", fmt::join(changed, ", "))));
    }

    std::vector<platform::Place> targets;
    for (const auto& [path, text] : to_write) {
        std::error_code error;
        fs::path target = fs::canonical(path, error);
        if (error) target = path;
        // A language server's answer names the files: one that leads out of
        // the workspace is not the rename's to change.
        auto place = root.place(target);
        if (!place)
            return std::unexpected(
                base::Error(fmt::format("The rename would change {}, which lies outside {}; nothing was changed.",
                                        target.string(), root.path().string())));
        targets.push_back(std::move(*place));
    }
    for (std::size_t i = 0; i < to_write.size(); ++i) {
        const platform::Place& place = targets[i];
        const fs::path target = place.path();
        const std::string& text = to_write[i].second;
        // The file keeps its permissions; a new one gets the usual ones.
        const base::Result<struct stat> info = platform::path_facts(target);
        const mode_t mode = info ? (info->st_mode & 07777) : 0644;
        auto written = platform::write_file_atomically(place, text, {.mode = mode, .exact_mode = true});
        if (!written)
            return std::unexpected(base::Error(fmt::format("writing {}", target.string())).with_cause(written.error()));
        outcome.written.push_back(to_write[i].first);
    }
    return outcome;
}

}  // namespace editing
