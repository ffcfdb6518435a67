/*
 * Scores how well a query fits a candidate, or answers none when the query's characters do not
 * occur in it in order. fuzzy_score folds and decodes the query and, when it is ASCII, drops
 * candidates with a byte scan before any table is built. The rest go to score through one of two
 * tables with the same interface: bytes for an ASCII candidate, decoded characters otherwise.
 * score has positions pick one place per query character, then adds up points place by place.
 */
#include "search/fuzzy.h"

#include <unicode/uchar.h>

#include <vector>

#include "base/utf8.h"

namespace search {

namespace {

// Only ASCII letters fold, so "É" and "é" stay different.
char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool is_separator(char32_t c) { return c == ' ' || c == '-' || c == '.' || c == '/' || c == '_'; }

bool is_lower(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }
bool is_upper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

// The candidate's characters with their byte offsets, decoded once.
class Decoded {
public:
    explicit Decoded(std::string_view text) {
        m_chars.reserve(text.size());
        for (std::size_t at = 0; at < text.size();) {
            auto ch = base::decode_utf8(text, at);
            m_chars.push_back({ch.code_point, at});
            at += ch.length;
        }
    }
    std::size_t size() const { return m_chars.size(); }
    char32_t at(std::size_t i) const { return m_chars[i].code_point; }
    std::size_t offset(std::size_t i) const { return m_chars[i].offset; }
    // In "fooBar" the B starts a word, as it follows a lower-case letter; in "FOOBar" it does not.
    bool word_start(std::size_t p) const {
        if (p == 0) return true;
        char32_t before = at(p - 1);
        return is_separator(before) || (is_lower(before) && is_upper(at(p)));
    }

private:
    struct Char {
        char32_t code_point;
        std::size_t offset;
    };
    std::vector<Char> m_chars;
};

// An ASCII candidate is its own table: a character is a byte.
class Ascii {
public:
    explicit Ascii(std::string_view text) : m_text(text) {}
    std::size_t size() const { return m_text.size(); }
    char32_t at(std::size_t i) const { return static_cast<unsigned char>(m_text[i]); }
    std::size_t offset(std::size_t i) const { return i; }
    bool word_start(std::size_t p) const {
        if (p == 0) return true;
        char before = m_text[p - 1];
        return is_separator(static_cast<unsigned char>(before)) ||
               (before >= 'a' && before <= 'z' && m_text[p] >= 'A' && m_text[p] <= 'Z');
    }

private:
    std::string_view m_text;
};

// Greedy: the first word start at or after the plain match wins, except for a
// character that directly continues the previous one, which is never moved.
template <class Table>
bool positions(const std::vector<char32_t>& query, const Table& table, bool prefer_word_starts,
               std::vector<std::size_t>& chosen) {
    // score may call this twice with the same vector, so places left by a failed first pass must
    // go.
    chosen.clear();
    std::size_t cursor = 0;
    for (std::size_t qi = 0; qi < query.size(); ++qi) {
        char32_t want = query[qi];
        std::size_t j = cursor;
        while (j < table.size() && fold(table.at(j)) != want) ++j;
        if (j == table.size()) return false;
        std::size_t pick = j;
        // qi == 0 is tested first because chosen is still empty then and back() would have no
        // element to read.
        if (prefer_word_starts && (qi == 0 || j != chosen.back() + 1)) {
            for (std::size_t k = j; k < table.size(); ++k) {
                if (fold(table.at(k)) == want && table.word_start(k)) {
                    pick = k;
                    break;
                }
            }
        }
        chosen.push_back(pick);
        cursor = pick + 1;
    }
    return true;
}

template <class Table>
std::optional<std::int32_t> score(const std::vector<char32_t>& query, const Table& table, std::string_view candidate) {
    std::vector<std::size_t> chosen;
    chosen.reserve(query.size());
    // Moving to word starts can overshoot: for "ab" in "xab a" the a moves to place 4 and no b
    // follows. The plain pass then finds places 1 and 2.
    if (!positions(query, table, true, chosen) && !positions(query, table, false, chosen)) return std::nullopt;
    auto last_slash = candidate.rfind('/');
    std::int32_t total = 0;
    // A gap costs its distance: places 2 and 5 add 16 - 3 = 13 for the second one, and a distance
    // above 16 takes points away.
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        std::size_t p = chosen[i];
        if (i == 0)
            total += 16;
        else if (p == chosen[i - 1] + 1)
            total += 40;
        else
            total += 16 - static_cast<std::int32_t>(p - chosen[i - 1]);
        if (table.word_start(p)) total += 20;
        // Both sides are byte positions, which is why the tables give offsets. Without a "/" the
        // whole candidate counts as the last component.
        if (last_slash == std::string_view::npos || table.offset(p) > last_slash) total += 12;
    }
    return total - static_cast<std::int32_t>(candidate.size() / 8);
}

}  // namespace

std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view candidate) {
    if (query.empty()) return 0;
    std::vector<char32_t> wanted;
    wanted.reserve(query.size());
    bool ascii_query = true;
    for (std::size_t at = 0; at < query.size();) {
        auto ch = base::decode_utf8(query, at);
        wanted.push_back(fold(ch.code_point));
        ascii_query = ascii_query && ch.code_point < 0x80;
        at += ch.length;
    }
    // Most candidates fail: an ASCII query is looked for byte by byte first,
    // which no byte of a longer UTF-8 sequence can match.
    bool ascii_candidate = true;
    if (ascii_query) {
        std::size_t found = 0;
        // The loop goes on after the last match, since ascii_candidate must have seen every byte
        // before Ascii may be chosen.
        for (char c : candidate) {
            auto byte = static_cast<unsigned char>(c);
            ascii_candidate = ascii_candidate && byte < 0x80;
            if (found < wanted.size() && fold(byte) == wanted[found]) ++found;
        }
        if (found < wanted.size()) return std::nullopt;
    } else {
        for (char c : candidate) ascii_candidate = ascii_candidate && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii_candidate) return score(wanted, Ascii(candidate), candidate);
    return score(wanted, Decoded(candidate), candidate);
}

}  // namespace search
