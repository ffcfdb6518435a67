#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace app {

// A log file that moves itself aside once it has grown past a limit.
class LogFile {
public:
    static constexpr std::uint64_t default_limit = 20u * 1024 * 1024;

    // Opens `path` empty, after moving the older logs aside.
    [[nodiscard]] static base::Result<LogFile> open(std::filesystem::path path, std::uint64_t limit = default_limit);

    LogFile(LogFile&& other) noexcept
        : m_path(std::move(other.m_path)),
          m_fd(std::move(other.m_fd)),
          m_written(other.m_written),
          m_limit(other.m_limit),
          m_current_fd(m_fd.get()) {}

    // Writes one whole event; several threads may write at once.
    [[nodiscard]] base::Result<void> write(std::string_view text);

    const std::filesystem::path& path() const { return m_path; }
    // The descriptor written to now, for a crash handler that may not lock.
    int native_handle() const { return m_current_fd.load(std::memory_order_relaxed); }

private:
    LogFile(std::filesystem::path path, platform::UniqueFd fd, std::uint64_t limit)
        : m_path(std::move(path)), m_fd(std::move(fd)), m_limit(limit), m_current_fd(m_fd.get()) {}

    std::filesystem::path m_path;
    std::mutex m_mutex;
    platform::UniqueFd m_fd;
    // Counted in memory so that the size check costs no system call.
    std::uint64_t m_written = 0;
    std::uint64_t m_limit;
    std::atomic<int> m_current_fd;
};

// Shifts quillmarch.log to .1, .1 to .2 and .2 to .3, dropping the old .3.
// A step that fails is skipped.
void rotate_log(const std::filesystem::path& current);

// The data folder's logs folder.
std::filesystem::path logs_dir();

// Standard error for every process, with the fixed filter unless the
// environment gives a valid one. Qt's own messages join the same output
// under their category's name, uncategorised ones under qt_log_target.
void install_logging();
inline constexpr std::string_view qt_log_target = "qt";

// What the display's loss (the X server gone) runs: `keep_and_end` on the
// UI thread, which keeps what is unsaved and ends the process, and
// `post_to_ui`, how another thread hands it there. Qt and Xlib both end the
// process themselves once the connection broke, by exit(), which runs the
// static destructors while the program's threads still use what they
// destroy; this runs first. Set by the application for its run; none
// (the default) ends the process at once.
struct DisplayLoss {
    std::function<void()> keep_and_end;
    std::function<void(std::function<void()>)> post_to_ui;
};
void when_display_lost(DisplayLoss loss);
// Any thread, for Xlib's handler of a broken connection, which must not
// return: the UI thread runs `keep_and_end` (at once, or once handed
// there); this thread waits for the end, which a deadline bounds.
[[noreturn]] void display_connection_lost();
// Whether a message of Qt's says the display's connection broke.
bool says_display_lost(std::string_view message);

// The application process's log file in the logs folder. A folder or file that
// cannot be made leaves the process without a log file, silently.
void open_log_file();
// Writes one formatted event into the log file; without one it is dropped.
void log_file_writer(std::string_view text);
// The application's log file descriptor, or -1; safe in a signal handler.
int log_file_descriptor();

}  // namespace app
