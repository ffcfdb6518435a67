#pragma once

// What goes wrong and how often, as a reviewing agent words them, brought
// into six impact classes and three likelihood classes, and the severity a
// finding takes from the pair or, lacking one, from its own severity word.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace review {

enum class Impact : std::uint8_t { Security, Crash, Wrong, Slow, Maintain, Improve };
enum class Likelihood : std::uint8_t { Common, Specific, Rare };

// The first class whose word the trimmed, ASCII-lower-cased text contains.
std::optional<Impact> impact_class(std::string_view text);
std::optional<Likelihood> likelihood_class(std::string_view text);

std::string_view stored_word(Impact impact);
std::string_view stored_word(Likelihood likelihood);
std::string_view label(Impact impact);
std::string_view label(Likelihood likelihood);

// "critical", "major", "minor" or "nit".
std::string_view severity_of(Impact impact, Likelihood likelihood);
std::string_view severity_of_word(std::string_view word);

// The impact and likelihood labels joined by ", ", or empty when either of
// the stored words has no class.
std::string impact_likelihood_label(std::string_view impact, std::string_view likelihood);

// 0 for critical up to 3 for nit, 4 for any other text.
int severity_rank(std::string_view severity);

}  // namespace review
