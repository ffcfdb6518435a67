#pragma once

// The session bus asked once, at the start, before anything of the
// program talks to it. A bus that takes the connection and then never
// answers would hold every library that asks it (Qt's accessibility bridge
// inside the event loop, the keyring, the notifications, the portal) for
// as long as it stays silent; a silent one is kept away from the whole
// process instead, and the user told which services are off.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/process_environment.h"

namespace app {

enum class BusAnswer {
    // It answered the start of the authentication.
    Answered,
    // It took the connection and said nothing before the deadline.
    Silent,
    // No address, none that could be reached, or one of a kind not asked here.
    NotAsked,
};

// The question put to a bus early and its answer read later: the start of
// the authentication goes out on a unix socket at once, without a wait, and
// the answer waits only for what is left of the deadline, so that a bus
// that answers does so while the start does other work.
class SessionBusQuestion {
public:
    // The addresses of `address` (DBUS_SESSION_BUS_ADDRESS's form) asked in
    // turn, as the bus libraries try them, each within `deadline`; an unset
    // address stands for `$XDG_RUNTIME_DIR/bus` when that socket is there.
    SessionBusQuestion(std::optional<std::string_view> address, std::optional<std::string_view> runtime_dir,
                       std::chrono::milliseconds deadline);
    SessionBusQuestion(const SessionBusQuestion&) = delete;
    SessionBusQuestion& operator=(const SessionBusQuestion&) = delete;
    ~SessionBusQuestion();

    // What the bus said, waiting until the deadline at most; the same answer
    // at every call.
    BusAnswer answer();
    // Whether no bus is named and none runs where the bus libraries look for
    // one ($XDG_RUNTIME_DIR/bus): they would then try to launch one through
    // the X display, reading the launcher's answer from a pipe made without
    // close-on-exec, which any child another thread starts meanwhile
    // inherits and holds open for as long as it runs, and the window's
    // thread waits with it.
    bool none_named() const { return m_addresses.empty(); }

private:
    enum class Step { Next, Connecting, Sending, Waiting };
    void go_on(bool may_wait);
    void end_socket();

    std::string m_addresses;
    std::chrono::steady_clock::time_point m_until;
    // The next address of the list to ask.
    std::size_t m_next = 0;
    Step m_step = Step::Next;
    int m_fd = -1;
    // How much of the start of the authentication went out.
    std::size_t m_sent = 0;
    std::optional<BusAnswer> m_answer;
};

// The question asked and answered at once.
BusAnswer ask_session_bus(std::optional<std::string_view> address, std::optional<std::string_view> runtime_dir,
                          std::chrono::milliseconds deadline);

// The question put to this process's own bus address, within `deadline`.
// A silent bus's answer changes the environment, which the start does only
// while the process is still one thread.
SessionBusQuestion own_session_bus_question(std::chrono::milliseconds deadline = std::chrono::seconds(1));

// Connects to the session bus on a thread of its own, once the application
// object stands, so that the connection is made while the start goes on: its
// first user otherwise waits for all of it (and, with no bus to reach, for
// the bus library's try at launching one), and that is Qt's accessibility
// bridge, on the window's thread as its loop begins. Later users take the
// same connection, or wait only for what is left of it. The thread ends with
// the connection made or refused; an empty one where it could not start.
std::jthread connect_session_bus_aside();

// What a silent bus leaves off, as the window says it.
inline constexpr std::string_view silent_bus_sentence =
    "The session bus took the connection but did not answer within a second, so Quillmarch started without it: "
    "the keyring (GitHub tokens cannot be read or kept), desktop notifications, the system-wide quick chat key "
    "through the desktop portal and the screen reader's accessibility bridge are off until the next start.";

// The process's bus address pointed at a socket that cannot exist, so that
// every library fails at once instead of waiting on the silent one (or on a
// launch of one, where none is set), and Qt's
// accessibility bridge kept from being forced on: for the start's one change
// of the environment.
platform::EnvChanges silent_bus_environment();

}  // namespace app
