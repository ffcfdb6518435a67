#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/notes/attachments.h"
#include "agent/notes/prompt_block.h"
#include "agent/records/thread_entry.h"
#include "base/error.h"
#include "remote/looks_by_drive.h"
#include "runtime/task.h"

namespace runtime {
class App;
}

// What the composer of a chat panel turns into one user message: the chat's
// title, the attachments (those in the composer and those the text's "@"
// words ask for), their saved summaries and the prompt's blocks.
namespace agent {

// An attachment of the composer. Whether a file is a picture is known where
// it was attached and takes no part in equality.
struct ComposerAttachment {
    Attachment attachment;
    bool image = false;
    // Called once the message that carries it leaves the composer, so that
    // whoever handed it in (the review notes of the changes page) lets go of
    // it only then; an attachment removed unsent never calls it.
    std::function<void(runtime::App&)> on_sent = {};
};

inline constexpr std::size_t max_title_chars = 48;
inline constexpr std::size_t max_summary_text_bytes = 65'536;

// The first line of the text, trimmed: as it is up to 48 characters, else
// its first 48 and "…"; "New chat" for an empty line.
std::string title_from_text(std::string_view text);

// The saved summary: a mention's label is its last "/" part and it carries
// its absolute path when it resolves; a file carries its path as a picture or
// as a file; a text carries its content, cut at 64 KiB.
AttachmentSummary attachment_summary(const ComposerAttachment& attachment, const std::vector<LabelledFolder>& roots);

// The composer's attachments, then each further one not equal to one
// already there, in order.
std::vector<ComposerAttachment> merge_attachments(std::vector<ComposerAttachment> composer,
                                                  const std::vector<ComposerAttachment>& further);

// The prompt of one message, without the connection it goes out on.
struct OutgoingPrompt {
    // The composer's text, trimmed; empty when only attachments are sent.
    std::string text;
    std::vector<AttachmentSummary> summaries;
    std::string title;
    std::vector<ContentBlock> blocks;
};

// A keyword's source whose attachments take a blocking step (how the tests
// last went, read from the workspace's folders; a screenshot taken at the
// send, written into the program's captures): asked with the message's
// other looks, never on the window's thread. Its failure keeps the message
// from going, in its own words.
using RequestedLook = std::function<base::Result<std::vector<ComposerAttachment>>()>;
using Requested = std::variant<ComposerAttachment, RequestedLook>;

struct ComposeInput {
    // Already trimmed.
    std::string text;
    std::string title;
    std::vector<ComposerAttachment> attachments;
    // Attachments from the keyword sources and the pull-request mentions,
    // in that order.
    std::vector<Requested> requested;
    std::vector<LabelledFolder> roots;
    bool images_ok = true;
    // An artifact window's text that goes first in every message.
    std::optional<std::string> context_text;
};

// Whether composing the message looks at files: an "@" word, a source that
// reads, or a file that may go as a picture. One that does not is composed
// at once; one that does is composed where a look at `looked_folders`
// belongs, never on the window's thread.
bool composing_looks(const ComposeInput& input);
// The folders composing looks in: the chat's folders, then the attached files'.
std::vector<std::filesystem::path> looked_folders(const ComposeInput& input);

// Blocking unless `composing_looks` says no: merges the path mentions of the
// text and the requested attachments into the composer's, and builds the
// summaries and blocks. Fails, naming each, when a mention could not be
// read: the message is not sent without what the user asked it to carry.
base::Result<OutgoingPrompt> compose_prompt(ComposeInput input);
// Foreground: composes as `compose_prompt` does, each drive's share of the
// files read on that drive's own thread with its own deadline
// (`remote::looks_by_drive`), so that a held drive holds no other drive's
// reads; one that does not answer keeps the message from going, in its
// sentence. `awaited` holds the drives still being read.
runtime::Task<base::Result<OutgoingPrompt>> compose_on_drives(runtime::App& app, ComposeInput input,
                                                              std::shared_ptr<remote::DrivesAwaited> awaited);

}  // namespace agent
