#pragma once

// Markdown to HTML as the Markdown tool converts it (GitHub Flavored
// Markdown, raw HTML written escaped, dangerous links dropped), the picture
// loader of its preview, which loads nothing, and the matching of a pasted
// digest against the digests the hash tool computed.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "utils/catalogue.h"

namespace utils {

[[nodiscard]] base::Result<std::string> markdown_to_html(std::string_view markdown);
[[nodiscard]] base::Result<std::string> run_markdown(const UtilityRequest& request);

// What every picture of the Markdown preview gets instead of its bytes.
inline constexpr std::string_view no_pictures_message = "pictures are not loaded here";
base::Error no_picture_loader(std::string_view source);

struct HashDigest {
    std::string hex;
    std::string base64;
    std::string_view name;
};

// The first digest the pasted text is: hex in either case, Base64 exactly,
// after an optional label of up to 7 letters and digits and its ":", "-" or
// "=" (sha384-…, md5: …).
const HashDigest* match_hash(std::string_view pasted, std::span<const HashDigest> digests);

}  // namespace utils
