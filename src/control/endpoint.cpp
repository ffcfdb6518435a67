#include "control/endpoint.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "base/log.h"
#include "control/client.h"
#include "control/messages.h"
#include "control/siphash.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/replace_file.h"

namespace control {

namespace fs = std::filesystem;

namespace {

// Keys drawn once per thread from the system's random source; every hasher
// set up on the thread takes the next first key, so no two share keys.
struct HashKeys {
    std::uint64_t k0 = 0, k1 = 0;
    HashKeys() {
        std::array<std::uint64_t, 2> words{};
        auto* bytes = reinterpret_cast<char*>(words.data());
        std::size_t got = 0;
        while (got < sizeof words) {
            ssize_t n = platform::retry_on_eintr([&] { return ::getrandom(bytes + got, sizeof words - got, 0); });
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else
                break;
        }
        k0 = words[0];
        k1 = words[1];
    }
};

std::uint64_t one_pass() {
    thread_local HashKeys keys;
    std::uint64_t k0 = keys.k0++;
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos =
        since_epoch.count() < 0
            ? 0
            : static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    std::array<std::uint8_t, 20> message{};
    for (int i = 0; i < 16; ++i) message[i] = static_cast<std::uint8_t>(nanos >> (8 * i));
    auto pid = static_cast<std::uint32_t>(::getpid());
    for (int i = 0; i < 4; ++i) message[16 + i] = static_cast<std::uint8_t>(pid >> (8 * i));
    return siphash13(k0, keys.k1, message);
}

// Replaces the name file's contents in one step, so that a reader never sees
// half a name, and a crash leaves the old name or the whole new one. It is not
// waited onto the disk: the name outlives neither the socket nor the process,
// so after a power cut an old, empty or missing file all read as nobody
// listening, while a sync held the start (on the UI thread) for as long as the
// disk took, several milliseconds on a busy one.
base::Result<void> write_name_file(const fs::path& name_file, std::string_view name) {
    return platform::replace_file_unsynced(platform::Unconfined{name_file}, name, 0600);
}

// The socket file of an earlier run that nobody listens on any more; the
// system does not remove it when its process ends.
void remove_stale_socket(const fs::path& name_file) {
    auto name = read_pipe_name(name_file);
    if (!name) return;
    const auto st = platform::path_facts(*name, platform::Links::Refused);
    if (!st || !S_ISSOCK(st->st_mode) || st->st_uid != ::geteuid()) return;
    if (::unlink(name->c_str()) == 0) QM_DEBUG("removed the stale socket {}", *name);
}

}  // namespace

std::string make_pipe_name() {
    std::uint64_t first = one_pass();
    std::uint64_t second = one_pass();
    return fmt::format("{}{:016x}{:016x}", pipe_name_prefix, first, second);
}

base::Result<PipeConnection> PipeEndpoint::accept() {
    platform::LocalStream stream = QM_TRY(m_listener.accept());
    return wrap_pipe_handle(std::move(stream));
}

base::Result<PipeEndpoint> create_endpoint(const fs::path& name_file) {
    auto folder = platform::runtime_dir();
    if (!folder) return base::fail(std::move(folder).error().context("creating the control pipe " + make_pipe_name()));
    return create_endpoint(name_file, *folder);
}

base::Result<PipeEndpoint> create_endpoint(const fs::path& name_file, const fs::path& socket_folder) {
    // Another instance may already serve this name file; any failure to reach
    // it means that none does.
    if (auto running = connect(name_file); running)
        return base::fail(fmt::format("another Quillmarch is running with this data folder ({})", name_file.string()));
    else if (running.error().is(platform::PlatformErrorKind::Closed))
        remove_stale_socket(name_file);

    std::string pipe_name = (socket_folder / make_pipe_name()).string();
    auto listener = platform::LocalListener::listen(pipe_name);
    if (!listener) return base::fail(std::move(listener).error().context("creating the control pipe " + pipe_name));
    // The failure names the file.
    if (auto written = write_name_file(name_file, pipe_name); !written) return base::fail(std::move(written).error());
    return PipeEndpoint(std::move(*listener), std::move(pipe_name));
}

}  // namespace control
