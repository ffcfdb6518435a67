#pragma once

// Credentials kept out of the page logs: header values, sent bodies and
// response bodies pass through here before they are stored or shown.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace browser {

inline constexpr std::string_view secret_mask = "\u2022\u2022\u2022\u2022";
inline constexpr std::string_view withheld_text = "(not shown: it may hold a password or token)";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool is_secret_name(std::string_view name);
bool is_secret_header(std::string_view name);
// Masks, in place, every non-null member whose key is a secret name; true
// when something was masked.
bool hide_json_secrets(base::Json& value);
// JSON with its secrets masked, form data with its secret fields masked, or a
// plain text withheld when it speaks of a password or token.
std::string hide_credentials(std::string_view text);
std::pair<std::string, std::string> shown_header(std::string name, const base::Json& value);
// A headers object as a list sorted by name without regard to ASCII case.
HeaderList shown_headers(const base::Json* headers);
inline constexpr std::size_t post_data_limit = 8192;
std::string shown_post_data(std::string_view text);
// The address with the password of its user part masked
// ("http://ann:••••@host/"); the user's name stays, as it says who signs in.
// A user part without a password is masked whole ("http://••••@host/"): it
// is how an access token is given. The values of the query's secret-named
// parts are masked as a sent form's are ("?user=ann&password=••••").
std::string shown_url(std::string_view url);
// The address without the password of its user part ("http://ann@host/"),
// or without a user part that has none ("http://host/"), as it is kept on
// disk: a masked one would be sent as the password.
std::string without_password(std::string_view url);
// Every address in a free text (a stack, a console line) with its password
// masked as `shown_url` masks one.
std::string hide_address_passwords(std::string_view text);
// The longest start of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit);

}  // namespace browser
