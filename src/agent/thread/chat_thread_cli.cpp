#include "agent/connection/agent_session.h"
#include "agent/thread/chat_thread.h"
#include "agent/thread/routing.h"
#include "agent/thread/session_close.h"

namespace agent {

namespace {

// The id an opening yields, or none when it fails or there is none.
runtime::Task<std::optional<std::string>> opened_id(runtime::SharedTask<SessionOutcome> opening) {
    if (opening.is_empty()) co_return std::nullopt;
    SessionOutcome outcome = co_await opening;
    if (!outcome) co_return std::nullopt;
    co_return *outcome;
}

// The start has ended with an agent that cannot close sessions; a start
// still running or failed is not looked into.
bool cannot_close_sessions(const ChatConnection& link) {
    const runtime::SharedTask<ReadyValue> ready = link.ready();
    const ReadyValue* outcome = ready.peek();
    return outcome && *outcome && !(**outcome)->session_close;
}

std::optional<std::string> first_value(const std::vector<AgentOption>& options, OptionCategory category) {
    for (const AgentOption& option : options)
        if (option.category == category) {
            if (option.current.empty()) return std::nullopt;
            return option.current;
        }
    return std::nullopt;
}

bool has_user_entry(const std::vector<ThreadEntry>& entries) {
    for (const ThreadEntry& entry : entries)
        if (std::holds_alternative<UserMessage>(entry)) return true;
    return false;
}

}  // namespace

void ChatThread::release_session(runtime::App& app) {
    if (!m_connection) return;
    std::shared_ptr<ChatConnection> held = std::move(m_connection);
    m_connection.reset();
    std::optional<std::string> id = std::exchange(m_turn.agent_session_id, std::nullopt);
    runtime::SharedTask<SessionOutcome> opening = std::exchange(m_session_task, {});
    ++m_session_generation;
    if (!id && opening.is_empty()) return;
    // Nobody waits for the close; it ends with the agent's answer.
    app.spawn(close_chat_session(std::move(held), std::move(id), opened_id(std::move(opening)))).detach();
}

base::Result<CliHandover> ChatThread::hand_over_to_cli(Cx& cx) {
    const std::string& name = m_agent.info.display_name;
    runtime::App& app = cx.app();
    if (m_copy_gone) return base::fail(*m_copy_gone);
    if (m_turn.state.in_turn() || m_turn.state.stop_requested_at()) return base::fail(hand_over_busy(name));
    if (!pending_questions(app).empty()) return base::fail(hand_over_question(name));
    if (!m_queue.empty()) return base::fail(hand_over_queued());
    const bool others_work = m_connection && other_chat_working(*m_connection, cx.entity_id(), app);
    if (others_work && cannot_close_sessions(*m_connection)) return base::fail(hand_over_other_chat(name));

    CliHandover handover;
    if (has_user_entry(m_turn.entries)) {
        if (m_turn.agent_session_id)
            handover.session_id = m_turn.agent_session_id;
        else if (m_turn.stored_row)
            handover.session_id = m_turn.stored_row->acp_session_id;
    }
    handover.stored_chat = m_turn.stored_row;
    handover.folder = m_spec.folder;
    handover.account = m_turn.account;
    handover.model = first_value(m_options, OptionCategory::Model);
    handover.mode = first_value(m_options, OptionCategory::Mode);

    // Handed to the store's writer lane before the hand-over returns: what
    // the program records next is appended to the same rows on the same
    // lane, after them. Nothing waits here for a locked database.
    hand_over_entries(cx);

    if (std::shared_ptr<ChatConnection> held = std::exchange(m_connection, nullptr)) {
        std::optional<std::string> id = std::exchange(m_turn.agent_session_id, std::nullopt);
        runtime::SharedTask<SessionOutcome> opening = std::exchange(m_session_task, {});
        ++m_session_generation;
        if (others_work) {
            // The others keep the program; only this chat's session goes.
            handover.close_task = app.spawn(
                close_chat_session_within(app.foreground(), held, std::move(id), opened_id(std::move(opening))));
        } else {
            // The program itself may hold the conversation open: it is
            // restarted, and the next chat that needs it starts a new one.
            stop_agent(*held, cx.entity_id(), restarted_reason(name), app);
        }
    }
    m_turn.turn_commands_pass = false;
    m_turn.turn_own_tools_pass = false;
    changed(cx);
    return handover;
}

}  // namespace agent
