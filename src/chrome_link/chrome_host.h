#pragma once

// The `chrome-host` sub-command: Chrome starts it for the extension's native
// port, and it relays between Chrome's length-prefixed frames on the standard
// streams and the running program's "chrome-bridge" socket, one JSON object a
// line. It holds no logic of its own and creates no Qt object.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "control/pipe.h"

namespace browser {

// Text shorter than this goes to Chrome as one frame; longer text is chunked.
inline constexpr std::size_t whole_frame_limit = 1'048'576;
// One chunk's piece of text, cut back to the start of a UTF-8 character.
inline constexpr std::size_t chunk_piece_bytes = 262'144;
// The longest line the host reads from the program.
inline constexpr std::size_t host_line_limit = 33'554'432;
// The longest frame the host reads from Chrome, and the longest line the
// program reads from a host.
inline constexpr std::size_t browser_frame_limit = 67'108'864;
// Messages on the link nest at most this deep, both ways.
inline constexpr int link_max_depth = 128;

// The only caller the host serves: the extension whose id its manifest allows.
std::string allowed_origin();

// Runs the sub-command with the arguments after `chrome-host`; gives the exit
// status (2: no arguments, 1: refused, 0 otherwise). Once relaying, Chrome
// closing the port ends the process from the second thread with status 0.
int run_chrome_host(std::span<const std::string> args);

// Where the frames go: a descriptor taken whole for the run.
struct FrameSink {
    int fd = 1;
};

// Writes one message to Chrome: whole below 1 MiB, else as chunk messages
// numbered `id`. The first failed write ends it.
[[nodiscard]] base::Result<void> write_native_message(const FrameSink& out, std::string_view text, std::uint64_t id);

// Whether `text` is one JSON object, white space around it allowed, nested at
// most `link_max_depth` deep. Nothing is kept of what is read.
bool is_json_object(std::string_view text);

// The program's lines to Chrome's frames, until either side ends; the
// message number counts forwarded lines from 1.
void relay_app_to_chrome(control::PipeReader from_app, const FrameSink& out);

// Chrome's frames from `in_fd` to the program's socket, until either side
// ends; gives how it ended (success: the end of the input).
[[nodiscard]] base::Result<void> relay_frames(int in_fd, const control::PipeWriter& to_app);

// The second thread's body: relays from standard input and then ends the
// whole process with status 0.
[[noreturn]] void relay_chrome_to_app(control::PipeWriter to_app);

}  // namespace browser
