#pragma once

// The address arithmetic of the client: hosts of URLs, redirect targets,
// next-page links and the form encoding of the search text. Pure functions.

#include <optional>
#include <string>
#include <string_view>

namespace github {

// The text after the first "://" (or all of it) up to its first '/'; a port
// or a user part stays in it.
std::string url_host(std::string_view url);

// The absolute URL a Location value sends the request on to, or none for an
// empty value, a relative path, or one that begins with two slashes.
std::optional<std::string> resolve_location(std::string_view current, std::string_view location);

// The URL of the Link header's entry marked rel="next", or none.
std::optional<std::string> next_page_url(std::string_view link);

// Form encoding byte by byte: letters, digits and "-._~" kept, a blank as
// '+', every other byte as %XX (upper case).
std::string form_encode(std::string_view text);

}  // namespace github
