/*
 * Scores two texts by the distinct words they share, ignoring word order and repetition.
 */
#include "review/likeness.h"

#include "base/text.h"

namespace review {

namespace {

bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::unordered_set<std::string> word_set(std::string_view text) {
    std::unordered_set<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_word_char(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_word_char(text[end])) ++end;
        // Shorter runs are passed over. Bytes outside ASCII end a word just as punctuation does.
        if (end - i >= 3) words.insert(base::ascii_lower(text.substr(i, end - i)));
        i = end;
    }
    return words;
}

// "null check missing" and "missing null guard" share two words; the larger set has 3 and the
// smaller adds 3 - 2 = 1, so the result is 2 / 4 = 0.5.
double word_likeness(std::string_view a, std::string_view b) {
    const auto first = word_set(a);
    const auto second = word_set(b);
    if (first.empty() || second.empty()) return 0.0;
    const auto& small = first.size() <= second.size() ? first : second;
    const auto& large = first.size() <= second.size() ? second : first;
    std::size_t shared = 0;
    for (const std::string& word : small)
        if (large.contains(word)) ++shared;
    const std::size_t either = large.size() + (small.size() - shared);
    return static_cast<double>(shared) / static_cast<double>(either);
}

}  // namespace review
