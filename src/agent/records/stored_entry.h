#pragma once

// The saved form of one chat entry: the body of a `messages` row. The body is
// one JSON object tagged by its "entry" key, with the variant's fields beside
// the tag, so that the store's word search finds "text" (or "title") at the
// top level of every body.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/connection/hub_error.h"
#include "agent/records/thread_entry.h"
#include "base/error.h"
#include "base/shared_text.h"

namespace agent {

// The stored states of a plan item, in their stored order.
enum class PlanItemStatus : std::uint8_t { Pending, InProgress, Completed };
std::string_view plan_item_status_name(PlanItemStatus status);
std::optional<PlanItemStatus> plan_item_status_from_name(std::string_view name);
std::string_view tool_status_name(ToolStatus status);

struct StoredEntry {
    struct User {
        std::string text;
        std::vector<AttachmentSummary> attachments;
        std::optional<std::string> checkpoint;
    };
    struct Agent {
        // The chat's own text, shared: a long reply handed to the writer is
        // neither copied nor encoded on the UI thread.
        base::SharedText text;
    };
    struct Restored {
        std::string text;
        std::optional<std::string> undo;
    };
    struct Thought {
        std::string text;
    };
    struct Tool {
        ToolEntry entry;
    };
    struct Plan {
        std::vector<PlanItem> items;
    };
    struct Notice {
        std::string text;
        bool is_error = false;
    };
    struct Review {
        std::int64_t review_id = 0;
    };

    std::variant<User, Agent, Restored, Thought, Tool, Plan, Notice, Review> value;

    // The tag written under "entry": "user", "agent", ... "review".
    std::string_view tag() const;

    // Compact JSON, "entry" first and the fields in their fixed order. Fails
    // only for a path (an attachment's image or file, a tool call's images)
    // or a plan item status that would not read back.
    [[nodiscard]] base::Result<std::string> to_json() const;
    // One JSON value, optionally followed by white space: the tagged object,
    // or the array form [tag, fields...]. Duplicate keys, unknown tags and
    // enum names, wrong types and nesting deeper than 128 levels fail.
    [[nodiscard]] static base::Result<StoredEntry> from_json(std::string_view body);
    // The form to_json writes, read without a JSON document in between (a
    // long chat opens with thousands of bodies); none for a body in any other
    // form, which from_json then reads as read_any_form does. What it reads,
    // read_any_form reads to the same entry.
    static std::optional<StoredEntry> read_written_form(std::string_view body);
    // Every form from_json accepts, through a JSON document.
    [[nodiscard]] static base::Result<StoredEntry> read_any_form(std::string_view body);
};

// Field-by-field equality of the saved parts of tool entries (run-time state
// such as the instant of the last change is not compared).
bool same_saved_tool(const ToolEntry& a, const ToolEntry& b);
bool same_saved_entry(const StoredEntry& a, const StoredEntry& b);

}  // namespace agent
