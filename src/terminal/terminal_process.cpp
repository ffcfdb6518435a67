#include "terminal/terminal_process.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "platform/child_exit.h"
#include "platform/fd_io.h"
#include "terminal/terminal_error.h"

namespace terminal {

base::Result<std::shared_ptr<TerminalProcess>> TerminalProcess::start(ProcessStart start,
                                                                      std::shared_ptr<SharedEmulator> emulator,
                                                                      runtime::Sender<LoopEvent> events,
                                                                      runtime::Sender<StatusReport> statuses) {
    auto pty = QM_TRY(platform::PseudoTerminal::open(start.size));
    platform::ProcessSpec spec{.program = start.program,
                               .arguments = std::move(start.arguments),
                               .working_dir = start.cwd,
                               .working_place = std::move(start.place),
                               .environment = std::move(start.environment),
                               .terminal = pty.device()};
    auto child = QM_TRY(platform::ChildProcess::spawn(spec));
    std::shared_ptr<TerminalProcess> process(new TerminalProcess(std::move(pty), std::move(child), std::move(emulator),
                                                                 std::move(events), std::move(statuses)));
    if (!process->m_wake) {
        int error = errno;
        return base::fail(TerminalErrorKind::Start,
                          fmt::format("The terminal's event loop could not be made: {}.", base::errno_text(error)));
    }
    process->m_thread = std::jthread([raw = process.get()] { raw->run(); });
    return process;
}

TerminalProcess::TerminalProcess(platform::PseudoTerminal pty, platform::ChildProcess child,
                                 std::shared_ptr<SharedEmulator> emulator, runtime::Sender<LoopEvent> events,
                                 runtime::Sender<StatusReport> statuses)
    : m_pty(std::move(pty)),
      m_child(std::move(child)),
      m_pid(m_child->pid()),
      m_emulator(std::move(emulator)),
      m_events(std::move(events)),
      m_statuses(std::move(statuses)),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TerminalProcess::~TerminalProcess() {
    shutdown();
    if (m_thread.joinable()) m_thread.join();
    // A start that failed before the loop ran: the program still ends.
    if (m_child) {
        m_pty.close();
        platform::end_in_background(std::move(*m_child));
    }
}

void TerminalProcess::send(Message message) {
    {
        std::lock_guard lock(m_mutex);
        if (m_ended) return;
        m_messages.push_back(std::move(message));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake.get(), &one, sizeof one);
}

void TerminalProcess::input(std::string bytes) {
    if (!bytes.empty()) send({.kind = Message::Kind::Input, .bytes = std::move(bytes), .size = {}});
}
void TerminalProcess::resize(platform::TerminalSize size) {
    send({.kind = Message::Kind::Resize, .bytes = {}, .size = size});
}
void TerminalProcess::shutdown() { send({.kind = Message::Kind::Shutdown, .bytes = {}, .size = {}}); }

void TerminalProcess::parse(std::string_view chunk, std::string& replies) {
    m_scanned.clear();
    m_scanner.scan(chunk, m_scanned);
    // Reports go out before the emulator parses the same bytes.
    for (auto& event : m_scanned)
        if (auto* report = std::get_if<StatusReport>(&event)) (void)m_statuses.try_send(std::move(*report));
    std::optional<std::string> title;
    // A hold of the lock gives the parser at most a slice: the UI waits for
    // no more than that.
    for (bool first = true, more = true; more; first = false) {
        std::lock_guard guard(m_emulator->lock);
        Emulator& emulator = m_emulator->emulator;
        if (first) {
            emulator.set_modes(m_scanner.modes());
            for (const auto& event : m_scanned)
                if (const auto* change = std::get_if<ColorChange>(&event))
                    emulator.set_program_color(change->slot, change->value);
        }
        more = emulator.feed_some(first ? chunk : std::string_view(), feed_slice);
        replies += emulator.take_replies();
        if (auto set = emulator.take_title()) title = std::move(set);
    }
    if (title) m_events.send(TitleSet{std::move(*title)});
    for (auto& event : m_scanned) {
        if (auto* query = std::get_if<ColorQuery>(&event))
            m_events.send(std::move(*query));
        else if (auto* store = std::get_if<ClipboardStore>(&event))
            m_events.send(std::move(*store));
    }
    m_pacer.output(chunk.size(), std::chrono::steady_clock::now());
    signal_output(false);
}

void TerminalProcess::signal_output(bool now) {
    if (!m_pacer.untold()) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && (!m_pacer.due(time) || m_output_signalled.load(std::memory_order_acquire))) return;
    m_pacer.told(time);
    if (!m_output_signalled.exchange(true, std::memory_order_acq_rel) || now) m_events.send(OutputSeen{});
}

int TerminalProcess::output_signal_wait() const { return m_pacer.wait(std::chrono::steady_clock::now()); }

namespace {

// Output the program left before it ended is shown, but a grandchild that
// keeps writing to the terminal does not hold the end back.
constexpr std::size_t drain_limit = 4 * 1024 * 1024;

bool readable_now(int fd) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR));
}

}  // namespace

void TerminalProcess::run() {
    base::set_current_thread_name("PTY reader");
    std::vector<char> buffer(read_limit);
    std::string pending;
    bool output_open = true;
    bool stop = false;
    // The program's end is its own, not the terminal's: a child it left in
    // the background may hold the terminal open long after it exited.
    auto exit_watch = platform::watch_child_exit(*m_child);
    if (!exit_watch) QM_DEBUG("the program's end is asked for now and then: {}", exit_watch.error().message());
    const int exit_fd = exit_watch ? exit_watch->get() : -1;
    // How many bytes came; 0 at the end of the output.
    auto read_output = [&]() -> std::size_t {
        auto got = m_pty.read_some(buffer);
        if (!got || *got == 0) {
            output_open = false;
            pending.clear();
            return 0;
        }
        // The terminal hands output over a few kilobytes a read: what is
        // there already is read too and parsed at once, so that a flood of
        // lines is parsed in bulk (most of them straight into the history).
        std::size_t size = *got;
        while (size < buffer.size() && readable_now(m_pty.fd())) {
            auto more = m_pty.read_some(std::span<char>(buffer).subspan(size));
            if (!more || *more == 0) break;
            size += *more;
        }
        parse(std::string_view(buffer.data(), size), pending);
        return size;
    };
    while (!stop) {
        pollfd fds[3] = {
            {.fd = output_open ? m_pty.fd() : -1,
             .events = static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)),
             .revents = 0},
            {.fd = m_wake.get(), .events = POLLIN, .revents = 0},
            {.fd = exit_fd, .events = POLLIN, .revents = 0},
        };
        // Without a watch the program's end is looked for every 50 ms once
        // the output ended, and every 250 ms before.
        int timeout = exit_fd >= 0 ? -1 : output_open ? 250 : 50;
        // Output the UI was not told of yet is told when it is due.
        if (const int signal = output_signal_wait(); signal >= 0)
            timeout = timeout < 0 ? signal : std::min(timeout, signal);
        int n = platform::retry_on_eintr([&] { return ::poll(fds, 3, timeout); });
        if (n < 0) {
            QM_WARN("the terminal's event loop stopped: {}", base::errno_text(errno));
            break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto r = ::read(m_wake.get(), &count, sizeof count);
            std::vector<Message> messages;
            {
                std::lock_guard lock(m_mutex);
                messages.swap(m_messages);
            }
            for (auto& message : messages) {
                switch (message.kind) {
                    case Message::Kind::Input:
                        if (output_open) pending += message.bytes;
                        break;
                    case Message::Kind::Resize:
                        if (output_open) (void)m_pty.resize(message.size);
                        break;
                    case Message::Kind::Shutdown:
                        stop = true;
                        break;
                }
            }
            if (stop) break;
        }
        if (output_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_output();
        signal_output(false);
        if (output_open && !pending.empty() && (fds[0].revents & POLLOUT)) {
            auto wrote = m_pty.write_some(pending);
            if (wrote)
                pending.erase(0, *wrote);
            else
                pending.clear();
        }
        const bool exit_seen = exit_fd >= 0 ? (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 : true;
        if (!exit_seen) continue;
        auto status = m_child->try_wait();
        if (status && !*status) continue;
        // What the program wrote before it ended is read before the loop ends.
        std::size_t drained = 0;
        while (output_open && drained < drain_limit && readable_now(m_pty.fd())) drained += read_output();
        signal_output(true);
        int code = status ? platform::shell_exit_code(**status) : 1;
        m_child.reset();
        m_events.send(ChildExited{code});
        break;
    }
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_messages.clear();
    }
    m_pty.close();
    if (m_child) {
        platform::end_in_background(std::move(*m_child));
        m_child.reset();
    }
    m_events.send(LoopEnded{});
}

}  // namespace terminal
