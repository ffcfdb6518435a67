#include "agent/panel/kept_draft.h"

#include "base/json.h"

namespace agent {

namespace {

constexpr std::string_view text_field = "text";
constexpr std::string_view attachments_field = "attachments";

base::Json attachment_json(const ComposerAttachment& attachment) {
    base::Json out = base::Json::object();
    if (const auto* mention = std::get_if<MentionAttachment>(&attachment.attachment)) {
        out["kind"] = "mention";
        out["path"] = mention->display_path;
    } else if (const auto* file = std::get_if<FileAttachment>(&attachment.attachment)) {
        out["kind"] = "file";
        out["name"] = file->display_name;
        out["path"] = file->path.string();
        out["image"] = attachment.image;
    } else {
        const auto& snippet = std::get<SnippetAttachment>(attachment.attachment);
        out["kind"] = "snippet";
        out["label"] = snippet.label;
        out["content"] = snippet.content;
    }
    return out;
}

std::optional<ComposerAttachment> attachment_of(const base::Json& kept) {
    if (!kept.is_object()) return std::nullopt;
    const std::optional<std::string> kind = base::json_string(kept, "kind");
    if (kind == "mention") {
        if (auto path = base::json_string(kept, "path")) return ComposerAttachment{MentionAttachment{std::move(*path)}};
    } else if (kind == "file") {
        auto name = base::json_string(kept, "name");
        auto path = base::json_string(kept, "path");
        if (name && path)
            return ComposerAttachment{FileAttachment{std::move(*name), std::filesystem::path(std::move(*path))},
                                      base::json_bool(kept, "image").value_or(false)};
    } else if (kind == "snippet") {
        auto label = base::json_string(kept, "label");
        auto content = base::json_string(kept, "content");
        if (label && content) return ComposerAttachment{SnippetAttachment{std::move(*label), std::move(*content)}};
    }
    return std::nullopt;
}

}  // namespace

std::string kept_attachments_text(const std::vector<ComposerAttachment>& attachments) {
    base::Json list = base::Json::array();
    for (const ComposerAttachment& attachment : attachments)
        if (!attachment.on_sent) list.push_back(attachment_json(attachment));
    return list.empty() ? std::string() : base::to_json_text(list);
}

store::TypedFields draft_fields(std::string_view text, std::string attachments_text) {
    store::TypedFields fields{{std::string(text_field), std::string(text)}};
    if (!attachments_text.empty()) fields.emplace(attachments_field, std::move(attachments_text));
    return fields;
}

store::TypedFields draft_fields(std::string_view text, const std::vector<ComposerAttachment>& attachments) {
    return draft_fields(text, kept_attachments_text(attachments));
}

KeptDraft draft_from_fields(const store::TypedFields& fields) {
    KeptDraft draft;
    if (auto text = fields.find(text_field); text != fields.end()) draft.text = text->second;
    auto list = fields.find(attachments_field);
    if (list == fields.end()) return draft;
    auto parsed = base::parse_json(list->second);
    if (!parsed || !parsed->is_array()) return draft;
    for (const base::Json& kept : *parsed)
        if (auto attachment = attachment_of(kept)) draft.attachments.push_back(std::move(*attachment));
    return draft;
}

}  // namespace agent
