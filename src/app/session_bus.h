#pragma once

// The session bus asked once, at the start, before anything of the
// program talks to it. A bus that takes the connection and then never
// answers would hold every library that asks it (Qt's accessibility bridge
// inside the event loop, the keyring, the notifications, the portal) for
// as long as it stays silent; a silent one is kept away from the whole
// process instead, and the user told which services are off.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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

// The addresses of `address` (DBUS_SESSION_BUS_ADDRESS's form) asked in
// turn, as the bus libraries try them, each within `deadline`; an unset
// address stands for `$XDG_RUNTIME_DIR/bus` when that socket is there.
BusAnswer ask_session_bus(std::optional<std::string_view> address, std::optional<std::string_view> runtime_dir,
                          std::chrono::milliseconds deadline);

// The question asked of this process's own bus address, within `deadline`.
// The start asks it while the process is still one thread: a silent bus's
// answer changes the environment.
BusAnswer ask_own_session_bus(std::chrono::milliseconds deadline = std::chrono::seconds(1));

// What a silent bus leaves off, as the window says it.
inline constexpr std::string_view silent_bus_sentence =
    "The session bus took the connection but did not answer within a second, so Quillmarch started without it: "
    "the keyring (GitHub tokens cannot be read or kept), desktop notifications, the system-wide quick chat key "
    "through the desktop portal and the screen reader's accessibility bridge are off until the next start.";

// The process's bus address pointed at a socket that cannot exist, so that
// every library fails at once instead of waiting on the silent one, and Qt's
// accessibility bridge kept from being forced on: for the start's one change
// of the environment.
platform::EnvChanges silent_bus_environment();

}  // namespace app
