/*
 * Starts real child processes with a scripted fake agent as the program and checks what passes
 * over their standard streams, how they are started and how they end. Each test writes a scenario,
 * installs the fake under an agent's name and spawns it, which yields an rpc handle for calls and
 * a queue of incoming messages that a Consumer collects. The handle owns the process: releasing
 * the last reference kills the process group, and the queue then closes. Output arrives on other
 * threads, so conditions without a reply to wait for are polled with eventually. The list of
 * running agents is shared by the whole program.
 */
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "agent/connection/agent_process.h"
#include "consumer.h"
#include "fake_agent/fake_agent.h"
#include "platform/folders.h"
#include "test_support/log_capture.h"

namespace agent {
namespace {

using base::Json;
using test_support::Consumer;
using test_support::eventually;
using test_support::FakeAgent;
namespace fs = std::filesystem;

// Signal 0 delivers nothing and only asks whether the pid can be signalled, so a failing call is
// taken as gone. A zombie still answers that probe, which is why its state is read from /proc as
// well.
bool process_gone(int pid) {
    if (::kill(pid, 0) != 0) return true;
    // A zombie that nobody reaped yet counts as gone.
    std::string stat = test_support::read_file(fmt::format("/proc/{}/stat", pid));
    // The program name stands in parentheses and may itself hold spaces or a parenthesis, so the
    // search runs from the end. In "42 (sh) Z 1" the last one is at index 6 and the state letter
    // at 8. Text without a parenthesis gives false, and a polling caller looks again.
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

TEST(AgentProcess, starts_with_exactly_its_environment_and_exchanges_lines) {
    FakeAgent fake;
    fake.scenario(Json::parse(R"({
      "handlers": {"initialize": {"before": [{"notify": "x/hello"}], "result": {"protocolVersion": 1}}}
    })"));
    fs::path program = fake.install("gemini");
    ::setenv("QM_CONN_TEST_OWN_VARIABLE", "leaks", 1);
    // The variable set just above exists only in the test's own process. It is not put into this
    // map, so finding it in the child's record would mean the child had inherited the parent's
    // environment.
    platform::EnvironmentMap environment = fake.environment();
    environment["QM_GIVEN"] = "exactly this";
    auto spawned = spawn_agent_process(program, {"--acp"}, fake.work_root(), environment);
    ASSERT_TRUE(spawned) << spawned.error();
    // Moved out rather than copied, so that the reset at the end drops the last reference the test
    // holds.
    std::shared_ptr<Rpc> rpc = std::move(spawned->rpc);
    Consumer consumer(std::move(spawned->incoming));

    CallResult result = rpc->request("initialize", Json::object()).wait();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json::parse(R"({"protocolVersion":1})"));
    // The notification written before the reply was handed on first.
    EXPECT_EQ(consumer.notifications(), std::vector<std::string>{"x/hello"});

    Json record = fake.start_record();
    EXPECT_EQ(record["cwd"], fake.work().string());
    EXPECT_EQ(record["argv"].back(), "--acp");
    EXPECT_EQ(record["env"]["QM_GIVEN"], "exactly this");
    EXPECT_FALSE(record["env"].contains("QM_CONN_TEST_OWN_VARIABLE"));
    // Its own session and process group.
    EXPECT_EQ(record["pgid"], record["pid"]);
    // Pins the exact bytes of a request: ids count from 1, the keys keep this order, and empty
    // params are still written as an object.
    EXPECT_EQ(fake.received(),
              std::vector<std::string>{"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}"});
    ::unsetenv("QM_CONN_TEST_OWN_VARIABLE");
    rpc.reset();
    EXPECT_TRUE(eventually([&] { return consumer.closed(); }));
}

TEST(AgentProcess, keeps_the_last_forty_stderr_lines_and_logs_each) {
    qm_test::LogCapture log;
    FakeAgent fake;
    // Makes 45 lines: 41 numbered, then "crlf" and an empty one from the second step, one with an
    // invalid byte, and "abc\r", which has no line feed and is completed only by the end of the
    // stream.
    fake.scenario(Json::parse(R"({"on_start": [
        {"stderr_lines": 41, "format": "line {n}"},
        {"stderr_raw": "crlf\r\n\n"},
        {"stderr_hex": "6261ff640a"},
        {"stderr_raw": "abc\r"},
        {"exit": 0}]})"));
    auto spawned = spawn_agent_process(fake.install("cline"), {}, fake.work_root(), fake.environment());
    ASSERT_TRUE(spawned) << spawned.error();
    Consumer consumer(std::move(spawned->incoming));
    // Waiting for the very last line means that the ones before it have been stored too, so the
    // counts below are settled.
    ASSERT_TRUE(eventually([&] {
        auto lines = spawned->rpc->stderr_lines();
        return !lines.empty() && lines.back() == "abc\r";
    }));
    std::vector<std::string> lines = spawned->rpc->stderr_lines();
    ASSERT_EQ(lines.size(), 40u);
    // 41 numbered lines and four more: the oldest five are gone.
    EXPECT_EQ(lines.front(), "line 6");
    // With five of 45 dropped, index i holds line i + 6 up to here; the four special lines follow
    // at 36 to 39.
    EXPECT_EQ(lines[35], "line 41");
    EXPECT_EQ(lines[36], "crlf");
    EXPECT_EQ(lines[37], "");
    // A byte that is not UTF-8 becomes the replacement character. The literal is split because the
    // hex escape would otherwise take the following d as another digit.
    EXPECT_EQ(lines[38],
              "ba\xEF\xBF\xBD"
              "d");
    // A carriage return is removed only as part of a line ending; here no line feed follows, so it
    // stays.
    EXPECT_EQ(lines[39], "abc\r");
    auto logged = log.messages("DEBUG", "qm_agent::stderr");
    ASSERT_EQ(logged.size(), 45u);
    EXPECT_EQ(logged[0], "line 1");
    EXPECT_EQ(logged[42], "");
    EXPECT_EQ(logged[43],
              "ba\xEF\xBF\xBD"
              "d");
    EXPECT_TRUE(eventually([&] { return consumer.closed(); }));
}

TEST(AgentProcess, refuses_a_missing_folder_and_names_a_missing_program) {
    FakeAgent fake;
    fs::path program = fake.install("gemini");
    fs::path gone = fake.folder() / "gone";
    auto missing = workspace_folder_for_agent(gone);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().with_causes(),
              fmt::format("the folder it works in, {}, no longer exists", gone.string()));
    // This path exists but is a program file, so being present is not enough: it has to be a
    // folder.
    auto file = workspace_folder_for_agent(fake.scenario_path().parent_path() / "bin/gemini");
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().message().starts_with("the folder it works in, "));
    // A folder that is there but that no workspace holds is not entered.
    auto unheld = workspace_folder_for_agent(fake.bin());
    ASSERT_FALSE(unheld);
    EXPECT_TRUE(unheld.error().is(platform::PlatformErrorKind::Refused)) << unheld.error().with_causes();

    fs::path nowhere = fake.folder() / "no-such-program";
    // A program that cannot be run is reported by the spawn itself, with the system's reason, and
    // not later through a closed queue.
    auto absent = spawn_agent_process(nowhere, {}, fake.work_root(), fake.environment());
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().with_causes(), fmt::format("starting {}: No such file or directory", nowhere.string()));
}

TEST(AgentProcess, releasing_the_rpc_kills_the_whole_process_group) {
    FakeAgent fake;
    fs::path pid_file = fake.folder() / "grandchild.pid";
    fake.scenario(Json{{"on_start", Json::array({Json{{"grandchild", pid_file.string()}}})}});
    auto spawned = spawn_agent_process(fake.install("claude"), {}, fake.work_root(), fake.environment());
    ASSERT_TRUE(spawned) << spawned.error();
    Consumer consumer(std::move(spawned->incoming));
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
    const int grandchild = std::atoi(test_support::read_file(pid_file).c_str());
    // atoi gives 0 for text without a number, and signalling pid 0 addresses the test's own
    // process group, which would make the probes below meaningless.
    ASSERT_GT(grandchild, 0);
    // Read before the release, because the pid is needed after the handle is gone.
    const int agent_pid = spawned->rpc->pid().value_or(-1);
    ASSERT_FALSE(process_gone(grandchild));
    // The grandchild ignores SIGTERM; the group's SIGKILL ends it anyway.
    spawned->rpc.reset();
    // A zombie is enough here: the orphaned grandchild is reaped by whichever process adopts it,
    // not by the code under test.
    EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }));
    // Reaped on the reaper's thread: no zombie is left behind.
    EXPECT_TRUE(eventually([&] { return ::kill(agent_pid, 0) != 0; }));
    EXPECT_TRUE(eventually([&] { return consumer.closed(); }));
}

TEST(AgentProcess, stop_all_agents_stops_the_listed_and_forgets_released_ones) {
    FakeAgent fake;
    fake.scenario(Json::object());
    fs::path program = fake.install("claude");
    // The list outlives a single test, so it is emptied first to make the counts below exact.
    stop_all_agents();
    auto first = spawn_agent_process(program, {}, fake.work_root(), fake.environment());
    ASSERT_TRUE(first);
    auto second = spawn_agent_process(program, {}, fake.work_root(), fake.environment());
    ASSERT_TRUE(second);
    // Both handles are still held, so both agents count.
    EXPECT_EQ(running_agents_listed(), 2u);
    Consumer first_consumer(std::move(first->incoming));
    first->rpc.reset();
    auto third = spawn_agent_process(program, {}, fake.work_root(), fake.environment());
    ASSERT_TRUE(third);
    // The next start pruned the released one.
    EXPECT_EQ(running_agents_listed(), 2u);
    Consumer second_consumer(std::move(second->incoming));
    Consumer third_consumer(std::move(third->incoming));
    stop_all_agents();
    EXPECT_EQ(running_agents_listed(), 0u);
    // The test still holds this handle, yet stopping has already taken its pid away.
    EXPECT_FALSE(second->rpc->pid());
    EXPECT_TRUE(eventually([&] { return second_consumer.closed() && third_consumer.closed(); }));
    // A call after the end fails at once.
    EXPECT_EQ(second->rpc->request("x", Json()).wait().error().text(), "the agent process exited");
}

TEST(AgentProcess, an_agent_that_dies_fails_the_waiting_calls) {
    FakeAgent fake;
    // The "before" steps run ahead of the answer, so the agent exits with the prompt call still
    // open.
    fake.scenario(Json::parse(R"({"handlers": {"session/prompt": {"before": [{"exit": 3}]}}})"));
    auto spawned = spawn_agent_process(fake.install("codex"), {}, fake.work_root(), fake.environment());
    ASSERT_TRUE(spawned);
    Consumer consumer(std::move(spawned->incoming));
    PendingReply other = spawned->rpc->request("session/new", Json::object());
    CallResult prompt = spawned->rpc->request("session/prompt", Json::object()).wait();
    ASSERT_FALSE(prompt);
    // A call that was waiting when the agent died carries a code; one made after the end gives the
    // same text without it.
    EXPECT_EQ(prompt.error().text(), "the agent process exited (code -32000)");
    EXPECT_TRUE(eventually([&] { return consumer.closed(); }));
}

TEST(AgentProcess, the_fake_agent_writes_odd_lines_and_plays_its_handlers_in_turn) {
    qm_test::LogCapture log;
    FakeAgent fake;
    Json scenario = Json::parse(R"({
      "on_start": [{"raw": "\n   \n"}, {"raw": "{\"jsonrpc\":\"2.0\",\"method\":\"crlf\"}\r\n"}, {"raw": "not json\n"},
                   {"long_line": 300}],
      "handlers": {"echo": [{"result": "$params.v"}, {"error": {"code": 7, "message": "second"}}]}})");
    // Added in code because the line is over a megabyte long: its params alone are 1 << 20
    // characters, so the reader must join many reads into one line.
    scenario["on_start"].push_back(
        Json{{"send", Json{{"jsonrpc", "2.0"}, {"method", "long"}, {"params", std::string(1 << 20, 'z')}}}});
    fake.scenario(scenario);
    auto spawned = spawn_agent_process(fake.install("claude"), {}, fake.work_root(), fake.environment());
    ASSERT_TRUE(spawned) << spawned.error();
    Consumer consumer(std::move(spawned->incoming));
    // Each call takes the next entry of the handler list, and the last entry repeats: the first
    // call echoes v, the second and third both get the error.
    CallResult first = spawned->rpc->request("echo", Json{{"v", "back"}}).wait();
    CallResult second = spawned->rpc->request("echo", Json{{"v", "again"}}).wait();
    CallResult third = spawned->rpc->request("echo", Json{{"v", "more"}}).wait();
    EXPECT_EQ(first.value(), Json("back"));
    EXPECT_EQ(second.error().text(), "second (code 7)");
    EXPECT_EQ(third.error().text(), "second (code 7)");
    auto notifications = consumer.notifications_with_params();
    // The blank lines, the text that is not JSON and the 300-character line produce no
    // notification.
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0].first, "crlf");
    EXPECT_EQ(notifications[1].first, "long");
    EXPECT_EQ(notifications[1].second.get<std::string>().size(), std::size_t(1) << 20);
    auto warnings = log.messages("WARN", "qm_agent::rpc");
    // Blank lines are skipped silently, which leaves two warnings. The quoted line is cut at 200
    // characters, so 300 become 200.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].ends_with("): not json"));
    EXPECT_TRUE(warnings[1].ends_with("): " + std::string(200, 'x')));
    // The consumer was declared after the handle and is destroyed before it, so the agent is ended
    // here by hand first.
    spawned->rpc.reset();
}

}  // namespace
}  // namespace agent
