/*
 * Turns paths from outside the program into composer attachments, and saves pasted pictures to
 * disk. For each path attachment_from_path tries the forms in a fixed order, picture, mention,
 * text, note, and the last always applies, so every path yields exactly one attachment and a file
 * that cannot be read is no error. The limit on the number of paths is not applied here: the
 * caller cuts the list and uses left_out_notice to tell how many it dropped.
 */
#include "agent/panel/dropped.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "agent/notes/attachments.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace agent {

namespace {

bool has_picture_extension(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "..") return false;
    const std::string text = name.string();
    const std::size_t dot = text.rfind('.');
    // A dot in first place marks a hidden file, so ".png" has no extension.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view extension = std::string_view(text).substr(dot + 1);
    if (!base::is_valid_utf8(extension)) return false;
    // Lowered so that "Photo.JPG" counts as well.
    const std::string lowered = base::ascii_lower(extension);
    return lowered == "png" || lowered == "jpg" || lowered == "jpeg" || lowered == "gif" || lowered == "webp";
}

bool is_picture_file(const std::filesystem::path& path) {
    // The name is tested first, so that files with other extensions are not opened at all.
    if (!has_picture_extension(path)) return false;
    // The open itself refuses what is no regular file.
    auto file = platform::NamedFile::open(path);
    if (!file) return false;
    // The first bytes decide: a text file renamed to "notes.png" is no picture and goes on to the
    // other forms. The kind they show is not compared with the extension.
    auto head = file->read_head(16);
    if (!head) return false;
    return picture_kind(std::span(reinterpret_cast<const std::uint8_t*>(head->data()), head->size())).has_value();
}

std::string label_of(const std::filesystem::path& path) {
    // A path such as "/" or one ending in a separator has no file name, so the whole path is its
    // label.
    if (path.has_filename()) return base::lossy_utf8(path.filename().string());
    return path_text(path);
}

std::optional<std::string> small_text(const std::filesystem::path& path) {
    auto file = platform::NamedFile::open(path);
    // The size is checked before reading, so a huge file is never loaded; the limit is given again
    // to the read because the file may have grown since.
    if (!file || file->size() > max_dropped_text_bytes) return std::nullopt;
    auto bytes = file->read_all(max_dropped_text_bytes);
    if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

ComposerAttachment attachment_from_path(const std::filesystem::path& path, const std::vector<LabelledFolder>& roots) {
    // Pictures come before mentions, so a picture inside the chat's folders goes as a picture and
    // not as a path.
    if (is_picture_file(path)) return {FileAttachment{label_of(path), path}, true};
    if (auto shown = display_path_of(roots, path)) return {MentionAttachment{std::move(*shown)}, false};
    if (auto text = small_text(path))
        return {SnippetAttachment{label_of(path), fmt::format("{}:\n\n{}", path_text(path), *text)}, false};
    const auto facts = platform::path_facts(path);
    // When the facts cannot be had, the note calls the path a file.
    const bool folder = facts && S_ISDIR(facts->st_mode);
    return {
        SnippetAttachment{
            label_of(path),
            fmt::format("{}{}", folder ? "A folder the user dropped: " : "A file the user dropped: ", path_text(path))},
        false};
}

}  // namespace

std::optional<std::string> display_path_of(const std::vector<LabelledFolder>& roots,
                                           const std::filesystem::path& path) {
    // Works on the path's text alone: "." and ".." are folded, but links are not followed.
    const std::filesystem::path wanted = path.lexically_normal();
    const LabelledFolder* best = nullptr;
    std::filesystem::path best_rest;
    std::size_t best_depth = 0;
    for (const LabelledFolder& root : roots) {
        const std::filesystem::path base = root.path.lexically_normal();
        auto r = base.begin();
        auto w = wanted.begin();
        std::size_t depth = 0;
        for (; r != base.end() && w != wanted.end(); ++r, ++w, ++depth) {
            if (r->empty()) break;  // a trailing separator
            // Whole parts are compared, so "/work/app" does not hold "/work/application/x".
            if (*r != *w) break;
        }
        const bool root_done = r == base.end() || r->empty();
        // Only a deeper folder replaces the best so far; of two equal ones the first stays. For
        // "/work/app/src/a.cpp", "/work" matches 2 parts and "/work/app" 3, counting the root, so
        // the second wins and leaves "src/a.cpp".
        if (!root_done || (best && depth <= best_depth)) continue;
        std::filesystem::path rest;
        for (; w != wanted.end(); ++w)
            if (!w->empty()) rest /= *w;
        best = &root;
        best_rest = std::move(rest);
        best_depth = depth;
    }
    if (!best) return std::nullopt;
    const std::string rest = path_text(best_rest.generic_string());
    // With a single folder, that folder itself gives an empty string, which is still a match and
    // differs from nullopt.
    if (roots.size() == 1) return rest;
    if (rest.empty()) return best->label;
    return fmt::format("{}/{}", best->label, rest);
}

std::vector<ComposerAttachment> attachments_from_paths(const std::vector<std::filesystem::path>& paths,
                                                       const std::vector<LabelledFolder>& roots) {
    std::vector<ComposerAttachment> out;
    out.reserve(paths.size());
    for (const std::filesystem::path& path : paths) out.push_back(attachment_from_path(path, roots));
    return out;
}

base::Result<std::filesystem::path> save_pasted_picture(const std::filesystem::path& folder, std::int64_t unix_ms,
                                                        std::string_view extension, std::string_view bytes) {
    if (auto made = platform::make_folders(folder); !made) return base::fail(std::move(made).error());
    // A negative time is taken as 0, so -5 with "png" gives "pasted-0.png".
    const std::filesystem::path file =
        folder / fmt::format("pasted-{}.{}", std::max<std::int64_t>(unix_ms, 0), extension);
    if (auto written = platform::replace_file(platform::Unconfined{file}, bytes); !written)
        return base::fail(written.error().context(fmt::format("saving {}", path_text(file))));
    return file;
}

// `left_out` is the number beyond the limit, not the total: for 23 paths it is 3.
std::string left_out_notice(std::size_t left_out) {
    return fmt::format("Attached the first {} files; {} more were left out.", max_dropped_paths, left_out);
}

}  // namespace agent
