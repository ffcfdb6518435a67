#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <QCoreApplication>

#include "base/thread_name.h"
#include "bench_loop.h"
#include "control/client.h"
#include "control/messages.h"
#include "control/pipe.h"
#include "control/registry.h"
#include "control/server.h"
#include "platform/local_socket.h"
#include "runtime/qt_app.h"

namespace fs = std::filesystem;

namespace {

fs::path g_name_file;
fs::path g_echo_path;
// The line a client of ctl sends for app.ping.
const std::string g_ping_line = control::write_request({.id = 1, .method = "app.ping", .params = base::Json::object()});

// The bare counterpart of the server: one thread per client that writes
// every line back as it came, with the same line reader and writer. It owns
// its threads and ends them before the program leaves, so that none is still
// blocked in a call when the process tears down.
class EchoServer {
public:
    explicit EchoServer(platform::LocalListener listener) : m_listener(std::move(listener)) {
        m_accept = base::spawn_named_thread("echo-accept", [this](std::stop_token stop) { accept(stop); });
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    ~EchoServer() {
        m_listener.shutdown();
        m_accept.join();
        // The accept thread is gone: nothing adds to the lists any more.
        for (auto& reader : m_readers) reader.shutdown();
        m_connections.clear();
    }

private:
    void accept(std::stop_token stop) {
        while (!stop.stop_requested()) {
            auto stream = m_listener.accept();
            if (!stream) return;
            auto connection = *control::wrap_pipe_handle(std::move(*stream));
            m_readers.push_back(connection.reader);
            m_connections.push_back(base::spawn_named_thread("echo-conn", [connection](std::stop_token) {
                control::LineReader reader(connection.reader);
                std::string line;
                while (true) {
                    line.clear();
                    auto n = reader.read_line(line);
                    if (!n || *n == 0 || !connection.writer.write_all(line)) return;
                }
            }));
        }
    }

    platform::LocalListener m_listener;
    // Touched by the accept thread until it is joined.
    std::vector<control::PipeReader> m_readers;
    std::vector<std::jthread> m_connections;
    std::jthread m_accept;
};

void BM_control_ping(benchmark::State& state) {
    auto client = control::open_client(g_name_file);
    if (!client) {
        state.SkipWithError(client.error().with_causes().c_str());
        return;
    }
    for (auto _ : state) {
        auto result = control::control_call(*client, "app.ping", base::Json::object());
        if (!result) {
            state.SkipWithError(result.error().with_causes().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_control_ping)->Threads(1)->Threads(4)->UseRealTime();

void BM_bare_echo(benchmark::State& state) {
    auto stream = platform::connect_local(g_echo_path);
    if (!stream) {
        state.SkipWithError(stream.error().with_causes().c_str());
        return;
    }
    auto connection = *control::wrap_pipe_handle(std::move(*stream));
    control::LineReader reader(connection.reader);
    std::string line;
    for (auto _ : state) {
        line.clear();
        if (!connection.writer.write_all(g_ping_line) || !reader.read_line(line)) {
            state.SkipWithError("the echo failed");
            return;
        }
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_bare_echo)->Threads(1)->Threads(4)->UseRealTime();

// Keeps the calls per second of every run for the summary: the median of
// the repetitions when there are several, since the load of a shared machine
// swings between runs, else the one run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            auto rate = run.counters.find("items_per_second");
            if (run.error_occurred || rate == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = rate->second;
            else if (run.run_type == Run::RT_Iteration)
                calls_per_second[name] = rate->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        for (const auto& [name, rate] : medians) calls_per_second[name] = rate;
        ConsoleReporter::Finalize();
    }
    std::map<std::string, double> calls_per_second;
    std::map<std::string, double> medians;
};

void print_summary(const SummaryReporter& reporter) {
    for (int threads : {1, 4}) {
        std::string suffix = fmt::format("/real_time/threads:{}", threads);
        auto ping = reporter.calls_per_second.find("BM_control_ping" + suffix);
        auto echo = reporter.calls_per_second.find("BM_bare_echo" + suffix);
        if (ping == reporter.calls_per_second.end() || echo == reporter.calls_per_second.end()) continue;
        // One client: the time of a round trip. Several: calls of all of
        // them per second of wall time.
        fmt::print(
            "{} client(s): app.ping {:.1f} us a call ({:.0f} calls/s), bare echo {:.1f} us ({:.0f}/s), "
            "ratio {:.2f}\n",
            threads, 1e6 / ping->second, ping->second, 1e6 / echo->second, echo->second, echo->second / ping->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "qm-ctl-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    fs::path dir = pattern;
    g_name_file = dir / "control.pipe";
    g_echo_path = dir / "echo";

    QCoreApplication qt(argc, argv);
    runtime::QtApp app;
    control::ControlRegistry::register_method(
        app, "app.ping", control::MethodKind::Immediate,
        control::immediate_handler(
            [](const base::Json&, runtime::App&) -> base::Result<base::Json> { return base::Json("pong"); }));
    if (auto started = control::start_control_server(g_name_file, app, dir); !started) {
        fmt::print(stderr, "{}\n", started.error().with_causes());
        return 1;
    }
    auto listener = platform::LocalListener::listen(g_echo_path);
    if (!listener) {
        fmt::print(stderr, "{}\n", listener.error().with_causes());
        return 1;
    }
    std::optional<EchoServer> echo(std::in_place, std::move(*listener));

    std::thread runner([&] {
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        print_summary(reporter);
        app.foreground().post([] { bench_support::end_benchmark_loop(); });
    });
    qt.exec();
    runner.join();
    echo.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
