/*
 * Writes an MP4 from pictures handed over one by one, adding the kept parts of the source's sound
 * as AAC. The caller's thread converts and encodes each picture, then raises a sound target a
 * little past that picture's time. A second thread waits for that target, pulls samples from the
 * sound reader, cuts them into encoder-sized blocks and encodes them. Both threads end in one
 * `encode` routine, where a mutex guards the shared muxer. Every stream must exist before the
 * header is written, and both encoders must be drained before the trailer, so opening and
 * finishing keep a strict order.
 */
#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "av/held_input.h"
#include "av/load.h"
#include "base/thread_name.h"
#include "platform/read_file.h"
#include "studio_video/native.h"
#include "studio_video/writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;

namespace studio {

namespace {

// Pairs a message for the user with the library's own text for `code`, which becomes the cause, so
// callers can show the first and still keep the second.
base::Error media_failure(std::string what, int code) {
    return base::Error(std::move(what)).with_cause(base::Error(media_error_text(code)));
}

// The source's sound for the kept parts: decoded from the first audio
// stream, resampled to stereo float at the output rate, silence between the
// parts and after them.
class SoundTrack {
public:
    // The library's free functions accept null pointers, so this also cleans up a track whose
    // `open` gave up halfway.
    ~SoundTrack() {
        swr_free(&m_resampler);
        avcodec_free_context(&m_decoder);
        avformat_close_input(&m_file);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    }

    // The track is owned from the first line, so each early return frees whatever was made up to
    // then. The parts may come in any order. On success nothing has been decoded yet: the first
    // `take_until` that reaches a part does the seeking.
    static Outcome<std::unique_ptr<SoundTrack>> open(const fs::path& source, std::vector<SoundPart> parts,
                                                     double duration) {
        auto track = std::unique_ptr<SoundTrack>(new SoundTrack());
        auto file = platform::NamedFile::open(source);
        if (!file) return base::fail(base::Error("this system cannot open it").with_cause(std::move(file).error()));
        const std::string url = tool_file_argument(source);
        if (int r = av::open_held_input(&track->m_file, file->fd(), url); r < 0)
            return base::fail(media_failure("this system cannot open it", r));
        if (int r = avformat_find_stream_info(track->m_file, nullptr); r < 0)
            return base::fail(media_failure("this system cannot read it", r));
        const AVCodec* codec = nullptr;
        track->m_stream = av_find_best_stream(track->m_file, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (track->m_stream < 0 || !codec) return base::fail("this system finds no sound in it");
        AVStream* st = track->m_file->streams[track->m_stream];
        track->m_decoder = avcodec_alloc_context3(codec);
        if (!track->m_decoder || avcodec_parameters_to_context(track->m_decoder, st->codecpar) < 0 ||
            avcodec_open2(track->m_decoder, codec, nullptr) < 0)
            return base::fail("this system cannot decode this video's sound");
        track->m_source_rate = track->m_decoder->sample_rate;
        if (track->m_source_rate < 1 || track->m_source_rate > 384000)
            return base::fail("this system decodes this video's sound in a form Quillmarch does not take");
        // Sound at 44100 Hz keeps its rate and is spared a rate conversion; everything else
        // becomes 48000 Hz. A 96000 Hz source is thus halved and a 22050 Hz one raised.
        track->m_rate = track->m_source_rate == 44100 ? 44100 : 48000;
        // Written as a negated comparison so that a part with a NaN bound goes too, along with the
        // empty and reversed ones.
        std::erase_if(parts, [](const SoundPart& p) { return !(p.source_end > p.source_start); });
        // `take_until` only ever looks at the front part, so the list must run in output order.
        // Parts with the same output start keep the order they were given in.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const SoundPart& a, const SoundPart& b) { return a.output_start < b.output_start; });
        track->m_parts.assign(parts.begin(), parts.end());
        // The track's exact length in output frames: 10 seconds at 44100 Hz give 441000. A
        // negative duration counts as zero and yields no sound.
        track->m_total = std::uint64_t(std::llround(track->m_rate * std::max(duration, 0.0)));
        return track;
    }

    int rate() const { return m_rate; }
    std::uint64_t total() const { return m_total; }
    std::uint64_t written() const { return m_written; }

    // Appends stereo float frames up to output frame `target` to the two
    // channel lists.
    Outcome<void> take_until(std::uint64_t target, std::vector<float>& left, std::vector<float>& right) {
        // Nothing is written past the total, so a caller may ask for more than there is. The
        // target is an absolute position, not a count: asking again for one already reached adds
        // nothing.
        target = std::min(target, m_total);
        // Each pass does one thing: fills a gap with silence, starts a part, or copies samples of
        // the active part. `m_written` is the one position all of them advance, which keeps sound
        // and silence on the same output clock.
        while (m_written < target) {
            if (!m_active) {
                while (!m_parts.empty()) {
                    const SoundPart& p = m_parts.front();
                    // Where the part ends in the output: seconds 10 to 12 of the source placed at
                    // output second 3 end at second 5, which is frame 240000 at 48000 Hz.
                    const auto end_frame = frame_of(p.source_end - p.source_start + p.output_start);
                    // Already behind the write position: an earlier part overlapped this one
                    // entirely, or it is so short that its start and end round to the same frame.
                    if (m_written >= end_frame) {
                        m_parts.pop_front();
                        continue;
                    }
                    const auto start_frame = frame_of(p.output_start);
                    if (m_written < start_frame) {
                        // The gap before the part is filled only as far as the target. If the
                        // target comes first, the part stays queued for a later call; otherwise
                        // the next pass finds its start reached and activates it.
                        silence(std::min(target, start_frame), left, right);
                        break;
                    }
                    // `p` refers to the front of the queue, so the part may be popped only after
                    // `activate` has used it.
                    QM_TRY(activate(p, std::min(end_frame, m_total)));
                    m_parts.pop_front();
                    break;
                }
                if (!m_active) {
                    if (m_parts.empty()) silence(target, left, right);
                    continue;
                }
            }
            // From here a part is active. This call stops at the target or at the part's end,
            // whichever comes first, and samples decoded beyond that wait in the queues for the
            // next call.
            const std::uint64_t until = std::min(target, m_end_frame);
            while (m_queue_left.size() < until - m_written && !m_ended) QM_TRY(decode_more());
            const std::size_t have = std::min<std::size_t>(m_queue_left.size(), until - m_written);
            left.insert(left.end(), m_queue_left.begin(), m_queue_left.begin() + std::ptrdiff_t(have));
            right.insert(right.end(), m_queue_right.begin(), m_queue_right.begin() + std::ptrdiff_t(have));
            m_queue_left.erase(m_queue_left.begin(), m_queue_left.begin() + std::ptrdiff_t(have));
            m_queue_right.erase(m_queue_right.begin(), m_queue_right.begin() + std::ptrdiff_t(have));
            m_written += have;
            // The source's sound ended before the part did.
            if (m_written < until) silence(until, left, right);
            // The next pass or call then picks the following part. Samples left in the queues are
            // not carried over, since `activate` clears them.
            if (m_written >= m_end_frame) m_active = false;
        }
        return {};
    }

private:
    SoundTrack() = default;

    // Seconds to the nearest output frame, with negative times taken as zero. Starts and ends both
    // go through here, so parts that touch in time also meet on the same frame.
    std::uint64_t frame_of(double seconds) const {
        return std::uint64_t(std::llround(std::max(seconds, 0.0) * m_rate));
    }

    // Silence counts as written sound: it moves `m_written` up to `until`, and does nothing if
    // that point has been reached.
    void silence(std::uint64_t until, std::vector<float>& left, std::vector<float>& right) {
        if (until <= m_written) return;
        left.insert(left.end(), until - m_written, 0.0f);
        right.insert(right.end(), until - m_written, 0.0f);
        m_written = until;
    }

    // Prepares the reader for one part. If the output has already passed the part's start, reading
    // begins equally far into it: with 168000 frames written at 48000 Hz (3.5 s), a part placed at
    // 3 s that starts at source second 10 is read from 10.5 s.
    Outcome<void> activate(const SoundPart& p, std::uint64_t end_frame) {
        const double at = std::max(std::max(double(m_written) / m_rate - p.output_start, 0.0) + p.source_start, 0.0);
        AVStream* st = m_file->streams[m_stream];
        // Seeking takes the stream's own time units, so the seconds are divided by its time base.
        // The backward flag lands at or before the wanted time; landing after it would lose the
        // part's beginning.
        const auto ts = std::int64_t(std::llround(at / av_q2d(st->time_base)));
        if (int r = av_seek_frame(m_file, m_stream, ts, AVSEEK_FLAG_BACKWARD); r < 0)
            return base::fail(media_failure("this system cannot go to that time", r));
        // The decoder still holds state from the previous position, and one that was drained at
        // the end of the file takes no more packets until it is flushed.
        avcodec_flush_buffers(m_decoder);
        // A fresh resampler for each part, as the old one may hold back samples of the part
        // before, which would otherwise sound at the start of this one.
        swr_free(&m_resampler);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_FLTP, m_rate, &m_decoder->ch_layout,
                                m_decoder->sample_fmt, m_decoder->sample_rate, 0, nullptr) < 0 ||
            swr_init(m_resampler) < 0)
            return base::fail("this system cannot decode this video's sound");
        m_queue_left.clear();
        m_queue_right.clear();
        m_skip_until = at;
        m_ended = false;
        m_draining = false;
        m_active = true;
        m_end_frame = end_frame;
        return {};
    }

    // Adds at most one decoded block to the queues, or sets `m_ended` when the source has no more.
    // Packets are fed in only when the decoder asks for them, so `take_until` calls this
    // repeatedly until it has enough. A call may add no samples at all.
    Outcome<void> decode_more() {
        for (;;) {
            const int got = avcodec_receive_frame(m_decoder, m_frame);
            if (got == 0) break;
            if (got == AVERROR_EOF) {
                m_ended = true;
                return {};
            }
            if (got != AVERROR(EAGAIN)) return base::fail(media_failure("reading the sound failed", got));
            // After the end of the file there are no packets left to feed, so a decoder still
            // asking for input counts as finished. Without this the loop would never end.
            if (m_draining) {
                m_ended = true;
                return {};
            }
            const int r = av_read_frame(m_file, m_packet);
            // Any read failure is taken as the end of the sound, and `take_until` fills the rest
            // of the part with silence. The null packet tells the decoder to hand out the blocks
            // it still holds.
            if (r < 0) {
                m_draining = true;
                avcodec_send_packet(m_decoder, nullptr);
                continue;
            }
            // Packets of other streams are passed over. A packet the decoder refuses is skipped
            // rather than failing the whole export.
            if (m_packet->stream_index == m_stream) (void)avcodec_send_packet(m_decoder, m_packet);
            av_packet_unref(m_packet);
        }
        const AVStream* st = m_file->streams[m_stream];
        const std::int64_t pts = m_frame->best_effort_timestamp;
        // A block without a timestamp is assumed to begin exactly at the wanted time, so none of
        // it is cut.
        const double start = pts == AV_NOPTS_VALUE ? m_skip_until : double(pts) * av_q2d(st->time_base);
        const int in = m_frame->nb_samples;
        // A block that begins before the wanted time loses its first samples.
        int skip = 0;
        if (start < m_skip_until)
            skip = int(std::min<double>(in, std::floor((m_skip_until - start) * m_frame->sample_rate)));
        // The library's figure is an upper bound that includes samples the resampler has kept from
        // earlier blocks; the 32 are spare room on top.
        const int room = swr_get_out_samples(m_resampler, in) + 32;
        std::vector<float> l(std::size_t(std::max(room, 0))), r(l.size());
        std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(l.data()), reinterpret_cast<std::uint8_t*>(r.data())};
        const int made =
            swr_convert(m_resampler, out, room, const_cast<const std::uint8_t**>(m_frame->extended_data), in);
        av_frame_unref(m_frame);
        if (made < 0) return base::fail(media_failure("reading the sound failed", made));
        // `skip` counts source samples while the buffers hold output samples, so it is scaled: 960
        // samples at 96000 Hz become 480 at 48000 Hz. The resampler may hold some back and make
        // fewer than that, hence the cap at `made`.
        const auto dropped = std::min<std::size_t>(
            std::size_t(made), std::size_t(std::llround(double(skip) * m_rate / std::max(1, m_source_rate))));
        m_queue_left.insert(m_queue_left.end(), l.begin() + std::ptrdiff_t(dropped), l.begin() + made);
        m_queue_right.insert(m_queue_right.end(), r.begin() + std::ptrdiff_t(dropped), r.begin() + made);
        if (skip > 0) m_skip_until = start;
        return {};
    }

    AVFormatContext* m_file = nullptr;
    AVCodecContext* m_decoder = nullptr;
    SwrContext* m_resampler = nullptr;
    AVFrame* m_frame = av_frame_alloc();
    AVPacket* m_packet = av_packet_alloc();
    int m_stream = -1;
    int m_source_rate = 0;
    int m_rate = 48000;
    std::deque<SoundPart> m_parts;
    bool m_active = false;
    bool m_ended = false;
    bool m_draining = false;
    double m_skip_until = 0;
    // The output frame at which the active part stops, never beyond `m_total`.
    std::uint64_t m_end_frame = 0;
    std::uint64_t m_total = 0;
    // Output frames handed out so far, silence included.
    std::uint64_t m_written = 0;
    // Decoded samples at the output rate, not yet handed out. Both queues are always filled and
    // emptied by the same amount.
    std::deque<float> m_queue_left, m_queue_right;
};

// Once the sound thread runs, the audio encoder, the sample FIFO and the sound track's contents
// are its alone, and the video encoder belongs to the caller's thread. The two share only the
// muxer, under `m_mux_mutex`, and the sound target and error, under `m_sound_mutex`.
class NativeWriter final : public VideoSink {
public:
    ~NativeWriter() override { close(); }

    // Builds everything in the order the libraries need: encoder settings before the encoder
    // opens, all streams before the header, the thread last. On failure the half-built writer is
    // destroyed, and `close` copes with whatever is missing.
    static Outcome<std::unique_ptr<NativeWriter>> open(const fs::path& source, bool has_sound, const VideoPlan& plan,
                                                       VideoCodec codec, const fs::path& output) {
        quiet_media_libraries();
        auto w = std::unique_ptr<NativeWriter>(new NativeWriter());
        w->m_plan = plan;
        const std::string url = tool_file_argument(output);
        if (int r = avformat_alloc_output_context2(&w->m_out, nullptr, "mp4", url.c_str()); r < 0 || !w->m_out)
            return base::fail(media_failure("this system cannot write the file", r));
        const char* encoder_name = codec == VideoCodec::Hevc ? "libx265" : "libx264";
        const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name);
        if (!encoder) return base::fail(fmt::format("this system cannot write {}", codec_names[std::size_t(codec)]));
        w->m_video_stream = avformat_new_stream(w->m_out, nullptr);
        w->m_video = avcodec_alloc_context3(encoder);
        if (!w->m_video_stream || !w->m_video) return base::fail("the media libraries gave nothing back");
        // A whole rate between 1 and 1000, or 30 when the plan's is not finite; 29.97 becomes 30.
        // The time base is one frame, so a picture's timestamp is simply its number.
        const int fps = std::max(1, int(std::lround(std::isfinite(plan.fps) ? std::min(plan.fps, 1000.0) : 30)));
        AVCodecContext* v = w->m_video;
        v->width = int(plan.width);
        v->height = int(plan.height);
        v->time_base = AVRational{1, fps};
        v->framerate = AVRational{fps, 1};
        v->pix_fmt = AV_PIX_FMT_YUV420P;
        v->bit_rate = std::max<std::int64_t>(plan.bit_rate, 1);
        // Peaks may reach one and a half times the average, over a buffer of two seconds:
        // 4,000,000 bits per second allow 6,000,000 with a buffer of 8,000,000. The buffer field
        // is an int, hence the 64-bit product and the cap.
        v->rc_max_rate = plan.bit_rate + plan.bit_rate / 2;
        v->rc_buffer_size = int(std::min<std::uint64_t>(std::uint64_t(plan.bit_rate) * 2, INT32_MAX));
        // At most two seconds between key frames, which bounds how far a player must decode when
        // seeking.
        v->gop_size = 2 * fps;
        v->colorspace = plan.height < 720 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
        v->color_range = AVCOL_RANGE_MPEG;
        v->thread_count = 0;
        // MP4 keeps the codec's setup data in the file header instead of in the stream. The flag
        // works only if set before the encoder is opened.
        if (w->m_out->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(v->priv_data, "preset", "veryfast", 0);
        if (codec == VideoCodec::Hevc) av_opt_set(v->priv_data, "x265-params", "log-level=error", 0);
        if (int r = avcodec_open2(v, encoder, nullptr); r < 0)
            return base::fail(media_failure(fmt::format("this system cannot write {} at {}×{}",
                                                        codec_names[std::size_t(codec)], plan.width, plan.height),
                                            r));
        avcodec_parameters_from_context(w->m_video_stream->codecpar, v);
        w->m_video_stream->time_base = v->time_base;
        // The muxer would otherwise tag the stream `hev1`, which some players refuse. It must
        // follow the parameter copy above, which overwrites the tag, and precede the header.
        if (codec == VideoCodec::Hevc) w->m_video_stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // Adds the audio stream, so it has to happen before the header is written.
        if (has_sound && !plan.sound_parts.empty()) QM_TRY(w->open_sound(source));
        // The output is first touched here, so an encoder or a sound source that cannot be opened
        // leaves no file behind.
        if (int r = avio_open(&w->m_out->pb, url.c_str(), AVIO_FLAG_WRITE); r < 0)
            return base::fail(media_failure("this system cannot write the file", r));
        AVDictionary* options = nullptr;
        // Has the trailer step move the index to the front of the file, so that playback can begin
        // before all of it has arrived.
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int header = avformat_write_header(w->m_out, &options);
        av_dict_free(&options);
        if (header < 0) return base::fail(media_failure("this system cannot write the file", header));
        w->m_header = true;
        w->m_frame = av_frame_alloc();
        w->m_frame->format = v->pix_fmt;
        w->m_frame->width = v->width;
        w->m_frame->height = v->height;
        if (av_frame_get_buffer(w->m_frame, 0) < 0) return base::fail("the media libraries gave too little memory");
        w->m_scaler = make_converter(v->width, v->height, AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P);
        if (!w->m_scaler) return base::fail("the media libraries gave nothing back");
        // Half a second, or two frames if that is longer: at 30 frames per second 0.5 s, at 1
        // frame per second 2 s.
        w->m_sound_lead = std::max(2.0 / fps, 0.5);
        // Started last, when all it uses is in place. The raw pointer stays valid when the
        // returned `unique_ptr` is moved, and `close` joins the thread before anything is freed.
        if (w->m_sound)
            w->m_sound_thread = base::spawn_named_thread(
                "export-sound", [writer = w.get()](std::stop_token stop) { writer->sound_loop(stop); });
        return w;
    }

    // `time` does not become the picture's timestamp, which is its running number; it only tells
    // the sound how far to go.
    Outcome<void> push_frame(const Picture& frame, double time) override {
        if (!m_header) return base::fail("the video is already written");
        if (frame.width != m_plan.width || frame.height != m_plan.height)
            return base::fail("a frame did not fit the encoder");
        const FramePtr rgba = frame_over(frame);
        if (!rgba) return base::fail("the media libraries gave too little memory");
        return push_converted(m_scaler, rgba.get(), time);
    }

    // Pictures are never scaled, so the size must match the plan exactly; only the pixel format
    // may differ, if the scaler can read it.
    bool takes_decoded(const DecodedFrame& frame) const override {
        return frame.width == m_plan.width && frame.height == m_plan.height &&
               sws_isSupportedInput(AVPixelFormat(frame.frame->format));
    }

    Outcome<void> push_decoded(const DecodedFrame& decoded, double time) override {
        if (!m_header) return base::fail("the video is already written");
        if (!takes_decoded(decoded)) return base::fail("a frame did not fit the encoder");
        const AVFrame* f = decoded.frame.get();
        if (f->format != AV_PIX_FMT_YUV420P) {
            // The size is fixed by the check above, so only a change of pixel format calls for a
            // new converter. One that could not be made is tried again on the next frame.
            if (!m_yuv_scaler || m_yuv_format != f->format) {
                sws_freeContext(m_yuv_scaler);
                m_yuv_format = f->format;
                m_yuv_scaler = make_converter(f->width, f->height, f->format, AV_PIX_FMT_YUV420P);
            }
            if (!m_yuv_scaler) return base::fail("this system gave an unreadable frame");
            return push_converted(m_yuv_scaler, f, time);
        }
        // The decoder's planes themselves, by reference: the encoder copies
        // them in. Of the decoder's notes on the frame none may steer it.
        FramePtr passed(av_frame_alloc());
        // A second reference to the same pixels, so that the fields changed below leave the
        // caller's frame as it was.
        if (!passed || av_frame_ref(passed.get(), f) < 0)
            return base::fail("the media libraries gave too little memory");
        while (passed->nb_side_data > 0) av_frame_remove_side_data(passed.get(), passed->side_data[0]->type);
        // A picture type carried over from the source would force the encoder's choice, for
        // example a key frame wherever the source had one.
        passed->pict_type = AV_PICTURE_TYPE_NONE;
        passed->key_frame = 0;
        passed->interlaced_frame = 0;
        passed->sample_aspect_ratio = m_video->sample_aspect_ratio;
        // The frame's own timestamp counts in the source's time base, so it gives way to the
        // running number that `push_converted` also uses.
        passed->pts = m_frames++;
        QM_TRY(encode(m_video, m_video_stream, passed.get(), "writing a frame failed"));
        return advance_sound(time + m_sound_lead);
    }

    // Sound first: the infinite target makes the thread write all that remains and drain its
    // encoder, and the join waits for that. Then the video encoder is drained, and only then comes
    // the trailer, after which no packet may follow.
    Outcome<void> finish() override {
        if (!m_header) return base::fail("the video is already written");
        if (m_sound_thread.joinable()) {
            QM_TRY(advance_sound(INFINITY));
            m_sound_thread.join();
            // An error met after the last push has had no other chance to surface, so it is looked
            // up once more after the join.
            std::lock_guard lock(m_sound_mutex);
            if (m_sound_error) return base::fail(*m_sound_error);
        }
        QM_TRY(encode(m_video, m_video_stream, nullptr, "finishing the video failed"));
        if (int r = av_write_trailer(m_out); r < 0) return base::fail(media_failure("finishing the video failed", r));
        // From here on further pushes and a second `finish` are turned away with an error.
        m_header = false;
        // The last of the file leaves the buffer only here, and may not fit.
        if (m_out->pb)
            if (int r = avio_closep(&m_out->pb); r < 0) {
                close();
                return base::fail(media_failure("finishing the video failed", r));
            }
        close();
        return {};
    }

    void discard() override { close(); }

private:
    NativeWriter() = default;

    Outcome<void> push_converted(SwsContext* converter, const AVFrame* from, double time) {
        // The encoder may still hold the previous picture by reference. This gives the frame a new
        // buffer in that case, so the conversion cannot paint over a picture waiting to be
        // encoded.
        if (av_frame_make_writable(m_frame) < 0) return base::fail("the media libraries gave too little memory");
        QM_TRY(convert_frame(converter, from, m_frame));
        m_frame->pts = m_frames++;
        QM_TRY(encode(m_video, m_video_stream, m_frame, "writing a frame failed"));
        return advance_sound(time + m_sound_lead);
    }

    // The track is opened first because its rate decides the encoder's. With a time base of one
    // sample, audio timestamps are plain sample counts.
    Outcome<void> open_sound(const fs::path& source) {
        m_sound = QM_TRY(SoundTrack::open(source, m_plan.sound_parts, m_plan.duration));
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) return base::fail("this system cannot write AAC sound");
        m_audio = avcodec_alloc_context3(aac);
        m_audio_stream = avformat_new_stream(m_out, nullptr);
        if (!m_audio || !m_audio_stream) return base::fail("the media libraries gave nothing back");
        m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_audio->sample_rate = m_sound->rate();
        av_channel_layout_default(&m_audio->ch_layout, 2);
        m_audio->bit_rate = 128000;
        m_audio->time_base = AVRational{1, m_sound->rate()};
        if (m_out->oformat->flags & AVFMT_GLOBALHEADER) m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int r = avcodec_open2(m_audio, aac, nullptr); r < 0)
            return base::fail(media_failure("this system cannot write AAC sound", r));
        avcodec_parameters_from_context(m_audio_stream->codecpar, m_audio);
        m_audio_stream->time_base = m_audio->time_base;
        m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096);
        if (!m_fifo) return base::fail("the media libraries gave too little memory");
        return {};
    }

    // Asks the sound thread for the sound up to `time`; infinity finishes it.
    // An error the thread met comes back here.
    Outcome<void> advance_sound(double time) {
        // Without sound this does nothing. Otherwise it only raises the target and returns without
        // waiting, so an error in the sound shows up at a later push or at `finish`. The target
        // never goes down, even if picture times do.
        if (!m_sound) return {};
        std::lock_guard lock(m_sound_mutex);
        if (m_sound_error) return base::fail(*m_sound_error);
        m_sound_target = std::max(m_sound_target, time);
        m_sound_wake.notify_one();
        return {};
    }

    // The sound thread: the sound is read, resampled and encoded beside the
    // pictures rather than after each of them, kept the lead ahead of them
    // so that the file stays interleaved.
    void sound_loop(std::stop_token stop) {
        // Equal to the initial target, so the thread sleeps until the first request.
        double done = -INFINITY;
        for (;;) {
            double target = 0;
            {
                std::unique_lock lock(m_sound_mutex);
                // Returns false only when a stop was asked for and no new target is waiting. The
                // lock is released before any decoding, so the caller is not held up by it.
                if (!m_sound_wake.wait(lock, stop, [&] { return m_sound_target > done; })) return;
                target = m_sound_target;
            }
            Outcome<void> written = write_sound_until(target, stop);
            // The last short block and the encoder's drain belong to a proper finish only; a stop
            // skips both, since that file is being abandoned.
            if (written && std::isinf(target) && !stop.stop_requested()) {
                written = flush_audio(true);
                if (written) written = encode(m_audio, m_audio_stream, nullptr, "finishing the video failed");
            }
            if (!written) {
                std::lock_guard lock(m_sound_mutex);
                m_sound_error = std::move(written).error();
                return;
            }
            if (std::isinf(target) || stop.stop_requested()) return;
            done = target;
        }
    }

    Outcome<void> write_sound_until(double time, const std::stop_token& stop) {
        // Rounded up so the sound reaches at least the asked time: 0.5 s at 48000 Hz is frame
        // 24000. Infinity stands for the whole track.
        const std::uint64_t target =
            std::isfinite(time) ? std::uint64_t(std::ceil(m_sound->rate() * std::max(time, 0.0))) : m_sound->total();
        // Works in steps of 4096 frames so that a stop is noticed soon. Those 24000 frames take
        // five full steps and one of 3520.
        while (m_sound->written() < std::min(target, m_sound->total()) && !stop.stop_requested()) {
            std::vector<float> left, right;
            QM_TRY(m_sound->take_until(std::min(m_sound->written() + 4096, target), left, right));
            void* planes[2] = {left.data(), right.data()};
            if (av_audio_fifo_write(m_fifo, planes, int(left.size())) < int(left.size()))
                return base::fail("the media libraries gave too little memory");
            QM_TRY(flush_audio(false));
        }
        return {};
    }

    // The encoder wants blocks of a fixed size while the track delivers any number, so the FIFO
    // keeps the remainder. With blocks of 1024, 24000 samples make 23 and leave 448 waiting; `all`
    // sends such a rest as a short last block.
    Outcome<void> flush_audio(bool all) {
        const int size = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
        while (av_audio_fifo_size(m_fifo) >= size || (all && av_audio_fifo_size(m_fifo) > 0)) {
            const int n = std::min(size, av_audio_fifo_size(m_fifo));
            AVFrame* f = av_frame_alloc();
            f->nb_samples = n;
            f->format = AV_SAMPLE_FMT_FLTP;
            f->sample_rate = m_audio->sample_rate;
            av_channel_layout_copy(&f->ch_layout, &m_audio->ch_layout);
            if (av_frame_get_buffer(f, 0) < 0) {
                av_frame_free(&f);
                return base::fail("the media libraries gave too little memory");
            }
            av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(f->data), n);
            f->pts = m_audio_samples;
            m_audio_samples += n;
            // The result is kept aside so that the frame is freed before an error can return.
            auto sent = encode(m_audio, m_audio_stream, f, "writing the sound failed");
            av_frame_free(&f);
            QM_TRY(std::move(sent));
        }
        return {};
    }

    // Sends one frame, or with null starts the drain, then writes out every packet that is ready.
    // As each call empties the encoder until it asks for more, the next send finds room. A frame
    // may yield no packet, or several.
    Outcome<void> encode(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame, const char* what) {
        if (int r = avcodec_send_frame(ctx, frame); r < 0 && r != AVERROR_EOF)
            return base::fail(media_failure(what, r));
        AVPacket* packet = av_packet_alloc();
        for (;;) {
            const int r = avcodec_receive_packet(ctx, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            if (r < 0) {
                av_packet_free(&packet);
                return base::fail(media_failure(what, r));
            }
            // The video encoder leaves the frame's length out, which would
            // leave the last frame no time on screen.
            if (packet->duration == 0 && ctx == m_video) packet->duration = 1;
            // Writing the header may change the stream's time base. If 1/30 became 1/15360, a
            // duration of 1 would turn into 512. The missing duration is therefore set before
            // this, while the unit is still one frame.
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Held for one packet at a time, so neither thread waits while the other encodes. The
            // write takes over the packet's data and leaves it blank for reuse.
            std::lock_guard lock(m_mux_mutex);
            if (int w = av_interleaved_write_frame(m_out, packet); w < 0) {
                av_packet_free(&packet);
                return base::fail(media_failure(what, w));
            }
        }
        av_packet_free(&packet);
        return {};
    }

    // Runs from `finish`, `discard` and the destructor, so everything is nulled and a second call
    // does nothing. The thread must be joined first, as it uses the encoder, FIFO and muxer freed
    // below. No trailer is written here: a file closed before `finish` wrote one stays incomplete.
    void close() {
        if (m_sound_thread.joinable()) {
            m_sound_thread.request_stop();
            m_sound_thread.join();
        }
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
        sws_freeContext(m_yuv_scaler);
        m_yuv_scaler = nullptr;
        av_frame_free(&m_frame);
        avcodec_free_context(&m_video);
        avcodec_free_context(&m_audio);
        if (m_fifo) av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
        m_sound.reset();
        if (m_out) {
            // The muxer context does not close the output by itself, so this comes before it is
            // freed. The stream pointers belong to that context and go with it.
            if (m_out->pb) avio_closep(&m_out->pb);
            avformat_free_context(m_out);
            m_out = nullptr;
        }
        m_header = false;
    }

    VideoPlan m_plan;
    AVFormatContext* m_out = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_video_stream = nullptr;
    AVStream* m_audio_stream = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_scaler = nullptr;
    // For decoded frames of another YUV form than the encoder's.
    SwsContext* m_yuv_scaler = nullptr;
    int m_yuv_format = -1;
    AVAudioFifo* m_fifo = nullptr;
    std::unique_ptr<SoundTrack> m_sound;
    // Counts pictures from both push paths, so the two can be mixed within one video.
    std::int64_t m_frames = 0;
    std::int64_t m_audio_samples = 0;
    double m_sound_lead = 0.5;
    bool m_header = false;
    // The muxer takes packets from both threads.
    std::mutex m_mux_mutex;
    std::mutex m_sound_mutex;
    std::condition_variable_any m_sound_wake;
    // Guarded by `m_sound_mutex`, as is the error below. Minus infinity means nothing has been
    // asked for yet.
    double m_sound_target = -INFINITY;
    std::optional<base::Error> m_sound_error;
    std::jthread m_sound_thread;
};

}  // namespace

// Refuses WebM before anything is loaded or opened. The libraries are loaded ahead of
// `NativeWriter::open`, which calls into them from its first line.
Outcome<std::unique_ptr<VideoSink>> start_native_writer(const fs::path& source, bool source_has_sound,
                                                        const VideoPlan& plan, VideoCodec codec,
                                                        const fs::path& output) {
    if (codec == VideoCodec::WebM) return base::fail("WebM is written with ffmpeg here");
    if (auto loaded = av::load(); !loaded) return base::fail(std::move(loaded).error());
    auto writer = QM_TRY(NativeWriter::open(source, source_has_sound, plan, codec, output));
    return std::unique_ptr<VideoSink>(std::move(writer));
}

}  // namespace studio
