/*
 * Compares two texts line by line and turns the result into marks for the new text. `diff_lines`
 * splits both texts, sets the equal lines at both ends aside and lets `myers` search the middle
 * for a shortest list of steps. `push` gathers the steps into runs, and neighbouring deletions and
 * insertions are then joined. `line_marks` works on those runs alone, so it needs neither text.
 * When the search gives up, the middle becomes one replacement and the rest of the path stays the
 * same.
 */
#include "documents/line_diff.h"

#include <algorithm>
#include <functional>

namespace documents {

namespace {

using Clock = std::chrono::steady_clock;

// Entries of the trace kept for the walk back (128 MiB of them at most).
constexpr std::size_t trace_limit = 16u * 1024 * 1024;

// Lines compared by a hash first; equal hashes compare the bytes.
struct Lines {
    // Views into the text given to the constructor, which must outlive this object. `hash` has one
    // entry for each line, at the same index.
    std::vector<std::string_view> text;
    std::vector<std::size_t> hash;
    explicit Lines(std::string_view whole) : text(split_lines(whole)) {
        hash.reserve(text.size());
        for (auto line : text) hash.push_back(std::hash<std::string_view>{}(line));
    }
};

bool same(const Lines& a, std::size_t i, const Lines& b, std::size_t j) {
    return a.hash[i] == b.hash[j] && a.text[i] == b.text[j];
}

enum class Step : std::uint8_t { Equal, Delete, Insert };

// Adds one step at the given line positions. A step of the same kind as the last run only raises
// its counts, so neighbouring runs always differ in kind and a run's starts are those of its first
// step.
void push(std::vector<DiffRun>& runs, Step step, std::size_t old_at, std::size_t new_at) {
    DiffOp op = step == Step::Equal ? DiffOp::Equal : step == Step::Delete ? DiffOp::Delete : DiffOp::Insert;
    if (!runs.empty() && runs.back().op == op) {
        if (op != DiffOp::Insert) ++runs.back().old_count;
        if (op != DiffOp::Delete) ++runs.back().new_count;
        return;
    }
    runs.push_back(DiffRun{.op = op,
                           .old_start = old_at,
                           .old_count = op == DiffOp::Insert ? 0u : 1u,
                           .new_start = new_at,
                           .new_count = op == DiffOp::Delete ? 0u : 1u});
}

// Myers' forward search over the middle [lo_a, hi_a) x [lo_b, hi_b); the
// trace of each round's furthest points is kept for the walk back. False
// when the deadline passed first.
bool myers(const Lines& a, const Lines& b, std::size_t lo_a, std::size_t hi_a, std::size_t lo_b, std::size_t hi_b,
           Clock::time_point deadline, std::vector<Step>& steps) {
    const auto n = static_cast<std::ptrdiff_t>(hi_a - lo_a);
    const auto m = static_cast<std::ptrdiff_t>(hi_b - lo_b);
    // Deleting every old line and inserting every new one takes n + m edits, so the search needs
    // no round beyond this.
    const std::ptrdiff_t max = n + m;
    // Shifts diagonal k = x - y to an index that is never negative. Rounds also read the
    // neighbours k - 1 and k + 1, hence one spare entry at each end: n = 2 and m = 1 give max 3,
    // offset 4 and 9 entries for diagonals -4 to 4.
    const std::ptrdiff_t offset = max + 1;
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * max + 3), 0);
    // Round d keeps only the diagonals -d..d it read, so the trace grows as
    // D squared; past a bound the coarse diff is given, as past the deadline.
    std::vector<std::vector<std::ptrdiff_t>> trace;
    std::size_t kept = 0;
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t d = 0; d <= max; ++d) {
        // The clock is read only in every 64th round, first in round 63, so a diff of at most 62
        // edits is finished whatever the deadline.
        if ((d & 63) == 63 && Clock::now() > deadline) return false;
        // Counts the entries before they are copied. Rounds 0 to D add up to (D + 1)(D + 3), so
        // the limit is first passed in round 4095.
        kept += static_cast<std::size_t>(2 * d + 3);
        if (kept > trace_limit) return false;
        // The copy must be taken before the round writes to `v`: the walk back needs the points
        // this round started from, on diagonals -d-1 to d+1.
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        // After d edits only diagonals of d's parity can be reached, so the entries of the other
        // parity still hold round d - 1 and can be read while these are written.
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            // Starts from the neighbour that got further: from k + 1 by an insertion, which leaves
            // x alone, or from k - 1 by a deletion, which adds one. A tie takes the deletion.
            // Round 0 reads the zero at diagonal 1 and so starts at x = 0.
            std::ptrdiff_t x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                              : v[offset + k - 1] + 1;
            std::ptrdiff_t y = x - k;
            // Equal lines cost no edit, so the point slides along the diagonal as far as they
            // last.
            while (x < n && y < m &&
                   same(a, lo_a + static_cast<std::size_t>(x), b, lo_b + static_cast<std::size_t>(y))) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        if (found >= 0) break;
    }
    // The walk back from the end, through each round's furthest points.
    std::vector<Step> reversed;
    std::ptrdiff_t x = n;
    std::ptrdiff_t y = m;
    for (std::ptrdiff_t d = found; d > 0; --d) {
        // Round d's copy starts at diagonal -d-1.
        const auto& pv = trace[static_cast<std::size_t>(d)];
        // The index of diagonal 0 in round d's copy.
        const std::ptrdiff_t base = d + 1;
        const std::ptrdiff_t k = x - y;
        // Must be the same choice as in the forward search, ties included, or the walk leaves the
        // path that was found.
        const bool down = k == -d || (k != d && pv[base + k - 1] < pv[base + k + 1]);
        const std::ptrdiff_t prev_k = down ? k + 1 : k - 1;
        const std::ptrdiff_t prev_x = pv[base + prev_k];
        const std::ptrdiff_t prev_y = prev_x - prev_k;
        // Undoes the equal lines that followed this round's edit, then the edit itself is recorded
        // below.
        while (x > prev_x && y > prev_y) {
            reversed.push_back(Step::Equal);
            --x;
            --y;
        }
        reversed.push_back(down ? Step::Insert : Step::Delete);
        x = prev_x;
        y = prev_y;
    }
    // Round 0 made no edit, so what is left of the path is equal lines only.
    while (x > 0 && y > 0) {
        reversed.push_back(Step::Equal);
        --x;
        --y;
    }
    // The steps were found last to first. `steps` is touched only on success, so a search that
    // gave up leaves it as it was.
    steps.insert(steps.end(), reversed.rbegin(), reversed.rend());
    return true;
}

}  // namespace

// The views point into `text`, without the "\n". "a\n\nb" gives "a", "" and "b"; an empty text
// gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<DiffRun> diff_lines(std::string_view old_text, std::string_view new_text, Clock::time_point deadline) {
    const Lines a(old_text);
    const Lines b(new_text);
    std::size_t prefix = 0;
    while (prefix < a.text.size() && prefix < b.text.size() && same(a, prefix, b, prefix)) ++prefix;
    std::size_t suffix = 0;
    // The prefix is taken off both limits so that no line counts at both ends: for "x\nx" against
    // "x" the prefix is 1 and the suffix must stay 0.
    while (suffix < a.text.size() - prefix && suffix < b.text.size() - prefix &&
           same(a, a.text.size() - 1 - suffix, b, b.text.size() - 1 - suffix))
        ++suffix;
    const std::size_t hi_a = a.text.size() - suffix;
    const std::size_t hi_b = b.text.size() - suffix;

    std::vector<Step> middle;
    if (!myers(a, b, prefix, hi_a, prefix, hi_b, deadline, middle)) {
        // The coarser diff: the whole middle replaced.
        middle.assign(hi_a - prefix, Step::Delete);
        middle.insert(middle.end(), hi_b - prefix, Step::Insert);
    }
    std::vector<DiffRun> runs;
    std::size_t i = 0;
    std::size_t j = 0;
    // `i` and `j` are the next old and new lines. A deletion uses up an old line, an insertion a
    // new one and an equal step both.
    auto add = [&](Step step) {
        push(runs, step, i, j);
        if (step != Step::Insert) ++i;
        if (step != Step::Delete) ++j;
    };
    for (std::size_t p = 0; p < prefix; ++p) add(Step::Equal);
    for (Step step : middle) add(step);
    for (std::size_t s = 0; s < suffix; ++s) add(Step::Equal);

    // A deletion next to an insertion is one replacement.
    std::vector<DiffRun> joined;
    // The joined run keeps the starts of its first part: a deletion of 2 lines followed by an
    // insertion of 1 becomes a replacement of 2 by 1.
    for (const DiffRun& run : runs) {
        if (!joined.empty() && run.op != DiffOp::Equal && joined.back().op != DiffOp::Equal) {
            DiffRun& last = joined.back();
            last.old_count += run.old_count;
            last.new_count += run.new_count;
            last.op = DiffOp::Replace;
            if (last.old_count == 0) last.op = DiffOp::Insert;
            if (last.new_count == 0) last.op = DiffOp::Delete;
            continue;
        }
        joined.push_back(run);
    }
    return joined;
}

std::vector<LineMark> line_marks(const std::vector<DiffRun>& runs) {
    std::vector<LineMark> marks;
    for (const DiffRun& run : runs) {
        const std::size_t n = run.new_start;
        switch (run.op) {
            case DiffOp::Equal:
                break;
            case DiffOp::Delete:
                // Deleted lines have no place in the new text, so the mark goes to the line after
                // them. For a deletion at the end that is one past the last line.
                marks.push_back({n, LineMarkKind::Deleted});
                break;
            case DiffOp::Insert:
                for (std::size_t k = 0; k < run.new_count; ++k) marks.push_back({n + k, LineMarkKind::Added});
                break;
            case DiffOp::Replace: {
                const std::size_t both = std::min(run.old_count, run.new_count);
                for (std::size_t k = 0; k < both; ++k) marks.push_back({n + k, LineMarkKind::Modified});
                for (std::size_t k = both; k < run.new_count; ++k) marks.push_back({n + k, LineMarkKind::Added});
                if (run.old_count > run.new_count) marks.push_back({n + run.new_count, LineMarkKind::Deleted});
                break;
            }
        }
    }
    // The sort is stable because the loop below drops a deletion only if another mark of its line
    // comes before it.
    std::stable_sort(marks.begin(), marks.end(), [](const LineMark& x, const LineMark& y) { return x.line < y.line; });
    std::vector<LineMark> kept;
    for (const LineMark& mark : marks) {
        if (mark.kind == LineMarkKind::Deleted && !kept.empty() && kept.back().line == mark.line) continue;
        kept.push_back(mark);
    }
    return kept;
}

}  // namespace documents
