/*
 * Computes message digests and HMACs through OpenSSL and compares a pasted signature with a MAC.
 * The five digests run side by side in one set, fed either with a single text or with a file's
 * blocks, and finishing the set turns each into hex and Base64 under its display name. The entry
 * points that return a result load the crypto library before they touch it. The digest set, the
 * text digest and the HMAC call straight into OpenSSL, so their callers must have had a successful
 * load first.
 */
#include "utils/hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "base/base64.h"
#include "base/errno_text.h"
#include "base/hex.h"
#include "base/text.h"
#include "lazy_libs/library.h"
#include "platform/fd_io.h"
#include "platform/read_file.h"

namespace utils {

namespace {

// Position ties these names to the algorithms picked in digest_kind, and run_hash looks a digest
// up by the exact spelling here, so a change must be made in all three places.
constexpr std::array<std::string_view, digest_count> digest_names = {"MD5", "SHA-1", "SHA-256", "SHA-384", "SHA-512"};

// Index 4 is served by the default branch; a sixth digest would need its own case, or it would
// silently be SHA-512 again.
const EVP_MD* digest_kind(std::size_t index) {
    switch (index) {
        case 0:
            return EVP_md5();
        case 1:
            return EVP_sha1();
        case 2:
            return EVP_sha256();
        case 3:
            return EVP_sha384();
        default:
            return EVP_sha512();
    }
}

struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string os_error(int code) { return fmt::format("{} (os error {})", base::errno_text(code), code); }

// An empty text passes too, because all_of holds over nothing.
bool is_label(std::string_view text) {
    return std::ranges::all_of(
        text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Two digits make one byte: "4a" gives 4 * 16 + 10 = 74. An odd length or one non-hex character
// rejects the whole text, while an empty text gives an empty string.
std::optional<std::string> read_hex_pairs(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    const auto value = base::hex_digit_value;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

}  // namespace

// Defined here so that the header needs no OpenSSL types.
struct DigestSet::State {
    std::array<std::unique_ptr<EVP_MD_CTX, FreeContext>, digest_count> contexts;
};

DigestSet::DigestSet() : state_(std::make_unique<State>()) {
    for (std::size_t i = 0; i < digest_count; ++i) {
        state_->contexts[i].reset(EVP_MD_CTX_new());
        // Only an exhausted allocator fails these; the digests are built in.
        if (!state_->contexts[i] || EVP_DigestInit_ex(state_->contexts[i].get(), digest_kind(i), nullptr) != 1)
            std::abort();
    }
}
// The destructor and the moves are defaulted below State because unique_ptr can only delete a
// complete type.
DigestSet::~DigestSet() = default;
DigestSet::DigestSet(DigestSet&&) noexcept = default;
DigestSet& DigestSet::operator=(DigestSet&&) noexcept = default;

void DigestSet::update(std::string_view bytes) {
    // An empty view may carry a null pointer and would change no digest, so it stops here. A set
    // that was never fed still finishes with the digests of empty input.
    if (bytes.empty()) return;
    for (auto& context : state_->contexts) EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
}

// Callable only on an rvalue, so a caller has to write std::move and give the set up.
DigestList DigestSet::finish() && {
    DigestList out;
    for (std::size_t i = 0; i < digest_count; ++i) {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // OpenSSL reports the real length, from 16 bytes for MD5 to 64 for SHA-512; the buffer has
        // room for the longest.
        EVP_DigestFinal_ex(state_->contexts[i].get(), value, &length);
        const std::string_view bytes(reinterpret_cast<const char*>(value), length);
        out[i] = {lower_hex(bytes), base::base64_encode(bytes), digest_names[i]};
    }
    // Frees the contexts at once. The set now holds no state, so a later update or finish would
    // follow a null pointer.
    state_.reset();
    return out;
}

DigestList digest_text(std::string_view bytes) {
    DigestSet set;
    set.update(bytes);
    return std::move(set).finish();
}

base::Result<void> load_digests() { return lazy_libs::load(lazy_libs::Library::Crypto); }

base::Result<FileDigests> hash_file(const std::filesystem::path& path) {
    QM_TRY(load_digests());
    // Without waiting, so that a FIFO at the name cannot hold the thread;
    // a path on a network drive is hashed on its lane, never where a thread
    // must not wait (the reader asks the drive guard first).
    auto file = platform::NamedFile::open(path);
    if (!file) return base::fail(fmt::format("could not open {}: {}", path.string(), file.error().message()));
    const int fd = file->fd();
    std::vector<char> buffer(65536);
    DigestSet set;
    FileDigests out;
    while (true) {
        // A read broken off by a signal is repeated, so a negative count is a real error and errno
        // still describes it.
        const ssize_t got = platform::retry_on_eintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
        if (got == 0) break;
        if (got < 0) return base::fail(os_error(errno));
        set.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        // The size is the sum of the bytes hashed, so it agrees with the digests even if the file
        // grows or shrinks during the read.
        out.size += static_cast<std::uint64_t>(got);
    }
    out.digests = std::move(set).finish();
    return out;
}

base::Result<std::string> run_hash(const UtilityRequest& request) {
    QM_TRY(load_digests());
    // Any mode other than 0, 1 and 2 means SHA-1. SHA-384 is computed with the rest but cannot be
    // chosen here.
    const std::string_view wanted = request.mode == 0   ? "SHA-256"
                                    : request.mode == 1 ? "SHA-512"
                                    : request.mode == 2 ? "MD5"
                                                        : "SHA-1";
    for (const HashDigest& digest : digest_text(request.text))
        if (digest.name == wanted) return digest.hex;
    return std::string();
}

std::string hmac(HmacAlgorithm algorithm, std::string_view key, std::string_view message) {
    const char* digest = algorithm == HmacAlgorithm::Sha1     ? "SHA1"
                         : algorithm == HmacAlgorithm::Sha256 ? "SHA256"
                         : algorithm == HmacAlgorithm::Sha384 ? "SHA384"
                                                              : "SHA512";
    // Both objects are owned here and released below on success and failure alike; OpenSSL's free
    // functions accept null.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // A length of 0 makes OpenSSL measure the name itself. The cast only satisfies the signature,
    // as the name is read and not written.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
                           OSSL_PARAM_construct_end()};
    // The library refuses a null key even when it is empty.
    static const unsigned char no_key = 0;
    const auto* key_bytes = key.empty() ? &no_key : reinterpret_cast<const unsigned char*>(key.data());
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // The chain stops at the first failing step, and a null context keeps the later calls from
    // running.
    const bool done =
        context && EVP_MAC_init(context, key_bytes, key.size(), params) == 1 &&
        EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
        EVP_MAC_final(context, out, &length, sizeof out) == 1;
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
    // HMAC takes a key of any length; only a library without it fails here.
    if (!done) std::abort();
    return std::string(reinterpret_cast<const char*>(out), length);
}

bool signature_matches(std::string_view signature, std::string_view mac) {
    std::string_view text = base::trim_unicode_space(signature);
    // The limit of 7 keeps Base64 padding from being taken for a label's "=": a 20-byte MAC has
    // its first "=" at index 27, a 32-byte one at 43.
    if (const std::size_t at = text.find_first_of("=,");
        at != std::string_view::npos && at <= 7 && is_label(text.substr(0, at)))
        text = base::trim_unicode_space(text.substr(at + 1));
    // Each reading must equal the MAC byte for byte, so text that happens to decode in the wrong
    // form just falls through to the next. 64 hex digits, for example, are also valid Base64, but
    // of 48 bytes.
    if (const std::optional<std::string> bytes = read_hex_pairs(text); bytes && *bytes == mac) return true;
    if (auto bytes = base::base64_decode(text, base::Base64Reading::Strict); bytes && *bytes == mac) return true;
    std::string_view bare = text;
    while (bare.ends_with('=')) bare.remove_suffix(1);
    if (auto bytes = base::base64_decode_symbols(bare, base::Base64Alphabet::UrlSafe); bytes && *bytes == mac)
        return true;
    return false;
}

base::Result<std::string> run_hmac(const UtilityRequest& request) {
    QM_TRY(load_digests());
    // The key comes from the second field and the message from the first; the algorithm is fixed
    // to SHA-256, and mode only chooses hex or Base64.
    const std::string mac = hmac(HmacAlgorithm::Sha256, request.second, request.text);
    return request.mode == 0 ? lower_hex(mac) : base::base64_encode(mac);
}

std::string lower_hex(std::string_view bytes) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // A plain char may be signed, and a negative value would index outside the digit table.
        // Byte 0xaf gives 10 and 15, hence "af".
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}  // namespace utils
