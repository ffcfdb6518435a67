#include "agent/records/stored_entry.h"

#include <array>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "agent/connection/record_reading.h"
#include "base/json.h"
#include "base/utf8.h"

namespace agent {

namespace {

using base::Json;
using base::Result;
using namespace record_reading;

constexpr std::array<std::string_view, 8> entry_tags = {"user", "agent", "restored", "thought",
                                                        "tool", "plan",  "notice",   "review"};
constexpr std::array<std::string_view, 9> tool_kind_names = {"read",    "edit",  "delete", "move", "search",
                                                             "execute", "think", "fetch",  "other"};
constexpr std::array<std::string_view, 4> tool_status_names = {"pending", "running", "done", "failed"};
constexpr std::array<std::string_view, 3> plan_status_names = {"pending", "in_progress", "completed"};

constexpr std::array<std::string_view, 4> attachment_keys = {"label", "image", "text", "file"};

Result<AttachmentSummary> read_attachment(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, attachment_keys, "an attachment"));
    AttachmentSummary a;
    a.label = QM_TRY(read_string(f, 0));
    a.image = QM_TRY(read_optional_string(f, 1));
    a.text = QM_TRY(read_optional_string(f, 2));
    a.file = QM_TRY(read_optional_string(f, 3));
    return a;
}

constexpr std::array<std::string_view, 5> diff_keys = {"path", "added", "removed", "lines", "hidden_lines"};

Result<FileDiff> read_diff(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, diff_keys, "a file diff"));
    FileDiff d;
    d.path = QM_TRY(read_string(f, 0));
    d.added = QM_TRY(read_u64(*QM_TRY(f.required(1)), "added"));
    d.removed = QM_TRY(read_u64(*QM_TRY(f.required(2)), "removed"));
    d.lines = QM_TRY(read_string_list(*QM_TRY(f.required(3)), "lines"));
    d.hidden_lines = QM_TRY(read_u64(*QM_TRY(f.required(4)), "hidden_lines"));
    return d;
}

constexpr std::array<std::string_view, 2> plan_item_keys = {"content", "status"};

Result<PlanItem> read_plan_item(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, plan_item_keys, "a plan item"));
    PlanItem item;
    item.content = QM_TRY(read_string(f, 0));
    auto status = QM_TRY(read_enum(*QM_TRY(f.required(1)), "status", plan_status_names));
    item.status = std::string(plan_status_names[status]);
    return item;
}

constexpr std::array<std::string_view, 1> run_keys = {"exit"};

Result<std::optional<std::int32_t>> read_run(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, run_keys, "a command run"));
    const Json* exit = f.get(0);
    if (!exit || exit->is_null()) return std::optional<std::int32_t>();
    auto code = QM_TRY(
        read_signed(*exit, "exit", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return std::optional<std::int32_t>(static_cast<std::int32_t>(code));
}

constexpr std::array<std::string_view, 10> tool_keys = {"id",    "title",    "kind",       "status", "output",
                                                        "diffs", "children", "agent_text", "run",    "images"};

Result<ToolStatus> read_tool_status(const Json& v) {
    // Chats written while a tool call could also end as "cancelled" keep
    // their row: such a call did not finish, which the program shows as failed.
    if (v.is_string() && v.get_ref<const std::string&>() == "cancelled") return ToolStatus::Failed;
    auto index = QM_TRY(read_enum(v, "status", tool_status_names));
    return static_cast<ToolStatus>(index);
}

Result<ToolEntry> read_tool_fields(const Fields& f);

Result<ToolEntry> read_tool(const Json& v) {
    Fields f = QM_TRY(Fields::of(v, tool_keys, "a tool entry"));
    return read_tool_fields(f);
}

Result<ToolEntry> read_tool_fields(const Fields& f) {
    ToolEntry t;
    t.id = QM_TRY(read_string(f, 0));
    t.title = QM_TRY(read_string(f, 1));
    t.kind = static_cast<ToolKind>(QM_TRY(read_enum(*QM_TRY(f.required(2)), "kind", tool_kind_names)));
    t.status = QM_TRY(read_tool_status(*QM_TRY(f.required(3))));
    t.output = QM_TRY(read_string(f, 4));
    t.diffs = QM_TRY(read_list<FileDiff>(*QM_TRY(f.required(5)), "diffs", read_diff));
    if (const Json* children = f.get(6)) t.children = QM_TRY(read_list<ToolEntry>(*children, "children", read_tool));
    if (const Json* text = f.get(7)) {
        if (!text->is_string()) return wrong_type("agent_text", *text, "a string");
        t.agent_text = text->get<std::string>();
    }
    if (const Json* run = f.get(8)) t.exit_code = QM_TRY(read_run(*run));
    if (const Json* images = f.get(9)) t.images = QM_TRY(read_string_list(*images, "images"));
    return t;
}

constexpr std::array<std::string_view, 3> user_keys = {"text", "attachments", "checkpoint"};
constexpr std::array<std::string_view, 1> text_keys = {"text"};
constexpr std::array<std::string_view, 2> restored_keys = {"text", "undo"};
constexpr std::array<std::string_view, 1> plan_keys = {"items"};
constexpr std::array<std::string_view, 2> notice_keys = {"text", "is_error"};
constexpr std::array<std::string_view, 1> review_keys = {"review_id"};

// `first` is where the fields start in the array form (after the tag).
Result<StoredEntry> read_variant(std::size_t tag, const Json& v, std::size_t first) {
    switch (tag) {
        case 0: {
            Fields f = QM_TRY(Fields::of(v, user_keys, "a user entry", first));
            StoredEntry::User u;
            u.text = QM_TRY(read_string(f, 0));
            if (const Json* list = f.get(1))
                u.attachments = QM_TRY(read_list<AttachmentSummary>(*list, "attachments", read_attachment));
            u.checkpoint = QM_TRY(read_optional_string(f, 2));
            return StoredEntry{std::move(u)};
        }
        case 1: {
            Fields f = QM_TRY(Fields::of(v, text_keys, "an agent entry", first));
            return StoredEntry{StoredEntry::Agent{QM_TRY(read_string(f, 0))}};
        }
        case 2: {
            Fields f = QM_TRY(Fields::of(v, restored_keys, "a restored entry", first));
            StoredEntry::Restored r;
            r.text = QM_TRY(read_string(f, 0));
            r.undo = QM_TRY(read_optional_string(f, 1));
            return StoredEntry{std::move(r)};
        }
        case 3: {
            Fields f = QM_TRY(Fields::of(v, text_keys, "a thought entry", first));
            return StoredEntry{StoredEntry::Thought{QM_TRY(read_string(f, 0))}};
        }
        case 4: {
            Fields f = QM_TRY(Fields::of(v, tool_keys, "a tool entry", first));
            return StoredEntry{StoredEntry::Tool{QM_TRY(read_tool_fields(f))}};
        }
        case 5: {
            Fields f = QM_TRY(Fields::of(v, plan_keys, "a plan entry", first));
            return StoredEntry{
                StoredEntry::Plan{QM_TRY(read_list<PlanItem>(*QM_TRY(f.required(0)), "items", read_plan_item))}};
        }
        case 6: {
            Fields f = QM_TRY(Fields::of(v, notice_keys, "a notice entry", first));
            StoredEntry::Notice n;
            n.text = QM_TRY(read_string(f, 0));
            n.is_error = QM_TRY(read_bool(f, 1));
            return StoredEntry{std::move(n)};
        }
        default: {
            Fields f = QM_TRY(Fields::of(v, review_keys, "a review entry", first));
            auto id = QM_TRY(read_signed(*QM_TRY(f.required(0)), "review_id", std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max()));
            return StoredEntry{StoredEntry::Review{id}};
        }
    }
}

Result<std::size_t> read_tag(const Json& v) {
    if (!v.is_string()) return wrong_type("entry", v, "a string");
    const auto& text = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < entry_tags.size(); ++i)
        if (entry_tags[i] == text) return i;
    return unreadable(fmt::format("\"{}\" is not a kind of entry", text));
}

// ---- writing

Result<void> check_path(std::string_view path) {
    if (!base::is_valid_utf8(path))
        return base::fail(HubErrorKind::Unwritable, "a path of the entry is not valid UTF-8");
    return {};
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Result<Json> write_attachment(const AttachmentSummary& a) {
    if (a.image) QM_TRY(check_path(*a.image));
    if (a.file) QM_TRY(check_path(*a.file));
    Json out = Json::object();
    out["label"] = a.label;
    out["image"] = optional_text(a.image);
    out["text"] = optional_text(a.text);
    out["file"] = optional_text(a.file);
    return out;
}

Json write_diff(const FileDiff& d) {
    Json out = Json::object();
    out["path"] = d.path;
    out["added"] = d.added;
    out["removed"] = d.removed;
    out["lines"] = d.lines;
    out["hidden_lines"] = d.hidden_lines;
    return out;
}

Result<void> write_tool_fields(const ToolEntry& t, Json& out) {
    out["id"] = t.id;
    out["title"] = t.title;
    out["kind"] = std::string(tool_kind_name(t.kind));
    out["status"] = std::string(tool_status_name(t.status));
    out["output"] = t.output;
    Json diffs = Json::array();
    for (const auto& d : t.diffs) diffs.push_back(write_diff(d));
    out["diffs"] = std::move(diffs);
    if (!t.children.empty()) {
        Json children = Json::array();
        for (const auto& child : t.children) {
            Json c = Json::object();
            QM_TRY(write_tool_fields(child, c));
            children.push_back(std::move(c));
        }
        out["children"] = std::move(children);
    }
    if (!t.agent_text.empty()) out["agent_text"] = t.agent_text;
    if (t.exit_code) out["run"] = Json{{"exit", *t.exit_code}};
    if (!t.images.empty()) {
        for (const auto& image : t.images) QM_TRY(check_path(image));
        out["images"] = t.images;
    }
    return {};
}

struct Writer {
    Json& out;

    Result<void> operator()(const StoredEntry::User& u) const {
        out["text"] = u.text;
        Json list = Json::array();
        for (const auto& a : u.attachments) list.push_back(QM_TRY(write_attachment(a)));
        out["attachments"] = std::move(list);
        if (u.checkpoint) out["checkpoint"] = *u.checkpoint;
        return {};
    }
    Result<void> operator()(const StoredEntry::Agent& a) const {
        out["text"] = a.text;
        return {};
    }
    Result<void> operator()(const StoredEntry::Restored& r) const {
        out["text"] = r.text;
        out["undo"] = optional_text(r.undo);
        return {};
    }
    Result<void> operator()(const StoredEntry::Thought& t) const {
        out["text"] = t.text;
        return {};
    }
    Result<void> operator()(const StoredEntry::Tool& t) const { return write_tool_fields(t.entry, out); }
    Result<void> operator()(const StoredEntry::Plan& p) const {
        Json items = Json::array();
        for (const auto& item : p.items) {
            if (!plan_item_status_from_name(item.status))
                return base::fail(
                    HubErrorKind::Unwritable,
                    fmt::format("a plan item has the status \"{}\", which does not read back", item.status));
            items.push_back(Json{{"content", item.content}, {"status", item.status}});
        }
        out["items"] = std::move(items);
        return {};
    }
    Result<void> operator()(const StoredEntry::Notice& n) const {
        out["text"] = n.text;
        out["is_error"] = n.is_error;
        return {};
    }
    Result<void> operator()(const StoredEntry::Review& r) const {
        out["review_id"] = r.review_id;
        return {};
    }
};

bool same_attachment(const AttachmentSummary& a, const AttachmentSummary& b) { return a == b; }

}  // namespace

std::string_view plan_item_status_name(PlanItemStatus status) {
    auto i = static_cast<std::size_t>(status);
    return i < plan_status_names.size() ? plan_status_names[i] : plan_status_names[0];
}

std::optional<PlanItemStatus> plan_item_status_from_name(std::string_view name) {
    for (std::size_t i = 0; i < plan_status_names.size(); ++i)
        if (plan_status_names[i] == name) return static_cast<PlanItemStatus>(i);
    return std::nullopt;
}

std::string_view tool_status_name(ToolStatus status) {
    auto i = static_cast<std::size_t>(status);
    return i < tool_status_names.size() ? tool_status_names[i] : "failed";
}

std::string_view StoredEntry::tag() const { return entry_tags[value.index()]; }

Result<std::string> StoredEntry::to_json() const {
    Json out = Json::object();
    out["entry"] = std::string(tag());
    QM_TRY(std::visit(Writer{out}, value));
    return base::to_json_text(out);
}

Result<StoredEntry> StoredEntry::from_json(std::string_view body) {
    auto parsed = base::parse_json(body, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!parsed)
        return base::fail(
            std::move(parsed).error().context("The stored entry is not JSON.").with_kind(HubErrorKind::Unreadable));
    const Json& v = *parsed;
    try {
        if (v.is_array()) {
            if (v.empty()) return unreadable("an entry in the array form lacks its tag");
            auto tag = QM_TRY(read_tag(v[0]));
            return read_variant(tag, v, 1);
        }
        if (!v.is_object())
            return unreadable(fmt::format("the stored entry is {}, not an object", base::json_kind_name(v)));
        auto tag_member = v.find("entry");
        if (tag_member == v.end()) return unreadable("the stored entry lacks \"entry\"");
        auto tag = QM_TRY(read_tag(*tag_member));
        return read_variant(tag, v, 0);
    } catch (const std::exception& e) {
        return unreadable(fmt::format("the stored entry could not be read: {}", e.what()));
    }
}

bool same_saved_tool(const ToolEntry& a, const ToolEntry& b) {
    if (a.id != b.id || a.title != b.title || a.kind != b.kind || a.status != b.status || a.output != b.output ||
        a.diffs != b.diffs || a.agent_text != b.agent_text || a.exit_code != b.exit_code || a.images != b.images ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!same_saved_tool(a.children[i], b.children[i])) return false;
    return true;
}

bool same_saved_entry(const StoredEntry& a, const StoredEntry& b) {
    if (a.value.index() != b.value.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const auto& y = std::get<T>(b.value);
            if constexpr (std::is_same_v<T, StoredEntry::User>) {
                if (x.text != y.text || x.checkpoint != y.checkpoint || x.attachments.size() != y.attachments.size())
                    return false;
                for (std::size_t i = 0; i < x.attachments.size(); ++i)
                    if (!same_attachment(x.attachments[i], y.attachments[i])) return false;
                return true;
            } else if constexpr (std::is_same_v<T, StoredEntry::Agent> || std::is_same_v<T, StoredEntry::Thought>) {
                return x.text == y.text;
            } else if constexpr (std::is_same_v<T, StoredEntry::Restored>) {
                return x.text == y.text && x.undo == y.undo;
            } else if constexpr (std::is_same_v<T, StoredEntry::Tool>) {
                return same_saved_tool(x.entry, y.entry);
            } else if constexpr (std::is_same_v<T, StoredEntry::Plan>) {
                if (x.items.size() != y.items.size()) return false;
                for (std::size_t i = 0; i < x.items.size(); ++i)
                    if (x.items[i].content != y.items[i].content || x.items[i].status != y.items[i].status)
                        return false;
                return true;
            } else if constexpr (std::is_same_v<T, StoredEntry::Notice>) {
                return x.text == y.text && x.is_error == y.is_error;
            } else {
                return x.review_id == y.review_id;
            }
        },
        a.value);
}

}  // namespace agent
