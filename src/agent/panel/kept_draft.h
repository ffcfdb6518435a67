#pragma once

// A composer's draft as the typed-text keeper holds it (`store/kept_typing.h`),
// so that a draft outlives the process however it ends: its text, and its
// attachments by what names them (a file's path, a mention's name, a
// snippet's own text), never a file's bytes. A pasted picture is already a
// file in the captures folder by the time it is attached. Beside it, under
// the same key, the chat's messages sent while the agent was busy and still
// waiting for their turn, with what they attach.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "agent/panel/composer.h"
#include "agent/thread/chat_thread.h"
#include "store/kept_typing.h"

namespace gui {
class TextInput;
}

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
// Keeps a composer's draft, the fields above and the waiting messages' text:
// the draft's text shared with what its input shows when it can be, so that
// a long draft is not copied at each key, and copied otherwise.
void keep_draft(const store::StoreHandle& store, std::string key, const gui::TextInput& input,
                std::string attachments_text, std::string waiting_text);

// A message that went from the composer into the queue, with the composer's
// attachments as the user made them. The queued prompt holds them only as
// they are sent (a mention resolved to a file, the keyword sources read), and
// those, put back in a composer, would be sent again beside what the text
// asks for.
struct QueuedFromComposer {
    std::string text;
    std::vector<AttachmentSummary> summaries;
    std::vector<ComposerAttachment> attachments;
    bool made(const QueuedPrompt& prompt) const { return prompt.text == text && prompt.attachments == summaries; }
};

// The waiting messages as the JSON text of a list, each with its text and
// its attachments as the draft keeps them: the composer's where `composed`
// has them, else what the prompt sends; empty for an empty queue.
std::string kept_waiting_text(const std::deque<QueuedPrompt>& waiting,
                              const std::vector<QueuedFromComposer>& composed = {});
// The fields with the waiting messages added, as "waiting", when there are any.
store::TypedFields with_waiting(store::TypedFields fields, std::string waiting_text);

// What the fields hold, for the composer: the waiting messages first, then
// the draft, one text apart by blank lines, with all their attachments (what
// a quit used to keep was already joined that way, in "text"). They are not
// sent on their own: the user sends them again. An attachment that does not
// read (a kind this build does not know, a missing member) is left out, the
// rest kept.
KeptDraft draft_from_fields(const store::TypedFields& fields);

}  // namespace agent
