#pragma once

// Pseudo-terminals: the controlling side this process keeps, the device a
// child opens as its terminal, and the end of a child that ran on one.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace platform {

// A grid size and the pixel size of one cell, as the kernel keeps them for
// programs that ask (TIOCGWINSZ).
struct TerminalSize {
    std::uint16_t rows = 24;
    std::uint16_t columns = 80;
    std::uint16_t cell_width = 8;
    std::uint16_t cell_height = 16;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The controlling side of one pseudo-terminal. A child started with
// `ProcessSpec::terminal = device()` reads and writes the other side. Reading
// answers 0 bytes at the end of the output: once every holder of the device
// closed it (the kernel reports EIO then).
class PseudoTerminal {
public:
    // Opens a new pair with UTF-8 input processing on and the given size.
    [[nodiscard]] static base::Result<PseudoTerminal> open(TerminalSize size);

    PseudoTerminal(PseudoTerminal&&) noexcept = default;
    PseudoTerminal& operator=(PseudoTerminal&&) noexcept = default;

    int fd() const { return m_fd.get(); }
    const std::filesystem::path& device() const { return m_device; }
    // The kernel signals the terminal's foreground process group (SIGWINCH).
    [[nodiscard]] base::Result<void> resize(TerminalSize size);
    // Blocks until bytes arrive; 0 is the end of the output.
    [[nodiscard]] base::Result<std::size_t> read_some(std::span<char> buffer);
    // Writes what the descriptor takes without blocking; answers how much.
    [[nodiscard]] base::Result<std::size_t> write_some(std::string_view bytes);
    void close() { m_fd.reset(); }

private:
    PseudoTerminal(UniqueFd fd, std::filesystem::path device) : m_fd(std::move(fd)), m_device(std::move(device)) {}
    UniqueFd m_fd;
    std::filesystem::path m_device;
};

// The exit code a shell would report: the code itself, or 128 + the signal
// for a child that a signal ended.
int shell_exit_code(const ExitStatus& status);

// Ends a child on a process-wide thread, so the caller does not wait:
// `signal` to its group now (by default SIGHUP, what a pseudo-terminal whose
// controlling side was closed sends), SIGKILL after `grace`, and the child
// reaped. The program's end kills what is left at once.
void end_in_background(ChildProcess child, std::chrono::milliseconds grace = std::chrono::seconds(1),
                       int signal = SIGHUP);
// Waits until every child handed to end_in_background was reaped; false
// when `timeout` passed first.
bool wait_for_background_ends(std::chrono::milliseconds timeout);

}  // namespace platform
