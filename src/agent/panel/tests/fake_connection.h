#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/thread/chat_connection.h"
#include "agent/thread/tests/fake_reply.h"
#include "runtime/channel.h"

namespace agent::panel_test {

// An agent that started and then never answers: every request waits until
// the connection is dropped, so a turn that began stays running. With a
// session id it opens each session at once with that id, and stays silent
// after.
class SilentConnection final : public ChatConnection {
public:
    SilentConnection() {
        m_ready = runtime::Task<ReadyValue>::ready(std::make_shared<const AgentHandshake>(AgentHandshake{})).share();
    }
    std::string agent_name() const override { return "Claude Code"; }
    runtime::SharedTask<ReadyValue> ready() const override { return m_ready; }
    runtime::Task<CallResult> request(std::string method, base::Json params) override {
        auto [sender, receiver] = runtime::oneshot_channel<CallResult>();
        if (opens_session && method == "session/new")
            sender.send(CallResult(base::Json::object({{"sessionId", *opens_session}})));
        else
            m_waiting.push_back(std::move(sender));
        requests.emplace_back(std::move(method), std::move(params));
        return test_support::fake_reply(std::move(receiver));
    }
    SendResult notify(std::string method, base::Json params) override {
        notifications.emplace_back(std::move(method), std::move(params));
        return {};
    }
    SendResult respond(const base::Json&, ReplyOutcome) override { return {}; }
    bool has_writer() const override { return true; }
    std::vector<std::string> error_tail() const override { return {}; }
    const std::optional<std::string>& exit_message() const override { return m_exit; }
    void set_exit_message(std::string message) override { m_exit = std::move(message); }
    void shut_down(std::string message) override {
        m_waiting.clear();
        m_exit = std::move(message);
    }
    runtime::Task<base::Result<void>> authenticate(std::string method_id) override {
        sign_ins.push_back(std::move(method_id));
        return runtime::Task<base::Result<void>>::ready(base::Result<void>{});
    }

    // Answers every request still waiting with `result`, as an agent that
    // finally speaks.
    void answer_waiting(const base::Json& result) {
        for (auto& sender : std::exchange(m_waiting, {})) sender.send(CallResult(result));
    }

    std::optional<std::string> opens_session;
    std::vector<std::pair<std::string, base::Json>> requests;
    std::vector<std::pair<std::string, base::Json>> notifications;
    std::vector<std::string> sign_ins;

private:
    runtime::SharedTask<ReadyValue> m_ready;
    std::vector<runtime::OneshotSender<CallResult>> m_waiting;
    std::optional<std::string> m_exit;
};

}  // namespace agent::panel_test
