#pragma once

// The digests and keyed hashes of the Hash and HMAC tools: five digests fed
// by one pass over text or a file, HMAC over SHA-1, SHA-256 or SHA-512, and
// the reading of a webhook's signature in the forms senders write it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "utils/catalogue.h"
#include "utils/markdown_hash.h"

namespace utils {

// The digests' library, opened at the first call (later calls give the same
// answer): the views ask it before they show a digest or a MAC, and the
// functions below that return a result ask it themselves.
[[nodiscard]] base::Result<void> load_digests();

inline constexpr std::size_t digest_count = 5;
// MD5, SHA-1, SHA-256, SHA-384, SHA-512, in that order.
using DigestList = std::array<HashDigest, digest_count>;

// The five running digests side by side; every update feeds all of them.
class DigestSet {
public:
    DigestSet();
    ~DigestSet();
    DigestSet(const DigestSet&) = delete;
    DigestSet& operator=(const DigestSet&) = delete;
    DigestSet(DigestSet&&) noexcept;
    DigestSet& operator=(DigestSet&&) noexcept;

    void update(std::string_view bytes);
    // Ends the set: it takes no more bytes after this.
    DigestList finish() &&;

private:
    struct State;
    std::unique_ptr<State> state_;
};

DigestList digest_text(std::string_view bytes);

struct FileDigests {
    std::uint64_t size = 0;
    DigestList digests;
};
// Blocks until the whole file is read, through one 64 KiB buffer.
[[nodiscard]] base::Result<FileDigests> hash_file(const std::filesystem::path& path);

[[nodiscard]] base::Result<std::string> run_hash(const UtilityRequest& request);

// 0 SHA-1, 1 SHA-256, any other SHA-512.
enum class HmacAlgorithm : std::uint8_t { Sha1 = 0, Sha256 = 1, Sha512 = 2, Sha384 = 3 };
std::string hmac(HmacAlgorithm algorithm, std::string_view key, std::string_view message);

// Hex in either case, standard Base64 or URL-safe Base64 of the MAC, after
// an optional label of up to seven letters and digits and its "=" or ","
// ("sha256=", "v1,"); the label is not compared with the algorithm.
bool signature_matches(std::string_view signature, std::string_view mac);

[[nodiscard]] base::Result<std::string> run_hmac(const UtilityRequest& request);

std::string lower_hex(std::string_view bytes);

}  // namespace utils
