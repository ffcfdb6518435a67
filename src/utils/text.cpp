/*
 * Compares two texts line by line and writes the result as a unified diff, and prepares plain-text
 * answers for a utility request. A comparison splits both texts into lines, gives equal lines
 * equal numbers, lets the search mark the lines without a partner, turns the marks into one
 * ordered script, cuts that into hunks and prints them. The exact and the space-ignoring
 * comparison share all of this but the splitting and the printing. Lines travel as views into the
 * caller's text or into local strings, so those must stay unchanged until the patch is written.
 * How the search ended travels with the patch, because an empty patch alone does not say whether
 * the texts are equal or the work was stopped.
 */
#include "utils/text.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "utils/catalogue.h"
#include "utils/text_facts.h"
#include "utils/word_case.h"

namespace utils {

namespace {

// It carries its own line feed, so it is appended only after the unfinished text line has been
// closed with one.
constexpr std::string_view no_newline_marker = "\\ No newline at end of file\n";

// Lines end after "\n", as the tools that apply patches read them (a CR
// before it, or a lone one, is one of the line's characters), and keep
// their ending; a last line without one stays apart from the same text
// with one, which the patch must change.
std::vector<std::string_view> lines_with_endings(std::string_view text) {
    // "a\nb" gives "a\n" and "b", while "a\n" gives just "a\n", and an empty text gives no lines.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// Myers' diff in linear space: the middle snake of each part splits it in
// two until every line left is marked changed or pairs with its twin.
// The search counts its steps (diagonals tried and lines followed along
// them); once they pass the limit, or a stop is asked for, every part left
// is marked changed as it stands.
class Myers {
public:
    // The line numbers and the limits are kept by reference and must outlive this object. Slots
    // stand for diagonals, shifted by m_offset so that negative ones fit: with 3 and 4 lines the
    // offset is 4 + 2 = 6 and there are 14 slots, so diagonals -4 to 4 use slots 2 to 10 and their
    // neighbours are still inside.
    Myers(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, const DiffLimits& limits)
        : m_a(a), m_b(b), m_changed_a(a.size(), false), m_changed_b(b.size(), false), m_limits(limits) {
        m_offset = static_cast<std::ptrdiff_t>((a.size() + b.size() + 1) / 2 + 2);
        const auto size = static_cast<std::size_t>(2 * m_offset + 2);
        m_forward.assign(size, -1);
        m_backward.assign(size, -1);
        // Zero means never written, as the first search runs under stamp 1.
        m_forward_stamp.assign(size, 0);
        m_backward_stamp.assign(size, 0);
    }

    void run() { compare(0, to_signed(m_a.size()), 0, to_signed(m_b.size())); }
    DiffSearch search() const { return m_search; }
    const std::vector<bool>& changed_a() const { return m_changed_a; }
    const std::vector<bool>& changed_b() const { return m_changed_b; }

private:
    static std::ptrdiff_t to_signed(std::size_t n) { return static_cast<std::ptrdiff_t>(n); }
    static std::size_t at(std::ptrdiff_t n) { return static_cast<std::size_t>(n); }

    // Works on the half-open ranges [x0, x1) of the first text and [y0, y1) of the second. Lines
    // are left unmarked only in equal pairs, so the unmarked lines of both sides match one to one
    // and in order; edit_script depends on that.
    void compare(std::ptrdiff_t x0, std::ptrdiff_t x1, std::ptrdiff_t y0, std::ptrdiff_t y1) {
        // After a stop the remaining parts return unmarked, which leaves the marks incomplete, so
        // they must not be read.
        if (m_search == DiffSearch::Stopped) return;
        // Equal lines at the front, and then at the back, pair off without a search. This still
        // happens for parts reached after the work limit, so even then not everything in them is
        // marked changed.
        while (x0 < x1 && y0 < y1 && m_a[at(x0)] == m_b[at(y0)]) {
            ++x0;
            ++y0;
        }
        while (x0 < x1 && y0 < y1 && m_a[at(x1 - 1)] == m_b[at(y1 - 1)]) {
            --x1;
            --y1;
        }
        // With one side used up, whatever the other side still has can only be added or, below,
        // removed.
        if (x0 == x1) {
            for (std::ptrdiff_t y = y0; y < y1; ++y) m_changed_b[at(y)] = true;
            return;
        }
        if (y0 == y1) {
            for (std::ptrdiff_t x = x0; x < x1; ++x) m_changed_a[at(x)] = true;
            return;
        }
        const std::optional<std::pair<std::ptrdiff_t, std::ptrdiff_t>> split = middle(x0, x1, y0, y1);
        // Marking both ranges whole keeps the script valid when there is no split point: the old
        // lines are all removed and the new ones all added.
        if (!split) {
            for (std::ptrdiff_t x = x0; x < x1; ++x) m_changed_a[at(x)] = true;
            for (std::ptrdiff_t y = y0; y < y1; ++y) m_changed_b[at(y)] = true;
            return;
        }
        // The split point belongs to the second half on both sides, so no line is handled twice or
        // skipped.
        compare(x0, x0 + split->first, y0, y0 + split->second);
        compare(x0 + split->first, x1, y0 + split->second, y1);
    }

    // The point, relative to (x0, y0), where a shortest edit path crosses
    // the middle; the two searches meet there.
    std::optional<std::pair<std::ptrdiff_t, std::ptrdiff_t>> middle(std::ptrdiff_t x0, std::ptrdiff_t x1,
                                                                    std::ptrdiff_t y0, std::ptrdiff_t y1) {
        const std::ptrdiff_t n = x1 - x0;
        const std::ptrdiff_t m = y1 - y0;
        // Each search covers at most half of the edits, rounded up. Without a common line the path
        // has n + m edits, so 3 against 4 lines needs up to 4 rounds from each end.
        const std::ptrdiff_t max_d = (n + m + 1) / 2;
        const std::ptrdiff_t delta = n - m;
        // The number of edits is odd exactly when delta is. In round d the forward pass runs first
        // and meets backward paths of d - 1 edits, an odd total of 2d - 1; the backward pass then
        // meets forward paths of d edits, an even total. So each parity needs its check in one
        // pass only.
        const bool front = (delta & 1) != 0;
        // Once one part has gone over the limit, later parts are not searched at all.
        if (m_search != DiffSearch::Finished) return std::nullopt;
        // A new stamp makes everything written for earlier parts count as unset, which spares
        // clearing the arrays at each split.
        ++m_stamp;
        const auto set = [this](std::vector<std::ptrdiff_t>& v, std::vector<std::uint32_t>& stamps, std::ptrdiff_t k,
                                std::ptrdiff_t x) {
            v[at(m_offset + k)] = x;
            stamps[at(m_offset + k)] = m_stamp;
        };
        const auto get = [this](const std::vector<std::ptrdiff_t>& v, const std::vector<std::uint32_t>& stamps,
                                std::ptrdiff_t k) -> std::ptrdiff_t {
            // Both bounds are needed: delta - k can fall outside the slots when one side is much
            // longer. With 10 lines against 1 the offset is 8 and there are 18 slots, so diagonal
            // 9 + 1 maps to slot 18, one past the end. Such a diagonal reads as unreached, -1.
            const std::ptrdiff_t index = m_offset + k;
            if (index < 0 || at(index) >= v.size() || stamps[at(index)] != m_stamp) return -1;
            return v[at(index)];
        };
        set(m_forward, m_forward_stamp, 1, 0);
        set(m_backward, m_backward_stamp, 1, 0);
        // The seeds on diagonal 1 make round 0 begin at x = 0, y = 0. These four margins grow as
        // paths leave the grid, so later rounds skip diagonals that can no longer lead anywhere.
        std::ptrdiff_t k1_start = 0;
        std::ptrdiff_t k1_end = 0;
        std::ptrdiff_t k2_start = 0;
        std::ptrdiff_t k2_end = 0;
        for (std::ptrdiff_t d = 0; d < max_d + 1; ++d) {
            // The work is checked once a round, so a search can pass the limit by the steps of one
            // round. The stop is tested second and therefore wins when both apply.
            if (m_work > m_limits.work) m_search = DiffSearch::OverLimit;
            if (m_limits.stop.stop_requested()) m_search = DiffSearch::Stopped;
            if (m_search != DiffSearch::Finished) return std::nullopt;
            // A diagonal is k = x - y. Each edit changes k by one, so after d edits only diagonals
            // of d's parity can be reached, hence the step of 2.
            for (std::ptrdiff_t k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
                // Extends the neighbour that got further. Coming from k + 1 keeps x and takes a
                // line of the second text (an addition); coming from k - 1 moves x on by one (a
                // removal). At the outermost diagonals only one neighbour exists.
                std::ptrdiff_t x = (k1 == -d || (k1 != d && get(m_forward, m_forward_stamp, k1 - 1) <
                                                                get(m_forward, m_forward_stamp, k1 + 1)))
                                       ? get(m_forward, m_forward_stamp, k1 + 1)
                                       : get(m_forward, m_forward_stamp, k1 - 1) + 1;
                std::ptrdiff_t y = x - k1;
                const std::ptrdiff_t from = x;
                // Equal lines cost no edit, so the path follows them as far as they go. The bounds
                // also cover an x or y that the step above has pushed past its end.
                while (x < n && y < m && m_a[at(x0 + x)] == m_b[at(y0 + y)]) {
                    ++x;
                    ++y;
                }
                // Each diagonal tried counts one even if no line matched, so texts with nothing in
                // common also use up the limit.
                m_work += 1 + static_cast<std::uint64_t>(x - from);
                set(m_forward, m_forward_stamp, k1, x);
                // Past the right edge, this diagonal and those above it are given up; past the
                // bottom edge, this one and those below it.
                if (x > n) {
                    k1_end += 2;
                } else if (y > m) {
                    k1_start += 2;
                } else if (front) {
                    // The backward search counts from the far end, so its diagonal for the same
                    // line of the grid is delta - k1 and its x is n - back from the front. With n
                    // = 5, m = 4, k1 = 1 and x = 3, a backward value of 2 on diagonal 0 gives 3 >=
                    // 5 - 2, and the paths meet.
                    const std::ptrdiff_t back = get(m_backward, m_backward_stamp, delta - k1);
                    if (back != -1 && x >= n - back) return std::pair{x, y};
                }
            }
            // The mirror image of the pass above: x and y count lines taken from the ends, so the
            // lines compared lie just before x1 and y1.
            for (std::ptrdiff_t k2 = -d + k2_start; k2 <= d - k2_end; k2 += 2) {
                std::ptrdiff_t x = (k2 == -d || (k2 != d && get(m_backward, m_backward_stamp, k2 - 1) <
                                                                get(m_backward, m_backward_stamp, k2 + 1)))
                                       ? get(m_backward, m_backward_stamp, k2 + 1)
                                       : get(m_backward, m_backward_stamp, k2 - 1) + 1;
                std::ptrdiff_t y = x - k2;
                const std::ptrdiff_t from = x;
                while (x < n && y < m && m_a[at(x1 - x - 1)] == m_b[at(y1 - y - 1)]) {
                    ++x;
                    ++y;
                }
                m_work += 1 + static_cast<std::uint64_t>(x - from);
                set(m_backward, m_backward_stamp, k2, x);
                if (x > n) {
                    k2_end += 2;
                } else if (y > m) {
                    k2_start += 2;
                } else if (!front) {
                    const std::ptrdiff_t fx = get(m_forward, m_forward_stamp, delta - k2);
                    // The forward point is returned here too, so that compare gets offsets from
                    // (x0, y0) whichever pass finds the meeting. For one line against a different
                    // one, round 1 has fx = 1 and fy = 0, which splits the part into a removal and
                    // then an addition.
                    if (fx != -1) {
                        const std::ptrdiff_t fy = fx - (delta - k2);
                        if (fx >= n - x) return std::pair{fx, fy};
                    }
                }
            }
        }
        return std::nullopt;
    }

    const std::vector<std::uint32_t>& m_a;
    const std::vector<std::uint32_t>& m_b;
    std::vector<bool> m_changed_a;
    std::vector<bool> m_changed_b;
    std::ptrdiff_t m_offset = 0;
    std::vector<std::ptrdiff_t> m_forward;
    std::vector<std::ptrdiff_t> m_backward;
    std::vector<std::uint32_t> m_forward_stamp;
    std::vector<std::uint32_t> m_backward_stamp;
    std::uint32_t m_stamp = 0;
    // A reference, so a temporary passed as the limits has to last for the whole run.
    const DiffLimits& m_limits;
    std::uint64_t m_work = 0;
    DiffSearch m_search = DiffSearch::Finished;
};

enum class Mark : std::uint8_t { Same, Removed, Added };
struct Edit {
    Mark mark;
    // The before and after lines at this place (the next ones for a line
    // the other side lacks).
    std::size_t old_line;
    std::size_t new_line;
};

// The ending is kept beside the edits because a search over its limit still yields a usable
// script.
struct Script {
    std::vector<Edit> edits;
    DiffSearch search = DiffSearch::Finished;
};

// The edits of a shortest script (when the search finished): within each
// change its removed lines before its added ones.
// A stopped comparison has nobody waiting for it (its caller went, or the
// program quits), so it ends without its script, whatever phase it is in.
Script edit_script(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after,
                   const DiffLimits& limits) {
    const Script stopped{{}, DiffSearch::Stopped};
    // One table serves both texts, so comparing two numbers is the same as comparing two lines.
    // Lines "x", "y" before and "y" after become {0, 1} and {1}. The keys are views, not copies.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(before.size() + after.size());
    const auto intern = [&](const std::vector<std::string_view>& lines, std::vector<std::uint32_t>& out) {
        out.reserve(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Polling the token every 4096 lines, the first included, keeps a stop prompt on huge
            // texts without testing at each line.
            if (i % 4096 == 0 && limits.stop.stop_requested()) return false;
            // The candidate number is the table's size before the insertion. A line already
            // present keeps its old number and the table does not grow, so the numbers have no
            // gaps.
            out.push_back(ids.try_emplace(lines[i], static_cast<std::uint32_t>(ids.size())).first->second);
        }
        return true;
    };
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    if (!intern(before, a) || !intern(after, b)) return stopped;
    Myers myers(a, b, limits);
    myers.run();
    if (myers.search() == DiffSearch::Stopped) return stopped;
    std::vector<Edit> script;
    script.reserve(std::max(a.size(), b.size()));
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks both sides together. For "a", "b" against "a", "c" it gives Same (0, 0), Removed (1,
    // 1) and Added (2, 1). Testing removals first is what puts them ahead of the additions.
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && myers.changed_a()[i]) {
            script.push_back({Mark::Removed, i++, j});
        } else if (j < b.size() && myers.changed_b()[j]) {
            script.push_back({Mark::Added, i, j++});
        } else {
            // Reached when neither current line is marked; both indexes can advance because
            // unmarked lines come in pairs.
            script.push_back({Mark::Same, i++, j++});
        }
    }
    return {std::move(script), myers.search()};
}

// Positions in the edit script, not line numbers; count_hunk derives those.
struct Hunk {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
};

std::vector<Hunk> group_hunks(const std::vector<Edit>& script, std::uint64_t context) {
    std::vector<Hunk> hunks;
    // Two changes share a hunk when the equal lines between them are no more than the context
    // after one plus the context before the next. The doubling is capped, as a wrapped value would
    // split hunks that should join.
    const std::uint64_t gap = context > UINT64_MAX / 2 ? UINT64_MAX : context * 2;
    std::optional<std::size_t> last_change;
    std::size_t hunk_start = 0;
    for (std::size_t e = 0; e < script.size(); ++e) {
        if (script[e].mark == Mark::Same) continue;
        // With a context of 3, changes at 10 and 17 have 6 equal lines between them and stay
        // together. At 10 and 18 there are 7, so the first hunk ends before 14 and the next starts
        // at 15.
        if (last_change && e - *last_change - 1 > gap) {
            hunks.push_back({hunk_start, *last_change + 1 + static_cast<std::size_t>(context)});
            last_change.reset();
        }
        // Only the first change of a hunk sets its start, and the test keeps the unsigned
        // subtraction from wrapping near the top.
        if (!last_change) hunk_start = e > context ? e - static_cast<std::size_t>(context) : 0;
        last_change = e;
    }
    if (last_change) {
        // The last change may have fewer lines after it than the context asks for. Taking the
        // smaller number before adding also avoids an overflow with a huge context.
        const std::size_t after = script.size() - *last_change - 1;
        hunks.push_back(
            {hunk_start, *last_change + 1 + static_cast<std::size_t>(std::min<std::uint64_t>(after, context))});
    }
    for (Hunk& hunk : hunks) hunk.last = std::min(hunk.last, script.size());
    return hunks;
}

// "s" for one line, "s,n" otherwise; an empty range names the line before.
std::string range_text(std::size_t first, std::size_t count) {
    // Takes an index from 0 and prints lines from 1: (4, 1) gives "5", (4, 3) gives "5,3" and (4,
    // 0) gives "4,0".
    if (count == 1) return std::to_string(first + 1);
    return fmt::format("{},{}", count == 0 ? first : first + 1, count);
}

struct Counted {
    std::size_t old_first;
    std::size_t old_count;
    std::size_t new_first;
    std::size_t new_count;
};
// Needs a hunk with at least one edit, since the first is read unchecked. Its two line numbers are
// right even if it is an addition or a removal, because each edit also records the next line of
// the side it lacks. Equal lines count on both sides.
Counted count_hunk(const std::vector<Edit>& script, const Hunk& hunk) {
    Counted c{script[hunk.first].old_line, 0, script[hunk.first].new_line, 0};
    for (std::size_t e = hunk.first; e < hunk.last; ++e) {
        if (script[e].mark != Mark::Added) ++c.old_count;
        if (script[e].mark != Mark::Removed) ++c.new_count;
    }
    return c;
}

LimitedDiff exact_diff(std::string_view before, std::string_view after, std::uint64_t context,
                       const DiffLimits& limits) {
    // A final line feed missing on one side alone is no difference: "a" and
    // "a\n" are the same text. Any other change is written exactly, the last
    // line's ending included, so that the patch applies.
    const auto completes_to = [](std::string_view open, std::string_view closed) {
        // An open text that is empty does not qualify, so "" against "\n" is still reported as an
        // added line.
        return !open.empty() && open.back() != '\n' && closed.size() == open.size() + 1 && closed.back() == '\n' &&
               closed.starts_with(open);
    };
    if (completes_to(before, after) || completes_to(after, before)) return {};
    const std::vector<std::string_view> a = lines_with_endings(before);
    const std::vector<std::string_view> b = lines_with_endings(after);
    Script searched = edit_script(a, b, limits);
    if (searched.search == DiffSearch::Stopped) return {{}, DiffSearch::Stopped};
    const std::vector<Edit>& script = searched.edits;
    const bool changed = std::ranges::any_of(script, [](const Edit& e) { return e.mark != Mark::Same; });
    // The default result, an empty patch with a finished search, is how equality is reported.
    if (!changed) return {};
    std::string out = "--- before\n+++ after\n";
    for (const Hunk& hunk : group_hunks(script, context)) {
        const Counted c = count_hunk(script, hunk);
        out +=
            fmt::format("@@ -{} +{} @@\n", range_text(c.old_first, c.old_count), range_text(c.new_first, c.new_count));
        for (std::size_t e = hunk.first; e < hunk.last; ++e) {
            const Edit& edit = script[e];
            // An equal line can be read from either text, because the lines compared include their
            // endings.
            const std::string_view line = edit.mark != Mark::Added ? a[edit.old_line] : b[edit.new_line];
            out += edit.mark == Mark::Same ? ' ' : edit.mark == Mark::Removed ? '-' : '+';
            out += line;
            // Only a text's last line can lack its line feed.
            if (!line.ends_with('\n')) {
                out += '\n';
                out += no_newline_marker;
            }
        }
    }
    return {std::move(out), searched.search};
}

// Searches on the collapsed lines but prints the typed ones, using the same index for both. That
// holds only while collapse_spaces yields exactly one line for each line of text_lines.
LimitedDiff spaced_diff(std::string_view before, std::string_view after, std::uint64_t context,
                        const DiffLimits& limits) {
    std::string completed_before(before);
    std::string completed_after(after);
    // text_lines drops a CR only before a line feed. Completing the last line makes a final "a\r"
    // read as "a", like the lines above it.
    if (!before.empty() && before.back() != '\n') completed_before += '\n';
    if (!after.empty() && after.back() != '\n') completed_after += '\n';
    const std::vector<std::string_view> typed_a = text_lines(completed_before);
    const std::vector<std::string_view> typed_b = text_lines(completed_after);
    const std::string normal_a = collapse_spaces(completed_before);
    const std::string normal_b = collapse_spaces(completed_after);
    const std::vector<std::string_view> a = text_lines(normal_a);
    const std::vector<std::string_view> b = text_lines(normal_b);
    const Script searched = edit_script(a, b, limits);
    if (searched.search == DiffSearch::Stopped) return {{}, DiffSearch::Stopped};
    const std::vector<Edit>& script = searched.edits;
    if (std::ranges::none_of(script, [](const Edit& e) { return e.mark != Mark::Same; })) return {};
    std::string out = "--- before\n+++ after\n";
    for (const Hunk& hunk : group_hunks(script, context)) {
        const Counted c = count_hunk(script, hunk);
        out += fmt::format("@@ -{},{} +{},{} @@\n", c.old_first + 1, c.old_count, c.new_first + 1, c.new_count);
        for (std::size_t e = hunk.first; e < hunk.last; ++e) {
            const Edit& edit = script[e];
            out += edit.mark == Mark::Same ? ' ' : edit.mark == Mark::Removed ? '-' : '+';
            // Lines that count as equal may differ in their spacing, so the choice shows: context
            // lines appear as typed in the second text.
            out += edit.mark == Mark::Removed ? typed_a[edit.old_line] : typed_b[edit.new_line];
            out += '\n';
        }
    }
    return {std::move(out), searched.search};
}

void append_lines(std::string& out, std::string_view line) {
    if (!out.empty()) out += '\n';
    out += line;
}

}  // namespace

// A blank line comes out as a bare line feed rather than vanishing, which keeps the line count; "
// a   b " becomes "a b\n".
std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::string_view line : text_lines(text)) {
        bool first = true;
        for (std::string_view word : base::split_unicode_space(line)) {
            if (!first) out += ' ';
            out += word;
            first = false;
        }
        out += '\n';
    }
    return out;
}

LimitedDiff limited_diff(std::string_view before, std::string_view after, std::uint64_t context, bool ignore_spaces,
                         const DiffLimits& limits) {
    return ignore_spaces ? spaced_diff(before, after, context, limits) : exact_diff(before, after, context, limits);
}

std::string unified_diff(std::string_view before, std::string_view after, std::uint64_t context, bool ignore_spaces) {
    // Default limits hold no stop token, so this cannot end as stopped. Only the patch is passed
    // on: a caller that must know whether it is the shortest needs limited_diff.
    return limited_diff(before, after, context, ignore_spaces, {}).patch;
}

base::Result<std::string> run_diff(const UtilityRequest& request) {
    // Only the stop token is set, so the work limit stays at its default, the one the refusal
    // below quotes as 50 million steps.
    LimitedDiff diff = limited_diff(request.text, request.second, 3, false, {.stop = request.stop});
    switch (diff.search) {
        case DiffSearch::Finished:
            break;
        // The longer patch found by then is dropped in favour of an error.
        case DiffSearch::OverLimit:
            return base::fail(fmt::format(
                "These texts differ in too many places to compare here ({} and {} lines): the comparison stopped "
                "after {} million steps. Compare smaller parts of them.",
                text_lines(request.text).size(), text_lines(request.second).size(), diff_work_limit / 1'000'000));
        case DiffSearch::Stopped:
            return base::fail("The comparison was stopped before it ended.");
    }
    // This test has to follow the switch, since a stopped comparison has an empty patch too.
    if (diff.patch.empty()) return std::string("They are the same.");
    return std::move(diff.patch);
}

// Replaces or drops only the listed code points. The ellipsis and the look-alike letters that
// hidden_characters reports pass through unchanged, as does a carriage return.
std::string clean_copy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char decoded = base::decode_utf8(text, at);
        // At least one byte is consumed each time, so the loop ends even if the decoder reports a
        // length of 0.
        const std::size_t length = std::max<std::size_t>(decoded.length, 1);
        switch (decoded.code_point) {
            // Each of these becomes one plain space; a run of them is not merged.
            case 0x00a0:
            case 0x2002:
            case 0x2003:
            case 0x2007:
            case 0x2009:
            case 0x200a:
            case 0x202f:
                out += ' ';
                break;
            case 0x2013:
            case 0x2014:
            case 0x2212:
                out += '-';
                break;
            case 0x2018:
            case 0x2019:
                out += '\'';
                break;
            case 0x201c:
            case 0x201d:
                out += '"';
                break;
            // These leave nothing behind, so the text on either side of them closes up.
            case 0x00ad:
            case 0x200b:
            case 0x200c:
            case 0x200d:
            case 0x200e:
            case 0x200f:
            case 0x202a:
            case 0x202b:
            case 0x202c:
            case 0x202d:
            case 0x202e:
            case 0x2060:
            case 0x2066:
            case 0x2067:
            case 0x2068:
            case 0x2069:
            case 0xfeff:
                break;
            default:
                // Copies the bytes as they stand in the text instead of encoding the code point
                // again.
                out += text.substr(at, length);
        }
        at += length;
    }
    return out;
}

base::Result<std::string> run_text_tools(const UtilityRequest& request) {
    const std::string_view text = request.text;
    std::string out;
    if (request.mode == 0) {
        for (const auto& [name, value] : case_styles(text)) append_lines(out, fmt::format("{}: {}", name, value));
        return out;
    }
    if (request.mode == 1) {
        const TextCounts counts = text_counts(text);
        out =
            fmt::format("Characters: {}\nWords: {}\nLines: {}\nBytes (UTF-8): {}\nUTF-16 units (JavaScript length): {}",
                        counts.characters, counts.words, counts.lines, counts.bytes, counts.utf16_units);
        const std::vector<HiddenChar> hidden = hidden_characters(text);
        if (hidden.empty()) out += "\nNo hidden or look-alike characters.";
        // The index runs from 0 through the whole text, not from the start of the line, so the
        // character number shown does too.
        for (const HiddenChar& found : hidden)
            out += fmt::format("\nLine {}, character {}: {} ({})", found.line, found.index + 1, found.name, found.code);
        return out;
    }
    // Reached for any mode but 0 and 1, negative or unknown ones included. Trimming makes lines
    // that differ only in outer spaces count as repeats.
    return sort_lines(text, {.remove_repeats = true, .trim = true, .drop_blank = true, .reverse = false, .order = 0});
}

}  // namespace utils
