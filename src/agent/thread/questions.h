#pragma once

// An agent's question shown in its chat: a permission question before a tool
// call, or a form to fill in. The answer goes back to the agent exactly once,
// through the responder the question owns.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/context/agent_form.h"
#include "agent/context/thread_entry.h"
#include "base/json.h"

namespace agent {

class ChatConnection;

// Writes the one answer to an agent's "session/request_permission". A
// responder dropped without an answer answers "cancelled", so that the agent
// never waits for a question nobody can answer any more.
class PermissionResponder {
public:
    PermissionResponder(std::weak_ptr<ChatConnection> connection, base::Json request_id)
        : m_connection(std::move(connection)), m_id(std::move(request_id)) {}
    PermissionResponder(PermissionResponder&& other) noexcept;
    PermissionResponder& operator=(PermissionResponder&& other) noexcept;
    PermissionResponder(const PermissionResponder&) = delete;
    PermissionResponder& operator=(const PermissionResponder&) = delete;
    ~PermissionResponder();

    // {"outcome": {"outcome": "selected", "optionId": id}}, or with no option
    // {"outcome": {"outcome": "cancelled"}}. Later calls do nothing.
    void send_outcome(const std::optional<std::string>& option_id);
    bool answered() const { return m_done; }

    static base::Json outcome_result(const std::optional<std::string>& option_id);

private:
    std::weak_ptr<ChatConnection> m_connection;
    base::Json m_id;
    bool m_done = false;
};

// Writes the one answer to an agent's "elicitation/create"; dropped without
// an answer it answers {"action": "cancel"}.
class ElicitationResponder {
public:
    ElicitationResponder(std::weak_ptr<ChatConnection> connection, base::Json request_id)
        : m_connection(std::move(connection)), m_id(std::move(request_id)) {}
    ElicitationResponder(ElicitationResponder&& other) noexcept;
    ElicitationResponder& operator=(ElicitationResponder&& other) noexcept;
    ElicitationResponder(const ElicitationResponder&) = delete;
    ElicitationResponder& operator=(const ElicitationResponder&) = delete;
    ~ElicitationResponder();

    void send(FormAction action, const base::Json& content = base::Json::object());
    bool answered() const { return m_done; }

private:
    std::weak_ptr<ChatConnection> m_connection;
    base::Json m_id;
    bool m_done = false;
};

struct QuestionChoice {
    std::string option_id;
    std::string name;
    bool allows = false;
    friend bool operator==(const QuestionChoice&, const QuestionChoice&) = default;
};

namespace answer {
struct Chosen {
    std::string option_id;
};
struct FormFilled {
    base::Json content;
};
struct Skipped {};
struct Cancelled {};
}  // namespace answer
using QuestionAnswer = std::variant<answer::Chosen, answer::FormFilled, answer::Skipped, answer::Cancelled>;

// One question. The first answer wins; every later one is ignored.
class ChatQuestion final : public PermissionQuestion {
public:
    using AnswerFn = std::move_only_function<void(const QuestionAnswer&)>;

    struct Fields {
        // Where it comes from: "{workspace} · {chat title}".
        std::string label;
        std::string title;
        std::vector<QuestionChoice> choices;
        std::optional<std::string> details;
        // The agent's own text about the call, for a call of kind "other".
        std::optional<std::string> text;
        std::optional<AgentForm> form;
    };

    ChatQuestion(Fields fields, AnswerFn answer) : m_fields(std::move(fields)), m_answer(std::move(answer)) {}

    const Fields& fields() const { return m_fields; }
    const std::string& label() const { return m_fields.label; }

    std::string title() const override { return m_fields.title; }
    std::optional<std::string> answer_label() const override { return m_chosen; }
    bool pending() const override { return static_cast<bool>(m_answer); }
    void cancel() override { resolve(answer::Cancelled{}, "Cancelled"); }

    // The option's name is the answer's label (empty for an unknown id).
    void choose(const std::string& option_id);
    void skip() { resolve(answer::Skipped{}, "Skipped"); }
    void submit_form(base::Json content, std::string label) {
        resolve(answer::FormFilled{std::move(content)}, std::move(label));
    }
    // The one step every answer ends in.
    void resolve(const QuestionAnswer& answer, std::string label);

    // Called after the question was answered.
    void set_on_resolved(std::function<void()> fn) { m_on_resolved = std::move(fn); }

private:
    Fields m_fields;
    AnswerFn m_answer;
    std::optional<std::string> m_chosen;
    std::function<void()> m_on_resolved;
};

}  // namespace agent
