#pragma once

// Which other tools read a pasted text better: the ids of the catalogue's
// rows whose readers take it, in a fixed order of tests, and the phrase
// that says what the text looks like.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

inline constexpr std::size_t suggestion_text_limit = 4 * 1024 * 1024;

// In the order x509, jwt, json, xml, ids, url, time, cron, color, ip,
// numbers, url, base64, yaml, toml; repeats next to each other once.
std::vector<std::string_view> suggest_utilities(std::string_view text);

// The first suggested tool other than the page's own, when the catalogue
// has it: what the page's banner offers.
std::optional<std::string_view> suggestion_for(std::string_view text, std::string_view page_id);

// "a certificate", "JSON", …, for "This looks like {}.".
std::string_view suggestion_phrase(std::string_view id);

// The whole-document readers the tests use, only as yes or no.
bool reads_as_json(std::string_view text);
bool reads_as_xml(std::string_view text);

}  // namespace utils
