/*
 * Measures turns of 100,000 deltas in two ways: prompted over JSON-RPC through the agy adapter on
 * a thread of this process, and taken straight from the fake agy with its output piped through
 * cat. Both loops use the same scenario and the same line reader, so the gap between their rates
 * shows what the adapter adds. Each waits for its session to start before timing. A turn then
 * means writing one request line and counting lines up to an end marker, and a count other than
 * 100,001 stops the benchmark with an error.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <csignal>
#include <thread>

#include "agy/adapter.h"
#include "agy/lines.h"
#include "fake_agy.h"
#include "platform/pipe.h"
#include "platform/process.h"

namespace {

using agy::test_support::FakeAgy;
using base::Json;

// The scenario, the line checks and the reported rates all use this number, so they change
// together.
constexpr int deltas = 100'000;

// Sets the fake's default turn: the deltas, then one result event. That last event is the extra
// line in the deltas + 1 checks.
void write_scenario(const FakeAgy& fake) {
    fake.scenario(Json{{"default_turn", Json::array({Json{{"$deltas", deltas}},
                                                     Json{{"event", "result"}, {"result", Json::object()}}})}});
}

// Counts lines up to and including the first that holds `marker`.
bool read_through(agy::LineReader& reader, std::string_view marker, int& lines) {
    // Adds to lines without resetting it, so a caller that wants one turn's count sets it to zero
    // first. Both a failed read and the end of the stream return false. Lines after the marker
    // stay with the reader, so the next call must use the same one.
    for (;;) {
        auto line = reader.next_line();
        if (!line || !*line) return false;
        ++lines;
        if ((*line)->find(marker) != std::string::npos) return true;
    }
}

// A prompt whose turn streams 100,000 deltas: agy's lines are read, parsed,
// translated and written again as "session/update" notifications, each
// flushed on its own, until the prompt's answer.
void BM_DeltasThroughTheAdapter(benchmark::State& state) {
    FakeAgy fake;
    write_scenario(fake);
    // Requests travel through input to the adapter, and its notifications and answers come back
    // through output.
    auto input = platform::make_pipe();
    auto output = platform::make_pipe();
    if (!input || !output) {
        state.SkipWithError("no pipes");
        return;
    }
    // The adapter needs its own thread because this function has to drain the output while it is
    // being written; 100,000 lines do not fit in a pipe. The lambda captures by reference, so the
    // fake and both pipes must stay alive until the join.
    std::thread adapter(
        [&] { (void)agy::run_adapter(fake.program(), input->reader.native_handle(), output->writer.native_handle()); });
    agy::LineReader reader(output->reader.native_handle(), 65536);
    int lines = 0;
    // Opening uses id 0 and prompts count up from 1, so the answers keep distinct ids.
    std::string opened = base::to_json_text(
        Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "session/new"}, {"params", {{"cwd", fake.work().string()}}}});
    // The session's answer is followed by its options once the model list is loaded.
    if (!input->writer.write_all(opened + "\n") || !read_through(reader, R"("id":0)", lines) ||
        !read_through(reader, "config_option_update", lines)) {
        state.SkipWithError("the session did not open");
    } else {
        int id = 0;
        for (auto _ : state) {
            ++id;
            Json prompt = {{"jsonrpc", "2.0"},
                           {"id", id},
                           {"method", "session/prompt"},
                           {"params", {{"sessionId", "conv-1"}, {"prompt", Json::array()}}}};
            // Clears the lines counted during opening or the previous turn. A full turn is 100,000
            // updates plus the answer that carries stopReason, so 100,001.
            lines = 0;
            if (!input->writer.write_all(base::to_json_text(prompt) + "\n") ||
                !read_through(reader, "stopReason", lines) || lines != deltas + 1) {
                state.SkipWithError("the prompt did not come back with every update");
                break;
            }
        }
    }
    // Closing the input is what lets run_adapter return; without it the join would wait forever.
    // This also runs after a failed opening, since the thread exists by then.
    input->writer.close();
    adapter.join();
    // kIsRate divides by the elapsed time: 3 iterations in 1.5 s are reported as 200,000 deltas/s.
    state.counters["deltas/s"] = benchmark::Counter(
        static_cast<double>(deltas) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeltasThroughTheAdapter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same fake agy writing the same turns into `cat`, whose output a bare
// reader drains until the result line.
void BM_FakeOutputThroughCat(benchmark::State& state) {
    FakeAgy fake;
    write_scenario(fake);
    platform::ProcessSpec spec;
    spec.program = "/bin/sh";
    // The shell receives the program path as $0, the first argument after the script, so a path
    // with spaces needs no escaping in the command text.
    spec.arguments = {"-c", "\"$0\" -p= --input-format=stream-json --output-format=stream-json | cat",
                      fake.program().string()};
    spec.environment = platform::current_environment();
    spec.working_dir = fake.work();
    spec.stdin_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) {
        state.SkipWithError("the fake agy did not start");
        return;
    }
    agy::LineReader reader(child->stdout_pipe()->native_handle(), 65536);
    int lines = 0;
    // Waiting for the init line keeps the start of the processes out of the timed loop.
    if (!read_through(reader, "\"init\"", lines)) {
        state.SkipWithError("the fake agy did not start");
        return;
    }
    // One request line serves for each turn, as the scenario's default turn answers it whatever
    // its content.
    const std::string user = R"({"event":"user","message":{"role":"user","content":[]}})"
                             "\n";
    for (auto _ : state) {
        lines = 0;
        if (!child->stdin_pipe()->write_all(user) || !read_through(reader, R"("event":"result")", lines) ||
            lines != deltas + 1) {
            state.SkipWithError("the fake agy did not write its turn");
            break;
        }
    }
    state.counters["deltas/s"] = benchmark::Counter(
        static_cast<double>(deltas) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FakeOutputThroughCat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// With SIGPIPE ignored, writing to a closed pipe fails with an error instead, which the benchmarks
// report through SkipWithError.
int main(int argc, char** argv) {
    // A reader that went away must not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
