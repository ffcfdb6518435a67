/*
 * Decides what a preview shows for an attachment and prepares the content for display.
 * attachment_card_source and summary_preview pick the kind of preview without opening a file;
 * load_text_preview does the reading, and preview_lines cuts a text into the lines to draw.
 * path_matches and short_path work on the text of paths alone.
 */
#include "agent/panel/attachment_preview.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/errno_text.h"
#include "base/utf8.h"
#include "platform/paths.h"
#include "platform/read_file.h"

namespace agent {

AttachmentPreview attachment_card_source(const ComposerAttachment& attachment,
                                         const std::vector<LabelledFolder>& roots) {
    if (const auto* mention = std::get_if<MentionAttachment>(&attachment.attachment)) {
        if (auto path = resolve_display_path(roots, mention->display_path)) return preview::File{std::move(*path)};
        return preview::Nothing{};
    }
    if (const auto* file = std::get_if<FileAttachment>(&attachment.attachment)) {
        if (attachment.image) return preview::Image{file->path};
        return preview::File{file->path};
    }
    // std::get throws when the variant holds another kind, so a new kind of attachment needs its
    // own branch above.
    return preview::Text{std::get<SnippetAttachment>(attachment.attachment).content};
}

AttachmentPreview summary_preview(const AttachmentSummary& summary) {
    if (summary.image) return preview::Image{*summary.image};
    if (summary.text) return preview::Text{*summary.text};
    if (summary.file) return preview::File{*summary.file};
    return preview::Nothing{};
}

base::Result<LoadedText> load_text_preview(const std::filesystem::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return base::fail(std::string("Cannot read it: ") + file.error().message());
    // Asks for one byte more than is shown, to learn whether the file goes on: 262,144 bytes read
    // means it is complete, 262,145 that it is truncated.
    auto head = file->read_head(preview_byte_limit + 1);
    if (!head) return base::fail(std::string("Cannot read it: ") + head.error().message());
    std::string bytes = std::move(*head);
    const std::size_t read = bytes.size();
    // Cut before the search for a zero byte, so the extra byte cannot make the file count as
    // binary. The cut may split a multi-byte character, whose remains lossy_utf8 then handles.
    bytes.resize(std::min(read, preview_byte_limit));
    if (bytes.find('\0') != std::string::npos) return base::fail("Binary file");
    return LoadedText{base::lossy_utf8(bytes), read > preview_byte_limit};
}

// The returned lines are views into `text`, which must outlive them. With a limit of 1, "a\r\nb\n"
// gives the line "a" and a total of 2; an empty text gives no lines and 0.
PreviewLines preview_lines(std::string_view text, std::size_t limit) {
    PreviewLines out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const bool ended = feed != std::string_view::npos;
        const std::size_t end = ended ? feed : text.size();
        const std::size_t next = ended ? feed + 1 : text.size();
        std::string_view line = text.substr(start, end - start);
        if (ended && line.ends_with('\r')) line.remove_suffix(1);
        // Past the limit lines are still counted, just not kept.
        if (out.lines.size() < limit) out.lines.push_back(line);
        ++out.total;
        start = next;
    }
    return out;
}

bool path_matches(const std::filesystem::path& root, std::string_view path, std::string_view relative) {
    std::string reported(path);
    std::replace(reported.begin(), reported.end(), '\\', '/');
    std::string base = path_text(root);
    std::replace(base.begin(), base.end(), '\\', '/');
    // A path that is not below the root is compared as reported, so the relative "./src/a.cpp"
    // still matches "src/a.cpp" once normalized.
    const std::optional<std::filesystem::path> below = platform::lexically_below(base, reported);
    return (below ? *below : std::filesystem::path(reported).lexically_normal()) ==
           std::filesystem::path(relative).lexically_normal();
}

std::string short_path(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts(path.begin(), path.end());
    // A trailing slash yields an empty last part, which would otherwise use up one of the three
    // places.
    std::erase_if(parts, [](const std::filesystem::path& p) { return p.empty(); });
    if (parts.empty()) return {};
    // On POSIX the root "/" counts as a part: "/a/b" has three and stays whole, while "/a/b/c" has
    // four and becomes "…/a/b/c".
    const std::size_t from = parts.size() > 3 ? parts.size() - 3 : 0;
    std::filesystem::path joined;
    for (std::size_t i = from; i < parts.size(); ++i) joined /= parts[i];
    const std::string text = path_text(joined);
    if (parts.size() <= 3) return text;
    return "\u2026/" + text;
}

}  // namespace agent
