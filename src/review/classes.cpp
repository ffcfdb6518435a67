/*
 * Sorts free wording into classes by searching it for word stems, and turns a pair of classes into
 * a severity through a table. The row number ties everything together: classify returns it, a cast
 * makes it an enumerator, and the label and severity lookups cast it back into a subscript. The
 * rows of the tables must therefore stay in the order of the Impact and Likelihood enumerators.
 */
#include "review/classes.h"

#include <array>
#include <span>

#include "base/text.h"

namespace review {

namespace {

// Rows with fewer than six words leave empty views at the end. classify has to skip those, because
// every string contains the empty one.
struct ClassWords {
    std::string_view stored;
    std::string_view label;
    std::array<std::string_view, 6> words;
};

// Row order also decides between classes when a text fits several: "memory leak" holds "leak" and
// becomes security, although "memory" stands further down under slow.
constexpr std::array<ClassWords, 6> impacts{{
    {"security", "Security or data", {"secur", "data", "corrupt", "leak", "inject", "auth"}},
    {"crash", "Crash or hang", {"crash", "outage", "hang", "panic", "deadlock"}},
    {"wrong", "Wrong result", {"wrong", "incorrect", "bug", "behav", "logic"}},
    {"slow", "Slow", {"slow", "perf", "wasteful", "memory"}},
    {"maintain", "Maintainability", {"maintain", "readab", "test", "style", "clarity"}},
    {"improve", "Improvement", {"improve", "suggest", "optional", "nit"}},
}};

constexpr std::array<ClassWords, 3> likelihoods{{
    {"common", "in normal use", {"common", "normal", "always"}},
    {"specific", "in specific conditions", {"specific", "condition", "some"}},
    {"rare", "rarely", {"rare", "unlikely", "edge"}},
}};

std::optional<std::size_t> classify(std::string_view text, std::span<const ClassWords> classes) {
    const std::string folded = base::ascii_lower(base::trim_unicode_space(text));
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // Words match anywhere in the text, so the stem "perf" catches "Performance".
        for (std::string_view word : classes[i].words)
            if (!word.empty() && folded.find(word) != std::string::npos) return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Impact> impact_class(std::string_view text) {
    if (auto found = classify(text, impacts)) return static_cast<Impact>(*found);
    return std::nullopt;
}

std::optional<Likelihood> likelihood_class(std::string_view text) {
    if (auto found = classify(text, likelihoods)) return static_cast<Likelihood>(*found);
    return std::nullopt;
}

std::string_view stored_word(Impact impact) { return impacts[static_cast<std::size_t>(impact)].stored; }
std::string_view stored_word(Likelihood likelihood) { return likelihoods[static_cast<std::size_t>(likelihood)].stored; }
std::string_view label(Impact impact) { return impacts[static_cast<std::size_t>(impact)].label; }
std::string_view label(Likelihood likelihood) { return likelihoods[static_cast<std::size_t>(likelihood)].label; }

std::string_view severity_of(Impact impact, Likelihood likelihood) {
    // Rows are impacts and columns are likelihoods: Slow with Rare reads row 3, column 2 and gives
    // "minor". The last row is "nit" whatever the likelihood.
    constexpr std::array<std::array<std::string_view, 3>, 6> table{{
        {"critical", "critical", "major"},
        {"critical", "major", "minor"},
        {"major", "major", "minor"},
        {"major", "minor", "minor"},
        {"minor", "minor", "minor"},
        {"nit", "nit", "nit"},
    }};
    return table[static_cast<std::size_t>(impact)][static_cast<std::size_t>(likelihood)];
}

// Here the whole trimmed word must match, unlike in classify. Unknown or empty words become "nit",
// so the result always has a rank below 4 in severity_rank.
std::string_view severity_of_word(std::string_view word) {
    const std::string folded = base::ascii_lower(base::trim_unicode_space(word));
    if (folded == "critical" || folded == "severe" || folded == "blocker") return "critical";
    if (folded == "major" || folded == "high" || folded == "error" || folded == "important") return "major";
    if (folded == "minor" || folded == "low" || folded == "medium" || folded == "warning") return "minor";
    return "nit";
}

std::string impact_likelihood_label(std::string_view impact, std::string_view likelihood) {
    auto i = impact_class(impact);
    auto l = likelihood_class(likelihood);
    // One missing class empties the whole label, so half a pair is never shown. "performance" with
    // "edge case" gives "Slow, rarely".
    if (!i || !l) return {};
    return std::string(label(*i)) + ", " + std::string(label(*l));
}

// Lower means graver. The comparison is exact, so "Critical" with a capital ranks 4, like any
// unknown text.
int severity_rank(std::string_view severity) {
    if (severity == "critical") return 0;
    if (severity == "major") return 1;
    if (severity == "minor") return 2;
    if (severity == "nit") return 3;
    return 4;
}

}  // namespace review
