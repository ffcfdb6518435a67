/*
 * Turns the list of recorded workflows into JSON under one settings key and back, and puts
 * workflows into words. A change loads the whole list, edits it in memory and saves it again, so
 * the stored value is replaced as a whole. Reading is strict: read_workflows passes the array's
 * elements to read_element and workflow_of, and one bad element makes the whole list read as
 * empty. New workflows go to the front, which add_recorded_workflow relies on when it cuts off the
 * end. append_step_description gives the wording shared by the numbered listing and the replay's
 * log.
 */
#include "chrome_link/workflows.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "store/settings.h"

namespace browser {

namespace {

// The order is part of the stored format: an element stored as an array has its values in these
// positions, and workflow_of reads its fields by the same indexes.
constexpr std::array<std::string_view, 5> member_names = {"id", "name", "start_url", "steps", "recorded_at"};

base::Json workflow_json(const Workflow& workflow) {
    base::Json object = base::Json::object();
    object["id"] = workflow.id;
    object["name"] = workflow.name;
    object["start_url"] = workflow.start_url;
    // Starting from an explicit array makes a workflow without steps store [] and not null, which
    // workflow_of would refuse. list_json does the same for an empty list.
    object["steps"] = base::Json::array();
    for (const auto& step : workflow.steps) object["steps"].push_back(step);
    object["recorded_at"] = workflow.recorded_at;
    return object;
}

base::Json list_json(const std::vector<Workflow>& list) {
    base::Json array = base::Json::array();
    for (const auto& workflow : list) array.push_back(workflow_json(workflow));
    return array;
}

// The five fields in their fixed order, from either stored form.
std::optional<Workflow> workflow_of(const std::array<const base::Json*, 5>& fields) {
    // The pointers are followed unchecked, so the caller must have filled in all five.
    const base::Json& id = *fields[0];
    const base::Json& name = *fields[1];
    const base::Json& start_url = *fields[2];
    const base::Json& steps = *fields[3];
    const base::Json& recorded_at = *fields[4];
    // This holds for signed and unsigned integers alike, but not for a number written as 3.0,
    // which makes the element unreadable.
    if (!id.is_number_integer() || !recorded_at.is_number_integer()) return std::nullopt;
    if (!name.is_string() || !start_url.is_string() || !steps.is_array()) return std::nullopt;
    Workflow workflow;
    if (id.is_number_unsigned()) {
        workflow.id = id.get<std::uint64_t>();
    } else {
        auto signed_id = id.get<std::int64_t>();
        // A negative id is refused because the cast below would turn -1 into the largest 64-bit
        // number.
        if (signed_id < 0) return std::nullopt;
        workflow.id = static_cast<std::uint64_t>(signed_id);
    }
    if (recorded_at.is_number_unsigned()) {
        auto value = recorded_at.get<std::uint64_t>();
        // The time is kept signed, so an unsigned number above 9223372036854775807 has no place in
        // it and is refused. Negative times are let through.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        workflow.recorded_at = static_cast<std::int64_t>(value);
    } else {
        workflow.recorded_at = recorded_at.get<std::int64_t>();
    }
    workflow.name = name.get<std::string>();
    workflow.start_url = start_url.get<std::string>();
    // The steps are copied without a look at their contents, so a step may be any JSON value; the
    // code that reads steps has to cope with missing or mistyped members.
    workflow.steps.assign(steps.begin(), steps.end());
    return workflow;
}

// Accepts a workflow stored as an array of exactly five values or as an object with named members.
// In an object the order is free and unknown names are ignored, but a known name must occur
// exactly once.
std::optional<Workflow> read_element(std::string_view text) {
    // Read again on its own so that a member written twice is seen, which a
    // parsed object would hide by keeping one of them.
    auto document = base::parse_json_document(text, {.max_depth = max_workflow_nesting});
    if (!document) return std::nullopt;
    std::array<const base::Json*, 5> fields{};
    if (document->value.is_array()) {
        if (document->value.size() != fields.size()) return std::nullopt;
        for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = &document->value[i];
        return workflow_of(fields);
    }
    if (!document->value.is_object()) return std::nullopt;
    // Counts how often a known name occurs in the document's member list, which still holds
    // repeats. A count of 0 means the member is missing and 2 means it was written twice; both
    // make the element unreadable.
    std::array<int, 5> seen{};
    for (const auto& member : document->members) {
        auto known = std::find(member_names.begin(), member_names.end(), member.key);
        if (known != member_names.end()) ++seen[static_cast<std::size_t>(known - member_names.begin())];
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (seen[i] != 1) return std::nullopt;
        // The pointers lead into the document, which must stay alive until workflow_of has copied
        // the values out.
        fields[i] = base::json_member(document->value, member_names[i]);
    }
    return workflow_of(fields);
}

std::string cut(std::string_view text, std::size_t chars) { return std::string(base::first_chars(text, chars)); }

// `except` leaves one workflow out of the comparison, so that a rename is not blocked by the
// workflow's own present name.
bool name_taken(const std::vector<Workflow>& list, std::string_view name, std::optional<std::uint64_t> except) {
    return std::any_of(list.begin(), list.end(), [&](const Workflow& w) {
        return (!except || w.id != *except) && base::ascii_iequals(w.name, name);
    });
}

}  // namespace

std::string workflows_text(const std::vector<Workflow>& list) { return base::to_json_text(list_json(list)); }

std::vector<Workflow> read_workflows(std::string_view text) {
    auto document = base::parse_json_document(text, {.max_depth = max_workflow_nesting});
    if (!document || !document->value.is_array()) return {};
    std::vector<Workflow> list;
    for (const auto& member : document->members) {
        // The element's own slice of the source text is handed on, since read_element needs the
        // text to see repeated members.
        auto workflow = read_element(document->text.substr(member.value_begin, member.value_end - member.value_begin));
        // One unreadable element discards those already read too, so callers get the complete list
        // or an empty one.
        if (!workflow) return {};
        list.push_back(std::move(*workflow));
    }
    return list;
}

std::vector<Workflow> load_workflows(const store::StoreHandle& store) {
    auto stored = store::get_setting(store, workflows_key);
    // A setting that cannot be had counts as an empty list, so callers need no case of their own
    // for a first use.
    if (!stored) return {};
    return read_workflows(*stored);
}

base::Result<void> save_workflows(const store::StoreHandle& store, const std::vector<Workflow>& list) {
    return store::set_setting(store, workflows_key, list_json(list));
}

base::Result<Workflow> add_recorded_workflow(const store::StoreHandle& store, std::string_view name,
                                             std::string_view start_url, std::vector<base::Json> steps,
                                             std::int64_t now_ms) {
    if (steps.empty()) return base::fail("nothing was recorded");
    std::vector<Workflow> list = load_workflows(store);
    std::string base_name = cut(base::trim_unicode_space(name), max_workflow_name_chars);
    // A name of nothing but spaces is empty after trimming and gets this stand-by name, which is
    // then made unique like any other.
    if (base_name.empty()) base_name = "Workflow";
    std::string unique = base_name;
    // Numbering starts at 2: with Login and login 2 in the list, a new Login becomes Login 3, as
    // names are compared without ASCII case. The list is finite, so a free number turns up.
    for (std::uint64_t n = 2; name_taken(list, unique, std::nullopt); ++n) unique = fmt::format("{} {}", base_name, n);
    std::uint64_t next_id = 1;
    // The new id is one above the highest in the list, so ids 3 and 7 give 8 and the gaps are not
    // filled.
    for (const auto& w : list) next_id = std::max(next_id, w.id + 1);
    Workflow workflow{.id = next_id,
                      .name = std::move(unique),
                      .start_url = cut(start_url, max_start_url_chars),
                      .steps = std::move(steps),
                      .recorded_at = std::max<std::int64_t>(now_ms, 0)};
    // The newest goes in front, so that the resize below drops the oldest from the end. A copy is
    // inserted because the workflow is also the return value.
    list.insert(list.begin(), workflow);
    if (list.size() > max_workflows) list.resize(max_workflows);
    QM_TRY(save_workflows(store, list));
    return workflow;
}

base::Result<void> rename_workflow(const store::StoreHandle& store, std::uint64_t id, std::string_view new_name) {
    std::string_view trimmed = base::trim_unicode_space(new_name);
    if (trimmed.empty()) return base::fail("a workflow needs a name");
    std::vector<Workflow> list = load_workflows(store);
    // The workflow's own id is passed, so changing just the case of its name is allowed.
    if (name_taken(list, trimmed, id))
        return base::fail(fmt::format("another workflow is called \u201c{}\u201d", trimmed));
    for (auto& w : list)
        if (w.id == id) w.name = cut(trimmed, max_workflow_name_chars);
    return save_workflows(store, list);
}

base::Result<void> delete_workflow(const store::StoreHandle& store, std::uint64_t id) {
    std::vector<Workflow> list = load_workflows(store);
    // An id that is not in the list removes nothing; the list is saved as it was and the call
    // succeeds.
    std::erase_if(list, [&](const Workflow& w) { return w.id == id; });
    return save_workflows(store, list);
}

std::optional<Workflow> find_workflow(const std::vector<Workflow>& list, std::string_view given) {
    std::string_view wanted = base::trim_unicode_space(given);
    // Ids get a full pass before names, so 12 finds the workflow with id 12 even when an earlier
    // one is named 12. Ids are compared as text: 012 does not match id 12 and can match a name
    // alone.
    for (const auto& w : list)
        if (std::to_string(w.id) == wanted) return w;
    for (const auto& w : list)
        if (base::ascii_iequals(w.name, wanted)) return w;
    return std::nullopt;
}

void append_step_description(std::string& out, const base::Json& step) {
    auto view = [&](std::string_view key) -> std::optional<std::string_view> {
        const base::Json* value = base::json_member(step, key);
        if (!value || !value->is_string()) return std::nullopt;
        return std::string_view(value->get_ref<const std::string&>());
    };
    auto type = view("type");
    // Without a type nothing is written, which leaves a numbered line with its number alone.
    if (!type) return;
    auto text = view("text");
    auto what = [&] {
        if (text && !text->empty()) {
            out += "\u201c";
            out += *text;
            out += "\u201d";
        } else {
            out += "an element";
        }
    };
    auto selector = [&] {
        out += " (";
        out += view("selector").value_or("");
        out += ')';
    };
    auto quoted_value = [&] {
        out += "\u201c";
        out += view("value").value_or("");
        out += "\u201d";
    };
    if (*type == "fill") {
        // The secret case returns before quoted_value runs, so a recorded secret does not get into
        // the listing or the replay's log.
        if (base::json_bool(step, "secret") == true) {
            out += "Type a password or secret into ";
            what();
            selector();
            out += ": ask the user";
            return;
        }
        out += "Type ";
        quoted_value();
        out += " into ";
        what();
        selector();
    } else if (*type == "click") {
        out += "Click ";
        what();
        selector();
    } else if (*type == "press") {
        out += "Press ";
        out += view("key").value_or("a key");
    } else if (*type == "select") {
        out += "Choose ";
        quoted_value();
        out += " in ";
        what();
        selector();
    } else if (*type == "upload") {
        out += "Choose files for ";
        what();
        selector();
    } else if (*type == "navigate") {
        out += "The page moves to ";
        out += view("url").value_or("");
    } else {
        // A type not listed above is written as its bare name, so the step still shows up in the
        // listing.
        out += *type;
    }
}

std::string describe_step(const base::Json& step) {
    std::string text;
    append_step_description(text, step);
    return text;
}

std::string numbered_steps(const Workflow& workflow) {
    std::string text;
    for (std::size_t i = 0; i < workflow.steps.size(); ++i) {
        if (i > 0) text += '\n';
        // Numbers start at 1, matching the step numbers that run_workflow_steps takes as from_step
        // and reports when it stops.
        text += fmt::format("{}. {}", i + 1, describe_step(workflow.steps[i]));
    }
    return text;
}

base::Result<base::Json> workflows_answer(const std::vector<Workflow>& list, const std::optional<std::string>& name) {
    // Without a name the answer is the overview of the list, and an empty list is still a success,
    // with a text on how to record one. A name that finds nothing is an error. An empty name
    // counts as given.
    if (!name) {
        if (list.empty())
            return base::Json{{"text",
                               "No workflow is saved. The user records one in Chrome: right-click a page \u2192 "
                               "Quillmarch \u2192 Record a workflow."}};
        std::string text = "Saved workflows (chrome_run_workflow runs one):";
        for (const auto& w : list)
            text += fmt::format("\n- \u201c{}\u201d: {} steps from {}", w.name, w.steps.size(), w.start_url);
        return base::Json{{"text", std::move(text)}};
    }
    auto found = find_workflow(list, *name);
    if (!found)
        return base::fail(fmt::format("no workflow is called \u201c{}\u201d: chrome_workflows lists them", *name));
    return base::Json{{"text", fmt::format("\u201c{}\u201d starts at {} ({} steps):\n{}", found->name, found->start_url,
                                           found->steps.size(), numbered_steps(*found))}};
}

}  // namespace browser
