/*
 * Times 10,000 streamed session updates along three paths: from a fake agent through a whole
 * AgentConnection, from the same agent into a bare pipe, and from memory through the reader alone.
 * The first two start the agent once, before the timed loop, and send it one prompt per iteration;
 * its scenario answers with the updates and then the reply. Set side by side, they show how much
 * of a round trip belongs to the agent and the pipe, and how much to the connection and its
 * reader.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "agent/connection/connection.h"
#include "agent/connection/reader.h"
#include "env/program_lookup.h"
#include "fake_agent/fake_agent.h"
#include "json_inputs.h"
#include "platform/process.h"
#include "runtime/test_app.h"

namespace {

using agent::test_support::FakeAgent;
using base::Json;

// The scenario, the completeness checks, the rates and the in-memory text all use this count, so
// changing it keeps them in step.
constexpr int chunks = 10'000;

// The doubled braces are how fmt writes a single one; the only real placeholder is the count. The
// updates stand under "before", so they precede the result that ends the turn.
Json streaming_scenario() {
    return Json::parse(fmt::format(R"({{"handlers":{{"initialize":{{"result":{{"protocolVersion":1}}}},
        "session/prompt":{{"before":[{{"updates":{{"sessionId":"s1","count":{},"text":"a chunk of the reply "}}}}],
                           "result":{{"stopReason":"end_turn"}}}}}}}})",
                                   chunks));
}

// Confines the connection to the fake agent's environment: programs are looked up through its
// variables, not those of the benchmark process.
agent::LaunchEnvironment surroundings_for(const FakeAgent& fake) {
    agent::LaunchEnvironment out;
    // Held by shared pointer because the callbacks below outlive this function and all read the
    // same map.
    auto environment = std::make_shared<platform::EnvironmentMap>(fake.environment());
    out.current_env = [environment] { return *environment; };
    auto lookup =
        std::make_shared<env::ProgramLookup>([environment](std::string_view name) -> std::optional<std::string> {
            auto it = environment->find(std::string(name));
            if (it == environment->end()) return std::nullopt;
            return it->second;
        });
    out.commands.find_program = [lookup](std::string_view name) { return lookup->find_program(name); };
    out.commands.own_executable = [](std::string_view) -> base::Result<std::filesystem::path> {
        return base::fail("The program's own path is not known in benchmarks.");
    };
    out.home_folder = [] { return std::filesystem::path(); };
    return out;
}

// From the prompt's line being queued to its reply, which the consumer hands
// on only after the 10,000 updates before it went to the handler on the loop.
void BM_PromptRoundTripThroughConnection(benchmark::State& state) {
    // Declared before the app and the connection, so it is destroyed after both.
    FakeAgent fake;
    fake.scenario(streaming_scenario());
    fake.install("gemini");
    runtime::TestApp app;
    auto updates = std::make_shared<std::size_t>(0);
    auto connection = agent::AgentConnection::new_standalone(
        app, *agent::supported_agent("gemini"), fake.work(), {}, surroundings_for(fake),
        [updates](const std::shared_ptr<agent::AgentConnection>&, agent::AgentMessage message, runtime::App&) {
            if (message.is<agent::AgentMessage::SessionUpdate>()) ++*updates;
        });
    // Awaits the shared start inside a plain Task, the form block_on is given here, and passes the
    // outcome on.
    auto wait_start = [](runtime::SharedTask<agent::StartOutcome> s) -> runtime::Task<agent::StartOutcome> {
        agent::StartOutcome outcome = co_await s;
        co_return outcome;
    };
    auto started = app.block_on(wait_start(connection->start()), std::chrono::seconds(30));
    // The first test covers the wait itself, limited to 30 seconds, and the second the outcome of
    // the start.
    if (!started || !*started) {
        state.SkipWithError("the fake agent did not start");
        return;
    }
    for (auto _ : state) {
        *updates = 0;
        auto reply = app.block_on(connection->request("session/prompt", Json::object()), std::chrono::seconds(60));
        // The count is set to zero before each request, so it covers this iteration alone. A reply
        // handed on ahead of one update would show 9,999 and end the benchmark.
        if (!reply || !*reply || *updates != static_cast<std::size_t>(chunks)) {
            state.SkipWithError("the prompt did not come back with every update");
            return;
        }
    }
    // As a rate, the total is divided by the elapsed time: 5 iterations of 10,000 updates in half
    // a second give 100,000 per second.
    state.counters["updates/s"] = benchmark::Counter(
        static_cast<double>(chunks) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is used because much of the work happens in the agent's process, which this thread's
// CPU time does not include.
BENCHMARK(BM_PromptRoundTripThroughConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same agent writing the same lines into a pipe that a bare reader drains
// until the reply's line.
void BM_FakeAgentIntoBarePipe(benchmark::State& state) {
    FakeAgent fake;
    fake.scenario(streaming_scenario());
    platform::ProcessSpec spec;
    spec.program = fake.install("gemini");
    spec.environment = fake.environment();
    spec.working_dir = fake.work();
    spec.stdin_mode = platform::Stdio::Piped;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) {
        state.SkipWithError("the fake agent did not start");
        return;
    }
    platform::PipeWriter* input = child->stdin_pipe();
    platform::PipeReader* output = child->stdout_pipe();
    std::vector<char> buffer(8192);
    for (auto _ : state) {
        if (!input->write_all(bench_support::prompt_request_line)) {
            state.SkipWithError("writing the prompt failed");
            return;
        }
        // Counts lines up to and including the reply.
        int lines = 0;
        // 10,000 update lines and one reply make 10,001. The pipe stays open between iterations,
        // so stopping short would leave lines to be counted in the next one.
        while (lines < chunks + 1) {
            auto n = output->read_some(buffer);
            // A read of zero bytes is the end of the stream; without this test the loop would
            // never finish once the agent had gone.
            if (!n || *n == 0) {
                state.SkipWithError("the fake agent ended early");
                return;
            }
            // A read may end mid-line or hold many lines, so line feeds are counted and the
            // boundaries of reads do not matter.
            for (std::size_t i = 0; i < *n; ++i) lines += buffer[i] == '\n';
        }
    }
    state.counters["lines/s"] = benchmark::Counter(
        static_cast<double>(chunks + 1) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FakeAgentIntoBarePipe)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader alone over the same lines held in memory: framing, parsing and
// reading each update into the protocol records, and queueing it.
void BM_ReaderOverTheSameLines(benchmark::State& state) {
    std::string line =
        "{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"sessionId\":\"s1\","
        "\"update\":{\"sessionUpdate\":\"agent_message_chunk\",\"content\":{\"type\":\"text\","
        "\"text\":\"a chunk of the reply \"}}}}\n";
    std::string output;
    for (int i = 0; i < chunks; ++i) output += line;
    for (auto _ : state) {
        auto pending = std::make_shared<agent::PendingCalls>();
        // Nothing takes messages out until the reader has returned, so the queue has to hold all
        // 10,000 updates, with two places to spare.
        auto [sender, receiver] = agent::make_incoming_queue(chunks + 2);
        agent::TextSource source(output);
        agent::read_agent_messages(source, pending, std::move(sender));
        benchmark::DoNotOptimize(receiver.size());
    }
}
BENCHMARK(BM_ReaderOverTheSameLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
