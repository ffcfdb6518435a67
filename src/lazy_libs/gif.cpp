// giflib's functions that the program calls: the recorder's and the
// studio's GIF writers.
// Ours first, outside the hidden block: only the library's own declarations
// take its visibility.
#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

#include <gif_lib.h>

extern "C" {

// Frees GifFile as well, so a failure has to be read from ErrorCode and GifFile must not be
// touched afterwards.
int EGifCloseFile(GifFileType* GifFile, int* ErrorCode) { return QM_LAZY_REAL(Gif, EGifCloseFile)(GifFile, ErrorCode); }
// Packs the block into four bytes that the caller provides at GifExtension; they are the payload
// of an extension written before the image it governs.
size_t EGifGCBToExtension(const GraphicsControlBlock* GCB, GifByteType* GifExtension) {
    return QM_LAZY_REAL(Gif, EGifGCBToExtension)(GCB, GifExtension);
}
// Output goes to writeFunc, which finds userPtr again in the GifFile's UserData. A null result
// leaves its reason in Error.
GifFileType* EGifOpen(void* userPtr, OutputFunc writeFunc, int* Error) {
    return QM_LAZY_REAL(Gif, EGifOpen)(userPtr, writeFunc, Error);
}
int EGifPutExtension(GifFileType* GifFile, const int GifExtCode, const int GifExtLen, const void* GifExtension) {
    return QM_LAZY_REAL(Gif, EGifPutExtension)(GifFile, GifExtCode, GifExtLen, GifExtension);
}
// A block's length is stored in one byte, so it holds at most 255 bytes: 300 bytes go out as 255
// and then 45, between one leader and one trailer.
int EGifPutExtensionBlock(GifFileType* GifFile, const int GifExtLen, const void* GifExtension) {
    return QM_LAZY_REAL(Gif, EGifPutExtensionBlock)(GifFile, GifExtLen, GifExtension);
}
int EGifPutExtensionLeader(GifFileType* GifFile, const int GifExtCode) {
    return QM_LAZY_REAL(Gif, EGifPutExtensionLeader)(GifFile, GifExtCode);
}
int EGifPutExtensionTrailer(GifFileType* GifFile) { return QM_LAZY_REAL(Gif, EGifPutExtensionTrailer)(GifFile); }
int EGifPutImageDesc(GifFileType* GifFile, const int GifLeft, const int GifTop, const int GifWidth, const int GifHeight,
                     const _Bool GifInterlace, const ColorMapObject* GifColorMap) {
    return QM_LAZY_REAL(Gif, EGifPutImageDesc)(GifFile, GifLeft, GifTop, GifWidth, GifHeight, GifInterlace,
                                               GifColorMap);
}
// GifLine is not const because the library masks the pixels in place to the colour depth.
int EGifPutLine(GifFileType* GifFile, GifPixelType* GifLine, int GifLineLen) {
    return QM_LAZY_REAL(Gif, EGifPutLine)(GifFile, GifLine, GifLineLen);
}
int EGifPutScreenDesc(GifFileType* GifFile, const int GifWidth, const int GifHeight, const int GifColorRes,
                      const int GifBackGround, const ColorMapObject* GifColorMap) {
    return QM_LAZY_REAL(Gif, EGifPutScreenDesc)(GifFile, GifWidth, GifHeight, GifColorRes, GifBackGround, GifColorMap);
}
// Has to come before EGifPutScreenDesc, which writes the version into the file's header.
void EGifSetGifVersion(GifFileType* GifFile, const _Bool gif89) {
    QM_LAZY_REAL(Gif, EGifSetGifVersion)(GifFile, gif89);
}
const char* GifErrorString(int ErrorCode) { return QM_LAZY_REAL(Gif, GifErrorString)(ErrorCode); }
void GifFreeMapObject(ColorMapObject* Object) { QM_LAZY_REAL(Gif, GifFreeMapObject)(Object); }
// ColorCount must be a power of two, otherwise the result is null: 256 works, 200 does not.
// GifFreeMapObject releases the map.
ColorMapObject* GifMakeMapObject(int ColorCount, const GifColorType* ColorMap) {
    return QM_LAZY_REAL(Gif, GifMakeMapObject)(ColorCount, ColorMap);
}

}  // extern "C"

#pragma GCC visibility pop
