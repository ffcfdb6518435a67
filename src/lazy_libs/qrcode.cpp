// libqrencode's functions that the program calls: the utilities' QR code.
// Ours first, outside the hidden block: only the library's own declarations
// take its visibility.
#include "lazy_libs/forward.h"

#pragma GCC visibility push(hidden)

#include <qrencode.h>

extern "C" {

QRcode* QRcode_encodeString(const char* string, int version, QRecLevel level, QRencodeMode hint, int casesensitive) {
    return QM_LAZY_REAL(QrCode, QRcode_encodeString)(string, version, level, hint, casesensitive);
}
void QRcode_free(QRcode* qrcode) { QM_LAZY_REAL(QrCode, QRcode_free)(qrcode); }

}  // extern "C"

#pragma GCC visibility pop
