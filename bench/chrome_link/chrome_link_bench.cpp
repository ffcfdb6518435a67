/*
 * Times two pairs of tasks, each a piece of the program beside a simpler loop over the same data.
 * In the first pair a pipe is filled with prepared frames, a relay or a cat process moves them
 * into a socket, and a thread empties the other end. Every stage has to run at once, and each
 * descriptor has to be closed or shut down in turn, since the next stage stops only at end of
 * stream. The second pair shares one temporary extension folder, written before its timing starts.
 */
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "chrome_link/chrome_extension.h"
#include "chrome_link/chrome_host.h"
#include "control/pipe.h"
#include "platform/fd_io.h"
#include "platform/local_socket.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t relayed_bytes = 64u << 20;

// 64 MiB of Chrome's frames, each one object of 256 KiB.
const std::string& frames() {
    static const std::string bytes = [] {
        std::string object =
            R"({"method":"Quillmarch.ask","params":{"data":")" + std::string(256 * 1024 - 44, 'x') + R"("}})";
        std::string all;
        while (all.size() < relayed_bytes) {
            auto n = static_cast<std::uint32_t>(object.size());
            // The length goes first in four bytes, lowest byte first: 262,148 is 0x00040004 and
            // becomes 04 00 04 00.
            for (int i = 0; i < 4; ++i) all.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
            all += object;
        }
        return all;
    }();
    return bytes;
}

void write_all(int fd, std::string_view bytes) { (void)platform::write_all(fd, bytes); }

// Returns at end of stream or on a read error, so the writing side has to be closed or shut down
// before this thread can be joined. The static buffer allows only one drain at a time, which holds
// because each iteration joins its reader.
void drain(int fd) {
    static char buffer[1 << 16];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// The host's relay on this thread: frames in through a pipe, lines out
// through a socket pair that another thread empties.
void BM_HostRelay(benchmark::State& state) {
    for (auto _ : state) {
        int input[2], sockets[2];
        if (::pipe(input) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        // The descriptor sockets[0] is handed over here, which is why it is not among those closed
        // at the end of the iteration.
        auto connection = *control::wrap_pipe_handle(platform::LocalStream(platform::UniqueFd(sockets[0])));
        // A pipe holds far less than 64 MiB, so writing all the frames on this thread before
        // relaying would block for good. Closing the write end afterwards gives the relay its end
        // of input.
        std::thread feeder([&] {
            write_all(input[1], frames());
            ::close(input[1]);
        });
        std::thread reader([&] { drain(sockets[1]); });
        benchmark::DoNotOptimize(browser::relay_frames(input[0], connection.writer));
        // Has to come before the reader is joined: the connection still exists here, and without
        // the shutdown the drain would wait for more bytes.
        connection.reader.shutdown();
        feeder.join();
        reader.join();
        ::close(input[0]);
        ::close(sockets[1]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames().size()));
}
// Real time is used because the feeder and reader threads share the work, and this thread's CPU
// time would leave them out.
BENCHMARK(BM_HostRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare loop: cat copying the same bytes from a pipe into a socket.
void BM_CatRelay(benchmark::State& state) {
    for (auto _ : state) {
        int input[2], sockets[2];
        if (::pipe(input) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, sockets[0], 1);
        // If cat kept a copy of its own input's write end, it would never see end of input and
        // waitpid would hang.
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, sockets[1]);
        char cat[] = "cat";
        char* argv[] = {cat, nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("no cat");
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(sockets[0]);
        // This process has just closed its copy of sockets[0], so the drain ends once cat exits
        // and the last copy goes.
        std::thread reader([&] { drain(sockets[1]); });
        write_all(input[1], frames());
        ::close(input[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        reader.join();
        ::close(sockets[1]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames().size()));
}
BENCHMARK(BM_CatRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Made once and shared by both benchmarks below. The first writing happens here, so the timed ones
// find the files already in place. mkdtemp replaces the six X's inside the string itself, and the
// path is empty if it fails.
fs::path extension_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "qm-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return fs::path();
        fs::path made = fs::path(pattern) / "chrome-extension";
        (void)browser::write_chrome_extension(made);
        return made;
    }();
    return folder;
}

// A second writing with nothing changed: every file is read and compared.
void BM_WriteUnchangedExtension(benchmark::State& state) {
    fs::path folder = extension_folder();
    for (auto _ : state) benchmark::DoNotOptimize(browser::write_chrome_extension(folder));
}
BENCHMARK(BM_WriteUnchangedExtension)->Unit(benchmark::kMicrosecond);

// The bare loop: reading the 22 files.
void BM_ReadExtensionFiles(benchmark::State& state) {
    fs::path folder = extension_folder();
    for (auto _ : state)
        for (const auto& file : browser::extension_files())
            benchmark::DoNotOptimize(platform::read_regular_file(folder / file.path, 1 << 20));
}
BENCHMARK(BM_ReadExtensionFiles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
