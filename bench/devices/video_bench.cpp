// The device's video through our decoder and the recorder road, each beside
// a bare libavcodec loop on the same bytes: sws_scale for the colours, and
// libavcodec's own parser for the cutting.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/h264_decoder.h"
#include "devices/h264_units.h"
#include "devices/video_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "scratch_files.h"

namespace {

const std::string& stream() {
    static const std::string bytes = [] {
        std::ifstream in = bench_support::scratch_input(QM_VIDEO_FIXTURE, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    }();
    return bytes;
}

// The cutter may still hold a last unit after the push, so what `finish` returns is appended
// behind the rest to keep stream order.
std::vector<devices::h264::AccessUnit> units() {
    devices::h264::AccessUnits cutter;
    auto all = cutter.push(stream());
    for (auto& unit : cutter.finish()) all.push_back(std::move(unit));
    return all;
}

// A pipe read returns at most 64 KiB; odd sizes split start codes.
std::vector<std::string_view> chunks() {
    std::vector<std::string_view> pieces;
    // The sizes run 4093, 28652, 4002 and so on. The remainder plus one stays between 1 and 65521,
    // so the loop always advances and no piece exceeds 64 KiB; `substr` shortens the last one. The
    // views point into the static stream and stay valid.
    for (std::size_t at = 0, size = 4093; at < stream().size(); at += size, size = size * 7 % 65521 + 1)
        pieces.push_back(std::string_view(stream()).substr(at, size));
    return pieces;
}

void BM_decode_through_decoder(benchmark::State& state) {
    // Cutting happens once, ahead of the loop, so only decoding is timed.
    const auto access_units = units();
    for (auto _ : state) {
        // H.264 pictures refer to earlier ones, so each pass starts with a new decoder instead of
        // one that still holds the end of the previous pass.
        auto decoder = devices::h264::Decoder::make();
        for (const auto& unit : access_units) benchmark::DoNotOptimize(decoder->decode(unit));
    }
}
BENCHMARK(BM_decode_through_decoder)->Unit(benchmark::kMillisecond);

// The plain libavcodec counterpart, used by both bare benchmarks. It owns its raw pointers and
// frees them in the destructor, so it must not be copied.
struct Bare {
    AVCodecContext* context;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    std::vector<std::uint8_t> bgra;
    int pictures = 0;
    Bare() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context = avcodec_alloc_context3(codec);
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // Frame threading would hold pictures back and spread the work over several cores; one
        // thread keeps the loop simple to compare.
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
    }
    ~Bare() {
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    void decode(std::uint8_t* data, int size) {
        packet->data = data;
        packet->size = size;
        avcodec_send_packet(context, packet);
        // One packet can yield no picture or several, so frames are taken until the decoder
        // returns something other than 0, be it a wish for more input or an error.
        while (avcodec_receive_frame(context, frame) == 0) {
            // The call returns the same context while size and formats stay the same, and
            // otherwise frees it and makes another, so the result has to be stored back.
            scale = sws_getCachedContext(scale, frame->width, frame->height, AV_PIX_FMT_YUV420P, frame->width,
                                         frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            // BGRA takes four bytes a pixel: a 640 by 1280 picture needs 3,276,800 bytes, with
            // rows of 2560. At an unchanged size the buffer is reused.
            bgra.resize(std::size_t(frame->width) * frame->height * 4);
            std::uint8_t* planes[1] = {bgra.data()};
            const int strides[1] = {frame->width * 4};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
            ++pictures;
            av_frame_unref(frame);
        }
    }
};

void BM_decode_bare(benchmark::State& state) {
    std::vector<std::string> packets;
    for (const auto& unit : units()) {
        std::string bytes;
        // The length 4 is given because a literal that begins with a zero byte would otherwise
        // make an empty string. Each NAL unit gets its start code back, which the decoder needs to
        // find the borders.
        for (const auto& nal : unit) bytes += std::string("\0\0\0\1", 4) + nal;
        packets.push_back(bytes);
    }
    for (auto _ : state) {
        Bare bare;
        for (auto& p : packets) bare.decode(reinterpret_cast<std::uint8_t*>(p.data()), static_cast<int>(p.size()));
        benchmark::DoNotOptimize(bare.bgra.data());
    }
}
BENCHMARK(BM_decode_bare)->Unit(benchmark::kMillisecond);

void BM_recorder_road(benchmark::State& state) {
    const auto pieces = chunks();
    for (auto _ : state) {
        auto decoder = devices::h264::Decoder::make();
        devices::screen::FrameSink sink;
        // The receiving end is kept in a local, so it lives as long as the sink's sender is in
        // use, though nothing here reads from it.
        auto [wake, woken] = runtime::bounded_channel<std::monostate>(1);
        sink.wake = std::move(wake);
        devices::h264::AccessUnits cutter;
        std::uint64_t pictures = 0, errors = 0;
        devices::screen::LetterboxMark mark;
        std::atomic<std::uint8_t> mode = 0;
        for (const auto piece : pieces)
            devices::screen::decode_units(*decoder, cutter.push(piece), pictures, errors, mark, mode, sink);
        // Hands over what the cutter still holds once the last piece is in; without it the end of
        // the stream would not be decoded.
        devices::screen::decode_units(*decoder, cutter.finish(), pictures, errors, mark, mode, sink);
        benchmark::DoNotOptimize(sink.latest);
        // Set anew by each pass from a count that starts at zero, so it shows the pictures of one
        // pass and can be held against the bare loop's counter.
        state.counters["pictures"] = static_cast<double>(pictures);
    }
}
BENCHMARK(BM_recorder_road)->Unit(benchmark::kMillisecond);

void BM_recorder_bare(benchmark::State& state) {
    const auto pieces = chunks();
    for (auto _ : state) {
        Bare bare;
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
        for (const auto piece : pieces) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());
            int left = static_cast<int>(piece.size());
            while (left > 0) {
                std::uint8_t* out = nullptr;
                int out_size = 0;
                // The parser may take only part of the input and leaves `out_size` at 0 until a
                // whole frame is together. `out` is the parser's to reuse, so the frame is decoded
                // before the next call.
                const int used = av_parser_parse2(parser, bare.context, &out, &out_size, data, left, AV_NOPTS_VALUE,
                                                  AV_NOPTS_VALUE, 0);
                data += used;
                left -= used;
                if (out_size > 0) bare.decode(out, out_size);
            }
        }
        std::uint8_t* out = nullptr;
        int out_size = 0;
        // The parser recognises a frame's end by the start of the next, so an empty input is
        // needed to push out the last one.
        av_parser_parse2(parser, bare.context, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (out_size > 0) bare.decode(out, out_size);
        av_parser_close(parser);
        benchmark::DoNotOptimize(bare.bgra.data());
        state.counters["pictures"] = bare.pictures;
    }
}
BENCHMARK(BM_recorder_bare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
