#include "browser/browser_process.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include "base/json.h"
#include "base/thread_name.h"
#include "browser/error.h"
#include "browser/log_targets.h"
#include "platform/make_folders.h"
#include "platform/pipe.h"
#include "runtime/channel.h"

namespace browser {

namespace {

// A screencast frame is a few hundred kilobytes; anything near this is no
// message of a browser that works.
constexpr std::size_t message_limit = 256u << 20;

void read_messages(platform::PipeReader pipe, CdpConnection connection) {
    std::string buffer;
    std::vector<char> chunk(64 * 1024);
    std::size_t scanned = 0;
    while (true) {
        base::Result<std::size_t> got = pipe.read_some(std::span<char>(chunk.data(), chunk.size()));
        if (!got || *got == 0) break;
        buffer.append(chunk.data(), *got);
        std::size_t start = 0;
        while (true) {
            std::size_t end = buffer.find('\0', std::max(start, scanned));
            if (end == std::string::npos) break;
            std::string_view message(buffer.data() + start, end - start);
            if (base::Result<base::Json> value = base::parse_json(message)) {
                connection.handle_message(*value);
            } else {
                QM_LOG_TO(log_target::cdp, base::log::Level::Debug, "a message that is no JSON was dropped: {}",
                          value.error().with_causes());
            }
            start = end + 1;
        }
        buffer.erase(0, start);
        scanned = buffer.size();
        if (buffer.size() > message_limit) {
            QM_LOG_TO(log_target::cdp, base::log::Level::Warn, "the browser sent a message over {} bytes",
                      message_limit);
            break;
        }
    }
    connection.close();
}

}  // namespace

// The writer queue's sending end, which the connection's copies share; the
// process empties it when it ends, so that "cdp-writer" sees the queue close.
struct WriterSlot {
    std::mutex mutex;
    std::optional<runtime::Sender<std::string>> sender;
};

struct BrowserProcess::Parts {
    std::mutex child_mutex;
    std::optional<platform::ChildProcess> child;
    int pid = 0;
    std::shared_ptr<WriterSlot> writer_slot = std::make_shared<WriterSlot>();
    std::jthread writer;
    std::jthread reader;
};

std::vector<std::string> launch_arguments(const LaunchSpec& spec) {
    std::vector<std::string> arguments = {
        "--remote-debugging-pipe",
        "--headless=new",
        fmt::format("--user-data-dir={}", spec.profile_dir.string()),
        "--no-first-run",
        "--no-default-browser-check",
        // The desktop's keyring would ask for a password of its own in a
        // dialog the user never expects, and take the next keys typed.
        "--password-store=basic",
    };
    arguments.insert(arguments.end(), spec.extra_arguments.begin(), spec.extra_arguments.end());
    // Chromium will not start as root with its sandbox on; the web view makes
    // the same trade, with the same warning.
    if (::geteuid() == 0 && std::ranges::find(arguments, "--no-sandbox") == arguments.end()) {
        static std::once_flag warned;
        std::call_once(warned, [] {
            QM_LOG_TO(log_target::browser, base::log::Level::Warn,
                      "running as root: the built-in browser runs without its sandbox");
        });
        arguments.emplace_back("--no-sandbox");
    }
    // Without a page to start on, Chromium opens its new-tab page, which goes
    // on to a second page of its own and can land after the page asked for.
    arguments.emplace_back("about:blank");
    return arguments;
}

base::Result<std::shared_ptr<BrowserProcess>> BrowserProcess::launch(const LaunchSpec& spec) {
    // A profile folder that cannot be made is the browser's to report as it starts.
    (void)platform::make_folders(spec.profile_dir);
    base::Result<platform::Pipe> commands = platform::make_pipe();
    if (!commands) return base::fail(std::move(commands.error()).with_kind(BrowserErrorKind::StartFailed));
    base::Result<platform::Pipe> replies = platform::make_pipe();
    if (!replies) return base::fail(std::move(replies.error()).with_kind(BrowserErrorKind::StartFailed));

    platform::ProcessSpec process{.program = spec.program,
                                  .arguments = launch_arguments(spec),
                                  .working_dir = {},
                                  .environment = spec.environment,
                                  .stdin_mode = platform::Stdio::Null,
                                  .stdout_mode = platform::Stdio::Null,
                                  .stderr_mode = platform::Stdio::Null,
                                  .terminal = {},
                                  .descriptor_3 = commands->reader.native_handle(),
                                  .descriptor_4 = replies->writer.native_handle()};
    base::Result<platform::ChildProcess> child = platform::ChildProcess::spawn(process);
    if (!child) return base::fail(std::move(child.error()).with_kind(BrowserErrorKind::StartFailed));
    // Only the child keeps these ends, so each side sees the other's end.
    commands->reader.close();
    replies->writer.close();

    auto parts = std::make_unique<Parts>();
    parts->pid = child->pid();
    parts->child.emplace(std::move(*child));
    auto [to_writer, from_foreground] = runtime::bounded_channel<std::string>(0);
    parts->writer_slot->sender.emplace(std::move(to_writer));
    // The thread's body must be copyable; what it owns travels in a shared box.
    struct WriterEnds {
        platform::PipeWriter pipe;
        runtime::Receiver<std::string> queue;
    };
    auto writer_ends =
        std::make_shared<WriterEnds>(WriterEnds{std::move(commands->writer), std::move(from_foreground)});
    parts->writer = base::spawn_named_thread("cdp-writer", [writer_ends](std::stop_token) {
        while (std::optional<std::string> message = writer_ends->queue.recv_blocking()) {
            message->push_back('\0');
            if (!writer_ends->pipe.write_all(*message)) break;
        }
    });
    CdpConnection connection([slot = parts->writer_slot](std::string message) -> base::Result<void> {
        std::lock_guard lock(slot->mutex);
        if (!slot->sender || !slot->sender->send(std::move(message)))
            return base::fail(BrowserErrorKind::SendFailed, "The browser's pipe is closed.");
        return {};
    });
    auto reader_end = std::make_shared<platform::PipeReader>(std::move(replies->reader));
    parts->reader = base::spawn_named_thread(
        "cdp-reader", [reader_end, connection](std::stop_token) { read_messages(std::move(*reader_end), connection); });
    QM_LOG_TO(log_target::browser, base::log::Level::Info, "started {} as process {}", spec.program.string(),
              parts->pid);
    return std::shared_ptr<BrowserProcess>(new BrowserProcess(std::move(parts), std::move(connection)));
}

BrowserProcess::BrowserProcess(std::unique_ptr<Parts> parts, CdpConnection connection)
    : m_parts(std::move(parts)), m_connection(std::move(connection)) {}

int BrowserProcess::pid() const { return m_parts->pid; }

void BrowserProcess::ask_to_close() { (void)m_connection.send_command("Browser.close", base::Json::object()); }

void BrowserProcess::end_by(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard lock(m_parts->child_mutex);
    if (!m_parts->child) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0) {
        base::Result<std::optional<platform::ExitStatus>> ended = m_parts->child->wait_for(left);
        if (ended && *ended) {
            m_parts->child.reset();
            return;
        }
    }
    (void)m_parts->child->kill_group();
    m_parts->child.reset();
}

void BrowserProcess::close() {
    ask_to_close();
    end_by(std::chrono::steady_clock::now() + close_grace);
}

BrowserProcess::~BrowserProcess() {
    {
        std::lock_guard lock(m_parts->child_mutex);
        if (m_parts->child) (void)m_parts->child->kill_group();
        m_parts->child.reset();
    }
    // The writer ends once the queue has no sender; the reader with the pipe.
    m_connection.close();
    std::lock_guard lock(m_parts->writer_slot->mutex);
    m_parts->writer_slot->sender.reset();
}

}  // namespace browser
