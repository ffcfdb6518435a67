// A device command through the runner beside a bare spawn and read of the
// same adb line, and the emulator screenshot over our gRPC client beside
// Python's own grpc client, both against the fake phone on a private server.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>

#include "devices/adb.h"
#include "devices/grpc.h"
#include "platform/end_now.h"
#include "test_support/fake_phone.h"

namespace {

const std::filesystem::path adb = "/usr/bin/adb";

struct Phone {
    qm_test::AdbServer server;
    qm_test::FakePhone phone{{"--grpc-port", "0", "--screen", "640", "1280"}};
    Phone() { server.adb({"connect", phone.address()}); }
};

Phone& phone() {
    static Phone instance;
    return instance;
}

void BM_command_through_runner(benchmark::State& state) {
    const std::string serial = phone().phone.address();
    for (auto _ : state) benchmark::DoNotOptimize(devices::adb_text(adb, serial, {"shell", "echo hi"}));
}
BENCHMARK(BM_command_through_runner)->Unit(benchmark::kMillisecond);

void BM_command_bare(benchmark::State& state) {
    const std::string serial = phone().phone.address();
    std::vector<std::string> argv = {adb.string(), "-s", serial, "shell", "echo hi"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto _ : state) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char buffer[4096];
        std::string text;
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof(buffer))) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        ::waitpid(pid, nullptr, 0);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_command_bare)->Unit(benchmark::kMillisecond);

// The whole picture, and a tiny one that shows the call's own latency.
void BM_screenshot_our_grpc(benchmark::State& state) {
    auto channel = devices::grpc::open_channel(static_cast<std::uint16_t>(phone().phone.grpc_port()), std::nullopt);
    if (!channel) {
        state.SkipWithError("no channel");
        return;
    }
    const auto size = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(devices::grpc::get_screenshot(*channel, size / 2, size));
}
BENCHMARK(BM_screenshot_our_grpc)->Arg(1280)->Arg(64)->Unit(benchmark::kMillisecond);

// Python's grpc client, one call per line it reads.
void BM_screenshot_python_grpc(benchmark::State& state) {
    const std::string script = fmt::format(
        "import grpc, sys\n"
        "ch = grpc.insecure_channel('127.0.0.1:{}')\n"
        "call = ch.unary_unary('/android.emulation.control.EmulatorController/getScreenshot',"
        " request_serializer=lambda b: b, response_deserializer=lambda b: b)\n"
        "req = bytes([8, 2, 0x18, 0x80, 5, 0x20, 0x80, 10])\n"
        "while sys.stdin.readline():\n"
        "    call(req)\n"
        "    print('ok', flush=True)\n",
        phone().phone.grpc_port());
    int to_child[2], from_child[2];
    // Close-on-exec, so that the child holds no end of its own input.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), nullptr);
        platform::end_process_now(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    FILE* in = ::fdopen(from_child[0], "r");
    char line[16];
    // One call outside the measurement opens the channel.
    (void)!::write(to_child[1], "go\n", 3);
    (void)!std::fgets(line, sizeof(line), in);
    for (auto _ : state) {
        (void)!::write(to_child[1], "go\n", 3);
        if (!std::fgets(line, sizeof(line), in)) break;
    }
    ::close(to_child[1]);
    std::fclose(in);
    ::waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_screenshot_python_grpc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
