#pragma once

#include <string_view>

namespace app {

// Writes the whole text unless the file refuses it. Safe in a signal handler.
void write_all(int fd, std::string_view text);

// Notes where the program's own code lies and which file holds it. Call
// once, outside any signal handler, before write_frames.
void prepare_frame_names();

// Writes one line per frame as the C library's backtrace_symbols_fd does
// ("file(name+0xoffset)[0xaddress]"), naming the program's own functions
// from the symbol table of its file: the program exports none of them, so
// the C library alone would give their offsets only. Safe in a signal
// handler: system calls and fixed buffers only.
void write_frames(int fd, void* const* frames, int depth);

}  // namespace app
