#include "documents/viewers/media_fit.h"

#include <array>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <fmt/format.h>

#include "av/held_input.h"
#include "av/load.h"
#include "base/errno_text.h"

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

MediaFit refused(MediaKind kind, std::string text) {
    if (kind == MediaKind::Video) text += " Use Open in Default App to watch it.";
    return MediaFit{std::move(text), false};
}

}  // namespace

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
    if (const int code = av::open_held_input(&input.format, file.fd(), url); code < 0)
        return refused(kind, fmt::format("The file could not be opened for playing: {}.", av_text(code)));
    if (const int code = avformat_find_stream_info(input.format, nullptr); code < 0)
        return refused(kind, fmt::format("The file could not be opened for playing: {}.", av_text(code)));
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
