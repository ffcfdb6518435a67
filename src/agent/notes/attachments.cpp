#include "agent/notes/attachments.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/base64.h"
#include "platform/path_facts.h"
#include "platform/path_text.h"
#include "platform/read_file.h"

namespace agent {

namespace {

ContentBlock file_link(std::string name, const std::filesystem::path& path) {
    return link_block(std::move(name), platform::file_url(path));
}

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return std::nullopt;
    auto read = file->read_head(static_cast<std::size_t>(file->size()));
    if (!read) return std::nullopt;
    return std::vector<std::uint8_t>(read->begin(), read->end());
}

}  // namespace

std::vector<ContentBlock> attachment_blocks(const Attachment& attachment, const std::vector<LabelledFolder>& folders,
                                            bool images_ok) {
    if (const auto* mention = std::get_if<MentionAttachment>(&attachment)) {
        auto resolved = resolve_display_path(folders, mention->display_path);
        if (!resolved) return {};
        return {file_link(mention->display_path, *resolved)};
    }
    if (const auto* snippet = std::get_if<SnippetAttachment>(&attachment))
        return {text_block(fmt::format("{}:\n{}", snippet->label, snippet->content))};

    const auto& file = std::get<FileAttachment>(attachment);
    ContentBlock link = file_link(file.display_name, file.path);
    if (!images_ok) return {link};
    auto facts = platform::path_facts(file.path);
    if (!facts || !S_ISREG(facts->st_mode)) return {link};
    const auto size = static_cast<std::uintmax_t>(facts->st_size);
    std::string_view reason;
    if (size > max_image_bytes) {
        reason = "larger than 5 MB";
    } else {
        auto bytes = read_file(file.path);
        if (!bytes) return {link};
        if (auto kind = picture_kind(*bytes)) return {image_block(base::base64_encode(*bytes), std::string(*kind))};
        reason = "not PNG, JPEG, GIF or WebP";
    }
    return {text_block(fmt::format("{}: an image not sent as one ({}), linked instead.", file.display_name, reason)),
            link};
}

std::optional<std::string_view> picture_kind(std::span<const std::uint8_t> b) {
    const auto at = [&](std::size_t i, std::string_view s) {
        if (b.size() < i + s.size()) return false;
        for (std::size_t k = 0; k < s.size(); ++k)
            if (b[i + k] != static_cast<std::uint8_t>(s[k])) return false;
        return true;
    };
    if (b.size() >= 4 && b[0] == 0x89 && at(1, "PNG")) return "image/png";
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "image/jpeg";
    if (at(0, "GIF8")) return "image/gif";
    if (b.size() >= 12 && at(0, "RIFF") && at(8, "WEBP")) return "image/webp";
    return std::nullopt;
}

}  // namespace agent
