/*
 * Turns certificate bytes into plain facts and a labelled report, and turns text into a QR code as
 * a matrix, a PNG or lines of block characters. read_certificates loads the crypto library, picks
 * PEM or DER, and sends each certificate through parse_der to describe, which copies what it needs
 * into a CertInfo, so that nothing points into OpenSSL afterwards; run_x509 adds the current time
 * and prints. encode_qr and run_qr share encode_qr_bytes, and qr_png draws from a finished matrix.
 * OpenSSL's error queue and errno are shared state, so each is read straight after the call that
 * failed.
 */
#include "utils/cert_qr.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>

#include <arpa/inet.h>
#include <date/date.h>
#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <qrencode.h>
#include <zlib.h>

#include <QString>

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"
#include "lazy_libs/library.h"
#include "utils/unix_time.h"

namespace utils {

namespace {

// Told when a PEM text is read to its end without a fault and without one certificate, as with a
// text that holds just a private key.
constexpr std::string_view no_certificate =
    "There is no certificate here (-----BEGIN CERTIFICATE-----); a key or request is not read.";
// Told in place of the parser's own reason when input without "-----BEGIN" does not parse as DER.
constexpr std::string_view not_der =
    "Paste a certificate in PEM form (-----BEGIN CERTIFICATE-----), or open a .pem, .crt or .cer file.";
// Replaces the whole name, not just one attribute, once a value in it does not decode.
constexpr std::string_view invalid_name = "<X509Error: Invalid X.509 name>";

// Lets a unique_ptr own the X509, so that it is freed even when an exception leaves describe
// early.
struct FreeX509 {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;

// The view borrows the string's own buffer and must not outlive the certificate. The length is
// taken from OpenSSL, so a zero byte inside a value does not cut it short.
std::string_view bytes_of(const ASN1_STRING* value) {
    return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
            static_cast<std::size_t>(ASN1_STRING_length(value))};
}

// The bytes 0A FF become "0a:ff". The cast to unsigned keeps a byte from 80 upwards from being
// formatted as a negative number.
std::string lower_colon_hex(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out += fmt::format("{}{:02x}", i ? ":" : "", static_cast<unsigned char>(bytes[i]));
    return out;
}

// The last argument, 1, asks for the numeric form even where OpenSSL knows a name. A longer
// identifier is cut to the buffer, which stays terminated.
std::string dotted(const ASN1_OBJECT* object) {
    char text[128] = {};
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

// The common short name of an algorithm or attribute; OpenSSL's own
// spelling differs from the usual one for a few.
std::string registry_name(const ASN1_OBJECT* object) {
    const int nid = OBJ_obj2nid(object);
    if (nid == NID_ED25519) return "ed25519";
    if (nid == NID_ED448) return "ed448";
    // An identifier outside OpenSSL's table has no name to look up, so its numbers are shown.
    if (nid == NID_undef) return dotted(object);
    const char* name = OBJ_nid2ln(nid);
    return name ? name : dotted(object);
}

// Reads big-endian 16-bit units, so 00 41 is "A". An odd number of bytes or a surrogate without
// its partner gives none, which makes name_text give up the whole name.
std::optional<std::string> utf16_text(std::string_view bytes) {
    if (bytes.size() % 2) return std::nullopt;
    std::u16string units;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                              static_cast<unsigned char>(bytes[i + 1])));
    const QString text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    // A lone surrogate does not decode.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())) return std::nullopt;
        if (c.isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate())) return std::nullopt;
    }
    return text.toStdString();
}

// The types whose bytes are taken as they stand, provided they are valid UTF-8. BMPString is
// absent because its characters are two bytes wide; attribute_value sends it to utf16_text.
bool is_text_string(int type) {
    switch (type) {
        case V_ASN1_UTF8STRING:
        case V_ASN1_NUMERICSTRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_T61STRING:
        case V_ASN1_VIDEOTEXSTRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_GRAPHICSTRING:
        case V_ASN1_VISIBLESTRING:
        case V_ASN1_GENERALSTRING:
        case V_ASN1_OBJECT_DESCRIPTOR:
            return true;
        default:
            return false;
    }
}

std::optional<std::string> attribute_value(const ASN1_STRING* value) {
    const std::string_view bytes = bytes_of(value);
    const int type = ASN1_STRING_type(value);
    if (is_text_string(type)) {
        if (!base::is_valid_utf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    if (type == V_ASN1_BMPSTRING) return utf16_text(bytes);
    // A type that is not text is shown as upper-case hex without separators, so the bytes 01 AB
    // give "01AB".
    std::string hex;
    for (char c : bytes) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
    return hex;
}

std::string attribute_type(const ASN1_OBJECT* object) {
    switch (OBJ_obj2nid(object)) {
        case NID_commonName:
            return "CN";
        case NID_countryName:
            return "C";
        case NID_localityName:
            return "L";
        case NID_stateOrProvinceName:
            return "ST";
        case NID_organizationName:
            return "O";
        case NID_organizationalUnitName:
            return "OU";
        // The undefined id has to be caught here: the lookup by id below would answer with a
        // placeholder name instead of the identifier's numbers.
        case NID_undef:
            return fmt::format("OID({})", dotted(object));
        default:
            break;
    }
    const char* name = OBJ_nid2sn(OBJ_obj2nid(object));
    return name ? name : fmt::format("OID({})", dotted(object));
}

// The names in the certificate's order: relative names joined by ", ",
// the attributes of one by " + ".
std::string name_text(const X509_NAME* name) {
    std::string out;
    // No real set number is negative, so the first attribute cannot match this start value.
    int last_set = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const std::optional<std::string> value = attribute_value(X509_NAME_ENTRY_get_data(entry));
        if (!value) return std::string(invalid_name);
        const int set = X509_NAME_ENTRY_set(entry);
        // Attributes of one relative name carry the same set number. Sets 0, 1, 1 therefore give
        // "C=.., O=.. + CN=..", with the plus sign just between the last two.
        if (i > 0) out += set == last_set ? " + " : ", ";
        last_set = set;
        out += fmt::format("{}={}", attribute_type(X509_NAME_ENTRY_get_object(entry)), *value);
    }
    return out;
}

// The first common name decides: if its type or its bytes are unfit the result is none, and later
// ones are not tried. Fewer string types are accepted than in attribute_value.
std::optional<std::string> common_name(const X509_NAME* name) {
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) != NID_commonName) continue;
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        const int type = ASN1_STRING_type(value);
        const bool plain = type == V_ASN1_UTF8STRING || type == V_ASN1_NUMERICSTRING ||
                           type == V_ASN1_PRINTABLESTRING || type == V_ASN1_IA5STRING;
        if (!plain || !base::is_valid_utf8(bytes_of(value))) return std::nullopt;
        return std::string(bytes_of(value));
    }
    return std::nullopt;
}

// Compares the encoded names, so a difference in letter case or in string type makes them unequal
// even if they print alike. A name whose encoding cannot be had equals nothing.
bool same_name(const X509_NAME* a, const X509_NAME* b) {
    const unsigned char* a_der = nullptr;
    const unsigned char* b_der = nullptr;
    std::size_t a_size = 0;
    std::size_t b_size = 0;
    if (X509_NAME_get0_der(a, &a_der, &a_size) != 1 || X509_NAME_get0_der(b, &b_der, &b_size) != 1) return false;
    return a_size == b_size && std::equal(a_der, a_der + a_size, b_der);
}

int extension_count(const X509* cert, int nid) {
    int count = 0;
    // The search starts after the given position, hence -1 for the first call and the last hit for
    // the next. A negative answer ends it.
    for (int at = X509_get_ext_by_NID(cert, nid, -1); at >= 0; at = X509_get_ext_by_NID(cert, nid, at)) ++count;
    return count;
}

// Host names and well-sized IP addresses are returned bare, while the other kinds are wrapped in a
// label that tells them apart in the joined list.
std::string general_name(const GENERAL_NAME* name) {
    switch (name->type) {
        case GEN_DNS:
            return std::string(bytes_of(name->d.dNSName));
        case GEN_IPADD: {
            const std::string_view ip = bytes_of(name->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = {};
            // inet_ntop reads 4 or 16 bytes whatever the string really holds, so the size is
            // tested first. An address of another length is shown as hex.
            if (ip.size() == 4 && inet_ntop(AF_INET, ip.data(), text, sizeof text)) return text;
            if (ip.size() == 16 && inet_ntop(AF_INET6, ip.data(), text, sizeof text)) return text;
            return fmt::format("IPAddress({})", lower_colon_hex(ip));
        }
        case GEN_EMAIL:
            return fmt::format("RFC822Name({})", bytes_of(name->d.rfc822Name));
        case GEN_URI:
            return fmt::format("URI({})", bytes_of(name->d.uniformResourceIdentifier));
        case GEN_DIRNAME:
            return fmt::format("DirectoryName({})", name_text(name->d.directoryName));
        case GEN_RID:
            return fmt::format("RegisteredID({})", dotted(name->d.registeredID));
        case GEN_OTHERNAME: {
            std::string bytes;
            unsigned char* der = nullptr;
            // With a null pointer going in, OpenSSL allocates the buffer and the caller frees it.
            // On failure the size is negative, the loop does not run and the free of null does
            // nothing. The bytes are written in decimal: 0C 01 41 gives "12, 1, 65".
            const int size = i2d_ASN1_TYPE(name->d.otherName->value, &der);
            for (int i = 0; i < size; ++i) bytes += fmt::format("{}{}", i ? ", " : "", der[i]);
            OPENSSL_free(der);
            return fmt::format("OtherName({}, [{}])", dotted(name->d.otherName->type_id), bytes);
        }
        case GEN_X400:
            return "X400Address(<unparsed>)";
        case GEN_EDIPARTY:
            return "EDIPartyName(<unparsed>)";
        default:
            return "Invalid(tag=" + std::to_string(name->type) + ", data=)";
    }
}

std::vector<std::string> alternative_names(const X509* cert) {
    std::vector<std::string> out;
    // Two such extensions make the certificate's names doubtful: none are told.
    if (extension_count(cert, NID_subject_alt_name) != 1) return out;
    // The decoded list is a new object owned here, not a part of the certificate. It is null when
    // the extension's content does not decode, which leaves the result empty.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!names) return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) out.push_back(general_name(sk_GENERAL_NAME_value(names, i)));
    GENERAL_NAMES_free(names);
    return out;
}

// The algorithm's name comes from the stored key structure, not from a decoded key. A key that
// OpenSSL cannot decode is therefore still named, just without a size where the size needs
// decoding.
std::string key_text(X509* cert) {
    X509_PUBKEY* public_key = X509_get_X509_PUBKEY(cert);
    ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* point = nullptr;
    int point_size = 0;
    if (!public_key || X509_PUBKEY_get0_param(&algorithm, &point, &point_size, nullptr, public_key) != 1)
        return "unknown";
    const std::string name = registry_name(algorithm);
    int bits = 0;
    switch (OBJ_obj2nid(algorithm)) {
        case NID_rsaEncryption:
            if (EVP_PKEY* key = X509_get0_pubkey(cert)) {
                BIGNUM* modulus = nullptr;
                // The modulus is a fresh number that has to be freed here; it stays null when the
                // call fails, and freeing null is allowed.
                if (EVP_PKEY_get_bn_param(key, "n", &modulus) == 1) bits = BN_num_bits(modulus);
                BN_free(modulus);
            }
            break;
        case NID_X9_62_id_ecPublicKey:
            // The size follows the point's length, as the key is stored.
            if (point_size > 0 && point[0] == 4) bits = (point_size - 1) * 4;
            // A compressed point begins with 2 or 3 and holds one coordinate: 33 bytes less the
            // first leave 32, and 32 × 8 is 256 bits.
            if (point_size > 0 && (point[0] == 2 || point[0] == 3)) bits = (point_size - 1) * 8;
            break;
        case NID_dsa:
            if (EVP_PKEY* key = X509_get0_pubkey(cert)) bits = EVP_PKEY_get_bits(key);
            break;
        default:
            break;
    }
    // Zero bits means that no size was found, and the name then stands alone, as for Ed25519.
    return bits > 0 ? fmt::format("{} {} bits", name, bits) : name;
}

// Encodes the number as DER again and cuts off its head, which keeps a leading 00 byte that a
// conversion through a big number would drop. Serial 500 encodes as 02 02 01 F4 and gives "01:f4".
std::string serial_text(const X509* cert) {
    unsigned char* der = nullptr;
    const int size = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert), &der);
    std::string out;
    if (size > 2) {
        // The content after the tag and its length, as stored.
        std::size_t at = 1;
        const unsigned length = der[at++];
        // With the top bit set, the low seven bits count the length bytes that follow, and these
        // are stepped over too. With it clear, the byte was the length itself.
        if (length & 0x80) at += length & 0x7f;
        out = lower_colon_hex(
            std::string_view(reinterpret_cast<const char*>(der) + at, static_cast<std::size_t>(size) - at));
    }
    OPENSSL_free(der);
    return out;
}

// Gives an empty string when the digest cannot be made, so describe goes on and that one line of
// the report stays blank.
std::string digest_text(std::string_view bytes, const EVP_MD* kind) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr) != 1) return {};
    return colon_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::int64_t unix_time(const ASN1_TIME* time) {
    std::tm tm{};
    // The null test has to come first, because OpenSSL answers a null time with the current time.
    // A missing or unreadable time becomes 0, the start of 1970.
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return 0;
    const auto day = date::year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday;
    // Built from calendar days, so the machine's time zone plays no part. 1970-01-02 01:00 is 1 ×
    // 86400 + 3600 = 90000. The day count is widened before the multiplication, since the seconds
    // pass 32 bits in 2038.
    return static_cast<std::int64_t>(date::sys_days(day).time_since_epoch().count()) * 86400 + tm.tm_hour * 3600 +
           tm.tm_min * 60 + tm.tm_sec;
}

bool is_ca(const X509* cert) {
    // A repeated basic-constraints extension counts as no CA, in the same way as one that is
    // absent or does not decode.
    if (extension_count(cert, NID_basic_constraints) != 1) return false;
    auto* constraints =
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr));
    const bool ca = constraints && constraints->ca;
    BASIC_CONSTRAINTS_free(constraints);
    return ca;
}

// The names and the algorithm are borrowed from the certificate, so it must stay alive until this
// returns. The fingerprints are made from the der bytes handed in, not from a new encoding of the
// parsed object.
CertInfo describe(X509* cert, std::string_view der) {
    CertInfo info;
    const X509_NAME* subject = X509_get_subject_name(cert);
    const X509_NAME* issuer = X509_get_issuer_name(cert);
    info.subject = name_text(subject);
    info.issuer = name_text(issuer);
    info.names = alternative_names(cert);
    info.key = key_text(cert);
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, cert);
    const ASN1_OBJECT* signature = nullptr;
    if (algorithm) X509_ALGOR_get0(&signature, nullptr, nullptr, algorithm);
    info.signature = signature ? registry_name(signature) : "unknown";
    info.serial = serial_text(cert);
    info.sha256 = digest_text(der, EVP_sha256());
    info.sha1 = digest_text(der, EVP_sha1());
    info.subject_cn = common_name(subject);
    info.not_before = unix_time(X509_get0_notBefore(cert));
    info.not_after = unix_time(X509_get0_notAfter(cert));
    info.ca = is_ca(cert);
    info.self_issued = same_name(subject, issuer);
    return info;
}

// The parser's reason in the form the page shows it.
std::string parse_reason() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    // These two reasons mean that a length field reaches past the bytes at hand, as happens with a
    // file that was cut off.
    if (ERR_GET_REASON(code) == ASN1_R_TOO_LONG || ERR_GET_REASON(code) == ASN1_R_HEADER_TOO_LONG)
        return "Parsing requires more data";
    return fmt::format("Parsing Error: {}", reason ? reason : "InvalidCertificate");
}

base::Result<CertInfo> parse_der(std::string_view der) {
    // d2i_X509 moves the pointer it is given, so it gets this copy and the view stays as it was
    // for the digests.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
    if (!cert) return base::fail(parse_reason());
    ERR_clear_error();
    return describe(cert.get(), der);
}

// One line with its line feed; empty at the end of the text.
std::string_view next_line(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return {};
    const std::size_t end = text.find('\n', at);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, stop - at);
    at = stop;
    return line;
}

// Moves one position through the text, block by block: find a BEGIN line, gather lines up to an
// END line, decode, then parse. Text between blocks is passed over.
base::Result<std::vector<CertInfo>> read_pem(std::string_view text) {
    std::vector<CertInfo> out;
    std::size_t at = 0;
    while (true) {
        std::string_view start;
        while (at < text.size()) {
            const std::string_view line = next_line(text, at);
            if (line.starts_with("-----BEGIN ")) {
                start = line;
                break;
            }
        }
        // A BEGIN line that was found is never empty, so empty means that the text ran out and the
        // reading is complete.
        if (start.empty()) break;
        // The label stands between the first two "-----".
        const std::size_t label_end = start.find("-----", 5);
        if (label_end == std::string_view::npos) return base::fail("Not a PEM block: invalid header");
        std::string_view label = start.substr(5, label_end - 5);
        // The line is known to start with "-----BEGIN ", which has no dash after the fifth
        // character. The label is thus at least as long as "BEGIN " and the cut cannot run past
        // its end.
        label.remove_prefix(std::string_view("BEGIN ").size());
        label = label.substr(0, label.find('-'));
        std::string body;
        bool ended = false;
        while (at < text.size()) {
            const std::string_view line = next_line(text, at);
            if (line.starts_with("-----END ")) {
                ended = true;
                break;
            }
            // Takes off the line feed, and the carriage return of a Windows file with it, because
            // the strict decoder is given the lines joined together.
            body += base::trim_unicode_space_end(line);
        }
        if (!ended) return base::fail("Not a PEM block: incomplete PEM");
        auto der = base::base64_decode(body, base::Base64Reading::Strict);
        if (!der) return base::fail("Not a PEM block: base64 decode error");
        // Tested after the decoding, so a private key in the text is skipped just when its own
        // block is well formed; a broken one ends the reading like a broken certificate.
        if (label != "CERTIFICATE") continue;
        auto info = parse_der(*der);
        if (!info) return base::fail(fmt::format("Not a valid certificate: {}", info.error().message()));
        out.push_back(std::move(*info));
    }
    if (out.empty()) return base::fail(std::string(no_certificate));
    return out;
}

std::string status(const CertInfo& cert, std::int64_t now) {
    if (now < cert.not_before) return "not valid yet";
    const std::int64_t left = cert.not_after - now;
    // Days left round down and days past round up. With 86399 seconds left it says 0 days left;
    // one second past the end gives (1 + 86399) / 86400, so "expired 1 days ago", and 86401
    // seconds past gives 2.
    const std::int64_t days = left >= 0 ? left / 86400 : -((-left + 86399) / 86400);
    if (left >= 0) return fmt::format("valid, {} days left", days);
    return fmt::format("expired {} days ago", -days);
}

}  // namespace

base::Result<std::vector<CertInfo>> read_certificates(std::string_view input) {
    // Has to precede the first OpenSSL call; a library that cannot be loaded ends the reading with
    // the loader's error.
    QM_TRY(lazy_libs::load(lazy_libs::Library::Crypto));
    const std::string text = base::lossy_utf8(input);
    if (text.find("-----BEGIN") != std::string::npos) return read_pem(base::trim_unicode_space(text));
    // Parses the input and not the text, since replacing invalid UTF-8 would have changed the
    // bytes of a DER certificate.
    auto info = parse_der(input);
    if (!info) return base::fail(std::string(not_der));
    return std::vector<CertInfo>{std::move(*info)};
}

std::string colon_hex(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out += fmt::format("{}{:02X}", i ? ":" : "", static_cast<unsigned char>(bytes[i]));
    return out;
}

// The seconds are dropped, not rounded: 90000 and 90059 both give "1970-01-02 01:00 UTC".
std::string utc_minutes(std::int64_t seconds) {
    if (seconds < earliest_seconds || seconds > latest_seconds) return fmt::format("{}", seconds);
    return date::format("%Y-%m-%d %H:%M UTC", date::sys_seconds{std::chrono::seconds{seconds}});
}

// Works from the facts and `now` alone, so the same arguments give the same text. The SHA-1
// fingerprint, the common name and the self-issued flag are not printed.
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
            i + 1, c.subject, c.issuer, utc_minutes(c.not_before), utc_minutes(c.not_after), status(c, now),
            names.empty() ? "none" : names, c.key, c.signature, c.ca ? "yes" : "no", c.serial, c.sha256);
    }
    return out;
}

base::Result<std::string> run_x509(const UtilityRequest& request) {
    const std::vector<CertInfo> certificates = QM_TRY(read_certificates(request.text));
    // The clock is read once, so the whole chain is judged against the same second.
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
    // In the order of QrLevel's values, which index it; the two must change together.
    static constexpr QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    // A refusal is told by errno alone, so a value left by an earlier call has to be wiped first.
    errno = 0;
    // Version 0 lets the encoder pick the size. Masking with 3 keeps the index inside the four
    // levels, and the last argument keeps upper and lower case apart.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, levels[static_cast<std::size_t>(level) & 3], QR_MODE_8, 1);
    if (!code) return base::fail(std::string(qr_refusal(errno)));
    QrMatrix matrix;
    matrix.width = static_cast<std::size_t>(code->width);
    matrix.version = static_cast<std::int16_t>(code->version);
    matrix.modules.resize(matrix.width * matrix.width);
    // The encoder keeps flags about each module in the higher bits; just the lowest one tells dark
    // from light.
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
    QM_TRY(lazy_libs::load(lazy_libs::Library::QrCode));
    auto made = encode_qr_bytes(std::string(text), level);
    if (!made)
        return base::fail(
            fmt::format("Cannot make a QR code of this ({}): it may be too long.", made.error().message()));
    return made;
}

namespace {

// Highest byte first, as PNG wants its numbers: 348 is written as 00 00 01 5C.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone while the checksum covers type and data, which is why `from` is
// taken after the length has been written.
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
    // Four light modules on each side make the 8. A code of 21 modules at scale 12 is (21 + 8) ×
    // 12 = 348 pixels wide, and its rows take (348 + 7) / 8 = 44 bytes.
    const std::uint32_t side = (static_cast<std::uint32_t>(matrix.width) + 8) * scale;
    const std::size_t width = matrix.width;
    // One bit a pixel, white set, eight to a byte from the left: a tenth of
    // the bytes of eight-bit grey to filter and compress.
    const std::size_t row_bytes = (side + 7) / 8;
    // Each pixel row after a filter byte. A row repeats the one above it
    // within a module, so it is filtered by the row above ("Up") into zeros,
    // which the fast deflate level takes in one sweep.
    std::string raw(row_bytes * side + side, '\0');
    std::string line(row_bytes, '\0');
    std::string previous(row_bytes, '\0');
    for (std::uint32_t y = 0; y < side; ++y) {
        char* row = raw.data() + static_cast<std::size_t>(y) * (row_bytes + 1);
        // The first row has none above it and is stored unfiltered; the others are marked as
        // differences from the row above.
        row[0] = y == 0 ? 0 : 2;
        // Pixels are worked out just for the top row of each module. The rows below it equal it,
        // so their difference is the zeros that `raw` was filled with.
        if (y % scale == 0) {
            const std::size_t r = y / scale;
            std::fill(line.begin(), line.end(), '\0');
            for (std::uint32_t x = 0; x < side; ++x) {
                const std::size_t c = x / scale;
                // Decided before the modules are indexed: in the quiet zone r - 4 or c - 4 would
                // wrap around or point past the matrix.
                const bool inside = r >= 4 && r < width + 4 && c >= 4 && c < width + 4;
                const bool dark = inside && matrix.modules[(r - 4) * width + (c - 4)];
                if (!dark)
                    line[x / 8] = static_cast<char>(static_cast<unsigned char>(line[x / 8]) | (0x80u >> (x % 8)));
            }
            // The differences are taken byte by byte modulo 256, which the reader undoes by
            // adding. `previous` keeps the unfiltered row, because a difference from filtered
            // bytes could not be undone.
            for (std::size_t i = 0; i < row_bytes; ++i)
                row[i + 1] = y == 0 ? line[i]
                                    : static_cast<char>(static_cast<unsigned char>(line[i]) -
                                                        static_cast<unsigned char>(previous[i]));
            previous = line;
        }
    }
    // Goes in as the room available and comes back as the bytes used; the bound is large enough
    // for the worst case, and the string is cut to the true size afterwards.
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
    // One bit of grey, deflate, the standard filters, no interlace.
    header += std::string("\x01\x00\x00\x00\x00", 5);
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
    // A terminal's characters light up on a dark screen, so there the light modules and the quiet
    // zone are inked; on a light screen the dark modules are.
    const bool dark_screen = request.mode == 0;
    // Coordinates include the quiet zone. The bounds are tested before the matrix is read, and a
    // place outside it counts as light.
    auto ink = [&](int x, int y) {
        const int mx = x - 4, my = y - 4;
        const bool dark = mx >= 0 && my >= 0 && mx < modules && my < modules &&
                          made->modules[static_cast<std::size_t>(my * modules + mx)] != 0;
        return dark_screen ? !dark : dark;
    };
    std::string out;
    // Each line of text carries two module rows, as the upper and lower halves of its characters.
    // A side of 29 gives 15 lines, and the last has no lower row, so its lower half stays without
    // ink.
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
