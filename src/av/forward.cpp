// FFmpeg's functions that the program calls, under their own names: each
// passes the call on to the library's function, found when first called.
// The program is linked to these rather than to the libraries, so the
// libraries (and the many they need) are mapped only when video is used.
//
// Hidden: the libraries' own calls between one another must never land
// here.
#pragma GCC visibility push(hidden)

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "av/load.h"

// A definition here that differs from the header's declaration does not
// compile, so each passes its arguments on as the library takes them.
#define QM_AV_REAL(name)                                                                           \
    ([] {                                                                                          \
        static const auto real = reinterpret_cast<decltype(&::name)>(::av::detail::symbol(#name)); \
        return real;                                                                               \
    }())

extern "C" {

// Each use of the macro makes its own lambda, so the static pointer belongs to this function
// alone: the first call looks the name up and later calls reuse it, with the initialisation run
// once even if threads meet there. decltype takes just the type of the name, so the call does not
// come back here.
AVAudioFifo* av_audio_fifo_alloc(enum AVSampleFormat sample_fmt, int channels, int nb_samples) {
    return QM_AV_REAL(av_audio_fifo_alloc)(sample_fmt, channels, nb_samples);
}
void av_audio_fifo_free(AVAudioFifo* af) { QM_AV_REAL(av_audio_fifo_free)(af); }
// May hand over fewer samples than asked for, so the caller goes by the returned count. For planar
// formats data holds one pointer per channel.
int av_audio_fifo_read(AVAudioFifo* af, void** data, int nb_samples) {
    return QM_AV_REAL(av_audio_fifo_read)(af, data, nb_samples);
}
int av_audio_fifo_size(AVAudioFifo* af) { return QM_AV_REAL(av_audio_fifo_size)(af); }
// The fifo grows when the samples do not fit, so the size given at allocation is a starting point
// and not a limit.
int av_audio_fifo_write(AVAudioFifo* af, void** data, int nb_samples) {
    return QM_AV_REAL(av_audio_fifo_write)(af, data, nb_samples);
}
// The old contents of dst are released first, so dst must be a valid or zeroed layout, not
// uninitialised memory.
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
    return QM_AV_REAL(av_channel_layout_copy)(dst, src);
}
void av_channel_layout_default(AVChannelLayout* ch_layout, int nb_channels) {
    QM_AV_REAL(av_channel_layout_default)(ch_layout, nb_channels);
}
void av_dict_free(AVDictionary** m) { QM_AV_REAL(av_dict_free)(m); }
// A null *pm makes a new dictionary, which the caller later gives to av_dict_free; a null value
// removes the key.
int av_dict_set(AVDictionary** pm, const char* key, const char* value, int flags) {
    return QM_AV_REAL(av_dict_set)(pm, key, value, flags);
}
// The angle is in degrees, counterclockwise, and is NaN when the matrix is singular, so a caller
// must allow for that before rounding it.
double av_display_rotation_get(const int32_t matrix[9]) { return QM_AV_REAL(av_display_rotation_get)(matrix); }
// Returns a stream index, where 0 is a valid answer; failure is a negative code.
int av_find_best_stream(AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                        const AVCodec** decoder_ret, int flags) {
    return QM_AV_REAL(av_find_best_stream)(ic, type, wanted_stream_nb, related_stream, decoder_ret, flags);
}
// Gives the frame structure without any data buffers. For those, the format and the dimensions or
// sample layout are set first, and then av_frame_get_buffer is called.
AVFrame* av_frame_alloc(void) { return QM_AV_REAL(av_frame_alloc)(); }
AVFrame* av_frame_clone(const AVFrame* src) { return QM_AV_REAL(av_frame_clone)(src); }
void av_frame_free(AVFrame** frame) { QM_AV_REAL(av_frame_free)(frame); }
int av_frame_get_buffer(AVFrame* frame, int align) { return QM_AV_REAL(av_frame_get_buffer)(frame, align); }
// Copies the data if other references share it, so writing afterwards does not change a frame made
// by av_frame_clone or av_frame_ref.
int av_frame_make_writable(AVFrame* frame) { return QM_AV_REAL(av_frame_make_writable)(frame); }
// Leaves src blank and overwrites dst without releasing it, so a dst that still holds data must be
// unreferenced before the call or that data leaks.
void av_frame_move_ref(AVFrame* dst, AVFrame* src) { QM_AV_REAL(av_frame_move_ref)(dst, src); }
int av_frame_ref(AVFrame* dst, const AVFrame* src) { return QM_AV_REAL(av_frame_ref)(dst, src); }
void av_frame_remove_side_data(AVFrame* frame, enum AVFrameSideDataType type) {
    QM_AV_REAL(av_frame_remove_side_data)(frame, type);
}
void av_frame_unref(AVFrame* frame) { QM_AV_REAL(av_frame_unref)(frame); }
// Takes over the packet's reference even when it fails, so the caller must not count on the
// packet's contents afterwards.
int av_interleaved_write_frame(AVFormatContext* s, AVPacket* pkt) {
    return QM_AV_REAL(av_interleaved_write_frame)(s, pkt);
}
// The va_list goes from the library straight to the callback, so there are no variable arguments
// to forward here. The callback may be run from several threads at once.
void av_log_set_callback(void (*callback)(void*, int, const char*, va_list)) {
    QM_AV_REAL(av_log_set_callback)(callback);
}
void av_log_set_level(int level) { QM_AV_REAL(av_log_set_level)(level); }
int av_opt_set(void* obj, const char* name, const char* val, int search_flags) {
    return QM_AV_REAL(av_opt_set)(obj, name, val, search_flags);
}
int av_opt_set_int(void* obj, const char* name, int64_t val, int search_flags) {
    return QM_AV_REAL(av_opt_set_int)(obj, name, val, search_flags);
}
AVPacket* av_packet_alloc(void) { return QM_AV_REAL(av_packet_alloc)(); }
void av_packet_free(AVPacket** pkt) { QM_AV_REAL(av_packet_free)(pkt); }
// Converts the packet's times between units: a timestamp of 10 at 1/25 second is 0.4 seconds,
// which becomes 36000 at 1/90000. Unset timestamps stay unset.
void av_packet_rescale_ts(AVPacket* pkt, AVRational tb_src, AVRational tb_dst) {
    QM_AV_REAL(av_packet_rescale_ts)(pkt, tb_src, tb_dst);
}
void av_packet_unref(AVPacket* pkt) { QM_AV_REAL(av_packet_unref)(pkt); }
// Each packet read holds a reference that the caller drops with av_packet_unref before reusing it.
// The end of the file also comes back as a negative code.
int av_read_frame(AVFormatContext* s, AVPacket* pkt) { return QM_AV_REAL(av_read_frame)(s, pkt); }
// The timestamp is in the stream's own time base, or in microseconds when stream_index is -1. A
// decoder in use needs avcodec_flush_buffers afterwards, or it carries on from frames before the
// jump.
int av_seek_frame(AVFormatContext* s, int stream_index, int64_t timestamp, int flags) {
    return QM_AV_REAL(av_seek_frame)(s, stream_index, timestamp, flags);
}
// The returned bytes stay the stream's property, so the caller does not free them.
uint8_t* av_stream_get_side_data(const AVStream* stream, enum AVPacketSideDataType type, size_t* size) {
    return QM_AV_REAL(av_stream_get_side_data)(stream, type, size);
}
int av_strerror(int errnum, char* errbuf, size_t errbuf_size) {
    return QM_AV_REAL(av_strerror)(errnum, errbuf, errbuf_size);
}
// Valid after avformat_write_header has succeeded, and called before the output is closed, since
// it may still write.
int av_write_trailer(AVFormatContext* s) { return QM_AV_REAL(av_write_trailer)(s); }
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) { return QM_AV_REAL(avcodec_alloc_context3)(codec); }
const AVCodec* avcodec_find_decoder(enum AVCodecID id) { return QM_AV_REAL(avcodec_find_decoder)(id); }
const AVCodec* avcodec_find_encoder(enum AVCodecID id) { return QM_AV_REAL(avcodec_find_encoder)(id); }
const AVCodec* avcodec_find_encoder_by_name(const char* name) { return QM_AV_REAL(avcodec_find_encoder_by_name)(name); }
void avcodec_flush_buffers(AVCodecContext* avctx) { QM_AV_REAL(avcodec_flush_buffers)(avctx); }
void avcodec_free_context(AVCodecContext** avctx) { QM_AV_REAL(avcodec_free_context)(avctx); }
const char* avcodec_get_name(enum AVCodecID id) { return QM_AV_REAL(avcodec_get_name)(id); }
// On return the dictionary holds the options that were not recognised, and the caller still has to
// free it.
int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options) {
    return QM_AV_REAL(avcodec_open2)(avctx, codec, options);
}
int avcodec_parameters_from_context(AVCodecParameters* par, const AVCodecContext* codec) {
    return QM_AV_REAL(avcodec_parameters_from_context)(par, codec);
}
int avcodec_parameters_to_context(AVCodecContext* codec, const AVCodecParameters* par) {
    return QM_AV_REAL(avcodec_parameters_to_context)(codec, par);
}
// AVERROR(EAGAIN) means that more input is needed and AVERROR_EOF that the decoder is drained, so
// neither is a decoding failure.
int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) {
    return QM_AV_REAL(avcodec_receive_frame)(avctx, frame);
}
int avcodec_receive_packet(AVCodecContext* avctx, AVPacket* avpkt) {
    return QM_AV_REAL(avcodec_receive_packet)(avctx, avpkt);
}
// A null frame starts draining, after which the remaining packets are fetched until AVERROR_EOF.
int avcodec_send_frame(AVCodecContext* avctx, const AVFrame* frame) {
    return QM_AV_REAL(avcodec_send_frame)(avctx, frame);
}
int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt) {
    return QM_AV_REAL(avcodec_send_packet)(avctx, avpkt);
}
int avformat_alloc_output_context2(AVFormatContext** ctx, const AVOutputFormat* oformat, const char* format_name,
                                   const char* filename) {
    return QM_AV_REAL(avformat_alloc_output_context2)(ctx, oformat, format_name, filename);
}
// Allocating separately lets callbacks be set before opening, as open_held_input does with io_open
// and interrupt_callback.
AVFormatContext* avformat_alloc_context(void) { return QM_AV_REAL(avformat_alloc_context)(); }
void avformat_close_input(AVFormatContext** s) { QM_AV_REAL(avformat_close_input)(s); }
int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options) {
    return QM_AV_REAL(avformat_find_stream_info)(ic, options);
}
void avformat_free_context(AVFormatContext* s) { QM_AV_REAL(avformat_free_context)(s); }
AVStream* avformat_new_stream(AVFormatContext* s, const AVCodec* c) { return QM_AV_REAL(avformat_new_stream)(s, c); }
// On failure a context supplied by the caller is freed and *ps becomes null, which is why
// open_held_input tests the pointer before touching it again.
int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options) {
    return QM_AV_REAL(avformat_open_input)(ps, url, fmt, options);
}
int avformat_write_header(AVFormatContext* s, AVDictionary** options) {
    return QM_AV_REAL(avformat_write_header)(s, options);
}
int avio_closep(AVIOContext** s) { return QM_AV_REAL(avio_closep)(s); }
int avio_open(AVIOContext** s, const char* url, int flags) { return QM_AV_REAL(avio_open)(s, url, flags); }
// open_held passes the format's interrupt callback through here, so a blocked open can be broken
// off.
int avio_open2(AVIOContext** s, const char* url, int flags, const AVIOInterruptCB* int_cb, AVDictionary** options) {
    return QM_AV_REAL(avio_open2)(s, url, flags, int_cb, options);
}
// Sets the conversion up without starting it; swr_init must follow before swr_convert.
int swr_alloc_set_opts2(struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                        int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                        int in_sample_rate, int log_offset, void* log_ctx) {
    return QM_AV_REAL(swr_alloc_set_opts2)(ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout,
                                           in_sample_fmt, in_sample_rate, log_offset, log_ctx);
}
// Counts are samples per channel. Null input flushes what the resampler still holds, which would
// otherwise be missing from the end.
int swr_convert(struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count) {
    return QM_AV_REAL(swr_convert)(s, out, out_count, in, in_count);
}
void swr_free(struct SwrContext** s) { QM_AV_REAL(swr_free)(s); }
// An upper bound for sizing the output buffer; swr_convert returns the real count, which may be
// smaller.
int swr_get_out_samples(struct SwrContext* s, int in_samples) { return QM_AV_REAL(swr_get_out_samples)(s, in_samples); }
int swr_init(struct SwrContext* s) { return QM_AV_REAL(swr_init)(s); }
struct SwsContext* sws_alloc_context(void) {
    return QM_AV_REAL(sws_alloc_context)();
}
void sws_freeContext(struct SwsContext* swsContext) { QM_AV_REAL(sws_freeContext)(swsContext); }
// Comes after the options are set on the context from sws_alloc_context and before the first
// sws_scale.
int sws_init_context(struct SwsContext* sws_context, SwsFilter* srcFilter, SwsFilter* dstFilter) {
    return QM_AV_REAL(sws_init_context)(sws_context, srcFilter, dstFilter);
}
int sws_isSupportedInput(enum AVPixelFormat pix_fmt) { return QM_AV_REAL(sws_isSupportedInput)(pix_fmt); }
// Strides are in bytes and may exceed the visible width because of padding, so rows are not
// assumed to lie end to end.
int sws_scale(struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
              int srcSliceH, uint8_t* const dst[], const int dstStride[]) {
    return QM_AV_REAL(sws_scale)(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride);
}

}  // extern "C"

#pragma GCC visibility pop
