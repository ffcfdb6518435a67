#include "av/held_input.h"

#include <cerrno>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace av {

namespace {

struct HeldName {
    std::string name;
    std::string reopening;
};

// The engine opens its input through this: the file's own name reaches the
// descriptor, under the name /proc gives it, which stays the checked file
// whatever the name holds now.
int open_held(AVFormatContext* format, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    const auto* held = static_cast<const HeldName*>(format->opaque);
    if (!held || held->name != url || (flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
    return avio_open2(pb, held->reopening.c_str(), flags, &format->interrupt_callback, options);
}

}  // namespace

int open_held_input(AVFormatContext** format, int fd, const std::string& name, const AVIOInterruptCB* interrupt) {
    *format = avformat_alloc_context();
    if (!*format) return AVERROR(ENOMEM);
    if (interrupt) (*format)->interrupt_callback = *interrupt;
    HeldName held{.name = name, .reopening = "file:/proc/self/fd/" + std::to_string(fd)};
    (*format)->opaque = &held;
    (*format)->io_open = open_held;
    // On failure the engine frees the context and clears the pointer.
    const int code = avformat_open_input(format, name.c_str(), nullptr, nullptr);
    // No later open (of a file the container names) reaches anything.
    if (*format) (*format)->opaque = nullptr;
    return code;
}

}  // namespace av
