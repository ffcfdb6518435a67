/*
 * Sees to it that a request from the agent is answered once at most, and that dropping it counts
 * as an answer. Each responder keeps a done flag, which sending sets, a move hands over and the
 * destructor checks. A ChatQuestion works the same way one level up: resolving it uses up its
 * answer function, through which the responder is reached.
 */
#include "agent/thread/questions.h"

#include "agent/thread/chat_connection.h"

namespace agent {

namespace {

// The agent gets its answer only while its program runs; a write that fails
// then has nobody left to tell.
void write_answer(const std::weak_ptr<ChatConnection>& weak, const base::Json& id, base::Json result) {
    std::shared_ptr<ChatConnection> connection = weak.lock();
    if (!connection || !connection->has_writer()) return;
    (void)connection->respond(id, ReplyOutcome(std::move(result)));
}

}  // namespace

// The flag is copied before the source is marked done. The request then belongs to the new object
// alone, and the source's destructor sends nothing.
PermissionResponder::PermissionResponder(PermissionResponder&& other) noexcept
    : m_connection(std::move(other.m_connection)), m_id(std::move(other.m_id)), m_done(other.m_done) {
    other.m_done = true;
}

PermissionResponder& PermissionResponder::operator=(PermissionResponder&& other) noexcept {
    if (this != &other) {
        // The request held so far is about to be overwritten, so it is cancelled first; otherwise
        // the agent would wait for an answer that nobody could still send.
        if (!m_done) send_outcome(std::nullopt);
        m_connection = std::move(other.m_connection);
        m_id = std::move(other.m_id);
        m_done = other.m_done;
        other.m_done = true;
    }
    return *this;
}

PermissionResponder::~PermissionResponder() {
    if (!m_done) send_outcome(std::nullopt);
}

// Option "yes" gives {"outcome":{"outcome":"selected","optionId":"yes"}}, and no option gives
// {"outcome":{"outcome":"cancelled"}}.
base::Json PermissionResponder::outcome_result(const std::optional<std::string>& option_id) {
    base::Json outcome = base::Json::object();
    if (option_id) {
        outcome["outcome"] = "selected";
        outcome["optionId"] = *option_id;
    } else {
        outcome["outcome"] = "cancelled";
    }
    base::Json result = base::Json::object();
    result["outcome"] = std::move(outcome);
    return result;
}

void PermissionResponder::send_outcome(const std::optional<std::string>& option_id) {
    if (m_done) return;
    // Set before the write and whatever its result, so an answer that could not be delivered is
    // not tried again by the destructor.
    m_done = true;
    write_answer(m_connection, m_id, outcome_result(option_id));
}

ElicitationResponder::ElicitationResponder(ElicitationResponder&& other) noexcept
    : m_connection(std::move(other.m_connection)), m_id(std::move(other.m_id)), m_done(other.m_done) {
    other.m_done = true;
}

ElicitationResponder& ElicitationResponder::operator=(ElicitationResponder&& other) noexcept {
    if (this != &other) {
        if (!m_done) send(FormAction::Cancel);
        m_connection = std::move(other.m_connection);
        m_id = std::move(other.m_id);
        m_done = other.m_done;
        other.m_done = true;
    }
    return *this;
}

// A form dropped unanswered is cancelled, not declined, as declining is kept for a user who
// skipped it.
ElicitationResponder::~ElicitationResponder() {
    if (!m_done) send(FormAction::Cancel);
}

void ElicitationResponder::send(FormAction action, const base::Json& content) {
    if (m_done) return;
    m_done = true;
    write_answer(m_connection, m_id, form_result(action, content));
}

// An id that matches no choice is still passed on as the answer, only with an empty label.
void ChatQuestion::choose(const std::string& option_id) {
    std::string label;
    for (const QuestionChoice& choice : m_fields.choices) {
        if (choice.option_id == option_id) {
            label = choice.name;
            break;
        }
    }
    resolve(answer::Chosen{option_id}, std::move(label));
}

void ChatQuestion::resolve(const QuestionAnswer& answer, std::string label) {
    if (!m_answer) return;
    // The function is taken out and cleared before it is called, so a second resolve, even one
    // made from inside it, returns at once. The label is set first too, so that both callbacks
    // already find it.
    AnswerFn fn = std::move(m_answer);
    m_answer = nullptr;
    m_chosen = std::move(label);
    fn(answer);
    if (m_on_resolved) m_on_resolved();
}

}  // namespace agent
