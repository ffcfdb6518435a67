// A hover through the manager against a fake echo server, beside a bare
// Content-Length echo over the same server's pipes; a warm clangd hover
// through the manager beside a bare client; the code index's cold
// build of 20,000 files beside a bare parallel walk that reads the same
// files; definitions and search over 200,000 symbols.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "code_intel/code_index.h"
#include "fake_server/fake_server.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/paths.h"
#include "platform/process.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
namespace fs = std::filesystem;

// The nesting yields [{"serve": {"echo": true}}]: an array with one step. The bare echo and the
// manager's hover both start from it, so they talk to the same server.
Json echo_server() { return Json::array({Json{{"serve", Json{{"echo", true}}}}}); }

// Writes a framed request and reads the framed answer, nothing more.
void BM_bare_content_length_echo(benchmark::State& state) {
    lsp_test::FakeServer server(echo_server());
    platform::ProcessSpec spec;
    spec.program = server.program();
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Piped;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) {
        state.SkipWithError("the echo server did not start");
        return;
    }
    auto input = *child->take_stdin();
    auto output = *child->take_stdout();
    std::string body =
        R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///a.ts"},"position":{"line":0,"character":0}}})";
    // Content-Length counts bytes, which is what size() gives. The frame is built once here, so
    // the timed loop holds only the pipe traffic and the header scan.
    std::string frame = fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
    // Outlives the iterations: bytes read past the end of one answer stay here as the start of the
    // next.
    std::string pending;
    char buffer[8192];
    for (auto _ : state) {
        (void)input.write_all(frame);
        for (;;) {
            auto header = pending.find("\r\n\r\n");
            if (header != std::string::npos) {
                // 16 is the length of "Content-Length: ", so this works only while that header
                // comes first and pending starts at a message boundary. For "Content-Length: 140"
                // the blank line is found at 19 and substr(16, 3) gives 140.
                std::size_t length = std::stoul(pending.substr(16, header - 16));
                // Header, four bytes of blank line, then the body: 19 + 4 + 140 = 163 bytes must
                // be there. With fewer, the loop reads more and parses the header again.
                if (pending.size() >= header + 4 + length) {
                    pending.erase(0, header + 4 + length);
                    break;
                }
            }
            auto n = output.read_some(buffer);
            if (!n || *n == 0) return;
            pending.append(buffer, *n);
        }
    }
    input.close();
}
// Most of an iteration is spent waiting for another process, which this thread's CPU time leaves
// out, so the wall clock is measured.
BENCHMARK(BM_bare_content_length_echo)->UseRealTime();

void BM_manager_hover(benchmark::State& state) {
    lsp_test::FakeServer server(echo_server());
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    qm_test::TempDir root;
    lsp::ManagerOptions options;
    // Ignores the name asked for, so every lookup ends at the fake server. The lambda holds server
    // by reference, which works because server is declared before app and manager and so outlives
    // them.
    options.find_program = [&](std::string_view) { return std::optional<fs::path>(server.program()); };
    options.environment = [] { return platform::current_environment(); };
    auto manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
    auto path = root.path() / "a.ts";
    manager.update(app, [&](auto& m, auto& cx) { m.did_open(cx, path, "x"); });
    // Waits until the server is running, to keep its start out of the timed loop. The entry may
    // still be null at first, hence the check before its status is read.
    app.run_until([&] {
        const auto* entry = manager.read(app).server("TypeScript");
        return entry && entry->status.state == lsp::ServerStatus::State::Running;
    });
    for (auto _ : state) {
        auto task = manager.update(app, [&](auto& m, auto& cx) { return m.hover(cx, path, {0, 0}); });
        // Blocks until the reply is in, so an iteration is one whole round trip and two hovers
        // never overlap.
        auto reply = app.block_on(std::move(task));
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_manager_hover)->UseRealTime();

// A bare client of clangd: framed messages written and read on this thread.
class BareClient {
public:
    // When the spawn fails, m_child stays empty and started() returns false; callers must check
    // that before they send. The pipes are taken before the child is moved into its member.
    explicit BareClient(const fs::path& root) {
        platform::ProcessSpec spec;
        spec.program = "/usr/bin/clangd";
        spec.working_dir = root;
        spec.environment = platform::current_environment();
        spec.stdin_mode = platform::Stdio::Piped;
        spec.stderr_mode = platform::Stdio::Null;
        auto child = platform::ChildProcess::spawn(spec);
        if (!child) return;
        m_input = *child->take_stdin();
        m_output = *child->take_stdout();
        m_child.emplace(std::move(*child));
    }
    bool started() const { return m_child.has_value(); }
    void send(const Json& message) {
        std::string body = base::to_json_text(message);
        (void)m_input.write_all(fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body));
    }
    // Reads messages until the answer with this id.
    Json answer(std::int64_t id) {
        char buffer[8192];
        for (;;) {
            auto header = m_pending.find("\r\n\r\n");
            if (header != std::string::npos) {
                std::size_t length = std::stoul(m_pending.substr(16, header - 16));
                if (m_pending.size() >= header + 4 + length) {
                    // The view points into m_pending, so the message has to be parsed before the
                    // erase below.
                    auto message = base::parse_json(std::string_view(m_pending).substr(header + 4, length));
                    m_pending.erase(0, header + 4 + length);
                    // Notifications have no id and compare as null. A request from the server may
                    // carry the same number as ours, so anything with a method is passed over too.
                    if (message && message->value("id", Json()) == id && !message->contains("method")) return *message;
                    // One read can bring several messages. The buffer is searched again before the
                    // next read, which could otherwise block while the answer is already here.
                    continue;
                }
            }
            auto n = m_output.read_some(buffer);
            // An error or the end of the stream gives a JSON null in place of an answer.
            if (!n || *n == 0) return nullptr;
            m_pending.append(buffer, *n);
        }
    }

private:
    std::optional<platform::ChildProcess> m_child;
    platform::PipeWriter m_input;
    platform::PipeReader m_output;
    std::string m_pending;
};

// The hovers ask at {2, 20}, counted from zero: the third line, on the "r" of the call to area. An
// edit to this text has to keep that position on a symbol.
const char* cpp_source =
    "struct Point { int x; };\nint area(Point p) { return p.x; }\nint use() { return area(Point{1}); }\n";

void BM_bare_clangd_hover(benchmark::State& state) {
    if (!bench_support::scratch_exists("/usr/bin/clangd")) {
        state.SkipWithError("clangd is not installed");
        return;
    }
    qm_test::TempDir root;
    auto file = root.write("a.cpp", cpp_source);
    BareClient client(root.path());
    if (!client.started()) {
        state.SkipWithError("clangd did not start");
        return;
    }
    client.send(Json{{"jsonrpc", "2.0"},
                     {"id", 1},
                     {"method", "initialize"},
                     {"params", lsp::client::initialize_params(root.path(), 1)}});
    // The protocol wants the answer to initialize before the client sends initialized, and only
    // then may documents be opened.
    client.answer(1);
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
    Json open = {{"textDocument",
                  Json{{"uri", *lsp::file_uri(file)}, {"languageId", "cpp"}, {"version", 1}, {"text", cpp_source}}}};
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"}, {"params", open}});
    // 1 went to initialize. Each hover sends the current id and waits for that same one before it
    // is raised: 2, then 3, and so on.
    std::int64_t id = 2;
    for (auto _ : state) {
        client.send(Json{{"jsonrpc", "2.0"},
                         {"id", id},
                         {"method", "textDocument/hover"},
                         {"params", lsp::text_document_position(*lsp::file_uri(file), {2, 20})}});
        benchmark::DoNotOptimize(client.answer(id++));
    }
}
BENCHMARK(BM_bare_clangd_hover)->UseRealTime();

void BM_manager_clangd_hover(benchmark::State& state) {
    if (!bench_support::scratch_exists("/usr/bin/clangd")) {
        state.SkipWithError("clangd is not installed");
        return;
    }
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    qm_test::TempDir root;
    auto file = root.write("a.cpp", cpp_source);
    lsp::ManagerOptions options;
    // Only clangd is found; other names give nullopt. The return type is spelled out because the
    // two returns differ in type.
    options.find_program = [](std::string_view name) -> std::optional<fs::path> {
        if (name == "clangd") return "/usr/bin/clangd";
        return std::nullopt;
    };
    options.environment = [] { return platform::current_environment(); };
    auto manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
    manager.update(app, [&](auto& m, auto& cx) { m.did_open(cx, file, cpp_source); });
    for (auto _ : state) {
        auto task = manager.update(app, [&](auto& m, auto& cx) { return m.hover(cx, file, {2, 20}); });
        benchmark::DoNotOptimize(app.block_on(std::move(task)));
    }
}
BENCHMARK(BM_manager_clangd_hover)->UseRealTime();

// 20,000 files of ten functions make the 200,000 symbols, with 200 files in each of 100
// directories. File 777 is d77/f777.py and defines name_777_0 to name_777_9.
struct Tree {
    Tree() {
        for (int i = 0; i < 20'000; ++i) {
            std::string body;
            for (int s = 0; s < 10; ++s) body += fmt::format("def name_{}_{}():\n    pass\n", i, s);
            root.write(fmt::format("d{}/f{}.py", i % 100, i), body);
        }
    }
    qm_test::TempDir root;
};
Tree& tree() {
    // Written on the first call and shared by the benchmarks below, which call tree() before their
    // loops so that the writing is not timed.
    static Tree t;
    return t;
}

void BM_bare_parallel_walk(benchmark::State& state) {
    auto& t = tree();
    for (auto _ : state) {
        // Listing the files is part of the timed work, as the index has to find them as well.
        const std::vector<fs::path> files = bench_support::scratch_files_below(t.root.path());
        std::atomic<std::size_t> next{0}, bytes{0};
        auto work = [&] {
            // The atomic increment hands each index to exactly one thread; a thread stops when its
            // number is past the end.
            for (std::size_t i = next++; i < files.size(); i = next++) {
                std::ifstream in = bench_support::scratch_input(files[i], std::ios::binary);
                std::string content((std::istreambuf_iterator<char>(in)), {});
                bytes += content.size();
            }
        };
        {
            // The jthreads join when this scope closes, so the total is complete when it is read,
            // and files and the counters outlive their users.
            std::vector<std::jthread> workers;
            // Starts at 1 because this thread works too: seven workers and itself make eight.
            for (int w = 1; w < 8; ++w) workers.emplace_back(work);
            work();
        }
        benchmark::DoNotOptimize(bytes.load());
    }
}
BENCHMARK(BM_bare_parallel_walk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_cold_code_index(benchmark::State& state) {
    auto& t = tree();
    for (auto _ : state) {
        // A new index in each iteration is what makes the build cold; the system may still have
        // the files cached.
        code_intel::CodeIndex index(t.root.path());
        benchmark::DoNotOptimize(index.lock_fresh().files().size());
    }
}
BENCHMARK(BM_cold_code_index)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_definitions_over_200000_symbols(benchmark::State& state) {
    // The lock_fresh() call below builds the index ahead of the loop, so the lookups alone are
    // timed.
    code_intel::CodeIndex index(tree().root.path());
    (void)index.lock_fresh();
    // Exactly one function in the tree has this name, the fourth in d77/f777.py.
    for (auto _ : state) benchmark::DoNotOptimize(index.definitions("name_777_3", std::nullopt));
}
BENCHMARK(BM_definitions_over_200000_symbols)->Unit(benchmark::kMillisecond);

void BM_search_over_200000_symbols(benchmark::State& state) {
    code_intel::CodeIndex index(tree().root.path());
    (void)index.lock_fresh();
    // 1,110 names begin with name_77: those of file 77, files 770 to 779 and files 7700 to 7799,
    // ten in each.
    for (auto _ : state) benchmark::DoNotOptimize(index.search("name_77", 200));
}
BENCHMARK(BM_search_over_200000_symbols)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, which has to be at global scope, so it stands after the namespace closes.
BENCHMARK_MAIN();
