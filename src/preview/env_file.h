#pragma once

// The variables of an environment file (".env" and its kin) as the file
// lists them: comments kept, every other line that is not NAME=value left
// out, nothing expanded and no escape read, so what is shown and copied is
// what the file holds. A quoted value runs to its closing quote, over line
// ends too, and a comment after it is no part of it.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace preview {

struct EnvComment {
    std::string text;
    friend bool operator==(const EnvComment&, const EnvComment&) = default;
};
struct EnvVar {
    std::string key;
    std::string value;
    // The name is hidden with the value: it is no variable's name, or a
    // quote above went wrong, so the line may be part of a value.
    bool hide_name = false;
    friend bool operator==(const EnvVar&, const EnvVar&) = default;
};
using EnvRow = std::variant<EnvComment, EnvVar>;

// Never fails; a key that appears twice gives two rows.
std::vector<EnvRow> parse_env_file(std::string_view text);

// A hidden value as bullets: one a character, at least 6 and at most 16, so
// the mask tells neither a short length nor a long one.
std::string masked_env_value(std::string_view value);

}  // namespace preview
