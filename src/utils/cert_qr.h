#pragma once

// The certificate tool's reading and description of a PEM chain or one
// DER certificate, certificate times, and the QR-code tool's code drawn
// with block characters so that it scans from a monospace text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "utils/catalogue.h"

namespace utils {

// The facts of one certificate.
struct CertInfo {
    std::string subject;
    std::string issuer;
    // The subject alternative names, in the certificate's order.
    std::vector<std::string> names;
    // The key's algorithm, with its size when known: "rsaEncryption 2048 bits".
    std::string key;
    std::string signature;
    // The serial number's bytes as stored, lower-case hex joined by ":".
    std::string serial;
    // Fingerprints of the DER bytes, upper-case hex joined by ":".
    std::string sha256;
    std::string sha1;
    std::optional<std::string> subject_cn;
    std::int64_t not_before = 0;
    std::int64_t not_after = 0;
    bool ca = false;
    // The subject name is the issuer name, byte for byte.
    bool self_issued = false;
};

// PEM when the input holds "-----BEGIN" (certificate blocks only, others
// passed over), else the whole input as one DER certificate. The first
// fault ends the reading; the list is never empty.
[[nodiscard]] base::Result<std::vector<CertInfo>> read_certificates(std::string_view input);

// Bytes as upper-case hex pairs joined by ":".
std::string colon_hex(std::string_view bytes);
// "2026-10-24 09:00 UTC"; a time past the date library's range as its
// plain number of seconds.
std::string utc_minutes(std::int64_t seconds);
// The eleven labelled lines of each certificate, blocks one empty line
// apart, the validity told against `now`.
std::string describe_certificates(const std::vector<CertInfo>& certificates, std::int64_t now);

[[nodiscard]] base::Result<std::string> run_x509(const UtilityRequest& request);
// The QR error-correction levels L, M, Q and H, by the share of damage a
// code survives.
enum class QrLevel : std::uint8_t { Low = 0, Medium = 1, Quartile = 2, High = 3 };
struct QrMatrix {
    // Row by row, 1 dark and 0 light, width × width of them; no quiet zone.
    std::vector<std::uint8_t> modules;
    std::size_t width = 0;
    std::int16_t version = 0;
};
// The smallest version that holds the text's bytes at the level, its
// segments chosen by the encoder.
[[nodiscard]] base::Result<QrMatrix> encode_qr(std::string_view text, QrLevel level);
// A grey PNG of `scale` pixels a module with a white quiet zone of four
// modules, black on white whatever the theme; our own writer over zlib.
[[nodiscard]] base::Result<std::string> qr_png(const QrMatrix& matrix, std::uint32_t scale);
inline constexpr std::uint32_t qr_copy_scale = 12;
inline constexpr std::uint32_t qr_save_scale = 16;

// Mode 0 for a dark screen (light modules inked), 1 for a light one.
[[nodiscard]] base::Result<std::string> run_qr(const UtilityRequest& request);

}  // namespace utils
