// libwebp's functions that the program calls: the studio's WebP writer.
// Ours first, outside the hidden block: only the library's own declarations
// take its visibility.
#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

// The header would mark every function for export.
#define WEBP_EXTERN extern
#include <webp/encode.h>

extern "C" {

size_t WebPEncodeLosslessRGB(const uint8_t* rgb, int width, int height, int stride, uint8_t** output) {
    return QM_LAZY_REAL(Webp, WebPEncodeLosslessRGB)(rgb, width, height, stride, output);
}
size_t WebPEncodeLosslessRGBA(const uint8_t* rgba, int width, int height, int stride, uint8_t** output) {
    return QM_LAZY_REAL(Webp, WebPEncodeLosslessRGBA)(rgba, width, height, stride, output);
}
void WebPFree(void* ptr) { QM_LAZY_REAL(Webp, WebPFree)(ptr); }

}  // extern "C"

#pragma GCC visibility pop
