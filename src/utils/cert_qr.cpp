#include "utils/cert_qr.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>

#include <date/date.h>
#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <qrencode.h>
#include <zlib.h>

#include "utils/unix_time.h"

namespace utils {

namespace {

constexpr std::string_view no_certificate =
    "There is no certificate here (-----BEGIN CERTIFICATE-----); a key or request is not read.";

struct FreeX509 {
    void operator()(X509* x) const { X509_free(x); }
};
struct FreeBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;

base::Error openssl_error(std::string_view what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    base::Error error{std::string(what)};
    if (code == 0) return error;
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return std::move(error).with_cause(base::Error(text));
}

std::string name_text(const X509_NAME* name) {
    std::unique_ptr<BIO, FreeBio> out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(std::max(size, 0L)));
}

std::int64_t unix_time(const ASN1_TIME* time) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return 0;
    const auto day = date::year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday;
    return static_cast<std::int64_t>(date::sys_days(day).time_since_epoch().count()) * 86400 + tm.tm_hour * 3600 +
           tm.tm_min * 60 + tm.tm_sec;
}

std::vector<std::string> alternative_names(X509* cert) {
    std::vector<std::string> out;
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!names) return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        int type = 0;
        const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(name, &type));
        if (!value) continue;
        const auto* bytes = ASN1_STRING_get0_data(value);
        const auto length = static_cast<std::size_t>(ASN1_STRING_length(value));
        if (type == GEN_DNS || type == GEN_EMAIL || type == GEN_URI) {
            out.emplace_back(reinterpret_cast<const char*>(bytes), length);
        } else if (type == GEN_IPADD && (length == 4 || length == 16)) {
            std::string ip;
            if (length == 4) {
                ip = fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
            } else {
                for (std::size_t k = 0; k < 16; k += 2)
                    ip += fmt::format("{}{:x}", k ? ":" : "", (bytes[k] << 8) | bytes[k + 1]);
            }
            out.push_back(std::move(ip));
        }
    }
    GENERAL_NAMES_free(names);
    return out;
}

CertInfo describe(X509* cert) {
    CertInfo info;
    info.subject = name_text(X509_get_subject_name(cert));
    info.issuer = name_text(X509_get_issuer_name(cert));
    info.names = alternative_names(cert);
    if (EVP_PKEY* key = X509_get0_pubkey(cert)) {
        const char* type = EVP_PKEY_get0_type_name(key);
        const int bits = EVP_PKEY_get_bits(key);
        info.key = bits > 0 ? fmt::format("{} {} bits", type ? type : "unknown", bits) : (type ? type : "unknown");
    }
    const char* signature = OBJ_nid2ln(X509_get_signature_nid(cert));
    info.signature = signature ? signature : "unknown";
    if (BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
        char* hex = BN_bn2hex(serial);
        info.serial = hex ? hex : "";
        OPENSSL_free(hex);
        BN_free(serial);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) == 1)
        for (unsigned int i = 0; i < length; ++i) info.sha256 += fmt::format("{}{:02X}", i ? ":" : "", digest[i]);
    info.not_before = unix_time(X509_get0_notBefore(cert));
    info.not_after = unix_time(X509_get0_notAfter(cert));
    info.is_ca = (X509_get_extension_flags(cert) & EXFLAG_CA) != 0;
    return info;
}

std::string status(const CertInfo& cert, std::int64_t now) {
    if (now < cert.not_before) return "not valid yet";
    const std::int64_t left = cert.not_after - now;
    const std::int64_t days = left >= 0 ? left / 86400 : -((-left + 86399) / 86400);
    if (left >= 0) return fmt::format("valid, {} days left", days);
    return fmt::format("expired {} days ago", -days);
}

}  // namespace

base::Result<std::vector<CertInfo>> read_certificates(std::string_view input) {
    std::vector<CertInfo> out;
    if (input.find("-----BEGIN") == std::string_view::npos) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
        X509Ptr cert(d2i_X509(nullptr, &bytes, static_cast<long>(input.size())));
        if (!cert) return base::fail(openssl_error("This is not a DER certificate."));
        out.push_back(describe(cert.get()));
        return out;
    }
    std::unique_ptr<BIO, FreeBio> in(BIO_new_mem_buf(input.data(), static_cast<int>(input.size())));
    while (true) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(in.get(), &name, &header, &data, &length) != 1) {
            ERR_clear_error();
            break;
        }
        const bool certificate = std::string_view(name) == "CERTIFICATE";
        base::Result<void> read;
        if (certificate) {
            const unsigned char* bytes = data;
            X509Ptr cert(d2i_X509(nullptr, &bytes, length));
            if (cert)
                out.push_back(describe(cert.get()));
            else
                read = base::fail(openssl_error("A certificate block could not be read."));
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (!read) return base::fail(read.error());
    }
    if (out.empty()) return base::fail(std::string(no_certificate));
    return out;
}

std::string format_cert_time(std::int64_t seconds) {
    if (seconds < earliest_seconds || seconds > latest_seconds) return fmt::format("{}", seconds);
    return date::format("%Y-%m-%d %H:%M UTC", date::sys_seconds{std::chrono::seconds{seconds}});
}

std::string describe_certificates(const std::vector<CertInfo>& certificates, std::int64_t now) {
    std::string out;
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        const CertInfo& c = certificates[i];
        std::string names;
        for (const std::string& name : c.names) names += (names.empty() ? "" : ", ") + name;
        if (!out.empty()) out += "\n\n";
        out += fmt::format(
            "Certificate {}\nSubject:    {}\nIssuer:     {}\nValid from: {}\nValid to:   {} ({})\nNames:      {}\n"
            "Key:        {}\nSignature:  {}\nCA:         {}\nSerial:     {}\nSHA-256:    {}",
            i + 1, c.subject, c.issuer, format_cert_time(c.not_before), format_cert_time(c.not_after), status(c, now),
            names.empty() ? "none" : names, c.key, c.signature, c.is_ca ? "yes" : "no", c.serial, c.sha256);
    }
    return out;
}

base::Result<std::string> run_x509(const UtilityRequest& request) {
    const std::vector<CertInfo> certificates = QM_TRY(read_certificates(request.text));
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return describe_certificates(certificates, now.count());
}

namespace {

// The encoder's reason for a refusal, from the errno it leaves.
std::string_view qr_refusal(int error) {
    switch (error) {
        case ERANGE:
            return "data too long";
        case EINVAL:
            return "invalid character";
        case ENOMEM:
            return "out of memory";
        default:
            return "unsupported character set";
    }
}

base::Result<QrMatrix> encode_qr_bytes(const std::string& text, QrLevel level) {
    static constexpr QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    errno = 0;
    QRcode* code = QRcode_encodeString(text.c_str(), 0, levels[static_cast<std::size_t>(level) & 3], QR_MODE_8, 1);
    if (!code) return base::fail(std::string(qr_refusal(errno)));
    QrMatrix matrix;
    matrix.width = static_cast<std::size_t>(code->width);
    matrix.version = static_cast<std::int16_t>(code->version);
    matrix.modules.resize(matrix.width * matrix.width);
    for (std::size_t i = 0; i < matrix.modules.size(); ++i) matrix.modules[i] = code->data[i] & 1;
    QRcode_free(code);
    return matrix;
}

}  // namespace

base::Result<QrMatrix> encode_qr(std::string_view text, QrLevel level) {
    if (text.empty()) return base::fail("Type the text or link to encode.");
    // The encoder reads a C string: a text holding a NUL byte would be cut.
    if (text.find('\0') != std::string_view::npos)
        return base::fail("Cannot make a QR code of this (invalid character): it may be too long.");
    auto made = encode_qr_bytes(std::string(text), level);
    if (!made)
        return base::fail(
            fmt::format("Cannot make a QR code of this ({}): it may be too long.", made.error().message()));
    return made;
}

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t from = out.size();
    out += type;
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + from);
    put_u32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - from))));
}

}  // namespace

base::Result<std::string> qr_png(const QrMatrix& matrix, std::uint32_t scale) {
    scale = std::max<std::uint32_t>(scale, 1);
    const std::uint32_t side = (static_cast<std::uint32_t>(matrix.width) + 8) * scale;
    const std::size_t width = matrix.width;
    // Each pixel row after a filter byte. A row repeats the one above it
    // within a module, so it is filtered by the row above ("Up") into zeros,
    // which the fast deflate level takes in one sweep.
    std::string raw(static_cast<std::size_t>(side) * (side + 1), '\0');
    std::string line(side, static_cast<char>(255));
    std::string previous(side, static_cast<char>(255));
    for (std::uint32_t y = 0; y < side; ++y) {
        char* row = raw.data() + static_cast<std::size_t>(y) * (side + 1);
        row[0] = y == 0 ? 0 : 2;
        if (y % scale == 0) {
            const std::size_t r = y / scale;
            for (std::uint32_t x = 0; x < side; ++x) {
                const std::size_t c = x / scale;
                const bool inside = r >= 4 && r < width + 4 && c >= 4 && c < width + 4;
                line[x] = static_cast<char>(inside && matrix.modules[(r - 4) * width + (c - 4)] ? 0 : 255);
            }
            for (std::uint32_t x = 0; x < side; ++x)
                row[x + 1] = y == 0 ? line[x]
                                    : static_cast<char>(static_cast<unsigned char>(line[x]) -
                                                        static_cast<unsigned char>(previous[x]));
            previous = line;
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return base::fail("The picture could not be compressed.");
    packed.resize(packed_size);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_u32(header, side);
    put_u32(header, side);
    // Eight bits of grey, deflate, the standard filters, no interlace.
    header += std::string("\x08\x00\x00\x00\x00", 5);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    return png;
}

base::Result<std::string> run_qr(const UtilityRequest& request) {
    if (request.text.empty()) return base::fail("Type the text or link to encode.");
    auto made = encode_qr_bytes(request.text, QrLevel::Medium);
    if (!made) return base::fail(fmt::format("Cannot make a QR code of this: {}", made.error().message()));
    const auto modules = static_cast<int>(made->width);
    const int side = modules + 8;
    const bool dark_screen = request.mode == 0;
    auto ink = [&](int x, int y) {
        const int mx = x - 4, my = y - 4;
        const bool dark = mx >= 0 && my >= 0 && mx < modules && my < modules &&
                          made->modules[static_cast<std::size_t>(my * modules + mx)] != 0;
        return dark_screen ? !dark : dark;
    };
    std::string out;
    for (int y = 0; y < side; y += 2) {
        if (y > 0) out += '\n';
        for (int x = 0; x < side; ++x) {
            const bool top = ink(x, y);
            const bool bottom = y + 1 < side && ink(x, y + 1);
            out += top ? (bottom ? "█" : "▀") : (bottom ? "▄" : " ");
        }
    }
    return out;
}

}  // namespace utils
