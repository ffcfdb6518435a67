#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/cli_sessions/file_diff.h"
#include "agent/connection/sign_in_method.h"
#include "agent/records/tool_kind.h"
#include "base/shared_text.h"

// A chat's entries in memory, as far as the two ends of a turn, the notes and
// the digests read them.
namespace agent {

class ReviewCard;

enum class ToolStatus : std::uint8_t { Pending, Running, Done, Failed };

struct ToolEntry {
    std::string id;
    std::string title;
    ToolKind kind = ToolKind::Other;
    ToolStatus status = ToolStatus::Pending;
    std::string output;
    std::vector<FileDiff> diffs;
    std::vector<ToolEntry> children;
    std::string agent_text;
    std::optional<std::int32_t> exit_code;
    std::vector<std::string> images;
    // Shown open in the transcript; not saved.
    bool expanded = false;
    // The command's raw terminal output so far, a bounded tail, and the lines
    // cut from its front; not saved, the output shaped from them is.
    std::string terminal_text;
    std::uint64_t dropped_lines = 0;
    // When the call last changed, on the monotonic clock; not saved.
    std::optional<std::chrono::steady_clock::time_point> recorded_at;
};

struct AttachmentSummary {
    std::string label;
    std::optional<std::string> image;
    std::optional<std::string> text;
    std::optional<std::string> file;
    friend bool operator==(const AttachmentSummary&, const AttachmentSummary&) = default;
};

// The live state of a permission question that the chat shows.
class PermissionQuestion {
public:
    virtual ~PermissionQuestion() = default;
    virtual std::string title() const = 0;
    // The chosen option's name, or the label of a skipped or cancelled
    // question; none while it waits.
    virtual std::optional<std::string> answer_label() const = 0;
    virtual bool pending() const = 0;
    // Answers the agent with the cancelled outcome and labels the question "Cancelled".
    virtual void cancel() = 0;
};

struct UserMessage {
    std::string text;
    std::vector<AttachmentSummary> attachments;
    std::optional<std::string> checkpoint;
};
struct AgentMessageEntry {
    // Shared with the view that shows it: a long reply is held once.
    base::SharedText text;
};
struct RestoredEntry {
    std::string text;
    std::optional<std::string> undo_checkpoint;
};
struct ThoughtEntry {
    std::string text;
    // Shown open in the transcript; not saved.
    bool expanded = false;
};
struct ToolCallEntry {
    ToolEntry tool;
};
struct PlanItem {
    std::string content;
    std::string status;
};
// The note under a list shown in part: "3 more steps were left out.".
std::string left_out_note(std::size_t count, std::string_view one, std::string_view many);

struct PlanEntry {
    std::vector<PlanItem> items;
    // Entries the agent sent past the reading limit; shown as a note, not stored.
    std::size_t left_out = 0;
};
struct PermissionEntry {
    std::shared_ptr<PermissionQuestion> request;
};
struct NoticeEntry {
    std::string text;
    bool is_error = false;
};
// A failure that signing in may cure, shown with the agent's sign-in
// methods. It is saved as an error notice; the title and methods live only
// in memory, as the agent offers them anew at each start.
struct ErrorEntry {
    std::string text;
    std::optional<std::string> title = std::nullopt;
    std::vector<SignInMethod> sign_in_methods = {};
    // A card that gave way to a newer one under the user's message, with
    // only their messages between: a sign-in that is needed is no failure,
    // and the newer card says what to do, so this one draws nothing. In
    // memory only, as the title is; it is saved as before.
    bool given_way = false;
};
struct ReviewEntry {
    std::int64_t review_id = 0;
    std::shared_ptr<ReviewCard> card;
};

using ThreadEntry = std::variant<UserMessage, AgentMessageEntry, RestoredEntry, ThoughtEntry, ToolCallEntry, PlanEntry,
                                 PermissionEntry, NoticeEntry, ErrorEntry, ReviewEntry>;

inline ThreadEntry notice(std::string text, bool is_error) { return NoticeEntry{std::move(text), is_error}; }

}  // namespace agent
