/*
 * Compares texts in natural order and sorts lines by it or by length. natural_cmp cuts both texts
 * into alternating runs of digits and other bytes and returns at the first pair that differs; ties
 * fall to the number of runs, then to the raw bytes. order_lines sorts in place, through
 * natural_less or through character counts taken beforehand.
 */
#include "utils/natural_order.h"

#include <algorithm>

#include "base/utf8.h"
#include "utils/text_case.h"

namespace utils {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int three_way(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Works on the digits as text, so no number is too long. Once leading zeros are gone the longer
// run is larger: "12" beats "9", and "007" equals "7".
int compare_digits(std::string_view a, std::string_view b) {
    while (!a.empty() && a.front() == '0') a.remove_prefix(1);
    while (!b.empty() && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return three_way(a, b);
}

}  // namespace

std::vector<NaturalRun> natural_runs(std::string_view text) {
    std::vector<NaturalRun> runs;
    // Digits are single bytes and never part of a longer sequence, so the
    // runs can be cut bytewise.
    std::size_t start = 0;
    while (start < text.size()) {
        const bool digits = is_digit(text[start]);
        std::size_t end = start + 1;
        while (end < text.size() && is_digit(text[end]) == digits) ++end;
        runs.push_back({digits, std::string(text.substr(start, end - start))});
        start = end;
    }
    return runs;
}

int natural_cmp(std::string_view a, std::string_view b) {
    const std::vector<NaturalRun> left = natural_runs(a);
    const std::vector<NaturalRun> right = natural_runs(b);
    const std::size_t shared = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < shared; ++i) {
        int c = 0;
        if (left[i].digits && right[i].digits)
            c = compare_digits(left[i].text, right[i].text);
        else
            c = three_way(lower_text(left[i].text), lower_text(right[i].text));
        if (c != 0) return c;
    }
    // All shared runs were equal, so the shorter list goes first: "file" before "file2".
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    // Runs can tie while the bytes differ: "a07" and "a7" are equal up to here, and the "0" puts
    // "a07" first.
    return three_way(a, b);
}

void order_lines(std::vector<std::string>& lines, LineOrder order) {
    if (lines.size() < 2) return;
    switch (order) {
        case LineOrder::Keep:
            return;
        case LineOrder::AToZ:
            std::ranges::stable_sort(lines,
                                     [](const std::string& x, const std::string& y) { return natural_less(x, y); });
            return;
        case LineOrder::ByLength: {
            // Counts each line once, not in every comparison. Lengths 3, 1, 2 give (3,0), (1,1),
            // (2,2), sorted by count alone to (1,1), (2,2), (3,0).
            std::vector<std::pair<std::size_t, std::size_t>> keys;
            keys.reserve(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) keys.emplace_back(base::utf8_char_count(lines[i]), i);
            std::ranges::stable_sort(keys, {}, &std::pair<std::size_t, std::size_t>::first);
            std::vector<std::string> sorted;
            sorted.reserve(lines.size());
            for (const auto& key : keys) sorted.push_back(std::move(lines[key.second]));
            lines = std::move(sorted);
            return;
        }
    }
}

}  // namespace utils
