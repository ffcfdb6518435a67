#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace platform {

// The signals by which the system or a terminal asks a program to end
// (SIGTERM at log-out or from `kill`, SIGINT from Ctrl+C, SIGHUP when the
// terminal goes away), turned into a descriptor that becomes readable, so
// that the application can quit the ordinary way: work is
// saved and child processes are stopped instead of being left behind.
// One may be installed at a time; dropping it restores the earlier handlers.
class QuitSignals {
public:
    [[nodiscard]] static base::Result<std::unique_ptr<QuitSignals>> install();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Readable once a signal has arrived.
    int native_handle() const { return m_read.get(); }
    // The signals that arrived since the last call, oldest first.
    std::vector<int> take();
    // Any one thread: waits until a signal arrives and returns those that
    // did, or returns none once `stop` is asked. A thread of its own can so
    // hear a signal while the event loop is busy.
    std::vector<int> wait(std::stop_token stop);

private:
    QuitSignals(UniqueFd read, UniqueFd write);
    UniqueFd m_read;
    UniqueFd m_write;
};

}  // namespace platform
