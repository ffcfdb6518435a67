#pragma once

// The vocabulary of the theme readers' messages: "invalid type: string
// \"x\", expected a boolean" and its companions.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "theme/error.h"

namespace theme::reading {

// The value met, as messages name it: its kind and, for a scalar, its value.
std::string unexpected(const base::Json& value);

base::Error format_error(std::string message);
base::Error invalid_type(const base::Json& found, std::string_view expected);
base::Error invalid_value(std::string_view found, std::string_view expected);
base::Error invalid_length(std::size_t length, std::string_view expected);
base::Error too_long(std::size_t length);
base::Error duplicate_field(std::string_view key);
base::Error missing_field(std::string_view key);
base::Error unknown_variant(std::string_view name, std::string_view expected);

// The reader's options for every theme text: nesting to 127 levels, and a key
// given twice keeping the later value at the earlier place.
base::JsonReadOptions json_options();

// A lower-case enumerated value: the name as a string, or an object of one
// member with that name and the value null. The caller checks the name.
base::Result<std::string> read_variant(const base::Json& value);

base::Result<float> read_f32(const base::Json& value);
base::Result<bool> read_bool(const base::Json& value);
base::Result<std::string> read_string(const base::Json& value);
base::Result<std::uint64_t> read_u64(const base::Json& value);

}  // namespace theme::reading
