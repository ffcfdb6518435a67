/*
 * Runs `adb logcat` as a child process and feeds its output to a log entity. A thread cuts the
 * pipe into lines and sends them through a channel to a task, which gathers waiting lines into
 * batches for `ingest`; crashes found by the history go out as events. Once the log pauses, the
 * task calls `on_idle` so that an open crash can end. The child sits in a slot shared by the
 * entity and the quit hook, so either can stop it.
 */
#include "devices/logcat_reader.h"

#include <array>
#include <thread>

#include "base/log.h"
#include "base/utf8.h"
#include "devices/logcat_listings.h"
#include "platform/environment.h"

namespace devices::logcat {
namespace {

using runtime::App;
using runtime::Context;
using runtime::Task;
using runtime::WeakEntity;

constexpr std::string_view log_target = "qm_devices::logcat";
// Each batch is followed by at least one such pause, so a busy log updates the entity about ten
// times a second at most.
constexpr auto batch_pause = std::chrono::milliseconds(100);

// Takes a whole line, not a raw read, so a character split between two reads is joined again
// before decoding.
std::string decoded(std::string_view bytes) {
    if (bytes.ends_with('\n')) bytes.remove_suffix(1);
    if (bytes.ends_with('\r')) bytes.remove_suffix(1);
    return base::lossy_utf8(bytes);
}

// The "logcat" thread: whole lines to the channel until the output ends or
// nobody listens; a last line without its line feed still counts.
void read_lines(runtime::Sender<std::string> sender, platform::PipeReader output) {
    std::array<char, 8192> buffer{};
    std::string pending;
    for (;;) {
        auto got = output.read_some(buffer);
        // A read error ends the loop just as the end of the output does.
        if (!got || *got == 0) break;
        pending.append(buffer.data(), *got);
        std::size_t start = 0;
        bool listening = true;
        // One read may hold several lines or part of one: "a\nb\nc" sends "a" and "b", and "c"
        // stays in `pending` for the next read.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            listening = sender.send(decoded(std::string_view(pending).substr(start, end - start + 1)));
            start = end + 1;
            if (!listening) break;
        }
        if (!listening) {
            // Empties the rest so that the send after the loop is not tried with nobody listening.
            pending.clear();
            break;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) sender.send(decoded(pending));
    output.close();
}

}  // namespace

Logcat::~Logcat() { stop_child(m_child); }

void Logcat::stop_child(std::shared_ptr<std::optional<platform::ChildProcess>>& child) {
    // The slot is null for a detached log, and empty after a failed start or an earlier stop, so
    // stopping twice does nothing.
    if (!child || !*child) return;
    (void)(*child)->kill_group();
    child->reset();
}

std::optional<int> Logcat::child_pid() const {
    if (!m_child || !*m_child) return std::nullopt;
    return (*m_child)->pid();
}

runtime::Entity<Logcat> Logcat::start(App& app, const std::filesystem::path& adb, const DeviceSerial& serial) {
    return app.new_entity<Logcat>([&](Context<Logcat>& cx) {
        Logcat logcat;
        logcat.m_serial = serial;
        logcat.m_child = std::make_shared<std::optional<platform::ChildProcess>>();
        // The hook holds its own reference to the slot, not to the local `logcat`, which is gone
        // once the entity is made.
        logcat.m_quit_hook = app.on_quit([child = logcat.m_child](App&) mutable { stop_child(child); });

        platform::ProcessSpec spec;
        spec.program = adb;
        // `-T` with a count begins at the last 1000 lines and then keeps following the log.
        spec.arguments = {"-s", serial, "logcat", "-v", "threadtime", "-T", "1000"};
        spec.environment = platform::current_environment();
        spec.stdin_mode = platform::Stdio::Null;
        spec.stdout_mode = platform::Stdio::Piped;
        spec.stderr_mode = platform::Stdio::Null;
        auto child = platform::ChildProcess::spawn(spec);
        // The entity is still returned, with an empty slot, no tasks and `m_reading` not set.
        if (!child) {
            QM_LOG_TO(log_target, base::log::Level::Warn, "starting logcat failed: {}", child.error().with_causes());
            return logcat;
        }
        // Taken before the child moves into the shared slot; the reader thread then owns the pipe.
        auto output = child->take_stdout();
        *logcat.m_child = std::move(*child);
        logcat.m_reading = true;

        // The listing blocks, so it runs in the background while lines already flow in. Path and
        // serial are copied because the task outlives this call's references.
        logcat.m_names_task = cx.spawn([adb, serial](WeakEntity<Logcat> self, App& app) -> Task<void> {
            auto job = app.background().spawn([adb, serial] { return list_processes(adb, serial); });
            ProcessList processes = co_await std::move(job);
            (void)self.update(app, [&](Logcat& logcat, Context<Logcat>& cx) {
                for (auto& [pid, name] : processes) logcat.set_process_name(pid, std::move(name));
                cx.notify();
            });
        });

        auto [sender, receiver] = runtime::unbounded_channel<std::string>();
        std::jthread reader(read_lines, std::move(sender), std::move(*output));
        pthread_setname_np(reader.native_handle(), "logcat");
        // Without this the jthread's destructor would join and hold up `start` until the log ends.
        // The name is set first because a detached thread no longer gives a usable handle.
        reader.detach();

        logcat.m_reader_task = cx.spawn([receiver = std::move(receiver)](WeakEntity<Logcat> self,
                                                                         App& app) mutable -> Task<void> {
            // The line that ended a pause, kept to open the next batch so that it is neither lost
            // nor reordered.
            std::optional<std::string> carried;
            for (;;) {
                // No co_await inside a conditional: g++ 12 frees its temporaries twice.
                std::vector<std::string> batch;
                if (carried) {
                    batch.push_back(std::move(*carried));
                    carried.reset();
                } else {
                    auto first = co_await receiver.recv();
                    // Nothing received means the reader thread has finished and the channel is
                    // drained.
                    if (!first) break;
                    batch.push_back(std::move(*first));
                }
                while (auto more = receiver.try_recv()) batch.push_back(std::move(*more));
                if (!self.update(app, [&](Logcat& logcat, Context<Logcat>& cx) { logcat.ingest(batch, cx); }))
                    co_return;
                // Quiet for a pause: the backlog is over or a crash ended.
                // A crash the log falls silent after ends a quiet pause
                // later, which no new line would ever start.
                for (bool waiting = true; waiting;) {
                    co_await app.timer(batch_pause);
                    // Checked only after the pause, so lines arriving meanwhile pile up in the
                    // channel and join one batch.
                    carried = receiver.try_recv();
                    if (carried) break;
                    // While a crash stays open `on_idle` returns true and another pause follows;
                    // otherwise the task goes back to waiting for a line. A failed update means
                    // the entity is gone and ends the task.
                    if (!self.update(app, [&](Logcat& logcat, Context<Logcat>& cx) { waiting = logcat.on_idle(cx); }))
                        co_return;
                }
            }
            // The log's end ends its last crash too.
            (void)self.update(app, [](Logcat& logcat, Context<Logcat>& cx) {
                while (logcat.on_idle(cx)) {
                }
                logcat.m_reading = false;
                cx.notify();
            });
        });
        return logcat;
    });
}

// Has no child, thread or tasks; its lines come through `append`.
runtime::Entity<Logcat> Logcat::detached(App& app, const DeviceSerial& serial) {
    return app.new_entity<Logcat>([&](Context<Logcat>&) {
        Logcat logcat;
        logcat.m_serial = serial;
        return logcat;
    });
}

// Treats the batch as if a single pause followed it.
void Logcat::append(const std::vector<std::string>& batch, Context<Logcat>& cx) {
    ingest(batch, cx);
    on_idle(cx);
}

void Logcat::ingest(const std::vector<std::string>& batch, Context<Logcat>& cx) {
    for (Crash& crash : m_history.ingest(batch)) cx.emit(std::move(crash));
    cx.notify();
}

// Returns whether a crash is still open, meaning the caller should call again after another pause.
bool Logcat::on_idle(Context<Logcat>& cx) {
    for (Crash& crash : m_history.on_idle()) cx.emit(std::move(crash));
    return m_history.crash_open();
}

void Logcat::clear(Context<Logcat>& cx) {
    m_history.clear();
    cx.notify();
}

}  // namespace devices::logcat
