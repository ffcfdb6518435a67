#include "app/logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <QString>
#include <QtGlobal>

#include <fmt/format.h>

#include "app/pending.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "platform/fd_io.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/program_end.h"
#include "runtime/queue.h"
#include "store/paths.h"

namespace app {

namespace fs = std::filesystem;

namespace {

base::Result<platform::UniqueFd> open_empty(const fs::path& path) {
    auto opened = platform::open_named_for_writing(path, platform::Creating::IfMissing, 0600);
    if (!opened)
        return base::fail(
            fmt::format("The log file {} could not be opened: {}.", path.string(), opened.error().message()));
    if (::ftruncate(opened->get(), 0) != 0)
        return base::fail(
            fmt::format("The log file {} could not be emptied: {}.", path.string(), base::errno_text(errno)));
    return std::move(*opened);
}

}  // namespace

void rotate_log(const fs::path& current) {
    auto numbered = [&](int n) { return fs::path(current.string() + "." + std::to_string(n)); };
    std::error_code ignored;
    fs::remove(numbered(3), ignored);
    fs::rename(numbered(2), numbered(3), ignored);
    fs::rename(numbered(1), numbered(2), ignored);
    fs::rename(current, numbered(1), ignored);
}

base::Result<LogFile> LogFile::open(fs::path path, std::uint64_t limit) {
    rotate_log(path);
    auto fd = open_empty(path);
    if (!fd) return std::unexpected(std::move(fd).error());
    return LogFile(std::move(path), std::move(*fd), limit);
}

base::Result<void> LogFile::write(std::string_view text) {
    std::lock_guard lock(m_mutex);
    // Cleared while open (Settings → Storage → Logs → Clear): the lines go
    // into a new file where the old one was, never into the deleted one.
    struct stat open_file {};
    if (::fstat(m_fd.get(), &open_file) == 0 && open_file.st_nlink == 0) {
        // A folder that cannot be made again leaves the file unopened, as below.
        (void)platform::make_folders(m_path.parent_path());
        if (auto fresh = open_empty(m_path)) {
            m_current_fd.store(fresh->get(), std::memory_order_relaxed);
            m_fd = std::move(*fresh);
            m_written = 0;
        }
    }
    if (m_written > m_limit) {
        rotate_log(m_path);
        // When the new file cannot be opened the old one stays in use; the
        // count stays high, so the next write tries again.
        if (auto fresh = open_empty(m_path)) {
            m_current_fd.store(fresh->get(), std::memory_order_relaxed);
            m_fd = std::move(*fresh);
            m_written = 0;
        }
    }
    while (!text.empty()) {
        ssize_t n = platform::retry_on_eintr([&] { return ::write(m_fd.get(), text.data(), text.size()); });
        if (n < 0) return base::fail(fmt::format("Writing the log file failed: {}.", base::errno_text(errno)));
        m_written += static_cast<std::uint64_t>(n);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

fs::path logs_dir() { return store::data_dir() / "logs"; }

namespace {

base::log::Level qt_level(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return base::log::Level::Debug;
        case QtInfoMsg:
            return base::log::Level::Info;
        case QtWarningMsg:
            return base::log::Level::Warn;
        case QtCriticalMsg:
        case QtFatalMsg:
            return base::log::Level::Error;
    }
    return base::log::Level::Warn;
}

struct DisplayLost {
    std::mutex mutex;
    DisplayLoss loss;
};
// Never destroyed: Qt may still say something as the process ends.
DisplayLost& display_lost() {
    static auto* held = new DisplayLost;
    return *held;
}

// The loss's handling, taken once: a second report (Qt's and Xlib's of the
// same loss) finds none.
DisplayLoss take_display_loss() {
    std::lock_guard lock(display_lost().mutex);
    return std::exchange(display_lost().loss, {});
}

// The UI thread's part, whichever report comes first: taken once.
void keep_and_end_here() {
    if (DisplayLoss loss = take_display_loss(); loss.keep_and_end) loss.keep_and_end();
}

// Qt's messages would otherwise bypass the filter, the line format and the
// log file. A fatal one still ends the process once this returns.
void route_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::string_view category = context.category ? context.category : "";
    std::string target = category.empty() || category == "default" ? std::string(qt_log_target) : std::string(category);
    base::log::Level level = qt_level(type);
    const std::string text = message.toStdString();
    if (base::log::enabled(level, target)) base::log::write(level, target, text);
    // Qt says so on the UI thread, then ends the process from inside the loop.
    if (says_display_lost(text) && runtime::detail::on_foreground_thread()) keep_and_end_here();
}

}  // namespace

void when_display_lost(DisplayLoss loss) {
    std::lock_guard lock(display_lost().mutex);
    display_lost().loss = std::move(loss);
}

void display_connection_lost() {
    if (runtime::detail::on_foreground_thread()) {
        keep_and_end_here();
    } else {
        // Handed to the UI thread, where Qt's own report of the same loss
        // may come first and run it there.
        std::function<void(std::function<void()>)> post;
        {
            std::lock_guard lock(display_lost().mutex);
            post = display_lost().loss.post_to_ui;
        }
        if (post) post(keep_and_end_here);
    }
    // The handling arms the quit's deadline; this one ends a UI thread that
    // never takes it. Until then this thread waits: returning would let
    // Xlib call exit().
    constexpr auto longest = std::chrono::seconds(20);
    std::this_thread::sleep_for(longest);
    base::log::flush();
    platform::end_program(1);
}

bool says_display_lost(std::string_view message) { return message.starts_with("The X11 connection broke"); }

void install_logging() {
    base::log::Config config;
    config.file_writer = log_file_writer;
    if (auto installed = base::log::init(config); !installed)
        std::fprintf(stderr, "%s\n", installed.error().with_causes().c_str());
    qInstallMessageHandler(route_qt_message);
}

namespace {

// Set once, before the application's threads start, and never removed, so
// that writers need no lock to find it.
std::atomic<LogFile*>& log_file() {
    static std::atomic<LogFile*> file{nullptr};
    return file;
}

std::once_flag& log_file_once() {
    static std::once_flag once;
    return once;
}

}  // namespace

void log_file_writer(std::string_view text) {
    LogFile* file = log_file().load(std::memory_order_acquire);
    if (!file) return;
    if (auto written = file->write(text); !written) std::fprintf(stderr, "%s\n", written.error().with_causes().c_str());
}

int log_file_descriptor() {
    LogFile* file = log_file().load(std::memory_order_acquire);
    return file ? file->native_handle() : -1;
}

void open_log_file() {
    std::call_once(log_file_once(), [] {
        fs::path dir = logs_dir();
        // With no folder the program runs unlogged: there is nowhere to say so.
        if (!platform::make_folders(dir)) return;
        auto file = LogFile::open(dir / "quillmarch.log");
        if (!file) return;
        // Lives until the process ends: events may come from any thread up
        // to the very end.
        log_file().store(new LogFile(std::move(*file)), std::memory_order_release);
    });
}

}  // namespace app
