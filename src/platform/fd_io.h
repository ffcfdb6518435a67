#pragma once

// Calls on descriptors made whole: one that a signal cut short is made again,
// and a write that took part of the bytes goes on with the rest. The callers
// word the failures; these give the errno that stopped them.

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/eintr.h"

namespace platform {

// `base::retry_on_eintr`, where the descriptors' callers look for it.
using base::retry_on_eintr;

// Writes every byte of `bytes` to `fd`, blocking as the descriptor does: 0,
// or the errno of the write that failed (EIO for one that took nothing). It
// allocates nothing, so a crash handler may call it.
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;

// The same over a connected socket, never raising SIGPIPE at a peer that went
// away (EPIPE instead).
[[nodiscard]] int send_all(int socket, std::string_view bytes) noexcept;

// poll(2) over `fds` until one is ready or `deadline` passes (none: no
// limit), polled at least once, made again after EINTR with the time then
// left: poll's answer, 0 once the time is up.
[[nodiscard]] int poll_until(std::span<pollfd> fds, std::optional<std::chrono::steady_clock::time_point> deadline);

// The whole file at `path`, read to its end; or the errno of the open or the
// read that failed. It is opened as named (a link is followed), for files of
// the program's or the user's own; a file an agent can reach is read with
// `read_file_beneath`.
[[nodiscard]] std::expected<std::string, int> read_whole_file(const std::filesystem::path& path);

}  // namespace platform
