/*
 * Turns two texts into a short line diff. Both are split into views of their lines, the shared
 * head and tail are set aside, and a shortest edit script is sought for the middle. The resulting
 * steps, in text order, are then grouped into hunks and written out with their marks. The views
 * point into the caller's texts and are copied only when a line is written, so both texts must
 * stay alive during the call.
 */
#include "agent/cli_sessions/file_diff.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

namespace agent {
namespace {

// Lines keep their own ending, so that two lines that differ only in it
// (a carriage return, a missing final line feed) count as changed.
std::vector<std::string_view> lines_with_endings(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        // Text after the last line feed forms a line of its own: "a\nb" gives "a\n" and "b". Empty
        // text gives no lines.
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

enum class Op : std::uint8_t { Equal, Remove, Insert };

// One step of the edit script: an old line kept, an old line removed or a
// new line inserted, with the index of the line it names.
struct Step {
    Op op;
    // Names a line for Equal and Remove. For an Insert it is the place in the old text, which may
    // equal the number of old lines, so it must not be used to read one; `new_index` is likewise
    // only a place for a Remove.
    std::size_t old_index;
    std::size_t new_index;
};

// Texts of more than this many lines on either side are diffed with a bound
// on the edit distance; past it, the differing middle is one replacement.
constexpr std::size_t exact_line_limit = 100;
// Bounds memory as well as time, since each round keeps a copy of the table: 1000 edits mean up to
// 1001 copies of 2003 entries.
constexpr std::ptrdiff_t large_input_max_distance = 1000;

// Myers' greedy shortest edit script over a and b, which share neither their
// first nor their last line. None when more than `max_distance` edits would
// be needed.
std::optional<std::vector<Step>> shortest_script(std::span<const std::string_view> a,
                                                 std::span<const std::string_view> b, std::size_t a0, std::size_t b0,
                                                 std::ptrdiff_t max_distance) {
    const auto n = static_cast<std::ptrdiff_t>(a.size());
    const auto m = static_cast<std::ptrdiff_t>(b.size());
    // Removing all of a and inserting all of b takes n + m edits, so a bound of that size or more
    // cannot fail.
    const std::ptrdiff_t limit = std::min(n + m, max_distance);
    // Diagonal k, which is x - y, is stored at offset + k. The extra slot on each side is needed
    // even for limit 0: round 0 reads diagonal 1, whose initial 0 starts the path at x = 0.
    const std::ptrdiff_t offset = limit + 1;
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * offset + 1), 0);
    std::vector<std::vector<std::ptrdiff_t>> trace;
    std::optional<std::ptrdiff_t> found;
    for (std::ptrdiff_t d = 0; d <= limit && !found; ++d) {
        // trace[d] is the table as round d - 1 left it, which is what the walk back needs to undo
        // round d.
        trace.push_back(v);
        // After d edits only diagonals of d's parity can be reached, so the neighbours read here
        // still hold the values of round d - 1.
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            std::ptrdiff_t x;
            // Coming from k + 1 inserts a line and keeps x; coming from k - 1 removes one and
            // advances x. The neighbour that got further wins, and a tie goes to the removal.
            if (k == -d ||
                (k != d && v[static_cast<std::size_t>(offset + k - 1)] < v[static_cast<std::size_t>(offset + k + 1)]))
                x = v[static_cast<std::size_t>(offset + k + 1)];
            else
                x = v[static_cast<std::size_t>(offset + k - 1)] + 1;
            std::ptrdiff_t y = x - k;
            while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
            v[static_cast<std::size_t>(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (!found) return std::nullopt;

    std::vector<Step> steps;
    std::ptrdiff_t x = n;
    std::ptrdiff_t y = m;
    // Walks back from the end of both texts, one edit per round. The choice of diagonal must be
    // the same test as in the forward pass, or the walk would leave the path that was found.
    for (std::ptrdiff_t d = *found; d > 0; --d) {
        const std::vector<std::ptrdiff_t>& before = trace[static_cast<std::size_t>(d)];
        const std::ptrdiff_t k = x - y;
        std::ptrdiff_t prev_k;
        if (k == -d || (k != d && before[static_cast<std::size_t>(offset + k - 1)] <
                                      before[static_cast<std::size_t>(offset + k + 1)]))
            prev_k = k + 1;
        else
            prev_k = k - 1;
        const std::ptrdiff_t prev_x = before[static_cast<std::size_t>(offset + prev_k)];
        const std::ptrdiff_t prev_y = prev_x - prev_k;
        // The forward pass made its edit first and then followed equal lines, so the equal lines
        // are undone first, down to the point just after the edit.
        while (x > prev_x && y > prev_y) {
            --x, --y;
            steps.push_back({Op::Equal, a0 + static_cast<std::size_t>(x), b0 + static_cast<std::size_t>(y)});
        }
        // An unchanged x means the edit moved only in b, which is an insertion.
        if (x == prev_x)
            steps.push_back({Op::Insert, a0 + static_cast<std::size_t>(x), b0 + static_cast<std::size_t>(prev_y)});
        else
            steps.push_back({Op::Remove, a0 + static_cast<std::size_t>(prev_x), b0 + static_cast<std::size_t>(y)});
        x = prev_x;
        y = prev_y;
    }
    // What is left belongs to round 0, which has matches and no edits.
    while (x > 0 && y > 0) {
        --x, --y;
        steps.push_back({Op::Equal, a0 + static_cast<std::size_t>(x), b0 + static_cast<std::size_t>(y)});
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

std::vector<Step> edit_script(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // Measured against what the head left over, so no line is counted in both. For old lines x, x
    // and new line x, the head takes one and the tail none, which leaves one removal.
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;

    std::vector<Step> steps;
    for (std::size_t i = 0; i < head; ++i) steps.push_back({Op::Equal, i, i});
    const std::span<const std::string_view> mid_a(a.data() + head, a.size() - head - tail);
    const std::span<const std::string_view> mid_b(b.data() + head, b.size() - head - tail);
    // Decided on the whole texts, not on the middle, so a long file with a small change also runs
    // under the fixed bound.
    const bool large = a.size() > exact_line_limit || b.size() > exact_line_limit;
    const std::ptrdiff_t bound =
        large ? large_input_max_distance : static_cast<std::ptrdiff_t>(mid_a.size() + mid_b.size());
    if (auto middle = shortest_script(mid_a, mid_b, head, head, bound)) {
        steps.insert(steps.end(), middle->begin(), middle->end());
    } else {
        // Reached only under the fixed bound, since the small-input bound covers every possible
        // script.
        for (std::size_t i = 0; i < mid_a.size(); ++i) steps.push_back({Op::Remove, head + i, head});
        for (std::size_t j = 0; j < mid_b.size(); ++j) steps.push_back({Op::Insert, head + mid_a.size(), head + j});
    }
    for (std::size_t i = 0; i < tail; ++i) steps.push_back({Op::Equal, a.size() - tail + i, b.size() - tail + i});
    return steps;
}

// Only line feeds go; a carriage return stays in the shown line. Two lines that differ just in a
// missing final feed therefore show as "-x" and "+x".
std::string_view without_line_feed(std::string_view line) {
    while (line.ends_with('\n')) line.remove_suffix(1);
    return line;
}

constexpr std::size_t context_radius = 2;

}  // namespace

FileDiff make_file_diff(std::string_view path, std::string_view old_text, std::string_view new_text) {
    FileDiff diff;
    diff.path = std::string(path);
    const std::vector<std::string_view> a = lines_with_endings(old_text);
    const std::vector<std::string_view> b = lines_with_endings(new_text);
    const std::vector<Step> steps = edit_script(a, b);

    std::vector<std::string> written;
    auto write = [&](char mark, std::string_view line) {
        std::string out(1, mark);
        out += without_line_feed(line);
        written.push_back(std::move(out));
    };

    std::size_t i = 0;
    while (i < steps.size()) {
        if (steps[i].op == Op::Equal) {
            ++i;
            continue;
        }
        // A hunk: from two kept lines before its first change to two after
        // its last, where changes with at most four kept lines between them
        // share it.
        std::size_t first = i >= context_radius ? i - context_radius : 0;
        while (first < i && steps[first].op != Op::Equal) ++first;
        std::size_t end = i;
        for (;;) {
            while (end < steps.size() && steps[end].op != Op::Equal) ++end;
            std::size_t equal_run = 0;
            while (end + equal_run < steps.size() && steps[end + equal_run].op == Op::Equal) ++equal_run;
            // Four kept lines between two changes are all shown. With five the hunk ends: two go
            // to this hunk, two to the next, and the middle one is left out. A run that reaches
            // the end of the script never joins anything.
            if (end + equal_run < steps.size() && equal_run <= 2 * context_radius) {
                end += equal_run;
                continue;
            }
            end += std::min(equal_run, context_radius);
            break;
        }
        std::size_t at = first;
        while (at < end) {
            if (steps[at].op == Op::Equal) {
                write(' ', a[steps[at].old_index]);
                ++at;
                continue;
            }
            // A run of changes is written as its removals, then its insertions.
            std::size_t run_end = at;
            while (run_end < end && steps[run_end].op != Op::Equal) ++run_end;
            for (std::size_t k = at; k < run_end; ++k)
                if (steps[k].op == Op::Remove) {
                    write('-', a[steps[k].old_index]);
                    ++diff.removed;
                }
            for (std::size_t k = at; k < run_end; ++k)
                if (steps[k].op == Op::Insert) {
                    write('+', b[steps[k].new_index]);
                    ++diff.added;
                }
            at = run_end;
        }
        // A later change lies at least three steps past `end`, so the context before it cannot
        // repeat lines already written.
        i = end;
    }

    if (written.size() > file_diff_kept_lines) {
        diff.hidden_lines = written.size() - file_diff_kept_lines;
        written.resize(file_diff_kept_lines);
    }
    diff.lines = std::move(written);
    return diff;
}

}  // namespace agent
