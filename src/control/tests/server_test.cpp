#include <sys/socket.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "control/client.h"
#include "control/messages.h"
#include "control/registry.h"
#include "control/server.h"
#include "fixture.h"
#include "runtime/test_app.h"

namespace {

using base::Json;
using control::ControlRegistry;
using control::MethodKind;
namespace fs = std::filesystem;

class ControlServerTest : public control_test::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        ControlRegistry::register_method(
            m_app, "app.ping", MethodKind::Immediate,
            control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> { return Json("pong"); }));
        ControlRegistry::register_method(
            m_app, "x.echo", MethodKind::Immediate,
            control::immediate_handler([](const Json& p, runtime::App&) -> base::Result<Json> { return p; }));
        ControlRegistry::register_method(
            m_app, "x.null", MethodKind::Immediate,
            control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> { return Json(nullptr); }));
        ControlRegistry::register_method(
            m_app, "x.fail", MethodKind::Immediate,
            control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> {
                return base::fail(base::Error("the tab is gone").with_cause(base::Error("closed by the user")));
            }));
    }

    void start(control::ControlLimits limits = {}) {
        auto started = control::start_control_server(m_name_file, m_app, m_dir, limits);
        ASSERT_TRUE(started) << started.error().with_causes();
    }

    // Runs `work` on a thread of its own (clients block) while the UI loop
    // runs here, and gives its value.
    template <class F>
    auto off_ui(F work) {
        auto future = std::async(std::launch::async, std::move(work));
        m_app.run_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return future.get();
    }

    // A raw connection: writes `bytes`, then reads `lines` answer lines.
    std::vector<std::string> exchange(const std::string& bytes, std::size_t lines, bool end_after_writing = false) {
        return off_ui([&] {
            std::vector<std::string> answers;
            auto name = control::read_pipe_name(m_name_file);
            auto stream = platform::connect_local(*name);
            if (!stream) return answers;
            int fd = stream->fd();
            auto connection = *control::wrap_pipe_handle(std::move(*stream));
            if (!connection.writer.write_all(bytes)) return answers;
            if (end_after_writing) ::shutdown(fd, SHUT_WR);
            control::LineReader reader(connection.reader);
            for (std::size_t i = 0; i < lines + 1; ++i) {
                std::string line;
                auto n = reader.read_line(line);
                if (!n || *n == 0) {
                    answers.push_back("<end>");
                    break;
                }
                answers.push_back(line);
            }
            return answers;
        });
    }

    runtime::TestApp m_app{{.background_threads = 2}};
};

TEST_F(ControlServerTest, calls_round_trip_over_the_socket) {
    start();
    auto answers = off_ui([&] {
        std::vector<std::string> out;
        auto client = control::open_client(m_name_file);
        if (!client) return std::vector<std::string>{client.error().with_causes()};
        auto text = [](const base::Result<Json>& r) {
            return r ? base::to_json_text(*r) : "error: " + r.error().with_causes();
        };
        out.push_back(text(control::control_call(*client, "app.ping", Json::object())));
        out.push_back(text(control::control_call(*client, "x.echo", Json::parse(R"({"z":1,"a":[true,-2,0.5]})"))));
        out.push_back(text(control::control_call(*client, "x.null", nullptr)));
        out.push_back(text(control::control_call(*client, "x.fail", nullptr)));
        out.push_back(text(control::control_call(*client, "app.nope", nullptr)));
        return out;
    });
    EXPECT_EQ(answers, (std::vector<std::string>{"\"pong\"", R"({"z":1,"a":[true,-2,0.5]})", "null",
                                                 "error: the tab is gone: closed by the user",
                                                 "error: unknown method `app.nope`"}));
}

TEST_F(ControlServerTest, lines_are_framed_and_bad_ones_answered_with_id_zero) {
    start();
    std::string bytes =
        "{\"id\":1,\"method\":\"app.ping\"}\n"
        " \t \n"
        "\n"
        "{\"id\":2,\"method\":\"x.null\"}\r\n"
        "{\"id\":5}\n"
        "not json\n"
        "{\"id\":18446744073709551615,\"method\":\"app.ping\",\"params\":null}\n"
        "{\"id\":3,\"method\":\"x.echo\",\"params\":" +
        std::string(127, '[') + std::string(127, ']') +
        "}\n"
        "[4,\"app.nope\"]\n"
        "{\"id\":6,\"method\":\"app.ping\"}";
    auto answers = exchange(bytes, 8, true);
    ASSERT_EQ(answers.size(), 9u);
    EXPECT_EQ(answers[0], "{\"id\":1,\"result\":\"pong\"}\n");
    EXPECT_EQ(answers[1], "{\"id\":2,\"result\":null}\n");
    EXPECT_EQ(answers[2], "{\"id\":0,\"error\":\"malformed request: missing field `method` at line 1 column 8\"}\n");
    EXPECT_TRUE(answers[3].starts_with("{\"id\":0,\"error\":\"malformed request: expected ")) << answers[3];
    EXPECT_EQ(answers[4], "{\"id\":18446744073709551615,\"result\":\"pong\"}\n");
    EXPECT_TRUE(answers[5].starts_with("{\"id\":0,\"error\":\"malformed request: recursion limit exceeded"))
        << answers[5];
    EXPECT_EQ(answers[6], "{\"id\":4,\"error\":\"unknown method `app.nope`\"}\n");
    EXPECT_EQ(answers[7], "{\"id\":6,\"result\":\"pong\"}\n") << "a last line without a line feed";
    EXPECT_EQ(answers[8], "<end>");
}

TEST_F(ControlServerTest, invalid_utf8_ends_the_connection_without_an_answer) {
    start();
    auto answers = exchange(
        "{\"id\":1,\"method\":\"app.ping\"}\n{\"id\":2,\"method\":\"x\xff\"}\n"
        "{\"id\":3,\"method\":\"app.ping\"}\n",
        2);
    EXPECT_EQ(answers, (std::vector<std::string>{"{\"id\":1,\"result\":\"pong\"}\n", "<end>"}));
}

TEST_F(ControlServerTest, the_observer_sees_successes_before_the_client_does) {
    start();
    std::atomic<bool> client_has_answer = false;
    std::vector<std::string> observed;
    ControlRegistry::set_observer(
        m_app, std::make_shared<const control::CallObserver::element_type>(
                   [&](const std::string& method, const Json& params, const Json& result, runtime::App&) {
                       observed.push_back(fmt::format("{} {} {} {}", method, base::to_json_text(params),
                                                      base::to_json_text(result), client_has_answer.load()));
                   }));
    off_ui([&] {
        auto client = control::open_client(m_name_file);
        (void)control::control_call(*client, "x.echo", Json::parse(R"({"b":1,"a":2})"));
        client_has_answer = true;
        (void)control::control_call(*client, "x.fail", nullptr);
        (void)control::control_call(*client, "app.nope", nullptr);
        return 0;
    });
    EXPECT_EQ(observed, std::vector<std::string>{R"(x.echo {"b":1,"a":2} {"b":1,"a":2} false)"});
}

// A deferred method whose work ends when the test moves the clock on.
control::MethodReply slow_method(runtime::App& app, Json params, std::atomic<int>* started,
                                 std::atomic<int>* finished) {
    ++*started;
    co_await app.timer(std::chrono::seconds(1));
    ++*finished;
    co_return params;
}

TEST_F(ControlServerTest, a_deferred_call_does_not_hold_up_other_clients) {
    std::atomic<int> started = 0, finished = 0;
    ControlRegistry::register_method(m_app, "x.slow", MethodKind::Deferred,
                                     control::deferred_handler([&](Json params, runtime::App& app) {
                                         return slow_method(app, std::move(params), &started, &finished);
                                     }));
    start();

    auto slow = std::async(std::launch::async, [&] {
        auto client = control::open_client(m_name_file);
        auto result = control::control_call(*client, "x.slow", Json{{"n", 1}});
        return result ? base::to_json_text(*result) : result.error().with_causes();
    });
    ASSERT_TRUE(m_app.run_until([&] { return started == 1; }));
    // While the slow call waits, another client is answered.
    std::string ping = off_ui([&] {
        auto client = control::open_client(m_name_file);
        auto result = control::control_call(*client, "app.ping", nullptr);
        return result ? base::to_json_text(*result) : result.error().with_causes();
    });
    EXPECT_EQ(ping, "\"pong\"");
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    m_app.advance_clock(std::chrono::seconds(1));
    m_app.run_until([&] { return slow.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(slow.get(), R"({"n":1})");
}

// Nobody is left to read the answer: the call's work is dropped, and a
// background job is asked to stop. A client that only ends its writing
// still gets its answer (the other tests' exchanges do so).
TEST_F(ControlServerTest, a_client_that_leaves_while_its_call_runs_stops_the_call) {
    std::atomic<bool> started = false, stopped = false;
    ControlRegistry::register_method(
        m_app, "x.spin", MethodKind::Deferred, control::deferred_handler([&](Json, runtime::App& app) {
            return app.background().spawn([&](std::stop_token stop) -> base::Result<Json> {
                started = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                stopped = stop.stop_requested();
                return Json(nullptr);
            });
        }));
    start();
    off_ui([&] {
        auto client = control::open_client(m_name_file);
        if (!client || !control::control_request(*client, "x.spin", nullptr)) return false;
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    EXPECT_TRUE(m_app.run_until([&] { return stopped.load(); })) << "the job was not asked to stop";
    // The server goes on serving.
    auto answers = exchange("{\"id\":1,\"method\":\"app.ping\"}\n", 1, true);
    EXPECT_EQ(answers.at(0), "{\"id\":1,\"result\":\"pong\"}\n");
}

TEST_F(ControlServerTest, an_answer_too_large_for_the_socket_waits_for_its_client_not_the_ui) {
    // Far more than a socket buffers, so most of it must wait for the reader.
    const std::string big(4 << 20, 'q');
    std::atomic<bool> served = false;
    ControlRegistry::register_method(m_app, "x.big", MethodKind::Immediate,
                                     control::immediate_handler([&](const Json&, runtime::App&) -> base::Result<Json> {
                                         served = true;
                                         return Json(big);
                                     }));
    start();
    const std::string big_call = "{\"id\":1,\"method\":\"x.big\"}\n",
                      ping_call = "{\"id\":2,\"method\":\"app.ping\"}\n";
    // The next request written with the large one waits behind it; written
    // only after its answer, it finds the connection still served.
    for (bool together : {true, false}) {
        SCOPED_TRACE(together ? "both requests in one write" : "the second request after the answer");
        served = false;
        std::promise<void> read_now;
        auto late_reader = std::async(std::launch::async, [&, go = read_now.get_future()] {
            std::vector<std::string> lines;
            auto connection =
                *control::wrap_pipe_handle(*platform::connect_local(*control::read_pipe_name(m_name_file)));
            if (!connection.writer.write_all(together ? big_call + ping_call : big_call)) return lines;
            go.wait();
            control::LineReader reader(connection.reader);
            for (int i = 0; i < 2; ++i) {
                if (i == 1 && !together && !connection.writer.write_all(ping_call)) break;
                std::string line;
                auto n = reader.read_line(line);
                lines.push_back(n && *n > 0 ? line : "<end>");
            }
            return lines;
        });
        ASSERT_TRUE(m_app.run_until([&] { return served.load(); }));

        // The UI thread is free while that answer waits: another client is served.
        std::string ping = off_ui([&] {
            auto client = control::open_client(m_name_file);
            auto result = control::control_call(*client, "app.ping", nullptr);
            return result ? base::to_json_text(*result) : result.error().with_causes();
        });
        EXPECT_EQ(ping, "\"pong\"");

        read_now.set_value();
        m_app.run_until([&] { return late_reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        auto lines = late_reader.get();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0] == "{\"id\":1,\"result\":\"" + big + "\"}\n") << "the large answer arrived changed";
        EXPECT_EQ(lines[1], "{\"id\":2,\"result\":\"pong\"}\n");
    }
}

// A client of the raw socket that reads one line at a time.
struct RawClient {
    explicit RawClient(const std::string& socket)
        : connection(*control::wrap_pipe_handle(*platform::connect_local(socket))), reader(connection.reader) {}
    void send(const std::string& line) { EXPECT_TRUE(connection.writer.write_all(line)); }
    std::string next_line() {
        std::string line;
        auto n = reader.read_line(line);
        return n && *n > 0 ? line : "<end>";
    }
    control::PipeConnection connection;
    control::LineReader reader;
};

// The program ending: its UI thread keeps what the user made and turns no
// more. A call waiting for it and one that arrives after are answered by
// the refusal at once, while that thread is still held, and neither runs;
// the call that asked for the ending answers as it ends.
TEST_F(ControlServerTest, once_calls_are_refused_each_is_answered_without_the_ui_thread_and_none_runs) {
    const std::string refusal = "Quillmarch is quitting, so the call was not run and nothing was changed.";
    std::atomic<int> ran = 0;
    std::atomic<bool> ending = false, sent = false;
    std::promise<void> told;
    std::shared_future<void> all_told = told.get_future().share();
    ControlRegistry::register_method(m_app, "x.mark", MethodKind::Immediate,
                                     control::immediate_handler([&](const Json&, runtime::App&) -> base::Result<Json> {
                                         ++ran;
                                         return Json("marked");
                                     }));
    ControlRegistry::register_method(
        m_app, "x.end", MethodKind::Immediate,
        control::immediate_handler([&](const Json&, runtime::App& app) -> base::Result<Json> {
            ending = true;
            // Guards against a hang, not measures of speed.
            for (int i = 0; i < 20000 && !sent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            control::refuse_calls(app, refusal);
            (void)all_told.wait_for(std::chrono::seconds(30));
            return Json("ended");
        }));
    start();
    const std::string socket = *control::read_pipe_name(m_name_file);
    auto ender = std::async(std::launch::async, [&] {
        RawClient client(socket);
        client.send("{\"id\":1,\"method\":\"x.end\"}\n");
        return client.next_line();
    });
    auto clients = std::async(std::launch::async, [&] {
        std::vector<std::string> lines;
        while (!ending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Sent before the refusal: it waits for the held UI thread.
        RawClient waiting(socket);
        waiting.send("{\"id\":7,\"method\":\"x.mark\"}\n");
        sent = true;
        lines.push_back(waiting.next_line());
        // Sent after it, on a new connection and on the same one.
        RawClient later(socket);
        later.send("{\"id\":8,\"method\":\"app.ping\"}\n");
        lines.push_back(later.next_line());
        waiting.send("{\"id\":9,\"method\":\"x.mark\"}\n");
        lines.push_back(waiting.next_line());
        told.set_value();
        return lines;
    });
    ASSERT_TRUE(m_app.run_until([&] { return ender.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                std::chrono::seconds(60)));
    EXPECT_EQ(ender.get(), "{\"id\":1,\"result\":\"ended\"}\n");
    const auto refused = [&](int id) { return fmt::format("{{\"id\":{},\"error\":\"{}\"}}\n", id, refusal); };
    EXPECT_EQ(clients.get(), (std::vector<std::string>{refused(7), refused(8), refused(9)}));
    m_app.run_until_idle();
    EXPECT_EQ(ran, 0);
}

TEST_F(ControlServerTest, a_full_server_lets_the_longest_idle_client_go_and_refuses_when_every_call_is_under_way) {
    std::atomic<int> started = 0, finished = 0;
    ControlRegistry::register_method(m_app, "x.slow", MethodKind::Deferred,
                                     control::deferred_handler([&](Json params, runtime::App& app) {
                                         return slow_method(app, std::move(params), &started, &finished);
                                     }));
    start({.connections = 2});
    const std::string socket = *control::read_pipe_name(m_name_file);
    std::optional<RawClient> first, second, third;
    auto before_the_calls_end = off_ui([&] {
        std::vector<std::string> out;
        // The second connects first: the first's answer then shows that
        // both were taken in, in that order, however late the server
        // accepts. The first has been answered since; the second, which has
        // never called, has waited longest and is told it was let go.
        second.emplace(socket);
        first.emplace(socket);
        first->send("{\"id\":1,\"method\":\"app.ping\"}\n");
        out.push_back(first->next_line());
        third.emplace(socket);
        third->send("{\"id\":3,\"method\":\"app.ping\"}\n");
        out.push_back(third->next_line());
        out.push_back(second->next_line());

        first->send("{\"id\":4,\"method\":\"x.slow\",\"params\":4}\n");
        third->send("{\"id\":5,\"method\":\"x.slow\",\"params\":5}\n");
        while (started < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        RawClient fourth(socket);
        out.push_back(fourth.next_line());
        out.push_back(fourth.next_line());
        return out;
    });
    EXPECT_EQ(before_the_calls_end,
              (std::vector<std::string>{
                  "{\"id\":1,\"result\":\"pong\"}\n", "{\"id\":3,\"result\":\"pong\"}\n",
                  "{\"id\":0,\"error\":\"" + std::string(control::let_go_message) + "\"}\n",
                  "{\"id\":0,\"error\":\"Quillmarch is already answering a call on each of its 2 control connections; "
                  "try again when one has been answered.\"}\n",
                  "<end>"}));

    // The calls under way kept their places and are answered.
    m_app.advance_clock(std::chrono::seconds(1));
    auto answers = off_ui([&] { return std::vector<std::string>{first->next_line(), third->next_line()}; });
    EXPECT_EQ(answers, (std::vector<std::string>{"{\"id\":4,\"result\":4}\n", "{\"id\":5,\"result\":5}\n"}));
}

// Every agent opens a connection, makes a call and keeps it: a client idle
// after its answer holds its place no more than one that never called. The
// newcomer takes the longest idle place, whose client learns that its next
// call was not run, and whose own call is not taken for the reason.
TEST_F(ControlServerTest, clients_idle_after_their_answers_give_the_longest_idle_place_to_a_newcomer) {
    start();
    auto outcome = off_ui([&] {
        std::vector<std::string> out;
        std::vector<control::ControlClient> held;
        for (std::size_t i = 0; i < control::control_connection_limit; ++i) {
            auto client = control::open_client(m_name_file);
            if (!client) return std::vector<std::string>{client.error().with_causes()};
            if (auto pong = control::control_call(*client, "app.ping", nullptr); !pong)
                return std::vector<std::string>{pong.error().with_causes()};
            held.push_back(std::move(*client));
        }
        auto newcomer = control::open_client(m_name_file);
        if (!newcomer) return std::vector<std::string>{newcomer.error().with_causes()};
        auto pong = control::control_call(*newcomer, "app.ping", nullptr);
        out.push_back(pong ? base::to_json_text(*pong) : pong.error().with_causes());
        auto first = control::control_call(held.front(), "x.echo", Json("not run"));
        out.push_back(first ? base::to_json_text(*first) : first.error().with_causes());
        out.push_back(!first && first.error().is(control::ControlErrorKind::LetGo) ? "let go" : "not let go");
        auto second = control::control_call(held[1], "app.ping", nullptr);
        out.push_back(second ? base::to_json_text(*second) : second.error().with_causes());
        return out;
    });
    EXPECT_EQ(outcome,
              (std::vector<std::string>{"\"pong\"", std::string(control::let_go_message), "let go", "\"pong\""}));
}

TEST_F(ControlServerTest, a_request_line_past_the_limit_is_answered_with_an_error_and_its_connection_closed) {
    start({.line_bytes = 4096});
    const std::string text(4000, 'a');
    auto within = exchange("{\"id\":1,\"method\":\"x.echo\",\"params\":\"" + text + "\"}\n", 1, true);
    ASSERT_EQ(within.size(), 2u);
    EXPECT_EQ(within[0], "{\"id\":1,\"result\":\"" + text + "\"}\n");

    // Far past the limit, and never ended by a line feed.
    auto past = exchange(std::string(16 << 10, 'a'), 1);
    EXPECT_EQ(past, (std::vector<std::string>{"{\"id\":0,\"error\":\"A control request may be at most 4096 bytes "
                                              "long; this one is longer, so the connection was closed.\"}\n",
                                              "<end>"}));

    // A client still writing when the connection closes reads the reason
    // all the same, rather than its own broken write.
    auto refused = off_ui([&] {
        auto client = control::open_client(m_name_file);
        auto result = control::control_call(*client, "x.echo", Json(std::string(32 << 20, 'a')));
        if (result) return std::string("answered");
        return std::string(result.error().is(control::ControlErrorKind::Refused) ? "refused: " : "other: ") +
               result.error().with_causes();
    });
    EXPECT_EQ(refused,
              "refused: A control request may be at most 4096 bytes long; this one is longer, so the connection was "
              "closed.");
}

TEST_F(ControlServerTest, a_handler_that_throws_ends_only_its_connection) {
    ControlRegistry::register_method(m_app, "x.throw", MethodKind::Immediate,
                                     control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> {
                                         throw std::runtime_error("a bug in a handler");
                                     }));
    start();
    auto answers = off_ui([&] {
        std::vector<std::string> out;
        for (const char* method : {"x.throw", "app.ping"}) {
            auto client = control::open_client(m_name_file);
            auto result = control::control_call(*client, method, nullptr);
            out.push_back(result ? base::to_json_text(*result) : result.error().with_causes());
        }
        return out;
    });
    EXPECT_EQ(answers, (std::vector<std::string>{"Quillmarch closed the control connection", "\"pong\""}));
}

TEST_F(ControlServerTest, a_second_server_on_the_same_name_file_fails) {
    start();
    std::string before = read_file(m_name_file);
    auto second = control::start_control_server(m_name_file, m_app, m_dir);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().with_causes(),
              "another Quillmarch is running with this data folder (" + m_name_file.string() + ")");
    EXPECT_EQ(read_file(m_name_file), before);
}

TEST_F(ControlServerTest, the_name_file_folder_is_made_when_missing) {
    fs::path nested = m_dir / "data" / "deeper" / "control.pipe";
    auto started = control::start_control_server(nested, m_app, m_dir);
    ASSERT_TRUE(started) << started.error().with_causes();
    EXPECT_TRUE(fs::exists(nested));

    write_file(m_dir / "plain", "");
    fs::path blocked = m_dir / "plain" / "control.pipe";
    auto failed = control::start_control_server(blocked, m_app, m_dir);
    ASSERT_FALSE(failed);
    const std::string plain = (m_dir / "plain").string();
    EXPECT_EQ(failed.error().with_causes(), "The folder " + plain + " could not be made: " + plain + " is in the way.");
}

TEST_F(ControlServerTest, dropping_the_application_stops_the_server_and_wakes_its_clients) {
    auto app = std::make_unique<runtime::TestApp>(runtime::TestApp::Options{.background_threads = 1});
    std::atomic<int> started = 0;
    ControlRegistry::register_method(*app, "x.never", MethodKind::Deferred,
                                     control::deferred_handler([&](Json, runtime::App& in) -> control::MethodReply {
                                         return
                                             [](runtime::App& in, std::atomic<int>* started) -> control::MethodReply {
                                                 ++*started;
                                                 co_await in.timer(std::chrono::hours(1));
                                                 co_return Json("late");
                                             }(in, &started);
                                     }));
    ControlRegistry::register_method(
        *app, "app.ping", MethodKind::Immediate,
        control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> { return Json("pong"); }));
    auto started_server = control::start_control_server(m_name_file, *app, m_dir);
    ASSERT_TRUE(started_server) << started_server.error().with_causes();
    std::string socket = *control::read_pipe_name(m_name_file);

    // One client waits for a call that never ends, another sits idle after
    // its first answer.
    auto waiting = std::async(std::launch::async, [&] {
        auto client = control::open_client(m_name_file);
        auto result = control::control_call(*client, "x.never", nullptr);
        return result ? base::to_json_text(*result) : result.error().with_causes();
    });
    std::atomic<bool> answered = false;
    auto idle = std::async(std::launch::async, [&] {
        auto connection = *control::wrap_pipe_handle(*platform::connect_local(socket));
        control::LineReader reader(connection.reader);
        std::vector<std::string> lines;
        (void)connection.writer.write_all("{\"id\":1,\"method\":\"app.ping\"}\n");
        for (int i = 0; i < 2; ++i) {
            std::string line;
            auto n = reader.read_line(line);
            lines.push_back(n && *n > 0 ? line : "<end>");
            answered = true;
        }
        return lines;
    });
    ASSERT_TRUE(app->run_until([&] { return started == 1 && answered; }));

    app.reset();
    // A guard against a hang, not a measure of speed.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(idle.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "Quillmarch closed the control connection");
    EXPECT_EQ(idle.get(), (std::vector<std::string>{"{\"id\":1,\"result\":\"pong\"}\n", "<end>"}));
    EXPECT_FALSE(fs::exists(socket)) << "the socket file goes with the server";
    EXPECT_TRUE(fs::exists(m_name_file)) << "the name file stays for the next start";
    auto after = control::connect(m_name_file);
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().with_causes().starts_with("Quillmarch is not running (cannot open its control pipe)"))
        << after.error().with_causes();
}

}  // namespace
