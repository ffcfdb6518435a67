#pragma once

// Small services of the encoding tools: an absolute URL taken apart, bytes
// as the classic hex dump, and the pattern of HTML character references.

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace utils {

struct UrlParts {
    std::string scheme;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::optional<std::string> username;
    std::optional<std::string> host;
    std::optional<std::string> fragment;
    std::optional<std::uint16_t> port;
};

// Fails with "Not a full URL (with https://…)", the parser's reason its cause.
[[nodiscard]] base::Result<UrlParts> parse_url_parts(std::string_view text);

// Offset, sixteen bytes in hex, the same as ASCII; the first `limit` bytes,
// then how many more there are.
std::string hex_dump(std::string_view bytes, std::size_t limit);

// "&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);", compiled once for the process.
const std::regex& html_entity_pattern();

}  // namespace utils
