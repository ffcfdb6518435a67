#include "app/panic_report.h"

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/frame_names.h"
#include "app/logs.h"
#include "app/version.h"
#include "base/signal_stack.h"
#include "base/thread_name.h"

// Everything reached from the signal handler uses fixed buffers and system
// calls only: the heap or a lock may be what broke. The buffers are static
// and never copied: the handler may run on an alternate stack that is not
// ours, such as the one the address sanitizer gives each thread (four times
// the C library's SIGSTKSZ, 32 KiB where the signal frame is small), and an
// unoptimised build gives every copy of a buffer its own place on the stack.

namespace app {

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kept_reports = 10;

thread_local bool t_quiet = false;

char g_logs_dir[4096];
std::size_t g_logs_dir_len = 0;
char g_report_path[4200];
std::atomic<bool> g_reported{false};
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
class Text {
public:
    void put(std::string_view s) {
        std::size_t n = std::min(s.size(), sizeof m_data - 1 - m_len);
        std::memcpy(m_data + m_len, s.data(), n);
        m_len += n;
        m_data[m_len] = '\0';
    }
    void put_u64(std::uint64_t v, int min_digits = 1) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 || n < min_digits);
        char out[24];
        for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
        put(std::string_view(out, static_cast<std::size_t>(n)));
    }
    void put_hex(std::uintptr_t v) {
        put("0x");
        char out[20];
        int n = 0;
        do {
            out[n++] = "0123456789abcdef"[v & 0xf];
            v >>= 4;
        } while (v != 0);
        for (int i = n - 1; i >= 0; --i) put(std::string_view(&out[i], 1));
    }
    void clear() {
        m_len = 0;
        m_data[0] = '\0';
    }
    std::string_view view() const { return {m_data, m_len}; }
    const char* c_str() const { return m_data; }

private:
    char m_data[8192]{};
    std::size_t m_len = 0;
};

Text g_description;
Text g_notice;
Text g_log_line;
Text g_report;
Text g_path;
Text g_partial;

std::int64_t now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// RFC 3339 in UTC with microseconds, computed by hand: the C library's time
// conversions take locks.
void put_timestamp(Text& out, std::int64_t ns) {
    if (ns < 0) {
        out.put("<unknown time>");
        return;
    }
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    days += 719468;
    std::int64_t era = days / 146097;
    std::int64_t doe = days - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    out.put_u64(static_cast<std::uint64_t>(y), 4);
    out.put("-");
    out.put_u64(static_cast<std::uint64_t>(m), 2);
    out.put("-");
    out.put_u64(static_cast<std::uint64_t>(d), 2);
    out.put("T");
    out.put_u64(static_cast<std::uint64_t>(rem / 3600), 2);
    out.put(":");
    out.put_u64(static_cast<std::uint64_t>(rem % 3600 / 60), 2);
    out.put(":");
    out.put_u64(static_cast<std::uint64_t>(rem % 60), 2);
    out.put(".");
    out.put_u64(static_cast<std::uint64_t>(ns % 1'000'000'000 / 1000), 6);
    out.put("Z");
}

void make_dirs(char* path, std::size_t len) {
    for (std::size_t i = 1; i <= len; ++i) {
        if (i == len || path[i] == '/') {
            char saved = path[i];
            path[i] = '\0';
            ::mkdir(path, 0755);
            path[i] = saved;
        }
    }
}

struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Keeps the newest reports; their names carry milliseconds of equal width,
// so the order of the names is the order of time.
void prune_reports(int dir_fd) {
    static char names[1024][64];
    std::size_t count = 0;
    alignas(8) static char buffer[16 * 1024];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            auto* entry = reinterpret_cast<linux_dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            std::size_t len = std::strlen(entry->d_name);
            if (len >= sizeof names[0] || std::strncmp(entry->d_name, "crash-", 6) != 0) continue;
            if (count == std::size(names)) break;
            std::memcpy(names[count++], entry->d_name, len + 1);
        }
    }
    for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = i; j > 0 && std::strcmp(names[j - 1], names[j]) > 0; --j) {
            char tmp[64];
            std::memcpy(tmp, names[j], sizeof tmp);
            std::memcpy(names[j], names[j - 1], sizeof tmp);
            std::memcpy(names[j - 1], tmp, sizeof tmp);
        }
    }
    for (std::size_t i = 0; i + kept_reports < count; ++i) ::unlinkat(dir_fd, names[i], 0);
}

std::string_view thread_label() {
    const std::string& name = base::current_thread_name();
    if (name.empty() || name == "<unnamed>") return "(unnamed)";
    return name;
}

// "Quillmarch <version> <what> on thread <label>", the start of the report
// and of the notice on standard error.
void put_heading(Text& out, std::string_view what) {
    out.put("Quillmarch ");
    out.put(version);
    out.put(" ");
    out.put(what);
    out.put(" on thread ");
    out.put(thread_label());
}

void log_crash_line(std::string_view report_path) {
    Text& line = g_log_line;
    line.clear();
    put_timestamp(line, now_ns());
    line.put(" ERROR quillmarch::logs: crashed; report in ");
    line.put(report_path);
    line.put("\n");
    write_all(STDERR_FILENO, line.view());
    if (int fd = log_file_descriptor(); fd >= 0) write_all(fd, line.view());
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
    }
    return "signal";
}

// The previous handler runs when the signal comes again on return.
void chain_signal(int sig) {
    ::sigaction(sig, &g_previous[sig], nullptr);
    ::raise(sig);
}

// A quiet thread ends without a word: not even the previous handler speaks.
void end_quietly(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    ::raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    if (t_quiet) return end_quietly(sig);
    if (!g_reported.exchange(true)) {
        Text& description = g_description;
        description.clear();
        description.put("fatal signal ");
        description.put(signal_name(sig));
        description.put(" (");
        description.put_u64(static_cast<std::uint64_t>(sig));
        description.put(")");
        if (sig != SIGABRT && info) {
            description.put(" at address ");
            description.put_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        }
        std::string_view path = write_panic_report(description.view());
        if (!path.empty()) log_crash_line(path);
        Text& notice = g_notice;
        notice.clear();
        put_heading(notice, "crashed");
        notice.put(": ");
        notice.put(description.view());
        notice.put("\n");
        write_all(STDERR_FILENO, notice.view());
    }
    chain_signal(sig);
}

std::string describe_current_exception() {
    std::exception_ptr current = std::current_exception();
    if (!current) return "std::terminate was called without an exception";
    std::string type = "an unknown type";
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
        type = status == 0 && demangled ? demangled : info->name();
        std::free(demangled);
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return "uncaught exception of type " + type + ": " + e.what();
    } catch (...) {
        return "uncaught exception of type " + type;
    }
}

[[noreturn]] void on_terminate() {
    if (t_quiet) {
        // Nothing is to be printed: the default action ends the process
        // without the runtime's own message.
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    if (!g_reported.exchange(true)) {
        std::string description = describe_current_exception();
        std::string_view path = write_panic_report(description);
        if (!path.empty()) log_crash_line(path);
    }
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

void set_quiet_panics(bool quiet) { t_quiet = quiet; }
bool quiet_panics() { return t_quiet; }

std::string_view write_panic_report(std::string_view description) {
    if (g_logs_dir_len == 0) return {};
    Text& text = g_report;
    text.clear();
    put_heading(text, "panicked");
    text.put(" (on the UI thread it closes; elsewhere it may have been caught).\n\n");
    text.put(description);
    text.put("\n\nBacktrace:\n");

    make_dirs(g_logs_dir, g_logs_dir_len);
    const auto ms = static_cast<std::uint64_t>(now_ns() / 1'000'000);
    Text& path = g_path;
    path.clear();
    path.put(std::string_view(g_logs_dir, g_logs_dir_len));
    path.put("/crash-");
    path.put_u64(ms);
    path.put(".log");
    // Written whole under a temporary name, then named: a process that ends
    // half-way (another thread's exit, the quit's deadline) leaves no empty
    // report, only a temporary file the next start removes.
    Text& partial = g_partial;
    partial.clear();
    partial.put(std::string_view(g_logs_dir, g_logs_dir_len));
    partial.put("/.crash-");
    partial.put_u64(ms);
    partial.put(".log.");
    for (int shift = 60; shift >= 0; shift -= 4)
        partial.put(std::string_view(&"0123456789abcdef"[(ms >> shift) & 0xf], 1));
    partial.put(".");
    partial.put_u64(static_cast<std::uint64_t>(::getpid()));
    partial.put(".quillmarch");
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    write_all(fd, text.view());
    void* frames[128];
    int depth = ::backtrace(frames, static_cast<int>(std::size(frames)));
    write_frames(fd, frames, depth);
    ::close(fd);
    if (::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return {};
    }

    int dir_fd = ::open(g_logs_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return {};
    prune_reports(dir_fd);
    ::close(dir_fd);

    std::size_t n = std::min(path.view().size(), sizeof g_report_path - 1);
    std::memcpy(g_report_path, path.c_str(), n);
    g_report_path[n] = '\0';
    return {g_report_path, n};
}

void install_panic_report() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    std::string dir = logs_dir().string();
    g_logs_dir_len = std::min(dir.size(), sizeof g_logs_dir - 1);
    std::memcpy(g_logs_dir, dir.data(), g_logs_dir_len);
    g_logs_dir[g_logs_dir_len] = '\0';

    // The first backtrace loads the unwinder, which must not happen inside
    // the handler.
    void* warm[4];
    (void)::backtrace(warm, 4);
    prepare_frame_names();

    // Room for the handler when the crash is a stack overflow of the main
    // thread; it stays to the end of the process.
    static auto* main_thread_stack = new base::AlternateSignalStack;
    (void)main_thread_stack;

    for (int sig : fatal_signals) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &g_previous[sig]);
    }
    g_previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace app
