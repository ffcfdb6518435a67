#pragma once

// A question of an agent that waits for the user, in its chat and in the one
// application-wide approval inbox: a permission request before a tool call,
// or a form to fill in. Both places act on the same entity; the first answer
// wins and travels back to the agent as the JSON-RPC result of its request.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/records/agent_form.h"
#include "agent/records/thread_entry.h"
#include "agent/records/tool_kind.h"
#include "base/json.h"
#include "runtime/app.h"

namespace agent {

struct PermissionChoice {
    std::string id;
    std::string name;
    // The option allows the call ("allow_once", "allow_always").
    bool allows = false;
    // The option allows this one call only ("allow_once").
    bool once = false;
    friend bool operator==(const PermissionChoice&, const PermissionChoice&) = default;
};

namespace permission_answer {
struct Chosen {
    std::string option_id;
};
struct Form {
    base::Json content;
};
struct Skipped {};
struct Cancelled {};
}  // namespace permission_answer
using PermissionAnswer = std::variant<permission_answer::Chosen, permission_answer::Form, permission_answer::Skipped,
                                      permission_answer::Cancelled>;

// The agent's request that waits for its answer: its id as the agent sent it,
// what it asked, and the connection's way of writing the result. It answers
// once; dropped without an answer it answers as cancelled, so that an agent
// never waits for a question nobody can answer any more. A failure to queue
// the answer is dropped by the writer: the agent is gone then.
class PermissionResponder {
public:
    // "session/request_permission" or "elicitation/create".
    enum class Asked : std::uint8_t { Permission, Form };
    using Write = std::function<void(const base::Json& request_id, base::Json result)>;

    PermissionResponder(Asked asked, base::Json request_id, Write write)
        : m_asked(asked), m_id(std::move(request_id)), m_write(std::move(write)) {}
    PermissionResponder(PermissionResponder&& other) noexcept;
    PermissionResponder& operator=(PermissionResponder&& other) noexcept;
    PermissionResponder(const PermissionResponder&) = delete;
    PermissionResponder& operator=(const PermissionResponder&) = delete;
    ~PermissionResponder();

    // The result of the answer in the form the request's method expects (see
    // `permission_outcome` and `form_answer_result`). Later calls do nothing.
    void send(const PermissionAnswer& answer);
    // An option chosen, or with none the cancelled answer.
    void send_outcome(const std::optional<std::string>& option_id);
    bool answered() const { return m_done; }

private:
    Asked m_asked;
    base::Json m_id;
    Write m_write;
    bool m_done = false;
};

// The result objects: {"outcome": {"outcome": "selected", "optionId": ...}}
// for a chosen option, {"outcome": {"outcome": "cancelled"}} for none; a form
// gets {"action": "accept", "content": ...}, "decline" when skipped and
// "cancel" otherwise.
base::Json permission_outcome(const std::optional<std::string>& option_id);
base::Json form_answer_result(const PermissionAnswer& answer);

using AnswerCallback = std::move_only_function<void(PermissionAnswer)>;
// The answer path of a request entity: it owns the responder and answers
// through it.
AnswerCallback answer_through(PermissionResponder responder);

// The one event a request emits, once, when it is answered.
struct PermissionResolved {};

struct PermissionRequest {
    std::vector<PermissionChoice> options;
    // The places the call names, relative to the chat's folder where inside it.
    std::vector<std::string> locations;
    // The command or input summary shown under the title.
    std::optional<std::string> detail;
    std::optional<AgentForm> form;
    // "<workspace> · <chat title>".
    std::string caption;
    std::string title;
    // The label of the answer; set once, by the step that answers.
    std::optional<std::string> chosen;
    // For a request to switch modes: the plan the agent proposes, as Markdown.
    std::optional<std::string> plan;
    // Present while the request waits.
    AnswerCallback responder;

    bool pending() const { return static_cast<bool>(responder); }

    // The option's name becomes the label (empty for an id not offered); the
    // id goes back as given.
    void choose(runtime::Context<PermissionRequest>& cx, const std::string& option_id);
    void skip(runtime::Context<PermissionRequest>& cx);
    void cancel(runtime::Context<PermissionRequest>& cx);
    // Answers once: a request answered before drops the answer and the label.
    void resolve(runtime::Context<PermissionRequest>& cx, PermissionAnswer answer, std::string label);

    // The form's controls; each does nothing once the request is answered.
    void pick_form_choice(runtime::Context<PermissionRequest>& cx, std::size_t field, std::size_t option,
                          bool submit_after);
    void set_form_text(runtime::Context<PermissionRequest>& cx, std::size_t field, std::string_view text,
                       bool submit_after);
    // Submits a complete form; an incomplete one does nothing.
    void submit_form(runtime::Context<PermissionRequest>& cx);

    // False when the entity is gone, else whether it waits.
    static bool is_pending(const runtime::App& app, const runtime::WeakEntity<PermissionRequest>& request);
};

// How the chat's entries see a request entity: its title, its answer and the
// cancel at the end of a turn. Holds the entity, so the entry keeps it alive.
class PermissionQuestionHandle final : public PermissionQuestion {
public:
    PermissionQuestionHandle(runtime::App& app, runtime::Entity<PermissionRequest> request)
        : m_app(&app), m_request(std::move(request)) {}
    std::string title() const override;
    std::optional<std::string> answer_label() const override;
    bool pending() const override;
    void cancel() override;
    const runtime::Entity<PermissionRequest>& entity() const { return m_request; }

private:
    runtime::App* m_app;
    runtime::Entity<PermissionRequest> m_request;
};

namespace permission {

struct Detail {
    std::vector<std::string> locations;
    std::optional<std::string> detail;
};
// The text shown under a request's title, by the kind of the chat's entry
// for the call: the command of an execute call, an input summary for the
// others that need one.
Detail detail_text(std::string_view title, ToolKind kind, const std::optional<base::Json>& raw_input,
                   std::vector<std::string> locations);

// The most characters of a question's title and detail that are drawn, each
// whole, wrapped and followed by the choices. Past it the question is not
// drawn: its length is told, and it can be denied or copied whole, never
// allowed unread.
inline constexpr std::size_t shown_characters = 20000;
// The length of a question past that bound; none for one that is drawn.
std::optional<std::size_t> too_long_to_show(const PermissionRequest& request);

}  // namespace permission

// The application-wide list of the questions that wait, oldest first. It
// holds them weakly: a request lives as long as its chat or a view.
struct ApprovalInbox {
    std::vector<runtime::WeakEntity<PermissionRequest>> requests;

    // The inbox, made on first use.
    static runtime::Entity<ApprovalInbox> global(runtime::App& app);
    // Forgets answered and released requests, appends the new one and
    // follows it, so that its answer makes the inbox's views redraw.
    static void add(runtime::App& app, const runtime::Entity<PermissionRequest>& request);
    static std::vector<runtime::Entity<PermissionRequest>> pending(runtime::App& app);
    static std::size_t pending_count(runtime::App& app);

    // What one row of the inbox shows; the row's widgets come with the
    // inbox view.
    struct Row {
        runtime::Entity<PermissionRequest> request;
        std::string caption;
        std::string title;
        // The choice buttons, or the form when the request carries one.
        std::vector<PermissionChoice> options;
        bool has_form = false;
    };
    static std::vector<Row> pending_rows(runtime::App& app);
};

// The global that keeps the inbox.
struct InboxGlobal {
    runtime::Entity<ApprovalInbox> inbox;
};

}  // namespace agent
