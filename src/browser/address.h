#pragma once

// What the user types into the address bar, and what agents ask to open,
// turned into an address.

#include <string>
#include <string_view>

#include "base/error.h"

namespace browser {

// The web search behind typed text that is no address.
inline constexpr std::string_view search_address = "https://www.google.com";

// Typed text as an address: kept when it names a scheme (or is about: or
// data:), http for local hosts (localhost, *.localhost, *.test, IPv4, or a
// bare ":port"), https for anything host-like, else a web search. A script
// address (javascript:) and text that reads as a path no address can name
// whole (`./x`, `../x`, `~name/x`, `dir/x`, an escaped `~` or `/`) fail with
// the sentence why: neither is opened, and a path never leaves the machine
// as a search.
base::Result<std::string> normalize_address(std::string_view typed);
// Whether the address is an http(s) one, or about:blank.
bool is_web_address(std::string_view address);
// Four decimal numbers of 0 to 255 without leading zeros, dot-separated.
bool is_ipv4_address(std::string_view host);
// application/x-www-form-urlencoded, as a search query is sent.
std::string form_encode(std::string_view text);
// The address as the bar shows it: percent-escapes of letters beyond ASCII
// decoded ("Zo%C3%AB" reads "Zoë"); ASCII escapes, spaces, controls and
// invisible or direction-changing marks stay escaped, so nothing hides in it.
std::string display_address(std::string_view address);

}  // namespace browser
