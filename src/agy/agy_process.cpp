/*
 * Starts agy with pipes on its three standard streams and carries its output to the rest of the
 * adapter. One detached thread parses standard output into JSON values and sends them through a
 * channel, while another keeps the newest error lines in a StderrTail. Both mark a FirstSign,
 * which tells a waiting caller that agy runs or has already ended. Tail and sign are shared, so
 * the readers may outlast the AgyProcess record. Stopping goes in a fixed order: the kill closes
 * agy's ends of the pipes, the error reader finishes, and then the tail is turned into a message.
 */
#include "agy/agy_process.h"

#include <system_error>
#include <thread>

#include "agy/error.h"
#include "agy/lines.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/utf8.h"
#include "platform/environment.h"

namespace agy {

namespace {

constexpr const char* log_target = "qm_agy::agy";

// How long a stopped agy's error output may take to reach its end after the
// kill. Only a descendant that left agy's process group can hold it open.
constexpr auto stderr_drain_limit = std::chrono::seconds(2);

// Lines are nearly always valid UTF-8; they are copied only when they are not.
std::string as_text(std::string bytes) {
    if (base::is_valid_utf8(bytes)) return bytes;
    return base::lossy_utf8(bytes);
}

}  // namespace

void StderrTail::push(std::string line) {
    std::lock_guard lock(m_mutex);
    if (m_lines.size() >= max_lines) m_lines.pop_front();
    m_lines.push_back(std::move(line));
}

void StderrTail::finish() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a waiter cannot miss the change between testing the flag and
        // going to sleep.
        m_finished = true;
    }
    m_finished_changed.notify_all();
}

// Returns at once if the reader has already finished. A passed deadline is not reported; the
// caller then works with the lines that have come so far.
void StderrTail::wait_finished(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_finished_changed.wait_until(lock, deadline, [this] { return m_finished; });
}

std::vector<std::string> StderrTail::lines() const {
    std::lock_guard lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

void FirstSign::note() {
    {
        std::lock_guard lock(m_mutex);
        // The first call fixes the time and later ones change nothing, so the readers can call
        // this for every line.
        if (m_at) return;
        m_at = std::chrono::steady_clock::now();
    }
    m_changed.notify_all();
}

// Gives the time at which the sign was noted, which may lie before this call, or nothing if the
// deadline passed without one.
std::optional<std::chrono::steady_clock::time_point> FirstSign::wait_until(
    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [this] { return m_at.has_value(); });
    return m_at;
}

// Searches from the newest line back, and the prefix must stand at the start of a line. With
// "error: bad model" followed by "closing", the result is "agy stopped: error: bad model".
std::string stop_message(const StderrTail& tail) {
    std::vector<std::string> lines = tail.lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->starts_with("AGY_ERROR") || it->starts_with("error:")) return "agy stopped: " + *it;
    if (!lines.empty()) return "agy stopped: " + lines.back();
    return "agy stopped unexpectedly";
}

void kill_agy(const AgyChild& child) {
    if (!child) return;
    // A cancel on another thread may kill the same agy at this moment, so the process handle is
    // used only under its lock. Calling this twice is fine, as stop_and_describe and the
    // destructor do.
    std::lock_guard lock(child->mutex);
    // An agy that ended already was reaped here before; nothing is left to do.
    (void)child->process.kill_group();
}

std::string AgyProcess::stop_and_describe() {
    // The kill has to come before the wait: a living agy keeps its error stream open, and the wait
    // would run to its full two seconds.
    kill_agy(child);
    stdin_pipe.close();
    if (!stderr_tail) return "agy stopped unexpectedly";
    stderr_tail->wait_finished(std::chrono::steady_clock::now() + stderr_drain_limit);
    return stop_message(*stderr_tail);
}

std::vector<std::string> agy_arguments(const std::optional<std::string>& conversation,
                                       const std::vector<std::string>& option_args) {
    // The fixed arguments come first. Conversation "c1" with one option argument gives five in
    // all: these three, --conversation=c1, then the option.
    std::vector<std::string> args = {"-p=", "--input-format=stream-json", "--output-format=stream-json"};
    if (conversation) args.push_back("--conversation=" + *conversation);
    args.insert(args.end(), option_args.begin(), option_args.end());
    return args;
}

base::Result<std::unique_ptr<AgyProcess>> spawn_agy(const std::filesystem::path& agy_path,
                                                    const std::filesystem::path& cwd,
                                                    const std::optional<std::string>& conversation,
                                                    std::vector<std::string> option_args) {
    platform::ProcessSpec spec;
    spec.program = agy_path;
    // The options are copied into the argument list here because the record takes the originals at
    // the end.
    spec.arguments = agy_arguments(conversation, option_args);
    spec.working_dir = cwd;
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Piped;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Piped;
    auto spawned = platform::ChildProcess::spawn(spec);
    if (!spawned)
        return base::fail(base::Error(AgyErrorKind::StartFailed, "could not start agy").with_cause(spawned.error()));

    // The pipes are taken out before the child handle moves into its slot, so that each reader
    // thread can own its pipe without touching the slot's lock.
    std::optional<platform::PipeWriter> in = spawned->take_stdin();
    std::optional<platform::PipeReader> out = spawned->take_stdout();
    std::optional<platform::PipeReader> err = spawned->take_stderr();
    // Dropping the child below kills it with its group, so nothing is left running.
    if (!in) return base::fail(AgyErrorKind::StartFailed, "agy has no stdin");
    if (!out) return base::fail(AgyErrorKind::StartFailed, "agy has no stdout");
    if (!err) return base::fail(AgyErrorKind::StartFailed, "agy has no stderr");

    auto [sender, receiver] = Channel<base::Json>::make();
    auto tail = std::make_shared<StderrTail>();
    auto sign = std::make_shared<FirstSign>();
    auto child = std::make_shared<ChildSlot>(std::move(*spawned));
    try {
        // The sender moves into the reader thread and no copy stays here, so the end of that
        // thread is what closes the channel.
        std::thread(read_stdout, std::move(*out), std::move(sender), sign).detach();
        std::thread(read_stderr, std::move(*err), tail, sign).detach();
    } catch (const std::system_error& error) {
        // A reader that did start ends once the kill closes its pipe.
        kill_agy(child);
        // Returning drops the receiver, so a started output reader also stops at its next send.
        return base::fail(base::Error(AgyErrorKind::StartFailed, "could not start agy")
                              .with_cause(base::Error(fmt::format("a reader thread did not start: {}",
                                                                  base::errno_text(error.code().value())))));
    }
    return std::make_unique<AgyProcess>(std::move(receiver), std::move(option_args), std::move(child), std::move(tail),
                                        std::move(*in), std::move(sign));
}

base::Result<void> write_user_message(AgyProcess& process, const base::Json& content) {
    base::Json message = base::Json::object();
    message["event"] = "user";
    base::Json body = base::Json::object();
    body["role"] = "user";
    body["content"] = content;
    message["message"] = std::move(body);
    // JSON escapes line feeds inside strings, so text of several lines does not break the message
    // apart; the line feed added here ends it.
    return process.stdin_pipe.write_all(base::to_json_text(message) + "\n");
}

void read_stdout(platform::PipeReader pipe, EventSender events, std::shared_ptr<FirstSign> sign) {
    // LineReader only borrows the descriptor. The pipe is held by value so that it stays open for
    // as long as this function reads.
    LineReader reader(pipe.native_handle());
    for (;;) {
        auto line = reader.next_line();
        // Noted before the result is looked at, so the end of the stream or a read error counts
        // too. An agy that dies at once then wakes whoever waits for its start.
        sign->note();
        // Leaving the loop destroys the sender, and the receiver sees the end after the values
        // still queued.
        if (!line || !*line) break;
        std::string text = as_text(std::move(**line));
        auto value = base::parse_json(text);
        if (!value) {
            QM_LOG_TO(log_target, base::log::Level::Debug, "agy: {}", text);
            continue;
        }
        // Nobody will read any more once the process record is gone.
        if (!events.send(std::move(*value))) break;
    }
}

void read_stderr(platform::PipeReader pipe, std::shared_ptr<StderrTail> tail, std::shared_ptr<FirstSign> sign) {
    LineReader reader(pipe.native_handle());
    for (;;) {
        auto line = reader.next_line();
        if (!line || !*line) break;
        // In the tail before the sign, so a start given up at once still
        // reads the line that showed agy running.
        tail->push(as_text(std::move(**line)));
        sign->note();
    }
    // The tail is finished before the sign, so a waiter woken by the end of this stream finds the
    // tail complete. A read error ends here as well, so wait_finished is not left to its deadline.
    tail->finish();
    sign->note();
}

}  // namespace agy
