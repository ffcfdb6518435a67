#include "search/fuzzy.h"

#include <unicode/uchar.h>

#include <vector>

#include "base/utf8.h"

namespace search {

namespace {

struct Char {
    char32_t code_point;
    std::size_t offset;  // in bytes
};

char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool is_separator(char32_t c) { return c == ' ' || c == '-' || c == '.' || c == '/' || c == '_'; }

std::vector<Char> characters(std::string_view text) {
    std::vector<Char> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto ch = base::decode_utf8(text, at);
        out.push_back({ch.code_point, at});
        at += ch.length;
    }
    return out;
}

bool is_word_start(const std::vector<Char>& table, std::size_t p) {
    if (p == 0) return true;
    char32_t before = table[p - 1].code_point;
    if (is_separator(before)) return true;
    return u_isULowercase(static_cast<UChar32>(before)) && u_isUUppercase(static_cast<UChar32>(table[p].code_point));
}

// Greedy: the first word start at or after the plain match wins, except for a
// character that directly continues the previous one, which is never moved.
std::optional<std::vector<std::size_t>> positions(const std::vector<Char>& query, const std::vector<Char>& table,
                                                  bool prefer_word_starts) {
    std::vector<std::size_t> chosen;
    chosen.reserve(query.size());
    std::size_t cursor = 0;
    for (std::size_t qi = 0; qi < query.size(); ++qi) {
        char32_t want = fold(query[qi].code_point);
        std::size_t j = cursor;
        while (j < table.size() && fold(table[j].code_point) != want) ++j;
        if (j == table.size()) return std::nullopt;
        std::size_t pick = j;
        if (prefer_word_starts && (qi == 0 || j != chosen.back() + 1)) {
            for (std::size_t k = j; k < table.size(); ++k) {
                if (fold(table[k].code_point) == want && is_word_start(table, k)) {
                    pick = k;
                    break;
                }
            }
        }
        chosen.push_back(pick);
        cursor = pick + 1;
    }
    return chosen;
}

}  // namespace

std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view candidate) {
    if (query.empty()) return 0;
    auto table = characters(candidate);
    auto wanted = characters(query);
    auto chosen = positions(wanted, table, true);
    if (!chosen) chosen = positions(wanted, table, false);
    if (!chosen) return std::nullopt;

    auto last_slash = candidate.rfind('/');
    std::int32_t score = 0;
    for (std::size_t i = 0; i < chosen->size(); ++i) {
        std::size_t p = (*chosen)[i];
        if (i == 0)
            score += 16;
        else if (p == (*chosen)[i - 1] + 1)
            score += 40;
        else
            score += 16 - static_cast<std::int32_t>(p - (*chosen)[i - 1]);
        if (is_word_start(table, p)) score += 20;
        if (last_slash == std::string_view::npos || table[p].offset > last_slash) score += 12;
    }
    return score - static_cast<std::int32_t>(candidate.size() / 8);
}

}  // namespace search
