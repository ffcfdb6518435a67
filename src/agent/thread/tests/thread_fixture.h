#pragma once

// Test support for the chat thread: a store in a fresh folder, a connection
// whose agent the test plays by hand, checkpoints that do what they are told,
// and a deterministic application with a fake clock.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "agent/records/permission_request.h"
#include "agent/records/transcript_scroll.h"
#include "agent/thread/chat_connection.h"
#include "agent/thread/chat_thread.h"
#include "agent/thread/routing.h"
#include "agent/thread/tests/fake_reply.h"
#include "base/json.h"
#include "base/text.h"
#include "git/checkpoint.h"
#include "git/runner.h"
#include "runtime/channel.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace agent::test_support {

inline base::Json json(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed) ADD_FAILURE() << parsed.error().with_causes() << " in " << text;
    return parsed ? *parsed : base::Json();
}

// The agent side of a connection, played by the test: every request waits
// until the test answers it (or a handler answers it at once).
class FakeConnection final : public ChatConnection {
public:
    struct Call {
        std::string method;
        base::Json params;
        runtime::OneshotSender<CallResult> reply;
        bool answered = false;
    };
    using Handler = std::function<std::optional<CallResult>(const base::Json& params)>;

    explicit FakeConnection(AgentHandshake channel = {}, std::string name = "Claude Code") : m_name(std::move(name)) {
        m_ready = runtime::Task<ReadyValue>::ready(std::make_shared<const AgentHandshake>(std::move(channel))).share();
    }
    // A start-up that failed.
    void fail_start(std::string text) {
        m_ready = runtime::Task<ReadyValue>::ready(std::unexpected(std::move(text))).share();
    }
    // A program that never answers its start-up; stopping it fails the start.
    void hold_start() {
        auto [sender, receiver] = runtime::oneshot_channel<ReadyValue>();
        m_start_answer = std::move(sender);
        m_ready = held_start(std::move(receiver)).share();
    }

    std::string agent_name() const override { return m_name; }
    runtime::SharedTask<ReadyValue> ready() const override { return m_ready; }
    runtime::Task<CallResult> request(std::string method, base::Json params) override {
        auto [sender, receiver] = runtime::oneshot_channel<CallResult>();
        if (!m_writer) {
            sender.send(std::unexpected(CallError::exited()));
        } else if (auto handler = handlers.find(method); handler != handlers.end()) {
            if (auto answer = handler->second(params))
                sender.send(std::move(*answer));
            else
                calls.push_back(Call{method, params, std::move(sender)});
            log.push_back({method, params});
        } else {
            log.push_back({method, params});
            calls.push_back(Call{method, params, std::move(sender)});
        }
        return test_support::fake_reply(std::move(receiver));
    }
    SendResult notify(std::string method, base::Json params) override {
        if (!m_writer) return std::unexpected(CallError::exited());
        notifications.push_back({std::move(method), std::move(params)});
        return {};
    }
    SendResult respond(const base::Json& id, ReplyOutcome outcome) override {
        if (!m_writer) return std::unexpected(CallError::exited());
        responses.push_back({id, std::move(outcome)});
        return {};
    }
    bool has_writer() const override { return m_writer; }
    std::vector<std::string> error_tail() const override { return stderr_lines; }
    const std::optional<std::string>& exit_message() const override { return m_exit; }
    void set_exit_message(std::string message) override { m_exit = std::move(message); }
    void shut_down(std::string message) override {
        m_exit = std::move(message);
        if (m_writer) ++stops;
        m_writer = false;
        m_sign_in_answers.clear();
        if (m_start_answer) {
            (void)m_start_answer->send(base::fail(std::string(*m_exit)));
            m_start_answer.reset();
        }
        // Calls still waiting fail as the process is gone.
        for (Call& call : calls)
            if (!call.answered) {
                call.answered = true;
                call.reply.send(std::unexpected(CallError::exited()));
            }
    }
    runtime::Task<base::Result<void>> authenticate(std::string method_id) override {
        sign_ins.push_back(std::move(method_id));
        if (!m_hold_sign_in) return runtime::Task<base::Result<void>>::ready(sign_in_result);
        auto [sender, receiver] = runtime::oneshot_channel<base::Result<void>>();
        m_sign_in_answers.push_back(std::move(sender));
        return held_sign_in(std::move(receiver));
    }
    // A sign-in that never answers; stopping the program fails it.
    void hold_sign_in() { m_hold_sign_in = true; }
    // The oldest sign-in still held, answered with the result.
    void answer_sign_in(base::Result<void> result) {
        ASSERT_FALSE(m_sign_in_answers.empty()) << "no sign-in waits";
        (void)m_sign_in_answers.front().send(std::move(result));
        m_sign_in_answers.erase(m_sign_in_answers.begin());
    }

    // The oldest unanswered call of the method, answered with the result.
    bool answer(std::string_view method, CallResult result) {
        for (Call& call : calls) {
            if (call.answered || call.method != method) continue;
            call.answered = true;
            call.reply.send(std::move(result));
            return true;
        }
        ADD_FAILURE() << "no waiting call of " << method;
        return false;
    }
    bool answer(std::string_view method, const char* result_json) {
        return answer(method, CallResult(json(result_json)));
    }
    bool answer(std::string_view method, const std::string& result_json) { return answer(method, result_json.c_str()); }
    bool fail(std::string_view method, std::int64_t code, std::string message) {
        return answer(method, CallResult(std::unexpected(CallError::rpc(RpcError{code, std::move(message)}))));
    }
    std::size_t waiting(std::string_view method) const {
        std::size_t n = 0;
        for (const Call& call : calls)
            if (!call.answered && call.method == method) ++n;
        return n;
    }
    std::vector<base::Json> sent(std::string_view method) const {
        std::vector<base::Json> params;
        for (const auto& [name, p] : log)
            if (name == method) params.push_back(p);
        return params;
    }

    std::map<std::string, Handler> handlers;
    std::deque<Call> calls;
    std::vector<std::pair<std::string, base::Json>> log;
    std::vector<std::pair<std::string, base::Json>> notifications;
    std::vector<std::pair<base::Json, ReplyOutcome>> responses;
    std::vector<std::string> stderr_lines;
    std::vector<std::string> sign_ins;
    base::Result<void> sign_in_result;
    int stops = 0;

private:
    static runtime::Task<ReadyValue> held_start(runtime::OneshotReceiver<ReadyValue> rx) {
        std::optional<ReadyValue> value = co_await rx.recv();
        if (!value) co_return base::fail(std::string(agent_exited_message));
        co_return std::move(*value);
    }

    static runtime::Task<base::Result<void>> held_sign_in(runtime::OneshotReceiver<base::Result<void>> rx) {
        std::optional<base::Result<void>> value = co_await rx.recv();
        if (!value) co_return base::fail(std::string(agent_exited_message));
        co_return std::move(*value);
    }

    std::string m_name;
    std::optional<runtime::OneshotSender<ReadyValue>> m_start_answer;
    bool m_hold_sign_in = false;
    std::vector<runtime::OneshotSender<base::Result<void>>> m_sign_in_answers;
    runtime::SharedTask<ReadyValue> m_ready;
    bool m_writer = true;
    std::optional<std::string> m_exit;
};

// A migrated store in a fresh folder with one workspace.
class ThreadFixture : public ::testing::Test {
protected:
    ThreadFixture() = default;
    // With a real pool of shared workers, for what runs on other threads.
    explicit ThreadFixture(runtime::TestApp::Options options) : app(options) {}
    ~ThreadFixture() override {
        m_threads.clear();
        m_rows.clear();
        app.run_until_idle();
        if (m_home) ::setenv("HOME", m_home->c_str(), 1);
    }

    // Makes the workspace's folder a git repository of its own, with git's
    // user configuration in the test's folder, so that turns take real
    // checkpoints.
    void make_repository() {
        if (const char* home = std::getenv("HOME")) m_home = home;
        const std::filesystem::path home = m_db.temp().mkdir("home");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        git::set_search_path(git::SearchPath::OwnEnvironment);
        auto made = git::git_output(spec().folder, {"init", "-q"});
        ASSERT_TRUE(made) << made.error().with_causes();
    }
    // The checkpoints of the workspace's folder, newest first, each with its label.
    std::vector<std::pair<std::string, std::string>> checkpoints() {
        std::vector<std::pair<std::string, std::string>> out;
        auto ids = git::list_checkpoints(spec().folder);
        EXPECT_TRUE(ids) << ids.error().with_causes();
        if (!ids) return out;
        for (const std::string& id : *ids) {
            auto message = git::git_output(spec().folder, {"log", "-1", "--format=%b", id});
            out.emplace_back(id, message ? std::string(base::trim_unicode_space(*message)) : std::string());
        }
        return out;
    }

    const store::StoreHandle& store() const { return m_db.store(); }
    // While refused, every statement of the kind fails ("INSERT ON messages").
    void refuse(const std::string& name, const std::string& what, bool on = true) const { m_db.refuse(name, what, on); }
    const store::Project& project() const { return m_db.project(); }
    const std::filesystem::path& folder() const { return m_db.folder(); }

    // Where the program's own helper programs are; none unless a test says.
    HelperProgramLookup helper_program;

    ChatServices services() {
        ChatServices s{.store = m_db.store(),
                       .review_answers = nullptr,
                       .reviews = nullptr,
                       .helper_program = helper_program,
                       .own_files = {},
                       .release_images = {}};
        return s;
    }
    static ChatAgent claude() {
        return ChatAgent{AgentInfo{"claude", "Claude Code", "Run `claude` in a terminal once and log in.", false},
                         false};
    }
    ChatSpec spec() const { return ChatSpec::from_project(m_db.project()); }

    runtime::Entity<ChatThread> new_thread(ChatAgent agent = claude()) {
        auto thread = ChatThread::create(app, services(), spec(), std::move(agent));
        watch(thread);
        return thread;
    }
    runtime::Entity<ChatThread> stored_thread(store::Session row, ChatAgent agent = claude()) {
        auto stored = read_stored_chat(m_db.store(), row);
        EXPECT_TRUE(stored) << stored.error().with_causes();
        auto thread = ChatThread::from_stored(app, services(), spec(), std::move(agent), std::move(row),
                                              stored ? std::move(*stored) : StoredChat{});
        watch(thread);
        return thread;
    }
    void watch(const runtime::Entity<ChatThread>& thread) {
        m_threads.push_back(app.subscribe<ChatThreadEvent>(
            thread, [this](const ChatThreadEvent& event) { events.push_back(event.index()); }));
    }

    template <class F>
    auto with(const runtime::Entity<ChatThread>& thread, F&& fn) {
        return thread.update(app, [&](ChatThread& t, ChatThread::Cx& cx) { return fn(t, cx); });
    }
    const ChatThread& read(const runtime::Entity<ChatThread>& thread) { return thread.read(app); }
    // The rows a drawing keeps for the thread's entries, following the
    // thread's changes from the first call on.
    runtime::Entity<TranscriptScroll> rows_of(const runtime::Entity<ChatThread>& thread) {
        if (const auto found = m_rows.find(thread.entity_id()); found != m_rows.end()) return found->second.first;
        auto scroll = TranscriptScroll::create(app, read(thread).entries().size());
        auto changes = app.subscribe<TranscriptChange>(thread, [this, scroll](const TranscriptChange& change) {
            scroll.update(app, [&](TranscriptScroll& rows, TranscriptScroll::Cx& cx) { rows.take(change, cx); });
        });
        m_rows.emplace(thread.entity_id(), std::pair{scroll, std::move(changes)});
        return scroll;
    }

    static QueuedPrompt prompt(std::string text) {
        QueuedPrompt p;
        p.text = text;
        p.title = text;
        p.content = {text_block(text)};
        return p;
    }
    void submit(const runtime::Entity<ChatThread>& thread, std::string text,
                const std::shared_ptr<FakeConnection>& connection) {
        with(thread,
             [&](ChatThread& t, ChatThread::Cx& cx) { t.submit_message(prompt(std::move(text)), connection, cx); });
        app.run_until_idle();
    }
    void update(const std::shared_ptr<FakeConnection>& connection, std::string_view session,
                std::string_view json_text) {
        auto update = acp::SessionUpdate::from_json(json(json_text));
        ASSERT_TRUE(update) << update.error().with_causes();
        app.update([&](runtime::App& a) {
            route_session_update(*connection, session, *update, std::nullopt, std::nullopt, a);
        });
        app.run_until_idle();
    }
    // Opens the session of a chat: answers "session/new" with the id.
    void open(const std::shared_ptr<FakeConnection>& connection, std::string_view id = "s1") {
        app.run_until_idle();
        connection->answer("session/new", fmt::format(R"({{"sessionId":"{}"}})", id));
        app.run_until_idle();
    }

    runtime::TestApp app;
    // The questions waiting in the application's approval inbox.
    std::vector<runtime::Entity<PermissionRequest>> inbox() { return ApprovalInbox::pending(app); }
    // Acts on a question as its chat entry or an inbox row would.
    template <class F>
    void answer(const runtime::Entity<PermissionRequest>& request, F&& fn) {
        request.update(app, [&](PermissionRequest& r, runtime::Context<PermissionRequest>& cx) { fn(r, cx); });
        app.run_until_idle();
    }
    // The index of each event in ChatThreadEvent, in order.
    std::vector<std::size_t> events;

private:
    // Declared after the application, so the store closes before it ends.
    StoreFixture m_db;
    std::optional<std::string> m_home;
    std::vector<runtime::Subscription> m_threads;
    std::map<runtime::EntityId, std::pair<runtime::Entity<TranscriptScroll>, runtime::Subscription>> m_rows;
};

inline constexpr std::size_t turn_ended_event = 1;
inline constexpr std::size_t row_created_event = 2;

}  // namespace agent::test_support
