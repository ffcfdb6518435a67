#pragma once

// What a preview of an attachment shows (a picture, a text, a file read
// afresh, or nothing), how a file is read for it, and the short form of a
// path that previews show. Headless: the card and the dialog draw these.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/panel/composer.h"
#include "agent/records/thread_entry.h"
#include "base/error.h"

namespace agent {

namespace preview {
struct Image {
    std::filesystem::path path;
};
struct Text {
    std::string text;
};
struct File {
    std::filesystem::path path;
};
struct Nothing {};
}  // namespace preview
using AttachmentPreview = std::variant<preview::Image, preview::Text, preview::File, preview::Nothing>;

// Yields the preview afresh at each call, so that a file changed on disk
// shows its new content; copies share the one function.
using PreviewLoader = std::shared_ptr<const std::function<AttachmentPreview()>>;

inline constexpr std::size_t preview_byte_limit = 262'144;
inline constexpr std::size_t card_line_limit = 24;

// A composer attachment's preview: a picture, its text, or the file its
// display path resolves to (nothing once it no longer resolves). Reads no disk.
AttachmentPreview attachment_card_source(const ComposerAttachment& attachment,
                                         const std::vector<LabelledFolder>& roots);
// A sent message's attachment: its picture, else its text, else its file.
AttachmentPreview summary_preview(const AttachmentSummary& summary);

struct LoadedText {
    std::string text;
    // The file holds more than the first 256 KiB shown.
    bool truncated = false;
};
// At most 256 KiB of the file as UTF-8 (invalid sequences replaced); the
// failure's message is what the user sees: "Cannot read it: …", "Binary file".
[[nodiscard]] base::Result<LoadedText> load_text_preview(const std::filesystem::path& path);

// The first `limit` lines of the text (a final line feed starts no line, a
// carriage return before a line feed is dropped) and how many there are.
struct PreviewLines {
    std::vector<std::string_view> lines;
    std::size_t total = 0;
};
PreviewLines preview_lines(std::string_view text, std::size_t limit = card_line_limit);

// Whether a path an agent reported names the root-relative file.
bool path_matches(const std::filesystem::path& root, std::string_view path, std::string_view relative);
// The last three parts of a path, "…/" in front when there were more.
std::string short_path(const std::filesystem::path& path);

}  // namespace agent
