/*
 * Times one tool call through an MCP session served over two pipes, beside an echo loop that
 * copies the same line and makes the same kind of control call itself, and times the building of
 * the tool listing without pipes. main creates the control endpoint in a temporary folder and puts
 * its path in a global before the benchmarks run, since they reach the answering side through that
 * path. A call goes from the benchmark thread through a pipe to the serving thread, and its answer
 * line comes back through the second pipe.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "control/client.h"
#include "control/endpoint.h"
#include "control/messages.h"
#include "control/pipe.h"
#include "mcp/catalogue.h"
#include "mcp/session.h"

namespace fs = std::filesystem;

namespace {

fs::path g_name_file;

// The running program's side, reduced to answering every request at once.
class AnswerServer {
public:
    // The accept thread starts in the body, when all the members it uses are constructed. It alone
    // adds to the two vectors while it runs.
    explicit AnswerServer(control::PipeEndpoint endpoint) : m_endpoint(std::move(endpoint)) {
        m_accept = std::jthread([this] {
            while (true) {
                auto connection = m_endpoint.accept();
                if (!connection) return;
                // The reader is copied out before the connection moves into its thread, so that
                // the destructor still has a handle to end that thread's read.
                m_readers.push_back(connection->reader);
                m_connections.emplace_back([connection = std::move(*connection)] {
                    control::LineReader reader(connection.reader);
                    while (true) {
                        std::string line;
                        auto n = reader.read_line(line);
                        // A failed read or a count of zero ends this connection's thread. The
                        // destructor relies on this after it shuts the readers down.
                        if (!n || *n == 0) return;
                        auto request = control::read_request(line);
                        if (!request) return;
                        control::Response response{
                            .id = request->id, .result = base::Json{{"output", "ok"}}, .error = std::nullopt};
                        if (!connection.writer.write_all(control::write_response(response))) return;
                    }
                });
            }
        });
    }
    // The order matters. Shutting the endpoint down ends the accept loop, and joining that thread
    // means nothing can be added to the vectors any more. Only then are the readers shut down,
    // which wakes threads waiting in read_line, and clearing the vector joins them. Clearing first
    // would wait for threads whose clients may still be connected.
    ~AnswerServer() {
        m_endpoint.shutdown();
        m_accept.join();
        for (auto& reader : m_readers) reader.shutdown();
        m_connections.clear();
    }

private:
    control::PipeEndpoint m_endpoint;
    std::vector<control::PipeReader> m_readers;
    std::vector<std::jthread> m_connections;
    std::jthread m_accept;
};

// Two pipes standing for an agent's ends of the server's standard streams.
struct Streams {
    int to_server[2];
    int from_server[2];
    Streams() {
        if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) std::abort();
    }
    // Closing the only write end gives the serving thread an end of file, its signal to stop. The
    // other three ends stay open until that thread is joined, as it still uses two of them.
    void close_input() const { ::close(to_server[1]); }
    void close_rest() const {
        ::close(to_server[0]);
        ::close(from_server[0]);
        ::close(from_server[1]);
    }
};

// Writes one line and reads one answer line back.
bool round_trip(const Streams& streams, const std::string& line, std::string& buffer) {
    if (::write(streams.to_server[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    buffer.clear();
    char chunk[4096];
    while (buffer.empty() || buffer.back() != '\n') {
        ssize_t n = ::read(streams.from_server[0], chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// The closing line feed is part of the message: it ends the request, and in the echo benchmark it
// comes back as the end of the answer that round_trip waits for.
const std::string g_call_line =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"util_run","arguments":{"id":"json","text":"{}"}}})"
    "\n";

void BM_mcp_tools_call(benchmark::State& state) {
    Streams streams;
    mcp::McpOptions options{.workspace_id = 1, .control_endpoint = g_name_file, .project_folder = "/", .agent = "a"};
    mcp::McpSession session(options);
    std::jthread server([&] { (void)mcp::serve_streams(session, streams.to_server[0], streams.from_server[1]); });
    std::string answer;
    for (auto _ : state)
        if (!round_trip(streams, g_call_line, answer)) state.SkipWithError("the server stopped");
    streams.close_input();
    server.join();
    streams.close_rest();
}
// Wall-clock time is used because most of the work happens on other threads while this one waits
// in read, which its own CPU time would not show.
BENCHMARK(BM_mcp_tools_call)->UseRealTime();

// The least a forwarding server can do: copy the line through the same kind
// of pipes, and make the same control call on a connection of its own.
void BM_echo_and_control_call(benchmark::State& state) {
    Streams streams;
    std::jthread echo([&] {
        char chunk[4096];
        while (true) {
            ssize_t n = ::read(streams.to_server[0], chunk, sizeof chunk);
            if (n <= 0 || ::write(streams.from_server[1], chunk, static_cast<std::size_t>(n)) != n) return;
        }
    });
    auto client = control::open_client(g_name_file);
    if (!client) {
        state.SkipWithError("no control endpoint");
        return;
    }
    std::string answer;
    for (auto _ : state) {
        if (!round_trip(streams, g_call_line, answer)) state.SkipWithError("the echo stopped");
        auto result =
            control::control_call(*client, "util.run", base::Json{{"id", "json"}, {"text", "{}"}, {"project_id", 1}});
        benchmark::DoNotOptimize(result);
    }
    streams.close_input();
    echo.join();
    streams.close_rest();
}
BENCHMARK(BM_echo_and_control_call)->UseRealTime();

// Dispatches in the calling thread, with no pipe or serving thread, so the time is that of
// building the answer and turning it into text.
void BM_mcp_tools_list(benchmark::State& state) {
    mcp::McpSession session(
        mcp::McpOptions{.workspace_id = 1, .control_endpoint = g_name_file, .project_folder = "/", .agent = "a"});
    for (auto _ : state) {
        auto answer = mcp::mcp_dispatch(session, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
        std::string line = base::to_json_text(*answer);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_mcp_tools_list)->Unit(benchmark::kMicrosecond);

// The listing's two halves: building the entries, and writing them.
void BM_mcp_tools_list_entries(benchmark::State& state) {
    for (auto _ : state) {
        base::Json entries = mcp::tool_list_entries();
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_mcp_tools_list_entries)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qm-mcp-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    fs::path dir = pattern;
    g_name_file = dir / "control.pipe";
    int status = 0;
    {
        auto endpoint = control::create_endpoint(g_name_file, dir);
        if (!endpoint) return 1;
        AnswerServer server(std::move(*endpoint));
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        // The block ends here so that the server's threads are joined before the folder holding
        // its endpoint is removed.
        benchmark::Shutdown();
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
