/*
 * Matches wildcard patterns against text by recursive backtracking. glob_matches starts match_from
 * at the head of both strings; it walks them in step and, at a star, calls itself to try the rest
 * of the pattern at later text positions. The Outcome it returns tells the stars further out
 * whether another try can help. Positions are passed by value, so a failed try leaves the caller's
 * own untouched. glob_literal_prefix lets a caller compare the plain head of a pattern as text
 * first.
 */
#include "files/glob.h"

#include <cstddef>

namespace files {
namespace {

// NoMatch lets an enclosing star try the next text position. AbortAll means the text ran out or a
// bracket is malformed, so every star passes it straight up. AbortToStarStar means a star stopped
// at a slash: only a star that may cross slashes goes on after it.
enum Outcome { Match, NoMatch, AbortAll, AbortToStarStar };

bool is_special(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Compares ASCII ranges, so the locale has no effect and a byte from 0x80 up is in no class.
bool in_class(std::string_view name, unsigned char c) {
    auto upper = c >= 'A' && c <= 'Z';
    auto lower = c >= 'a' && c <= 'z';
    auto digit = c >= '0' && c <= '9';
    auto space = c == ' ' || (c >= '\t' && c <= '\r');
    auto print = c >= 0x20 && c <= 0x7e;
    if (name == "alnum") return upper || lower || digit;
    if (name == "alpha") return upper || lower;
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < 0x20 || c == 0x7f;
    if (name == "digit") return digit;
    if (name == "graph") return print && c != ' ';
    if (name == "lower") return lower;
    if (name == "print") return print;
    if (name == "punct") return print && !upper && !lower && !digit && c != ' ';
    if (name == "space") return space;
    if (name == "upper") return upper;
    if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return false;
}

// Positions past the end read as NUL, which never occurs in a path.
struct Cursor {
    std::string_view s;
    char at(std::size_t i) const { return i < s.size() ? s[i] : '\0'; }
};

// A transcription of the classic recursive wildcard matcher with its two
// abort codes, which keep `*` from retrying past a slash it cannot cross.
Outcome match_from(Cursor pat, std::size_t p, Cursor txt, std::size_t t, bool separate) {
    for (; pat.at(p) != '\0'; ++t, ++p) {
        char p_ch = pat.at(p);
        char t_ch = txt.at(t);
        // Only a star can match nothing, so any other pattern byte fails here, and starting later
        // in the text would leave even less.
        if (t_ch == '\0' && p_ch != '*') return AbortAll;
        switch (p_ch) {
            case '\\':
                // A backslash that ends the pattern yields NUL here, which cannot equal t_ch, so
                // it ends in NoMatch.
                p_ch = pat.at(++p);
                [[fallthrough]];
            default:
                if (t_ch != p_ch) return NoMatch;
                continue;
            case '?':
                if (separate && t_ch == '/') return NoMatch;
                continue;
            case '*': {
                bool match_slash;
                if (pat.at(++p) == '*') {
                    std::size_t star = p - 1;
                    while (pat.at(++p) == '*') {
                    }
                    bool starts_segment = star == 0 || pat.at(star - 1) == '/';
                    bool ends_segment =
                        pat.at(p) == '\0' || pat.at(p) == '/' || (pat.at(p) == '\\' && pat.at(p + 1) == '/');
                    if (starts_segment && ends_segment) {
                        if (pat.at(p) == '/' && match_from(pat, p + 1, txt, t, separate) == Match) return Match;
                        match_slash = true;
                    } else {
                        match_slash = !separate;
                    }
                } else {
                    match_slash = !separate;
                }
                if (pat.at(p) == '\0') {
                    if (!match_slash && txt.s.find('/', t) != std::string_view::npos) return NoMatch;
                    return Match;
                }
                if (!match_slash && pat.at(p) == '/') {
                    auto slash = txt.s.find('/', t);
                    if (slash == std::string_view::npos) return NoMatch;
                    t = slash;
                    break;  // the loop consumes the slash
                }
                while (true) {
                    if (t_ch == '\0') break;
                    if (!is_special(pat.at(p))) {
                        // Skips to the next place the literal can start: "*.o" on "main.o"
                        // recurses first at index 4.
                        char want = pat.at(p);
                        while ((t_ch = txt.at(t)) != '\0' && (match_slash || t_ch != '/')) {
                            if (t_ch == want) break;
                            ++t;
                        }
                        if (t_ch != want) return NoMatch;
                    }
                    Outcome matched = match_from(pat, p, txt, t, separate);
                    if (matched != NoMatch) {
                        if (!match_slash || matched != AbortToStarStar) return matched;
                    } else if (!match_slash && t_ch == '/') {
                        return AbortToStarStar;
                    }
                    t_ch = txt.at(++t);
                }
                return AbortAll;
            }
            case '[': {
                p_ch = pat.at(++p);
                if (p_ch == '^') p_ch = '!';
                bool negated = p_ch == '!';
                if (negated) p_ch = pat.at(++p);
                char prev_ch = 0;
                bool matched = false;
                auto uc = [](char c) { return static_cast<unsigned char>(c); };
                // The body runs before the test for "]", so a "]" in first place is a member:
                // "[]a]" matches "]" or "a".
                do {
                    if (p_ch == '\0') return AbortAll;
                    if (p_ch == '\\') {
                        p_ch = pat.at(++p);
                        if (p_ch == '\0') return AbortAll;
                        if (t_ch == p_ch) matched = true;
                    } else if (p_ch == '-' && prev_ch && pat.at(p + 1) != '\0' && pat.at(p + 1) != ']') {
                        p_ch = pat.at(++p);
                        if (p_ch == '\\') {
                            p_ch = pat.at(++p);
                            if (p_ch == '\0') return AbortAll;
                        }
                        if (uc(t_ch) <= uc(p_ch) && uc(t_ch) >= uc(prev_ch)) matched = true;
                        // Leaves prev_ch at 0, so a finished range cannot start another: in
                        // "[a-c-e]" the second "-" is a plain member.
                        p_ch = 0;
                    } else if (p_ch == '[' && pat.at(p + 1) == ':') {
                        std::size_t s = p += 2;
                        while ((p_ch = pat.at(p)) != '\0' && p_ch != ']') ++p;
                        if (p_ch == '\0') return AbortAll;
                        // In "[[:]" p equals s and the byte before it is the opening colon itself;
                        // without the first test the name length below would wrap.
                        if (p < s + 1 || pat.at(p - 1) != ':') {
                            // No ":]": the "[" is an ordinary member.
                            p = s - 2;
                            p_ch = '[';
                            if (t_ch == p_ch) matched = true;
                            continue;
                        }
                        // For "[[:alpha:]]" s is 3 and p is 9, so the length is 5.
                        auto name = pat.s.substr(s, p - s - 1);
                        static constexpr std::string_view known[] = {"alnum", "alpha", "blank", "cntrl",
                                                                     "digit", "graph", "lower", "print",
                                                                     "punct", "space", "upper", "xdigit"};
                        bool valid = false;
                        for (auto k : known) valid = valid || k == name;
                        // An unknown class name fails the whole pattern, even in a negated
                        // bracket.
                        if (!valid) return AbortAll;
                        if (in_class(name, uc(t_ch))) matched = true;
                        p_ch = 0;
                    } else if (t_ch == p_ch) {
                        matched = true;
                    }
                } while (prev_ch = p_ch, (p_ch = pat.at(++p)) != ']');
                // In separate mode a slash is refused whatever the members say, so "[!a]" does not
                // match it.
                if (matched == negated || (separate && t_ch == '/')) return NoMatch;
                continue;
            }
        }
    }
    return t < txt.s.size() ? NoMatch : Match;
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text, Slashes slashes) {
    return match_from(Cursor{pattern}, 0, Cursor{text}, 0, slashes == Slashes::Separate) == Match;
}

std::size_t glob_literal_prefix(std::string_view pattern) {
    std::size_t n = 0;
    while (n < pattern.size() && !is_special(pattern[n])) ++n;
    return n;
}

}  // namespace files
