/*
 * Carries an agent's question to the user and exactly one answer back. A request holds an answer
 * callback, which answer_through can make from a PermissionResponder; choosing, skipping,
 * cancelling and submitting a form all end in resolve, which uses up the callback, stores the
 * label and announces the result. The responder turns the answer into the JSON result and sends a
 * cancellation if it is destroyed unanswered. The detail functions prepare the text the user
 * decides on, and the inbox, one for each app, holds weak handles to requests and lists those
 * still pending.
 */
#include "agent/records/permission_request.h"

#include <fmt/format.h>

#include "agent/records/form.h"
#include "base/text.h"
#include "base/utf8.h"

namespace agent {

namespace {

using base::Json;

// Tries the keys in order and takes the first that holds a string or an array; other values move
// on to the next key. {"command": 5, "cmd": "ls"} gives "ls".
std::optional<std::string> command_of(const Json& input) {
    static constexpr std::string_view keys[] = {"command", "cmd", "script", "commands"};
    for (std::string_view key : keys) {
        auto member = input.find(key);
        if (member == input.end()) continue;
        if (member->is_string()) return member->get<std::string>();
        if (!member->is_array()) continue;
        std::vector<std::string> items;
        for (const auto& item : *member)
            if (item.is_string()) items.push_back(item.get<std::string>());
        // Under "commands" each string is a command of its own and gets its own line; under the
        // other keys the strings are the words of one command.
        if (key == "commands") return fmt::format("{}", fmt::join(items, "\n"));
        // A shell started with a command ("bash", "-lc", "ls -la") shows the command.
        if (items.size() == 3 && items[1].starts_with('-') && items[1].ends_with('c')) return items[2];
        // ["git", "status"] gives "git status". An empty array gives an empty string, which
        // detail_text later treats as no detail.
        return fmt::format("{}", fmt::join(items, " "));
    }
    return std::nullopt;
}

std::string input_summary(const Json& input) {
    std::vector<std::string> lines;
    for (const auto& [key, value] : input.items()) {
        // Null and empty strings tell the user nothing and are dropped, but false, 0 and empty
        // objects stay: {"url": "", "depth": 0} gives "depth: 0".
        if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) continue;
        const std::string text = value.is_string() ? value.get<std::string>() : base::to_json_text(value);
        lines.push_back(fmt::format("{}: {}", key, text));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace

// ---- the result sent to the agent

Json permission_outcome(const std::optional<std::string>& option_id) {
    Json outcome = Json::object();
    if (option_id) {
        outcome["outcome"] = "selected";
        outcome["optionId"] = *option_id;
    } else {
        outcome["outcome"] = "cancelled";
    }
    // The same key is used on two levels: for the option "yes" the result is {"outcome":
    // {"outcome": "selected", "optionId": "yes"}}.
    Json result = Json::object();
    result["outcome"] = std::move(outcome);
    return result;
}

Json form_answer_result(const PermissionAnswer& answer) {
    if (const auto* filled = std::get_if<permission_answer::Form>(&answer))
        return form_result(FormAction::Accept, filled->content);
    if (std::holds_alternative<permission_answer::Skipped>(answer)) return form_result(FormAction::Decline);
    // Whatever is neither a filled form nor a skip cancels, including a chosen option, which has
    // no meaning for a form.
    return form_result(FormAction::Cancel);
}

PermissionResponder::PermissionResponder(PermissionResponder&& other) noexcept
    : m_asked(other.m_asked), m_id(std::move(other.m_id)), m_write(std::move(other.m_write)), m_done(other.m_done) {
    // Without this the destructor of the moved-from responder would send a cancellation for a
    // question that its new holder has still to answer.
    other.m_done = true;
}

PermissionResponder& PermissionResponder::operator=(PermissionResponder&& other) noexcept {
    if (this != &other) {
        // The question held until now would lose its way to an answer when the members are
        // overwritten, so it is cancelled first. This does nothing if it was answered already.
        send(permission_answer::Cancelled{});
        m_asked = other.m_asked;
        m_id = std::move(other.m_id);
        m_write = std::move(other.m_write);
        m_done = other.m_done;
        other.m_done = true;
    }
    return *this;
}

PermissionResponder::~PermissionResponder() { send(permission_answer::Cancelled{}); }

void PermissionResponder::send(const PermissionAnswer& answer) {
    if (m_done) return;
    // Set before the write, so that a second send, even one made from inside the write, and the
    // one in the destructor do nothing.
    m_done = true;
    if (!m_write) return;
    if (m_asked == Asked::Form) {
        m_write(m_id, form_answer_result(answer));
        return;
    }
    const auto* chosen = std::get_if<permission_answer::Chosen>(&answer);
    // Only a chosen option counts as a selection here; a skip or a form answer to a permission
    // question goes out as cancelled.
    m_write(m_id, permission_outcome(chosen ? std::optional<std::string>(chosen->option_id) : std::nullopt));
}

void PermissionResponder::send_outcome(const std::optional<std::string>& option_id) {
    if (option_id)
        send(permission_answer::Chosen{*option_id});
    else
        send(permission_answer::Cancelled{});
}

AnswerCallback answer_through(PermissionResponder responder) {
    // The closure owns the responder, so a callback destroyed without being called still answers,
    // as cancelled.
    return [responder = std::move(responder)](PermissionAnswer answer) mutable { responder.send(answer); };
}

// ---- the request

void PermissionRequest::choose(runtime::Context<PermissionRequest>& cx, const std::string& option_id) {
    std::string label;
    for (const auto& option : options) {
        if (option.id == option_id) {
            label = option.name;
            break;
        }
    }
    // The label is for display only. The id is passed on as given, and the label stays empty if no
    // option has that id.
    resolve(cx, permission_answer::Chosen{option_id}, std::move(label));
}

void PermissionRequest::skip(runtime::Context<PermissionRequest>& cx) {
    resolve(cx, permission_answer::Skipped{}, "Skipped");
}

void PermissionRequest::cancel(runtime::Context<PermissionRequest>& cx) {
    resolve(cx, permission_answer::Cancelled{}, "Cancelled");
}

void PermissionRequest::resolve(runtime::Context<PermissionRequest>& cx, PermissionAnswer answer, std::string label) {
    // An empty callback means the request was answered before, so a late click or a second cancel
    // changes nothing.
    if (!responder) return;
    // The callback is taken out and the label stored before the call: code that the answer runs
    // and that comes back to this request finds it answered. Clearing the member is a separate
    // step because a moved-from callback need not be empty.
    AnswerCallback answer_with = std::move(responder);
    responder = nullptr;
    chosen = std::move(label);
    answer_with(std::move(answer));
    // Emitted after the answer is handed over, so subscribers see the label in place.
    cx.emit(PermissionResolved{});
    cx.notify();
}

void PermissionRequest::pick_form_choice(runtime::Context<PermissionRequest>& cx, std::size_t field, std::size_t option,
                                         bool submit_after) {
    if (form && pending()) {
        form::toggle(*form, field, option);
        cx.notify();
    }
    // Runs whether or not the pick was taken: submit_form itself holds back an incomplete form,
    // and resolve ignores one already answered.
    if (submit_after) submit_form(cx);
}

void PermissionRequest::set_form_text(runtime::Context<PermissionRequest>& cx, std::size_t field, std::string_view text,
                                      bool submit_after) {
    if (form && pending()) {
        form::set_text(*form, field, text);
        cx.notify();
    }
    if (submit_after) submit_form(cx);
}

void PermissionRequest::submit_form(runtime::Context<PermissionRequest>& cx) {
    if (!form || !form::is_complete(*form)) return;
    resolve(cx, permission_answer::Form{form::content(*form)}, form::summary(*form));
}

bool PermissionRequest::is_pending(const runtime::App& app, const runtime::WeakEntity<PermissionRequest>& request) {
    auto pending = request.read_with(app, [](const PermissionRequest& r) { return r.pending(); });
    // An empty result, for a request that no longer exists, counts as not pending.
    return pending && *pending;
}

std::string PermissionQuestionHandle::title() const { return m_request.read(*m_app).title; }

std::optional<std::string> PermissionQuestionHandle::answer_label() const { return m_request.read(*m_app).chosen; }

bool PermissionQuestionHandle::pending() const { return m_request.read(*m_app).pending(); }

void PermissionQuestionHandle::cancel() {
    m_request.update(*m_app, [](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) { r.cancel(cx); });
}

// ---- detail text

namespace permission {

Detail detail_text(std::string_view title, ToolKind kind, const std::optional<Json>& raw_input,
                   std::vector<std::string> locations) {
    Detail out;
    // Only a JSON object is looked into; input of another shape is treated like none.
    const Json* input = raw_input && raw_input->is_object() ? &*raw_input : nullptr;
    std::optional<std::string> text;
    switch (kind) {
        case ToolKind::Execute:
            if (input) text = command_of(*input);
            break;
        case ToolKind::Edit:
        case ToolKind::Delete:
        case ToolKind::Move:
            // The fields are listed only when no location tells the user what would be touched.
            if (input && locations.empty()) text = input_summary(*input);
            break;
        case ToolKind::Read:
        case ToolKind::Search:
        case ToolKind::Think:
            break;
        default:
            // Fetch, other, and kinds the entries do not name.
            if (input) text = input_summary(*input);
            break;
    }
    // Moved only after the switch, which still tests whether the list is empty.
    out.locations = std::move(locations);
    if (!text) return out;
    std::string_view trimmed = base::trim_unicode_space(*text);
    // Detail that the title already contains is not shown twice: the title "Run ls -la" with the
    // command "ls -la" gives locations only.
    if (trimmed.empty() || title.find(trimmed) != std::string_view::npos) return out;
    // Whole: what the user allows is what the agent sent, never a part of it.
    out.detail = std::string(trimmed);
    return out;
}

std::optional<std::size_t> too_long_to_show(const PermissionRequest& request) {
    // Counts characters, not bytes, over title and detail together. A sum equal to the limit still
    // fits.
    const std::size_t count =
        base::utf8_char_count(request.title) + (request.detail ? base::utf8_char_count(*request.detail) : 0);
    if (count <= shown_characters) return std::nullopt;
    return count;
}

}  // namespace permission

// ---- the inbox

runtime::Entity<ApprovalInbox> ApprovalInbox::global(runtime::App& app) {
    // The inbox is made on first use and kept as an app global, so later calls share it.
    if (const auto* existing = app.try_global<InboxGlobal>()) return existing->inbox;
    auto inbox = app.new_entity<ApprovalInbox>();
    app.set_global(InboxGlobal{inbox});
    return inbox;
}

void ApprovalInbox::add(runtime::App& app, const runtime::Entity<PermissionRequest>& request) {
    auto inbox = global(app);
    inbox.update(app, [&](ApprovalInbox& box, runtime::Context<ApprovalInbox>& cx) {
        // Answered and vanished requests are cleared out on each add, which keeps the list from
        // growing without end. Between adds they may remain, so readers have to filter.
        std::erase_if(box.requests, [&](const auto& held) { return !PermissionRequest::is_pending(app, held); });
        // Held weakly, so the inbox does not keep a request alive that its owner has let go.
        box.requests.push_back(request.downgrade());
        cx.notify();
    });
    // Lasts while the request exists: its answer makes the inbox's views redraw.
    app.subscribe<PermissionResolved>(request,
                                      [weak_inbox = inbox.downgrade()](const PermissionResolved&, runtime::App& a) {
                                          // The list itself is left as it is; views that redraw
                                          // read it through pending, which passes over the
                                          // answered request.
                                          if (auto box = weak_inbox.upgrade()) a.notify(box.entity_id());
                                      })
        .detach();
}

std::vector<runtime::Entity<PermissionRequest>> ApprovalInbox::pending(runtime::App& app) {
    std::vector<runtime::Entity<PermissionRequest>> out;
    const auto* kept = app.try_global<InboxGlobal>();
    // Unlike global, reading does not create the inbox; without one nothing has been asked yet.
    if (!kept) return out;
    for (const auto& weak : kept->inbox.read(app).requests) {
        auto request = weak.upgrade();
        // A handle counts only if its request still exists and is unanswered, since the list may
        // hold both other sorts.
        if (request && request.read(app).pending()) out.push_back(std::move(request));
    }
    return out;
}

// Goes through the same filter as the rows, so the count agrees with what they show; the size of
// the stored list could be larger.
std::size_t ApprovalInbox::pending_count(runtime::App& app) { return pending(app).size(); }

std::vector<ApprovalInbox::Row> ApprovalInbox::pending_rows(runtime::App& app) {
    std::vector<Row> rows;
    for (auto& request : pending(app)) {
        const PermissionRequest& r = request.read(app);
        rows.push_back(Row{request, r.caption, r.title, r.options, r.form.has_value()});
    }
    return rows;
}

}  // namespace agent
