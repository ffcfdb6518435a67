#include "android/gradle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/letter_case.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "platform/at_folder.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/path_looks.h"
#include "platform/pipe.h"
#include "platform/pty.h"

namespace android_run {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void LineSink::lines(std::string_view block) {
    while (!block.empty()) {
        const auto feed = block.find('\n');
        line(block.substr(0, feed));
        block.remove_prefix(feed == std::string_view::npos ? block.size() : feed + 1);
    }
}

std::string gradle_task(const android_project::AndroidModule& module, const android_project::BuildVariant& variant) {
    return module.name + ":assemble" + base::upper_first(variant.name);
}

bool BuildProcessSlot::put(platform::ChildProcess child) {
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        platform::end_in_background(std::move(child), stop_grace, SIGTERM);
        return false;
    }
    m_child = std::move(child);
    return true;
}

void BuildProcessSlot::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (m_child) {
        platform::end_in_background(std::move(*m_child), stop_grace, SIGTERM);
        m_child.reset();
    }
}

std::optional<platform::ChildProcess> BuildProcessSlot::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_child, std::nullopt);
}

bool BuildProcessSlot::ended() {
    std::lock_guard lock(m_mutex);
    if (!m_child) {
        return true;
    }
    const auto status = m_child->try_wait();
    return !status || status->has_value();
}

fs::path BuildLog::path_for(std::uint64_t run_id) {
    std::error_code error;
    const auto temp = fs::temp_directory_path(error);
    const auto folder = own_folder(error ? fs::path("/tmp") : temp);
    const auto name = fmt::format("quillmarch-build-{}-{}.log", ::getpid(), run_id);
    // Without a folder of ours the path names a file that never opens.
    return folder ? *folder / name : fs::path();
}

base::Result<fs::path> BuildLog::own_folder(const fs::path& temp_root) {
    const auto folder = temp_root / fmt::format("quillmarch-{}", ::getuid());
    if (auto made = platform::make_private_folder(folder); !made)
        return base::fail(base::Error(fmt::format("The build log folder {} could not be made.", folder.string()))
                              .with_cause(made.error()));
    return folder;
}

BuildLog::~BuildLog() { close(); }

base::Result<void> BuildLog::open() {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_buffer.clear();
    m_lines = 0;
    m_last.clear();
    if (m_path.empty()) {
        return base::fail("The build log has no folder of this user's to live in.");
    }
    auto opened = platform::open_named_anew(m_path, 0600);
    if (!opened) {
        if (opened.error().is(platform::PlatformErrorKind::Refused)) return base::fail(opened.error().message());
        return base::fail(
            fmt::format("The build log {} could not be opened: {}.", m_path.string(), opened.error().message()));
    }
    m_fd = opened->release();
    return {};
}

void BuildLog::line(std::string_view text) {
    std::lock_guard lock(m_mutex);
    ++m_lines;
    m_last.assign(text);
    if (m_fd < 0) {
        return;
    }
    m_buffer.append(text);
    m_buffer.push_back('\n');
    if (m_buffer.size() >= 8192) {
        flush_locked();
    }
}

void BuildLog::lines(std::string_view block) {
    if (block.empty()) {
        return;
    }
    const auto count = static_cast<std::size_t>(std::ranges::count(block, '\n'));
    const auto body = block.substr(0, block.size() - 1);
    const auto last_start = body.rfind('\n');
    std::lock_guard lock(m_mutex);
    m_lines += count;
    m_last.assign(last_start == std::string_view::npos ? body : body.substr(last_start + 1));
    if (m_fd < 0) {
        return;
    }
    m_buffer.append(block);
    if (m_buffer.size() >= 8192) {
        flush_locked();
    }
}

void BuildLog::flush() {
    std::lock_guard lock(m_mutex);
    flush_locked();
}

void BuildLog::flush_locked() {
    if (m_fd >= 0 && platform::write_all(m_fd, m_buffer) != 0) {
        // A log that cannot be written takes nothing more until the next build.
        ::close(m_fd);
        m_fd = -1;
    }
    m_buffer.clear();
}

void BuildLog::close() {
    std::lock_guard lock(m_mutex);
    flush_locked();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void BuildLog::remove() {
    close();
    std::error_code ignored;
    fs::remove(m_path, ignored);
}

std::size_t BuildLog::line_count() {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string BuildLog::last_line() {
    std::lock_guard lock(m_mutex);
    return m_last;
}

platform::EnvironmentMap wrapper_base_environment() {
    auto environment = platform::current_environment();
    for (const auto& [name, value] : env::login_env()) {
        environment[name] = value;
    }
    return environment;
}

std::vector<fs::path> studio_jdk_candidates(const fs::path& home) {
    std::vector<fs::path> roots;
    if (!home.empty()) {
        roots.push_back(home / "android-studio");
    }
    for (const auto* root : {"/opt/android-studio", "/usr/local/android-studio", "/snap/android-studio/current"}) {
        roots.emplace_back(root);
    }
    std::vector<fs::path> candidates;
    // Older installs named the bundled runtime jre.
    for (const auto* name : {"jbr", "jre"}) {
        for (const auto& root : roots) {
            candidates.push_back(root / name);
        }
    }
    return candidates;
}

std::optional<fs::path> find_studio_jdk(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        if (platform::path_kind(candidate / "bin" / "java", platform::Links::Followed) == platform::PathKind::File) {
            return candidate;
        }
    }
    return std::nullopt;
}

namespace {

bool is_abi_list(std::string_view list) {
    return !list.empty() && std::ranges::all_of(list, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == ',';
    });
}

// Reads one stream into lines until it ends, or until the drain deadline
// passes once the wrapper has ended.
void read_lines(platform::PipeReader pipe, LineSink& sink, const std::atomic<Clock::rep>& deadline) {
    // As much as a pipe holds, so that a busy wrapper is read in few calls.
    std::vector<char> buffer(64 * 1024);
    std::string pending;
    const auto send = [&](std::string_view bytes) {
        if (bytes.ends_with('\n')) {
            bytes.remove_suffix(1);
            if (bytes.ends_with('\r')) {
                bytes.remove_suffix(1);
            }
        }
        if (base::is_valid_utf8(bytes)) {
            sink.line(bytes);
        } else {
            sink.line(base::lossy_utf8(bytes));
        }
    };
    // The whole lines of one read go together when they need no repair,
    // as they nearly always do; otherwise each line is mended alone.
    const auto send_all = [&](std::string_view whole) {
        if (whole.find('\r') == std::string_view::npos && base::is_valid_utf8(whole)) {
            sink.lines(whole);
            return;
        }
        while (!whole.empty()) {
            const auto feed = whole.find('\n');
            send(whole.substr(0, feed + 1));
            whole.remove_prefix(feed + 1);
        }
    };
    while (true) {
        const auto limit = deadline.load();
        if (limit != 0 && Clock::now().time_since_epoch().count() > limit) {
            break;
        }
        const auto ready = pipe.wait_readable(std::chrono::milliseconds(100));
        if (!ready) {
            break;
        }
        if (!*ready) {
            continue;
        }
        const auto count = pipe.read_some(buffer);
        if (!count || *count == 0) {
            break;
        }
        std::string_view chunk(buffer.data(), *count);
        const auto last_feed = chunk.rfind('\n');
        if (last_feed == std::string_view::npos) {
            pending.append(chunk);
            continue;
        }
        if (pending.empty()) {
            send_all(chunk.substr(0, last_feed + 1));
        } else {
            // A line split across reads: it alone is put together.
            const auto first_feed = chunk.find('\n');
            pending.append(chunk.substr(0, first_feed + 1));
            send(pending);
            pending.clear();
            send_all(chunk.substr(first_feed + 1, last_feed - first_feed));
        }
        pending.assign(chunk.substr(last_feed + 1));
        sink.flush();
    }
    if (!pending.empty()) {
        send(pending);
        sink.flush();
    }
}

}  // namespace

platform::ProcessSpec wrapper_spec(const BuildRequest& request) {
    const auto wrapper = request.project_folder / android_project::wrapper_name;
    platform::ProcessSpec spec;
    if (platform::is_executable_file(wrapper)) {
        spec.program = wrapper;
    } else {
        spec.program = "/bin/sh";
        spec.arguments.push_back(wrapper.string());
    }
    spec.arguments.push_back(request.task);
    spec.arguments.emplace_back("--console=plain");
    if (is_abi_list(request.abi_list)) {
        spec.arguments.push_back("-Pandroid.injected.build.abi=" + request.abi_list);
    }
    spec.working_dir = request.project_folder;
    spec.environment = request.environment;
    spec.environment["ANDROID_SERIAL"] = request.device_serial;
    if (request.jdk) {
        spec.environment["JAVA_HOME"] = request.jdk->string();
    }
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Piped;
    return spec;
}

base::Result<void> run_gradle(const BuildRequest& request, BuildProcessSlot& slot, LineSink& sink) {
    if (request.jdk) {
        sink.line(fmt::format("Using Android Studio's JDK ({}).", request.jdk->string()));
        sink.flush();
    }
    if (platform::path_kind(request.project_folder / android_project::wrapper_name, platform::Links::Followed) !=
        platform::PathKind::File) {
        return base::fail(fmt::format("Gradle did not start: there is no {} in {}.", android_project::wrapper_name,
                                      request.project_folder.string()));
    }
    auto child = platform::ChildProcess::spawn(wrapper_spec(request));
    if (!child) {
        return base::fail("Gradle did not start: " + child.error().with_causes());
    }
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    if (!slot.put(std::move(*child))) {
        return base::fail("Stopped.");
    }

    std::atomic<Clock::rep> deadline{0};
    std::mutex readers_mutex;
    std::condition_variable readers_done;
    int readers_left = 2;
    const auto reader = [&](platform::PipeReader pipe) {
        read_lines(std::move(pipe), sink, deadline);
        {
            std::lock_guard lock(readers_mutex);
            --readers_left;
        }
        readers_done.notify_all();
    };
    std::jthread out_reader(reader, std::move(*out));
    std::jthread err_reader(reader, std::move(*err));
    // The readers end with the pipes; once the wrapper has gone (or was
    // taken away to be stopped) they get a last while to drain. Their end
    // wakes this wait at once, so a build is over when its output is.
    {
        std::unique_lock lock(readers_mutex);
        while (readers_left > 0) {
            if (deadline.load() == 0) {
                lock.unlock();
                const bool ended = slot.ended();
                lock.lock();
                if (ended) {
                    deadline = (Clock::now() + output_drain_limit).time_since_epoch().count();
                }
            }
            readers_done.wait_for(lock, std::chrono::milliseconds(5), [&] { return readers_left == 0; });
        }
    }
    out_reader.join();
    err_reader.join();

    auto finished = slot.take();
    if (!finished) {
        return base::fail("Stopped.");
    }
    const auto status = finished->wait();
    if (!status) {
        return base::fail("Gradle failed: " + status.error().with_causes());
    }
    if (!status->success()) {
        return base::fail("The build failed; the build log says why.");
    }
    return {};
}

std::string follow_log_command(const fs::path& log_path) {
    std::string quoted = "'";
    for (const char c : log_path.string()) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return "tail -F -n +1 -- " + quoted;
}

}  // namespace android_run
