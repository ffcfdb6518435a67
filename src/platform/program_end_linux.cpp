#include "platform/program_end.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/checked_build.h"
#include "platform/end_now.h"

#ifdef QM_CHECKED_BUILD
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {

// Written at the start and read only by the end, which may run on any thread
// and must not allocate: fixed room, published by the count.
struct OwnFolders {
    static constexpr std::size_t most = 4;
    std::atomic<std::size_t> count{0};
    std::array<std::array<char, PATH_MAX>, most> paths{};
    std::array<std::size_t, most> lengths{};
};
OwnFolders g_folders;

// The descriptors handed to the end, each kept as its number plus one, so
// that a free slot is 0.
std::array<std::atomic<int>, 8> g_handed{};

// The thread ending the process, once one is.
std::atomic<pid_t> g_ending{0};

pid_t own_thread_id() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// A thread the end stops waits here, every signal blocked, until the
// process's end kills it.
extern "C" void park_here(int) {
    for (;;) ::pause();
}

[[noreturn]] void park_forever() noexcept {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    for (;;) ::pause();
}

// Calls `each` with every number the listing of the /proc folder `folder`
// names, read with no allocation. Whether the folder could be read.
template <typename Each>
bool for_each_number(const char* folder, Each&& each) noexcept {
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            long number = 0;
            const char* c = entry->d_name;
            if (*c < '0' || *c > '9') continue;
            for (; *c >= '0' && *c <= '9'; ++c) number = number * 10 + (*c - '0');
            if (*c == '\0' && number != dir) each(number);
        }
    }
    ::close(dir);
    return true;
}

int membarrier(int command) noexcept { return static_cast<int>(::syscall(SYS_membarrier, command, 0, 0)); }

// Stops every other thread of the process. A thread running on another
// processor is interrupted by the signal; one inside the kernel (a call to a
// drive that does not answer among them) finds it on its way back and parks
// before it runs another instruction of its own. The barrier returns once
// every processor that ran a thread of this process has taken the
// interrupt, so no thread is left running the program's code. A thread made
// while the others were signalled is found by the next listing; a thread
// with the signal pending can make no more (the kernel refuses a clone then).
void stop_threads_but(pid_t self) noexcept {
    const int signal = SIGRTMIN + 4;
    struct sigaction park {};
    park.sa_handler = park_here;
    ::sigfillset(&park.sa_mask);
    ::sigaction(signal, &park, nullptr);
    const bool expedited = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;

    static std::array<pid_t, 8192> signalled;
    static std::size_t count = 0;
    const pid_t process = ::getpid();
    for (bool sent = true; sent;) {
        sent = false;
        for_each_number("/proc/self/task", [&](long tid) {
            if (tid == self) return;
            for (std::size_t i = 0; i < count; ++i)
                if (signalled[i] == tid) return;
            if (::syscall(SYS_tgkill, process, tid, signal) != 0) return;
            if (count < signalled.size()) signalled[count++] = static_cast<pid_t>(tid);
            sent = true;
        });
        if (sent && !(expedited && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0))
            (void)membarrier(MEMBARRIER_CMD_GLOBAL);
    }
}

bool starts_with(std::string_view text, std::string_view start) noexcept {
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

bool in_own_folders(std::string_view name) noexcept {
    const std::size_t count = g_folders.count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view folder(g_folders.paths[i].data(), g_folders.lengths[i]);
        if (starts_with(name, folder) && (name.size() == folder.size() || name[folder.size()] == '/')) return true;
    }
    return false;
}

// Whether `fd` is what a new start would find: a listening socket, or a file
// in the program's own folders. Told by the kernel's name for it and, for a
// socket, by the socket itself; the file behind a name is never asked.
bool found_by_a_new_start(int fd) noexcept {
    char link[32] = "/proc/self/fd/";
    char digits[16];
    std::size_t length = 0;
    for (unsigned value = static_cast<unsigned>(fd); length == 0 || value != 0; value /= 10)
        digits[length++] = static_cast<char>('0' + value % 10);
    std::size_t at = std::strlen(link);
    while (length > 0) link[at++] = digits[--length];
    link[at] = '\0';
    char name[PATH_MAX];
    const ssize_t n = ::readlink(link, name, sizeof name);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof name) return false;
    const std::string_view named(name, static_cast<std::size_t>(n));
    if (starts_with(named, "socket:")) {
        int listening = 0;
        socklen_t size = sizeof listening;
        return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
    }
    return in_own_folders(named);
}

bool handed_to_close(int fd) noexcept {
    for (const auto& handed : g_handed)
        if (handed.load() == fd + 1) return true;
    return false;
}

// The handed descriptors (the instance lock) go last: a new start that
// finds the lock free must find nothing of the data folder still open.
void release_what_a_new_start_finds() noexcept {
    // Closing an entry already listed does not move the listing on.
    for_each_number("/proc/self/fd", [](long fd) {
        const int open = static_cast<int>(fd);
        if (!handed_to_close(open) && found_by_a_new_start(open)) ::close(open);
    });
    for (auto& handed : g_handed)
        if (const int kept = handed.exchange(0); kept > 0) ::close(kept - 1);
}

void end_at_exit(int status, void*) {
#ifdef QM_CHECKED_BUILD
    // The sanitizer's own check would run after this handler, which ends
    // the process: it runs here, before the other threads are stopped, as
    // it stops them itself to read their memory.
    if (__lsan_do_recoverable_leak_check() != 0 && status == 0) status = 1;
#endif
    end_program(status);
}

}  // namespace

void end_program(int status) noexcept {
    const pid_t self = own_thread_id();
    pid_t ending = 0;
    if (!g_ending.compare_exchange_strong(ending, self)) {
        // The same thread again (from a signal handler): the end it began
        // has released what it could.
        if (ending == self) end_process_now(status);
        park_forever();
    }
    detail::stop_other_threads();
    release_what_a_new_start_finds();
    end_process_now(status);
}

void detail::stop_other_threads() noexcept {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    stop_threads_but(own_thread_id());
}

void end_program_at_exit() { ::on_exit(end_at_exit, nullptr); }

void release_folders_at_end(const std::vector<std::filesystem::path>& folders) {
    g_folders.count.store(0, std::memory_order_release);
    std::size_t count = 0;
    for (const std::filesystem::path& folder : folders) {
        std::string_view text = folder.native();
        while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
        if (count == OwnFolders::most || text.empty() || text.size() >= PATH_MAX) continue;
        std::memcpy(g_folders.paths[count].data(), text.data(), text.size());
        g_folders.lengths[count] = text.size();
        ++count;
    }
    g_folders.count.store(count, std::memory_order_release);
}

void close_at_end(int fd) noexcept {
    if (fd < 0) return;
    for (auto& handed : g_handed) {
        int free = 0;
        if (handed.compare_exchange_strong(free, fd + 1)) return;
    }
}

}  // namespace platform
