#pragma once

// Calls on descriptors made whole: one that a signal cut short is made again,
// and a write that took part of the bytes goes on with the rest. The callers
// word the failures; these give the errno that stopped them.

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Makes `call` again for as long as it fails with EINTR, and gives its last
// answer; errno is as that answer left it. For the system's calls that fail
// with a negative answer (read, write, poll, waitpid ...).
template <typename Call>
auto retry_on_eintr(Call&& call) -> decltype(call()) {
    for (;;) {
        auto answer = call();
        if (!(answer < 0) || errno != EINTR) return answer;
    }
}

// Writes every byte of `bytes` to `fd`, blocking as the descriptor does: 0,
// or the errno of the write that failed (EIO for one that took nothing). It
// allocates nothing, so a crash handler may call it.
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;

// The same over a connected socket, never raising SIGPIPE at a peer that went
// away (EPIPE instead).
[[nodiscard]] int send_all(int socket, std::string_view bytes) noexcept;

// The whole file at `path`, read to its end; or the errno of the open or the
// read that failed. It is opened as named (a link is followed), for files of
// the program's or the user's own; a file an agent can reach is read with
// `read_file_beneath`.
[[nodiscard]] std::expected<std::string, int> read_whole_file(const std::filesystem::path& path);

}  // namespace platform
