// libjpeg's functions that the program calls: the studio's JPEG writer.
// Ours and the C library's first, outside the hidden block: only the
// library's own declarations take its visibility (its header needs FILE).
#include <cstdio>

#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

#include <jpeglib.h>

extern "C" {

void jpeg_CreateCompress(j_compress_ptr cinfo, int version, size_t structsize) {
    QM_LAZY_REAL(Jpeg, jpeg_CreateCompress)(cinfo, version, structsize);
}
void jpeg_destroy_compress(j_compress_ptr cinfo) { QM_LAZY_REAL(Jpeg, jpeg_destroy_compress)(cinfo); }
void jpeg_finish_compress(j_compress_ptr cinfo) { QM_LAZY_REAL(Jpeg, jpeg_finish_compress)(cinfo); }
void jpeg_mem_dest(j_compress_ptr cinfo, unsigned char** outbuffer, unsigned long* outsize) {
    QM_LAZY_REAL(Jpeg, jpeg_mem_dest)(cinfo, outbuffer, outsize);
}
void jpeg_set_defaults(j_compress_ptr cinfo) { QM_LAZY_REAL(Jpeg, jpeg_set_defaults)(cinfo); }
void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean force_baseline) {
    QM_LAZY_REAL(Jpeg, jpeg_set_quality)(cinfo, quality, force_baseline);
}
void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables) {
    QM_LAZY_REAL(Jpeg, jpeg_start_compress)(cinfo, write_all_tables);
}
struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
    return QM_LAZY_REAL(Jpeg, jpeg_std_error)(err);
}
JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines) {
    return QM_LAZY_REAL(Jpeg, jpeg_write_scanlines)(cinfo, scanlines, num_lines);
}

}  // extern "C"

#pragma GCC visibility pop
