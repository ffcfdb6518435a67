#pragma once

// Absolute URLs read as browsers read them (the WHATWG URL Standard's basic
// parser, without a base URL): special schemes with their default ports
// dropped, backslashes read as slashes, dot segments resolved, hosts
// lower-cased and in their ASCII form, IPv4 hosts in every form a browser
// takes, and the percent-encoding of each part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace utils::url {

struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    // Absent for a URL without a host; IPv6 hosts are in brackets.
    std::optional<std::string> host;
    // Absent when none was given or it is the scheme's default.
    std::optional<std::uint16_t> port;
    // The segments of a hierarchical path, or the one text of an opaque
    // path ("mailto:a@b", "javascript:…").
    std::vector<std::string> segments;
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const;
    // "/a/b", or the opaque path.
    std::string path() const;
    // The whole URL written back.
    std::string href() const;
};

// A failure's message is the parser's reason ("relative URL without a
// base", "invalid port number", …).
[[nodiscard]] base::Result<Url> parse(std::string_view input);

// Pieces split at "&", names and values at the first "=", "+" as a space,
// percent-escapes decoded (bytes that are not UTF-8 replaced).
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

std::string percent_decode(std::string_view text);

}  // namespace utils::url
