// The listings of listening ports beside bare runs of the programs behind
// them, in the same run: this computer's ports against `ss -ltnpH` whose
// output nothing parses, and a server's ports over a warm shared connection
// against `ssh … true` over the same connection (a real sshd on 127.0.0.1).

#include <cstdlib>
#include <optional>

#include <benchmark/benchmark.h>

#include "remote/keys.h"
#include "remote/ssh.h"
#include "runs/ports.h"
#include "test_support/ssh_server.h"

namespace {

void BM_list_local_ports(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runs::list_local_ports());
}
BENCHMARK(BM_list_local_ports)->Unit(benchmark::kMillisecond);

void BM_bare_ss(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::system("ss -ltnpH > /dev/null 2>&1"));
}
BENCHMARK(BM_bare_ss)->Unit(benchmark::kMillisecond);

struct Server : qm_test::SuiteServer {
    remote::NetworkDrive drive;
    Server() {
        remote::set_ssh_folder(folder.path() / "ssh");
        drive = {.local = "/mnt/bench", .resolved = {}, .host = server.host(), .port = server.port(), .remote = "/"};
        if (skipped) return;
        auto keys = remote::scan_host_keys(drive);
        if (!keys || !remote::trust_host_keys(*keys)) skipped = "the server's key could not be trusted";
    }
    ~Server() { remote::close_shared_connections(); }
};

Server& server() {
    static Server instance;
    return instance;
}

void BM_list_server_ports(benchmark::State& state) {
    auto& s = server();
    if (s.skipped) {
        state.SkipWithError(s.skipped->c_str());
        return;
    }
    (void)runs::list_server_ports(s.drive);
    for (auto _ : state) benchmark::DoNotOptimize(runs::list_server_ports(s.drive));
}
BENCHMARK(BM_list_server_ports)->Unit(benchmark::kMillisecond);

void BM_bare_ssh_true(benchmark::State& state) {
    auto& s = server();
    if (s.skipped) {
        state.SkipWithError(s.skipped->c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(remote::run_collected(remote::ssh_command(s.drive, "true", false)));
}
BENCHMARK(BM_bare_ssh_true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
