#pragma once

// One program on a pseudo-terminal and its event loop, the thread
// "PTY reader": it reads the output through the output scanner, feeds the
// emulator in slices under the terminal's lock, writes queued input, resizes
// the pseudo-terminal and reports what the UI thread must know.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.h"
#include "platform/environment.h"
#include "platform/pty.h"
#include "platform/root.h"
#include "runtime/channel.h"
#include "terminal/emulator.h"
#include "terminal/output_pacer.h"
#include "terminal/ticket_lock.h"

namespace terminal {

// The emulator behind the terminal's fair lock, shared by the event loop and
// the UI thread. Hold it for one short read or change only.
struct SharedEmulator {
    SharedEmulator(int rows, int columns) : emulator(rows, columns) {}
    TicketLock lock;
    Emulator emulator;

    template <class F>
    decltype(auto) with(F&& fn) {
        std::lock_guard guard(lock);
        return fn(emulator);
    }
};

// At most this much output the parser is given per hold of the lock.
inline constexpr std::size_t feed_slice = 64 * 1024;
// At most this much output is read at once. Lines that go straight to the
// history cost a hold little, and the more of them at once, the fewer the
// parser is given to keep the screen's last rows. What a hold leaves of a
// read is parsed by whoever changes the emulator next, the UI's resize or
// clear too, so that it is never more than a slice.
inline constexpr std::size_t read_limit = 2 * feed_slice;
// What the event loop tells the UI thread, in order.
struct OutputSeen {};
struct TitleSet {
    std::string title;
};
struct ChildExited {
    // 128 + n for a child that signal n ended.
    int code = 0;
};
struct LoopEnded {};
using LoopEvent = std::variant<OutputSeen, TitleSet, ClipboardStore, ColorQuery, ChildExited, LoopEnded>;

struct ProcessStart {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path cwd;
    std::optional<platform::Place> place;
    platform::EnvironmentMap environment;
    platform::TerminalSize size;
};

class TerminalProcess {
public:
    // Starts the program and the event loop. Events go to `events`, status
    // reports to `statuses` (a bounded channel: reports beyond it are lost).
    [[nodiscard]] static base::Result<std::shared_ptr<TerminalProcess>> start(ProcessStart start,
                                                                              std::shared_ptr<SharedEmulator> emulator,
                                                                              runtime::Sender<LoopEvent> events,
                                                                              runtime::Sender<StatusReport> statuses);
    // Shuts the loop down and waits for its thread, which hands the program
    // to the background end (hang-up, then kill).
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // Never block; dropped once the loop has ended.
    void input(std::string bytes);
    void resize(platform::TerminalSize size);
    void shutdown();

    // The UI thread took the last OutputSeen: the next output sends another.
    void output_taken() { m_output_signalled.store(false, std::memory_order_release); }
    int pid() const { return m_pid; }

private:
    struct Message {
        enum class Kind { Input, Resize, Shutdown } kind;
        std::string bytes;
        platform::TerminalSize size;
    };
    TerminalProcess(platform::PseudoTerminal pty, platform::ChildProcess child,
                    std::shared_ptr<SharedEmulator> emulator, runtime::Sender<LoopEvent> events,
                    runtime::Sender<StatusReport> statuses);
    void send(Message message);
    void run();
    void parse(std::string_view chunk, std::string& replies);
    // Tells the UI of output it has not heard of, when the pacer says it is
    // due and the UI took what it was told last; `now`, whatever the time.
    void signal_output(bool now);
    // How long the loop may wait before it tells the UI of output; -1 when
    // there is none to tell.
    int output_signal_wait() const;

    platform::PseudoTerminal m_pty;
    std::optional<platform::ChildProcess> m_child;
    int m_pid = -1;
    std::shared_ptr<SharedEmulator> m_emulator;
    runtime::Sender<LoopEvent> m_events;
    runtime::Sender<StatusReport> m_statuses;
    OutputScanner m_scanner;
    std::vector<ScanEvent> m_scanned;
    platform::UniqueFd m_wake;
    std::mutex m_mutex;
    std::vector<Message> m_messages;
    bool m_ended = false;
    std::atomic<bool> m_output_signalled{false};
    OutputPacer m_pacer;
    std::jthread m_thread;
};

}  // namespace terminal
