#pragma once

// The small file and text rules that every reader of the agents' own stores
// shares. Nothing here reports why it failed: the stores are outside input,
// and what cannot be read is simply left out.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/path_text.h"

namespace agent::cli_files {

// Up to `max` bytes from `offset` on; none when the file cannot be opened,
// positioned or read.
std::optional<std::string> read_range(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t max);
std::optional<std::string> read_whole(const std::filesystem::path& path);
// Up to `max` bytes of an open file from `offset` on into `out`, fewer when
// the file ends first; false on a read error.
bool read_at(int fd, std::uint64_t offset, std::uint64_t max, std::string& out);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count);

// The path's bytes as text, ill-formed sequences replaced by U+FFFD.
using platform::path_text;

// The text after the last "." of a file name; none when the name has no "."
// or its only "." is its first character.
std::optional<std::string_view> extension_of(std::string_view name);

// An RFC 3339 instant ("2026-01-02T03:04:05.678+01:00", "t", "z" and a blank
// for "T" accepted) as whole milliseconds since 1970, the fraction
// truncated; none without an offset or for a date that does not exist.
std::optional<std::int64_t> parse_instant_ms(std::string_view text);

// Whether the JSON object written in `text` gives a key of `keys` twice
// among its own members; `inner(index, value_text)` answers the same for the
// value of each listed member. The records of the agents' files are read by
// rules under which a listed member given twice spoils the record while a
// repeat anywhere else is harmless; the JSON reader keeps only the last
// value of a repeated key, so the repeats are looked for in the text.
bool repeats_a_listed_key(std::string_view text, std::span<const std::string_view> keys,
                          const std::function<bool(std::size_t, std::string_view)>& inner = {});

}  // namespace agent::cli_files
