#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/notes/prompt_block.h"

// The blocks that the attachments of a user's message become.
namespace agent {

// A file named in the composer, by the path the file tree shows.
struct MentionAttachment {
    std::string display_path;
};
// A file or picture the user attached.
struct FileAttachment {
    std::string display_name;
    std::filesystem::path path;
};
// A piece of text attached under a label.
struct SnippetAttachment {
    std::string label;
    std::string content;
};
using Attachment = std::variant<MentionAttachment, FileAttachment, SnippetAttachment>;

// Pictures above this size go to the agent as a link.
inline constexpr std::uint64_t max_image_bytes = 5 * 1024 * 1024;

// Zero, one or two blocks. A file goes as an image when the agent accepts
// images and it is a small enough PNG, JPEG, GIF or WebP picture, else as a
// link (with a line saying why it was not sent as an image when the agent
// accepts images). Nothing here fails: what cannot be read goes as a link.
std::vector<ContentBlock> attachment_blocks(const Attachment& attachment, const std::vector<LabelledFolder>& folders,
                                            bool images_ok);

// The media type of a PNG, JPEG, GIF or WebP picture, from its first bytes.
std::optional<std::string_view> picture_kind(std::span<const std::uint8_t> bytes);

}  // namespace agent
