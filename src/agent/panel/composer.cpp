#include "agent/panel/composer.h"

#include "agent/panel/mentions.h"
#include "base/text.h"
#include "base/utf8.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace agent {

namespace {

std::string_view last_part(std::string_view s) {
    std::size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// At most `limit` bytes, never ending inside a character.
std::string_view cut_bytes(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = base::decode_utf8(s, i).length;
        if (i + length > limit) break;
        i += length;
        end = i;
    }
    return s.substr(0, end);
}

}  // namespace

std::string title_from_text(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (line.empty()) return "New chat";
    if (base::utf8_char_count(line) <= max_title_chars) return std::string(line);
    return std::string(base::first_chars(line, max_title_chars)) + "\u2026";
}

AttachmentSummary attachment_summary(const ComposerAttachment& attachment, const std::vector<LabelledFolder>& roots) {
    AttachmentSummary out;
    if (const auto* mention = std::get_if<MentionAttachment>(&attachment.attachment)) {
        out.label = std::string(last_part(mention->display_path));
        if (auto path = resolve_mention_path(roots, mention->display_path)) out.file = path_text(*path);
    } else if (const auto* file = std::get_if<FileAttachment>(&attachment.attachment)) {
        out.label = file->display_name;
        (attachment.image ? out.image : out.file) = path_text(file->path);
    } else {
        const auto& snippet = std::get<SnippetAttachment>(attachment.attachment);
        out.label = snippet.label;
        std::string_view kept = cut_bytes(snippet.content, max_summary_text_bytes);
        out.text = kept.size() < snippet.content.size() ? std::string(kept) + "\n\u2026" : snippet.content;
    }
    return out;
}

std::vector<ComposerAttachment> merge_attachments(std::vector<ComposerAttachment> composer,
                                                  const std::vector<ComposerAttachment>& further) {
    for (const ComposerAttachment& candidate : further) {
        bool present = false;
        for (const ComposerAttachment& kept : composer)
            if (same_attachment(kept.attachment, candidate.attachment)) {
                present = true;
                break;
            }
        if (!present) composer.push_back(candidate);
    }
    return composer;
}

bool composing_looks(const ComposeInput& input) {
    for (std::string_view word : mention_words(input.text))
        if (word.size() > 1 && word.starts_with('@')) return true;
    const auto picture_read = [&](const ComposerAttachment& attachment) {
        return input.images_ok && std::holds_alternative<FileAttachment>(attachment.attachment);
    };
    if (std::ranges::any_of(input.attachments, picture_read)) return true;
    return std::ranges::any_of(input.requested, [&](const Requested& requested) {
        const auto* given = std::get_if<ComposerAttachment>(&requested);
        return !given || picture_read(*given);
    });
}

std::vector<std::filesystem::path> looked_folders(const ComposeInput& input) {
    std::vector<std::filesystem::path> out;
    for (const LabelledFolder& root : input.roots) out.push_back(root.path);
    const auto add_file = [&](const ComposerAttachment& attachment) {
        if (const auto* file = std::get_if<FileAttachment>(&attachment.attachment))
            out.push_back(file->path.parent_path());
    };
    for (const ComposerAttachment& attachment : input.attachments) add_file(attachment);
    for (const Requested& requested : input.requested)
        if (const auto* given = std::get_if<ComposerAttachment>(&requested)) add_file(*given);
    return out;
}

base::Result<OutgoingPrompt> compose_prompt(ComposeInput input) {
    PathMentions mentions = path_mentions(input.text, input.roots);
    if (!mentions.unread.empty())
        return base::fail(fmt::format("The message was not sent: {}.", fmt::join(mentions.unread, "; ")));
    std::vector<ComposerAttachment> further;
    for (Attachment& mention : mentions.attachments) further.push_back({std::move(mention), false});
    for (Requested& requested : input.requested) {
        if (auto* given = std::get_if<ComposerAttachment>(&requested)) {
            further.push_back(std::move(*given));
        } else if (const RequestedLook& look = std::get<RequestedLook>(requested)) {
            base::Result<std::vector<ComposerAttachment>> found = look();
            if (!found) return base::fail(fmt::format("The message was not sent. {}", found.error().with_causes()));
            for (ComposerAttachment& attachment : *found) further.push_back(std::move(attachment));
        }
    }
    std::vector<ComposerAttachment> merged = merge_attachments(std::move(input.attachments), further);

    OutgoingPrompt out;
    out.title = std::move(input.title);
    for (const ComposerAttachment& attachment : merged)
        out.summaries.push_back(attachment_summary(attachment, input.roots));
    if (input.context_text) out.blocks.push_back(text_block(std::move(*input.context_text)));
    if (!input.text.empty()) out.blocks.push_back(text_block(input.text));
    for (const ComposerAttachment& attachment : merged)
        for (ContentBlock& block : attachment_blocks(attachment.attachment, input.roots, input.images_ok))
            out.blocks.push_back(std::move(block));
    out.text = std::move(input.text);
    return out;
}

}  // namespace agent
