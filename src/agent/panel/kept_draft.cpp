/*
 * Turns a composer's draft, and the messages still waiting in its chat's queue, into string fields
 * for the store, and turns such fields back into one draft. On the way out, kept_attachments_text
 * and kept_waiting_text make JSON lists, and keep_draft puts them beside the text and hands all of
 * it to store::keep_typed. On the way back, draft_from_fields parses those lists and joins the
 * parts through add_part. An empty string stands for "no list" throughout, and its field is then
 * left out. attachment_json and attachment_of are a pair: a member written by one must be read by
 * the other.
 */
#include "agent/panel/kept_draft.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "gui/input.h"
#include "gui/shared_text.h"

namespace agent {

namespace {

// The text an input shows, as the keeper takes it: it never changes, so the
// keeper's thread makes its bytes.
class SharedDraft final : public store::SharedTyping {
public:
    // `blank` is worked out by the caller beforehand, so asking for it never converts the text.
    SharedDraft(std::shared_ptr<const gui::SharedText> text, bool blank) : m_text(std::move(text)), m_blank(blank) {}
    std::string text() const override { return m_text->utf8(); }
    std::size_t size() const override { return m_text->size(); }
    bool blank() const override { return m_blank; }

private:
    std::shared_ptr<const gui::SharedText> m_text;
    bool m_blank;
};

// These names are both the store's field names and the member names inside each waiting message,
// so changing one makes drafts already kept unreadable under it.
constexpr std::string_view text_field = "text";
constexpr std::string_view attachments_field = "attachments";
constexpr std::string_view waiting_field = "waiting";

// Writes a "kind" and the members that kind needs. The last branch takes whatever is neither
// mention nor file for a snippet, and std::get throws if it is not one, so a new kind needs its
// own branch here and in attachment_of.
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

// Reads back what attachment_json wrote, and gives none for a value that is no object, an unknown
// kind or a missing member. An absent "kind" equals none of the names compared, so it falls
// through to the end as well.
std::optional<ComposerAttachment> attachment_of(const base::Json& kept) {
    if (!kept.is_object()) return std::nullopt;
    const std::optional<std::string> kind = base::json_string(kept, "kind");
    if (kind == "mention") {
        if (auto path = base::json_string(kept, "path")) return ComposerAttachment{MentionAttachment{std::move(*path)}};
    } else if (kind == "file") {
        auto name = base::json_string(kept, "name");
        auto path = base::json_string(kept, "path");
        // Name and path are both required, while a missing "image" counts as false.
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

// A waiting message holds what its send made of the composer's attachments:
// a resolved mention is a file by then. A mention that resolved to nothing
// attached nothing, and stays out.
std::optional<ComposerAttachment> attachment_of_summary(const AttachmentSummary& summary) {
    // The image is tried before the file because it alone sets the image flag; a summary holding
    // both would otherwise come back as a plain file.
    if (summary.image)
        return ComposerAttachment{FileAttachment{summary.label, std::filesystem::path(*summary.image)}, true};
    if (summary.file) return ComposerAttachment{FileAttachment{summary.label, std::filesystem::path(*summary.file)}};
    if (summary.text) return ComposerAttachment{SnippetAttachment{summary.label, *summary.text}};
    return std::nullopt;
}

// Anything but an array, including the null JSON that draft_from_fields passes for a missing
// field, gives an empty list. One entry that does not read is dropped without losing its
// neighbours.
std::vector<ComposerAttachment> attachments_of(const base::Json& list) {
    std::vector<ComposerAttachment> out;
    if (!list.is_array()) return out;
    for (const base::Json& kept : list)
        if (auto attachment = attachment_of(kept)) out.push_back(std::move(*attachment));
    return out;
}

// Appends one message to the draft. The blank line goes in only between two texts that are not
// empty: "a", "" and "b" give "a\n\nb". Attachments are added even when the text is empty.
void add_part(KeptDraft& draft, std::string_view text, std::vector<ComposerAttachment> attachments) {
    if (!text.empty()) {
        if (!draft.text.empty()) draft.text += "\n\n";
        draft.text += text;
    }
    draft.attachments.insert(draft.attachments.end(), std::make_move_iterator(attachments.begin()),
                             std::make_move_iterator(attachments.end()));
}

}  // namespace

std::string kept_waiting_text(const std::deque<QueuedPrompt>& waiting,
                              const std::vector<QueuedFromComposer>& composed) {
    base::Json list = base::Json::array();
    for (const QueuedPrompt& message : waiting) {
        base::Json attachments = base::Json::array();
        // A queued prompt is matched to its composer entry by equal text and summaries, not by
        // position. Two identical messages therefore both take the first entry that matches.
        const auto from = std::ranges::find_if(composed, [&](const QueuedFromComposer& c) { return c.made(message); });
        if (from != composed.end())
            for (const ComposerAttachment& attachment : from->attachments)
                attachments.push_back(attachment_json(attachment));
        else
            for (const AttachmentSummary& summary : message.attachments)
                if (auto attachment = attachment_of_summary(summary))
                    attachments.push_back(attachment_json(*attachment));
        // Checked after the attachments are converted, since a message without text may have had
        // nothing but mentions that resolved to nothing.
        if (message.text.empty() && attachments.empty()) continue;
        base::Json kept = base::Json::object();
        kept[text_field] = message.text;
        if (!attachments.empty()) kept[attachments_field] = std::move(attachments);
        list.push_back(std::move(kept));
    }
    // An empty list becomes an empty string rather than "[]", which is what with_waiting tests
    // for.
    return list.empty() ? std::string() : base::to_json_text(list);
}

// Takes the fields by value and returns them, so that it can wrap a draft_fields call. A "waiting"
// field already present is replaced.
store::TypedFields with_waiting(store::TypedFields fields, std::string waiting_text) {
    if (!waiting_text.empty()) fields.insert_or_assign(std::string(waiting_field), std::move(waiting_text));
    return fields;
}

std::string kept_attachments_text(const std::vector<ComposerAttachment>& attachments) {
    base::Json list = base::Json::array();
    // Attachments with an `on_sent` are skipped here, so a draft that has no others yields the
    // empty string and no "attachments" field.
    for (const ComposerAttachment& attachment : attachments)
        if (!attachment.on_sent) list.push_back(attachment_json(attachment));
    return list.empty() ? std::string() : base::to_json_text(list);
}

// "text" is written even when it is empty; "attachments" is there only when its JSON text is not
// empty.
store::TypedFields draft_fields(std::string_view text, std::string attachments_text) {
    store::TypedFields fields{{std::string(text_field), std::string(text)}};
    if (!attachments_text.empty()) fields.emplace(attachments_field, std::move(attachments_text));
    return fields;
}

void keep_draft(const store::StoreHandle& store, std::string key, const gui::TextInput& input,
                std::string attachments_text, std::string waiting_text) {
    // The input's state may have no shared text to give. The plain path below then copies the text
    // into the fields.
    std::shared_ptr<const gui::SharedText> shown = input.state()->value_text();
    if (!shown) {
        store::keep_typed(
            store, std::move(key),
            with_waiting(draft_fields(input.text(), std::move(attachments_text)), std::move(waiting_text)));
        return;
    }
    // Worked out now, from the input itself, so that the SharedDraft needs neither the input nor a
    // conversion to answer it later.
    const bool blank = base::trim_unicode_space(input.text()).empty();
    store::SharedFields shared;
    shared.emplace(std::string(text_field), std::make_shared<SharedDraft>(std::move(shown), blank));
    // The plain fields carry an empty "text" here, because the real one travels in `shared` under
    // the same name. Passing input.text() instead would bring back the copy this path avoids.
    store::keep_typed(store, std::move(key),
                      with_waiting(draft_fields("", std::move(attachments_text)), std::move(waiting_text)),
                      std::move(shared));
}

store::TypedFields draft_fields(std::string_view text, const std::vector<ComposerAttachment>& attachments) {
    return draft_fields(text, kept_attachments_text(attachments));
}

KeptDraft draft_from_fields(const store::TypedFields& fields) {
    KeptDraft draft;
    // A field that is missing and one that does not parse both come back as null JSON, which the
    // array checks below turn into "nothing kept".
    auto parsed_field = [&](std::string_view name) {
        auto field = fields.find(name);
        if (field == fields.end()) return base::Json();
        auto parsed = base::parse_json(field->second);
        return parsed ? std::move(*parsed) : base::Json();
    };
    // Waiting messages are added before the draft's own text, because add_part appends: waiting
    // "a" and "b" with the text "c" read back as "a\n\nb\n\nc", and their attachments follow the
    // same order.
    const base::Json waiting = parsed_field(waiting_field);
    if (waiting.is_array())
        for (const base::Json& message : waiting) {
            // A damaged entry is skipped on its own; an entry without "text" still gives its
            // attachments.
            if (!message.is_object()) continue;
            auto attachments = message.find(attachments_field);
            add_part(draft, base::json_string(message, text_field).value_or(""),
                     attachments != message.end() ? attachments_of(*attachments) : std::vector<ComposerAttachment>{});
        }
    auto text = fields.find(text_field);
    add_part(draft, text != fields.end() ? std::string_view(text->second) : std::string_view(),
             attachments_of(parsed_field(attachments_field)));
    return draft;
}

}  // namespace agent
