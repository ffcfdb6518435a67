#include "documents/viewers/media_length.h"

#include <cmath>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av/held_input.h"
#include "av/load.h"
#include "documents/viewers/media_fit.h"
#include "platform/read_file.h"

namespace documents {

namespace {

std::optional<std::chrono::milliseconds> milliseconds_of(std::int64_t duration) {
    if (duration <= 0 || duration == AV_NOPTS_VALUE) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(double(duration) * 1000.0 / AV_TIME_BASE)));
}

}  // namespace

std::optional<std::chrono::milliseconds> media_length(const std::filesystem::path& path) {
    if (!av::load()) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    // "file:" keeps a name holding a colon from being read as a protocol.
    const std::string url = "file:" + absolute.string();
    // Only a regular file is read: the engine's own open waits on a pipe.
    auto file = platform::NamedFile::open(absolute);
    if (!file) return std::nullopt;
    AVFormatContext* format = nullptr;
    // A giant file that only starts like media is not read to its end.
    const AVIOInterruptCB bound{.callback = stop_past_read_bound, .opaque = &format};
    if (av::open_held_input(&format, file->fd(), url, &bound) < 0) return std::nullopt;
    std::optional<std::chrono::milliseconds> length = milliseconds_of(format->duration);
    // Containers without a length in their header give one once their
    // streams are read.
    if (!length && avformat_find_stream_info(format, nullptr) >= 0) length = milliseconds_of(format->duration);
    avformat_close_input(&format);
    return length;
}

}  // namespace documents
