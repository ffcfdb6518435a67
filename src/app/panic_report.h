#pragma once

#include <string_view>

namespace app {

// Writes crash-<ms>.log into the logs folder when the process dies of an
// uncaught exception, std::terminate or a fatal signal, on any thread, then
// lets the handler that was installed before run. The logs folder is fixed
// when this is installed.
void install_panic_report();

// Per thread: while set, a crash of this thread leaves no report and prints
// nothing.
void set_quiet_panics(bool quiet);
bool quiet_panics();

// Sets the calling thread's quiet flag for its lifetime.
class QuietPanics {
public:
    QuietPanics() : m_was(quiet_panics()) { set_quiet_panics(true); }
    ~QuietPanics() { set_quiet_panics(m_was); }
    QuietPanics(const QuietPanics&) = delete;
    QuietPanics& operator=(const QuietPanics&) = delete;

private:
    bool m_was;
};

// Writes one report for `description` and answers its path (empty when it
// could not be written). Safe to call from a signal handler.
std::string_view write_panic_report(std::string_view description);

}  // namespace app
