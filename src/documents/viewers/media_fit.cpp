#include "documents/viewers/media_fit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <fmt/format.h>

#include "av/held_input.h"
#include "av/load.h"
#include "base/errno_text.h"
#include "platform/fd_io.h"

namespace documents {

namespace {

std::string av_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    if (av_strerror(code, text.data(), text.size()) < 0) return fmt::format("error {}", code);
    return text.data();
}

struct Input {
    AVFormatContext* format = nullptr;
    ~Input() { avformat_close_input(&format); }
};

bool has_rate(AVRational rate) { return rate.num > 0 && rate.den > 0; }

// What the check may read of a file: its headers and a few seconds of its
// streams, never the whole of a giant file that only starts like media.
constexpr std::int64_t most_probed_bytes = 8 * 1024 * 1024;
constexpr std::int64_t most_analysed_microseconds = 5 * 1000 * 1000;
constexpr std::int64_t most_read_bytes = 64 * 1024 * 1024;

// Asked by every read of the engine's: ends the check once it has read more
// than it may, whatever a demuxer does with a file that never gets going (a
// demuxer's parser that finds no frame in gigabytes of zeros reads on).
// `opaque` is where the context's pointer is kept.
int read_too_much(void* opaque) {
    const AVFormatContext* format = *static_cast<AVFormatContext* const*>(opaque);
    return format && format->pb && format->pb->bytes_read > most_read_bytes ? 1 : 0;
}

}  // namespace

int stop_past_read_bound(void* opaque) { return read_too_much(opaque); }

namespace {

bool read_past_bound(const AVFormatContext* format) {
    return format && format->pb && format->pb->bytes_read > most_read_bytes;
}

MediaFit refused(MediaKind kind, std::string text) {
    if (kind == MediaKind::Video) text += " Use Open in Default App to watch it.";
    return MediaFit{std::move(text), false};
}

}  // namespace

base::Result<platform::NamedFile> sealed_copy(const platform::NamedFile& file, std::uint64_t max_bytes) {
    if (file.size() > max_bytes)
        return base::fail(
            fmt::format("This file is {} MB; at most {} MB are played here. Use Open in Default App to "
                        "play it.",
                        file.size() / (1024 * 1024), max_bytes / (1024 * 1024)));
    platform::UniqueFd copy(::memfd_create("quillmarch-played", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy.valid())
        return base::fail(fmt::format("The file could not be copied for playing: {}.", base::errno_text(errno)));
    std::vector<char> buffer(1 << 20);
    std::uint64_t done = 0;
    while (true) {
        const ssize_t got = platform::retry_on_eintr(
            [&] { return ::pread(file.fd(), buffer.data(), buffer.size(), static_cast<off_t>(done)); });
        if (got < 0)
            return base::fail(fmt::format("The file could not be read for playing: {}.", base::errno_text(errno)));
        if (got == 0) break;
        done += static_cast<std::uint64_t>(got);
        // A file that grows while it is copied is held to the bound too.
        if (done > max_bytes)
            return base::fail(fmt::format("This file grew past {} MB while it was read, so it is not played here.",
                                          max_bytes / (1024 * 1024)));
        if (const int code = platform::write_all(copy.get(), {buffer.data(), static_cast<std::size_t>(got)}); code != 0)
            return base::fail(fmt::format("The file could not be copied for playing: {}.", base::errno_text(code)));
    }
    if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return base::fail(fmt::format("The copy for playing could not be sealed: {}.", base::errno_text(errno)));
    return platform::NamedFile::adopt(std::move(copy), file.path());
}

MediaFit media_fit(const platform::NamedFile& file, MediaKind kind) {
    const std::filesystem::path& path = file.path();
    const bool video = kind == MediaKind::Video;
    const std::string cannot = video ? "This video cannot be played here" : "This sound cannot be played here";
    // Without the libraries there is no telling what the engine would do
    // with the file, and the engine is made of the same libraries.
    if (auto loaded = av::load(); !loaded)
        return refused(kind, fmt::format("{}: {}.", cannot, loaded.error().message()));
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return refused(kind,
                       fmt::format("The file could not be opened for playing: {}.", base::errno_text(ec.value())));
    // "file:" keeps a name holding a colon from being read as a protocol.
    const std::string url = "file:" + absolute.string();
    Input input;
    const AVIOInterruptCB bound{.callback = read_too_much, .opaque = &input.format};
    const std::string too_much =
        fmt::format("{}: its first {} MB hold no stream to play.", cannot, most_read_bytes / (1024 * 1024));
    if (const int code = av::open_held_input(&input.format, file.fd(), url, &bound); code < 0)
        return refused(kind, code == AVERROR_EXIT
                                 ? too_much
                                 : fmt::format("The file could not be opened for playing: {}.", av_text(code)));
    input.format->probesize = most_probed_bytes;
    input.format->max_analyze_duration = most_analysed_microseconds;
    if (const int code = avformat_find_stream_info(input.format, nullptr); code < 0) {
        if (read_past_bound(input.format)) return refused(kind, too_much);
        return refused(kind, fmt::format("The file could not be opened for playing: {}.", av_text(code)));
    }
    bool pictures = false;
    bool sound = false;
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        const AVStream* stream = input.format->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The engine's sound side goes by the rate and the channels too.
            if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0)
                return refused(kind, fmt::format("{}: its sound does not say its sample rate and channels.", cannot));
            if (!avcodec_find_decoder(codec->codec_id))
                return refused(kind, fmt::format("{}: there is no decoder for its {} sound.", cannot,
                                                 avcodec_get_name(codec->codec_id)));
            sound = true;
            continue;
        }
        if (codec->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        // A cover is no picture stream of the engine's, and a sound file's
        // pictures never reach a renderer.
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || !video) continue;
        if (!has_rate(stream->avg_frame_rate))
            return refused(
                kind,
                fmt::format("{}: its pictures do not say their frame rate, which the media engine needs.", cannot));
        if (codec->width <= 0 || codec->height <= 0)
            return refused(kind, fmt::format("{}: its pictures do not say their size.", cannot));
        if (!avcodec_find_decoder(codec->codec_id))
            return refused(kind, fmt::format("{}: there is no decoder for its {} pictures.", cannot,
                                             avcodec_get_name(codec->codec_id)));
        pictures = true;
    }
    if (!video && !sound) return refused(kind, fmt::format("{}: it holds no sound.", cannot));
    if (!pictures && !sound) return refused(kind, fmt::format("{}: it holds no picture or sound.", cannot));
    // Without a picture stream of its own the engine is given no picture
    // renderer, which covers alone would start.
    return MediaFit{std::nullopt, video && !pictures};
}

}  // namespace documents
