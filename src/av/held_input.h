#pragma once

// The engine opens a container by its name, and its own open waits for good
// on a pipe. A media file the user, an agent or a deck names is checked
// first as a regular file (`platform::NamedFile`); this opens that very file,
// so that a name swapped between the check and the open is never followed.
// Every container the program reads goes through here (a source check keeps
// `avformat_open_input` out of the rest).

#include <string>

struct AVFormatContext;
struct AVIOInterruptCB;

namespace av {

// Opens for reading, as avformat_open_input does, the container that `fd`
// holds: the engine reads the file the descriptor reaches, and `name` (the
// file's own, "file:" and all) serves only its guess of the format from the
// extension. The descriptor must stay open until this returns; the engine
// keeps one of its own after. Files the container points to are not opened.
// Closed with avformat_close_input. `interrupt`, when given, is asked before
// every read from the first (its probe of the format included): a caller
// that bounds what is read sets it here, since the engine hands the file's
// reader only the callback the context held at the open.
[[nodiscard]] int open_held_input(AVFormatContext** format, int fd, const std::string& name,
                                  const AVIOInterruptCB* interrupt = nullptr);

}  // namespace av
