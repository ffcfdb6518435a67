/*
 * Reads videos in-process with the FFmpeg libraries: it opens a file, finds its first video stream
 * that is not a cover picture, and turns decoded frames into upright RGBA pictures. The probe and
 * the listing of frame times each open the file for one pass, while NativeFrames keeps it open,
 * seeks once to the start of a span and then gives a frame per call. Times are seconds from the
 * stream's own start, so its offset is taken off when a timestamp is read and added back for the
 * seek. Opening a file loads the libraries first, and the steps after it rely on that.
 */
#include "studio_video/native.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "av/held_input.h"
#include "av/load.h"
#include "platform/read_file.h"

namespace fs = std::filesystem;

namespace studio {

void quiet_media_libraries() {
    // Their own log would print every encoder's statistics to the
    // program's standard error; failures come back as values instead.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Width and height are the same on both sides, so only the pixel format changes. Gives null on
// failure; the caller frees the result with sws_freeContext.
SwsContext* make_converter(int width, int height, int from, int to) {
    SwsContext* c = sws_alloc_context();
    if (!c) return nullptr;
    av_opt_set_int(c, "srcw", width, 0);
    av_opt_set_int(c, "srch", height, 0);
    av_opt_set_int(c, "src_format", from, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_int(c, "dst_format", to, 0);
    av_opt_set_int(c, "sws_flags", SWS_FAST_BILINEAR, 0);
    // Its slice threads, woken for every frame, made reading slower on a
    // busy machine than converting on the calling thread.
    av_opt_set_int(c, "threads", 1, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    return c;
}

// av_frame_free takes the pointer's address to null it, which here is only the local copy.
void FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }

// The frame borrows the picture's pixels and owns no buffer, so freeing it leaves them alone. The
// picture must outlive the frame and keep its pixels where they are.
FramePtr frame_over(const Picture& picture) {
    FramePtr frame(av_frame_alloc());
    if (!frame || picture.pixels.empty()) return {};
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = int(picture.width);
    frame->height = int(picture.height);
    // AVFrame has no const data pointer. Writing through this frame is allowed only when the
    // picture itself is not const, as in `State::picture_of`.
    frame->data[0] = const_cast<std::uint8_t*>(picture.pixels.data());
    frame->linesize[0] = frame->width * 4;
    return frame;
}

// Both frames must have the size and formats the converter was made for.
Outcome<void> convert_frame(SwsContext* converter, const AVFrame* from, AVFrame* to) {
    if (int r = sws_scale(converter, from->data, from->linesize, 0, from->height, to->data, to->linesize); r < 0)
        return base::fail(base::Error("converting a frame failed").with_cause(base::Error(media_error_text(r))));
    return {};
}

std::string media_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

base::Error media_error(std::string what, int code) {
    return base::Error(std::move(what)).with_cause(base::Error(media_error_text(code)));
}

// One opened file with the decoder of its first video stream.
struct Opened {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    int stream = -1;
    // Where the stream's own clock begins, in seconds; stays 0 if the file does not say.
    double offset = 0;
    // Both calls accept null, so this also cleans up after an open that failed halfway.
    ~Opened() {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    AVStream* video() const { return format->streams[stream]; }
    // With a time base of 1/90000 and an offset of 0.5, timestamp 180000 is 1.5 s.
    double seconds(std::int64_t ts) const { return double(ts) * av_q2d(video()->time_base) - offset; }
};

// Without `decode` the decoder stays null: packets and their times can still be read, even for a
// codec that has no decoder here.
Outcome<std::unique_ptr<Opened>> open_file(const fs::path& path, bool decode) {
    if (auto loaded = av::load(); !loaded) return base::fail(std::move(loaded).error());
    quiet_media_libraries();
    auto opened = std::make_unique<Opened>();
    // The engine's own open would wait for good on a pipe: it reads the
    // regular file found at the name, through its descriptor.
    auto file = platform::NamedFile::open(path);
    if (!file) return base::fail(base::Error("this system cannot open it").with_cause(std::move(file).error()));
    const std::string url = tool_file_argument(path);
    if (int r = av::open_held_input(&opened->format, file->fd(), url); r < 0)
        return base::fail(media_error("this system cannot open it", r));
    if (int r = avformat_find_stream_info(opened->format, nullptr); r < 0)
        return base::fail(media_error("this system cannot read it", r));
    // Cover art is listed as a video stream too, and would otherwise be taken for the video when
    // it comes first.
    for (unsigned i = 0; i < opened->format->nb_streams; ++i)
        if (opened->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(opened->format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            opened->stream = int(i);
            break;
        }
    if (opened->stream < 0) return base::fail("this system finds no video in it");
    AVStream* st = opened->video();
    if (st->start_time != AV_NOPTS_VALUE) opened->offset = double(st->start_time) * av_q2d(st->time_base);
    if (!decode) return opened;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return base::fail("this system cannot decode this video: it has no codec for it");
    opened->decoder = avcodec_alloc_context3(codec);
    if (!opened->decoder) return base::fail("this system cannot decode this video");
    if (int r = avcodec_parameters_to_context(opened->decoder, st->codecpar); r < 0)
        return base::fail(media_error("this system cannot decode this video", r));
    // Zero lets the library choose the number of threads.
    opened->decoder->thread_count = 0;
    opened->decoder->pkt_timebase = st->time_base;
    if (int r = avcodec_open2(opened->decoder, codec, nullptr); r < 0)
        return base::fail(media_error("this system cannot decode this video", r));
    return opened;
}

std::uint8_t turns_of(const AVStream* st) {
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The display matrix is nine 32-bit numbers; a shorter block cannot be read as one.
    if (!matrix || size < 9 * sizeof(std::int32_t)) return 0;
    const double counter = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(counter)) return 0;
    // The matrix turns counter-clockwise; frames are shown turned clockwise.
    const long degrees = ((std::lround(-counter) % 360) + 360) % 360;
    // A matrix of 90 counter-clockwise becomes 270 clockwise, so 3 turns. Adding 360 above is
    // needed because % keeps the minus sign in C++. An angle between quarters goes down: 100 gives
    // 1.
    return std::uint8_t((degrees / 90) % 4);
}

// The first fraction with positive parts decides: 30000/1001 gives 29.97. If that one comes to
// 1000 or more the answer is 30, without a look at the second.
double rate_of(const AVStream* st) {
    for (AVRational r : {st->avg_frame_rate, st->r_frame_rate})
        if (r.den > 0 && r.num > 0) {
            const double fps = av_q2d(r);
            return fps > 0 && fps < 1000 ? fps : 30;
        }
    return 30;
}

// Decoded frames in order, packets of other streams skipped, the decoder
// drained at the end of the file.
struct Decoder {
    // Borrowed, so the file must outlive the decoder; State declares its file first for that
    // reason.
    Opened& file;
    AVPacket* packet = av_packet_alloc();
    // Set once the file has no more packets, after which the decoder only gives out what it still
    // holds.
    bool draining = false;
    explicit Decoder(Opened& file) : file(file) {}
    ~Decoder() { av_packet_free(&packet); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // True with a frame, false at the end.
    Outcome<bool> receive(AVFrame* frame) {
        // The decoder is asked before it is fed, since one packet may give several frames or none.
        // EAGAIN means it wants another packet.
        for (;;) {
            const int got = avcodec_receive_frame(file.decoder, frame);
            if (got == 0) return true;
            if (got == AVERROR_EOF) return false;
            if (got != AVERROR(EAGAIN)) return base::fail(media_error("reading the video failed", got));
            if (draining) return false;
            const int r = av_read_frame(file.format, packet);
            if (r < 0) {
                if (r != AVERROR_EOF) return base::fail(media_error("reading the video failed", r));
                draining = true;
                // A null packet marks the end and makes the decoder release the frames it held
                // back for reordering.
                avcodec_send_packet(file.decoder, nullptr);
                continue;
            }
            if (packet->stream_index == file.stream) {
                const int sent = avcodec_send_packet(file.decoder, packet);
                // A damaged packet is passed over, so one bad spot does not end the video.
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet);
                    return base::fail(media_error("reading the video failed", sent));
                }
            }
            // Each packet read holds a reference to be let go, also when it belongs to another
            // stream.
            av_packet_unref(packet);
        }
    }
};

// A frame with no timestamp at all counts as time 0.
double frame_time(const Opened& file, const AVFrame* frame) {
    std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = frame->pts;
    if (ts == AV_NOPTS_VALUE) return 0;
    return file.seconds(ts);
}

}  // namespace

// Turns clockwise. A picture that needs no turn is handed back without copying its pixels.
Picture turn_picture(Picture picture, std::uint8_t quarter_turns) {
    quarter_turns %= 4;
    if (quarter_turns == 0 || picture.width == 0 || picture.height == 0) return picture;
    const std::uint32_t w = picture.width, h = picture.height;
    const bool odd = quarter_turns % 2 == 1;
    Picture turned(odd ? h : w, odd ? w : h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t tx = x, ty = y;
            switch (quarter_turns) {
                case 1:
                    // In a picture 3 wide and 2 high, the top left pixel (0, 0) goes to (1, 0),
                    // the top right of the 2 × 3 result.
                    tx = h - 1 - y, ty = x;
                    break;
                case 2:
                    tx = w - 1 - x, ty = h - 1 - y;
                    break;
                default:
                    // Three turns: the same pixel of a 3 × 2 picture goes to (0, 2), the bottom
                    // left.
                    tx = y, ty = w - 1 - x;
                    break;
            }
            std::copy_n(picture.at(x, y), 4, turned.at(tx, ty));
        }
    return turned;
}

// Decodes one frame, so a file whose header reads well but whose pictures cannot be decoded fails
// here, and the size is that of a real frame.
Outcome<VideoProbe> native_probe(const fs::path& path) {
    auto file = QM_TRY(open_file(path, true));
    AVFrame* first = av_frame_alloc();
    Decoder decoder(*file);
    auto got = decoder.receive(first);
    // Copied out before the frame is freed. A frame that was never filled has size 0, which the
    // check below turns down.
    const int fw = first->width, fh = first->height;
    av_frame_free(&first);
    if (!got) return base::fail(std::move(got).error());
    if (!*got || fw <= 0 || fh <= 0) return base::fail("this system gives no frame of it");
    const AVStream* st = file->video();
    // The container's length is in microseconds, 12500000 for 12.5 s, and is preferred; the
    // stream's own length counts in its time base.
    double duration = 0;
    if (file->format->duration > 0)
        duration = double(file->format->duration) / AV_TIME_BASE;
    else if (st->duration > 0)
        duration = double(st->duration) * av_q2d(st->time_base);
    // A recording written as it was made (a browser's MediaRecorder writes
    // WebM so) keeps no length: its last picture's time and a frame more
    // tell it.
    if (!(duration > 0) || !std::isfinite(duration))
        if (auto times = native_frame_times(path); times && !times->empty())
            duration = times->back() + 1.0 / rate_of(st);
    // Written as a negation so that not-a-number fails as well.
    if (!(duration > 0) || !std::isfinite(duration)) return base::fail("this system cannot tell how long it is");
    const std::uint8_t turns = turns_of(st);
    bool sound = false;
    for (unsigned i = 0; i < file->format->nb_streams; ++i)
        sound = sound || file->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    // The size told is the one after turning: 1920 × 1080 with one turn is probed as 1080 × 1920.
    const bool odd = turns % 2 == 1;
    return VideoProbe{NativeBackend{turns},         duration,    std::uint32_t(odd ? fh : fw),
                      std::uint32_t(odd ? fw : fh), rate_of(st), sound};
}

// Reads packets without decoding them, which is much quicker. It opens the file anew, so a
// caller's own place in the file does not move.
Outcome<std::vector<double>> native_frame_times(const fs::path& path) {
    auto file = QM_TRY(open_file(path, false));
    std::vector<double> times;
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        const int r = av_read_frame(file->format, packet);
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            av_packet_free(&packet);
            return base::fail(media_error("reading the video failed", r));
        }
        if (packet->stream_index == file->stream) {
            // The decoding time stands in for a missing display time; a packet with neither is
            // left out.
            const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) times.push_back(file->seconds(ts));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Packets come in decoding order, so the times may be jumbled, as 0, 0.12, 0.04, while
    // `native_probe` takes the last one as the latest.
    sort_frame_times(times);
    return times;
}

// `frame` receives each decoded frame; `held` and `pending` are references kept from one step to
// the next while the start of the span is being found.
struct NativeFrames::State {
    std::unique_ptr<Opened> file;
    std::unique_ptr<Decoder> decoder;
    SwsContext* scaler = nullptr;
    // The size and format the scaler was made for.
    int scaled_width = 0, scaled_height = 0, scaled_format = -1;
    AVFrame* frame = av_frame_alloc();
    // The latest frame seen at or before the start, which is the one on screen at that time.
    AVFrame* held = nullptr;
    // The first frame after the start, put by while the held one is given out.
    AVFrame* pending = nullptr;
    double held_time = 0, pending_time = 0;
    double start = 0, end = 0;
    bool reached_start = false;
    // Nothing more will be decoded.
    bool finished = false;
    bool keep_decoded = false;
    std::uint8_t turns = 0;
    ~State() {
        av_frame_free(&frame);
        av_frame_free(&held);
        av_frame_free(&pending);
        sws_freeContext(scaler);
    }

    Outcome<Picture> picture_of(const AVFrame* f) {
        // The scaler is reused from frame to frame and made anew when the size or format changes,
        // which can happen within one stream.
        if (!scaler || f->width != scaled_width || f->height != scaled_height || f->format != scaled_format) {
            sws_freeContext(scaler);
            scaler = make_converter(f->width, f->height, f->format, AV_PIX_FMT_RGBA);
            scaled_width = f->width, scaled_height = f->height, scaled_format = f->format;
        }
        if (!scaler) return base::fail("this system gave an unreadable frame");
        Picture picture(std::uint32_t(f->width), std::uint32_t(f->height));
        // `target` writes straight into `picture`, so the picture may be moved on only after the
        // conversion.
        const FramePtr target = frame_over(picture);
        if (!target) return base::fail("the media libraries gave too little memory");
        QM_TRY(convert_frame(scaler, f, target.get()));
        return turn_picture(std::move(picture), turns);
    }

    Outcome<TimedFrame> convert(const AVFrame* f, double time) {
        // Turning works on RGBA pixels, so a frame that needs it is converted at once.
        if (keep_decoded && turns % 4 == 0) {
            // The clone shares the pixel data by reference, so `next` can let go of its own frame
            // while this one lives on.
            FramePtr kept(av_frame_clone(f));
            if (!kept) return base::fail("the media libraries gave too little memory");
            return TimedFrame{
                time, {}, DecodedFrame{std::move(kept), std::uint32_t(f->width), std::uint32_t(f->height)}};
        }
        Picture picture = QM_TRY(picture_of(f));
        return TimedFrame{time, std::move(picture), std::nullopt};
    }
};

NativeFrames::NativeFrames(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// Defaulted here, where State is complete, as destroying the unique_ptr requires.
NativeFrames::NativeFrames(NativeFrames&&) noexcept = default;
NativeFrames& NativeFrames::operator=(NativeFrames&&) noexcept = default;
NativeFrames::~NativeFrames() = default;

Outcome<NativeFrames> NativeFrames::open(const fs::path& path, std::uint8_t quarter_turns, double start, double end,
                                         bool keep_decoded) {
    auto state = std::make_unique<State>();
    state->file = QM_TRY(open_file(path, true));
    state->turns = quarter_turns;
    state->keep_decoded = keep_decoded;
    // A start that is not a number becomes 0. An end before the start is raised to it: 5 to 3
    // becomes 5 to 5, which still gives the frame on screen at 5.
    state->start = std::isnan(start) ? 0 : start;
    state->end = std::isnan(start) ? end : std::max(end, start);
    if (state->start > 0) {
        const AVStream* st = state->file->video();
        // The reverse of `Opened::seconds`: start 1.5 with offset 0.5 and time base 1/90000 gives
        // 180000.
        const double ts = (state->start + state->file->offset) / av_q2d(st->time_base);
        // Decoding can begin only at a key frame, so the seek goes to one at or before the start,
        // and `next` then decodes its way forward to the start.
        if (int r = av_seek_frame(state->file->format, state->file->stream, std::int64_t(std::llround(ts)),
                                  AVSEEK_FLAG_BACKWARD);
            r < 0)
            return base::fail(media_error("this system cannot go to that time", r));
        // A decoder has to be flushed after a seek, or frames from before the jump could mix in.
        avcodec_flush_buffers(state->file->decoder);
    }
    // Refers to the Opened on the heap, whose address stays the same when NativeFrames is moved.
    state->decoder = std::make_unique<Decoder>(*state->file);
    return NativeFrames(std::move(state));
}

// Uses the same scaler as `next`, so the two must not run at the same time.
Outcome<Picture> NativeFrames::picture_of(const DecodedFrame& frame) { return m_state->picture_of(frame.frame.get()); }

Outcome<std::optional<TimedFrame>> NativeFrames::next() {
    State& s = *m_state;
    // Times worked out from a time base seldom equal the asked one to the last digit; a tenth of a
    // millisecond keeps a frame right on a bound inside.
    constexpr double tolerance = 0.0001;
    const double from = s.start + tolerance, to = s.end + tolerance;
    if (s.pending) {
        auto out = QM_TRY(s.convert(s.pending, s.pending_time));
        av_frame_free(&s.pending);
        return out;
    }
    if (s.finished) return std::nullopt;
    for (;;) {
        const bool got = QM_TRY(s.decoder->receive(s.frame));
        if (!got) {
            s.finished = true;
            // The file ended before any frame later than the start, so the held frame is still the
            // one showing and is given as the last. Once the start has been passed nothing is
            // held.
            if (!s.held) return std::nullopt;
            auto out = QM_TRY(s.convert(s.held, s.held_time));
            av_frame_free(&s.held);
            return out;
        }
        const double time = frame_time(*s.file, s.frame);
        if (!s.reached_start) {
            if (time <= from) {
                // A later frame at or before the start takes the place of the earlier one.
                av_frame_free(&s.held);
                s.held = av_frame_clone(s.frame);
                s.held_time = time;
                av_frame_unref(s.frame);
                continue;
            }
            s.reached_start = true;
            // The video's first frame comes after the start, so it is given in place of one on
            // screen then.
            if (!s.held) {
                // Even a first frame past the end is given, so the span does not come out empty,
                // but nothing follows it.
                if (time > to) s.finished = true;
                auto out = QM_TRY(s.convert(s.frame, time));
                av_frame_unref(s.frame);
                return out;
            }
            // Finding the held frame meant decoding the one after it. That one is kept for the
            // next call if it lies within the span; otherwise the held frame is the last.
            if (time <= to) {
                s.pending = av_frame_clone(s.frame);
                s.pending_time = time;
            } else {
                s.finished = true;
            }
            av_frame_unref(s.frame);
            auto out = QM_TRY(s.convert(s.held, s.held_time));
            av_frame_free(&s.held);
            return out;
        }
        if (time <= to) {
            auto out = QM_TRY(s.convert(s.frame, time));
            av_frame_unref(s.frame);
            return out;
        }
        av_frame_unref(s.frame);
        // Frames come in display order, so the first one past the end closes the span, and later
        // calls return at once without decoding.
        s.finished = true;
        return std::nullopt;
    }
}

}  // namespace studio
