#pragma once

// A composer's draft as the typed-text keeper holds it (`store/kept_typing.h`),
// so that a draft outlives the process however it ends: its text, and its
// attachments by what names them (a file's path, a mention's name, a
// snippet's own text), never a file's bytes. A pasted picture is already a
// file in the captures folder by the time it is attached.

#include <string>
#include <string_view>
#include <vector>

#include "agent/panel/composer.h"
#include "store/kept_typing.h"

namespace agent {

struct KeptDraft {
    std::string text;
    std::vector<ComposerAttachment> attachments;
};

// The fields kept: "text", and "attachments" as the JSON text of a list when
// there are any. An attachment with an `on_sent` belongs to whoever handed it
// in, who keeps it in its own place (the changes page's review notes), and
// is left out.
store::TypedFields draft_fields(std::string_view text, const std::vector<ComposerAttachment>& attachments);
// The same from the attachments' text made once, for a draft whose text
// changes with each key while its attachments stay.
std::string kept_attachments_text(const std::vector<ComposerAttachment>& attachments);
store::TypedFields draft_fields(std::string_view text, std::string attachments_text);

// The draft the fields hold; an attachment that does not read (a kind this
// build does not know, a missing member) is left out, the rest kept.
KeptDraft draft_from_fields(const store::TypedFields& fields);

}  // namespace agent
