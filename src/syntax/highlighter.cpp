/*
 * Keeps the tokens of a text's lines and brings them up to date after an edit with little repeated
 * work. set_text() and replace_lines() narrow a change to the lines that differ and pass it to
 * splice(), which shifts the cached results along with the lines and sets m_next back to the first
 * line that waits. parse_in_foreground() may then do a share at once, and run() does the rest in
 * background jobs, one after another. Both get a Batch from tokenize_batch() and give it to
 * apply(), the one place that moves m_next forward. m_lines and m_results must stay equally long,
 * since one index serves both.
 */
#include "syntax/highlighter.h"

#include <algorithm>
#include <functional>
#include <span>

namespace syntax {

// Results for consecutive lines from `first` on. There may be fewer than were asked for, even
// none, when tokenizing stopped early or rejoined at once.
struct Highlighter::Batch {
    std::size_t first = 0;
    std::vector<Line> lines;
    // Set when the line after the batch's last one turned out to start in
    // its old state: the old tokens from there on stand.
    bool rejoined = false;
};

Highlighter::Highlighter(runtime::App& app, std::shared_ptr<Grammar> grammar, LinesChanged on_lines)
    : Highlighter(app, std::move(grammar), std::move(on_lines), Options{}) {}

Highlighter::Highlighter(runtime::App& app, std::shared_ptr<Grammar> grammar, LinesChanged on_lines, Options options)
    : m_app(app), m_grammar(std::move(grammar)), m_on_lines(std::move(on_lines)), m_options(options) {}

// Members are destroyed in reverse order of declaration: m_alive goes first, which turns calls
// already posted by apply() into no-ops, then m_task, before the lines and results that run()
// reads.
Highlighter::~Highlighter() = default;

const std::vector<Token>* Highlighter::tokens(std::size_t line) const {
    // A line at or past m_next can still hold a result, kept only for a possible rejoin, so having
    // one is not enough to show it.
    if (line >= m_next || line >= m_results.size() || !m_results[line]) return nullptr;
    return &m_results[line]->tokens;
}

// There is always one more line than there are line breaks: "a\nb\n" gives "a", "b" and "", and an
// empty text gives one empty line.
std::vector<std::string> Highlighter::split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (true) {
        const auto end = text.find('\n', at);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(at));
            break;
        }
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

void Highlighter::set_text(std::string_view text) {
    std::vector<std::string> lines = split_lines(text);
    // An equal text leaves both the tokens and the running task alone. A first empty text still
    // gets through, because its one empty line differs from no lines.
    if (lines == m_lines) return;

    std::size_t prefix = 0;
    while (prefix < lines.size() && prefix < m_lines.size() && lines[prefix] == m_lines[prefix]) ++prefix;
    // The suffix may only use lines the prefix left over, or repeated lines would count twice:
    // going from "a", "a" to "a", "a", "a" gives prefix 2 and suffix 0, so one line is inserted at
    // 2.
    std::size_t suffix = 0;
    while (suffix < lines.size() - prefix && suffix < m_lines.size() - prefix &&
           lines[lines.size() - 1 - suffix] == m_lines[m_lines.size() - 1 - suffix])
        ++suffix;
    const std::size_t old_end = m_lines.size() - suffix;
    lines.erase(lines.end() - std::ptrdiff_t(suffix), lines.end());
    lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(prefix));
    splice(prefix, old_end, std::move(lines), m_lines.empty());
}

void Highlighter::replace_lines(std::size_t first, std::size_t old_end, std::vector<std::string> lines) {
    // old_end is clamped first and `first` then against it, so that first <= old_end holds. For a
    // text of 10 lines, [12, 15) becomes [10, 10), which appends.
    old_end = std::min(old_end, m_lines.size());
    first = std::min(first, old_end);
    // Lines the caller replaced by themselves keep their tokens.
    while (!lines.empty() && first < old_end && lines.front() == m_lines[first]) {
        lines.erase(lines.begin());
        ++first;
    }
    while (!lines.empty() && first < old_end && lines.back() == m_lines[old_end - 1]) {
        lines.pop_back();
        --old_end;
    }
    // Nothing differs after trimming, so work under way goes on. Empty `lines` with first <
    // old_end is a real deletion and continues.
    if (lines.empty() && first == old_end) return;
    splice(first, old_end, std::move(lines), false);
}

void Highlighter::splice(std::size_t first, std::size_t old_end, std::vector<std::string> lines, bool first_text) {
    const std::size_t suffix = m_lines.size() - old_end;
    // m_next can only go back here: an edit below the first waiting line leaves it where it is,
    // one above pulls it up to `first`.
    const std::size_t kept = std::min(first, m_next);
    // Tokens past what was current are stale whatever happens.
    for (std::size_t i = kept; i < first; ++i) m_results[i].reset();
    // Old tokens of unchanged trailing lines, which a later state check may
    // bring back; only those that were current count.
    for (std::size_t i = old_end; i < m_lines.size(); ++i)
        if (i >= m_next) m_results[i].reset();
    const std::size_t added = lines.size();
    m_lines.erase(m_lines.begin() + std::ptrdiff_t(first), m_lines.begin() + std::ptrdiff_t(old_end));
    m_lines.insert(m_lines.begin() + std::ptrdiff_t(first), std::make_move_iterator(lines.begin()),
                   std::make_move_iterator(lines.end()));
    // The same erase and insert as for m_lines, so that each kept result stays at its line's
    // index; new lines start without one.
    m_results.erase(m_results.begin() + std::ptrdiff_t(first), m_results.begin() + std::ptrdiff_t(old_end));
    m_results.insert(m_results.begin() + std::ptrdiff_t(first), added, std::nullopt);
    m_next = kept;
    // This is the first line after the inserted ones. With 100 lines, replacing [10, 12) by three
    // gives 88 kept trailing lines, 101 in all, and reuse from 13.
    m_reusable_from = m_lines.size() - suffix;
    // The old task is dropped before anything is parsed, since its batch would carry line numbers
    // from before the splice.
    m_task = {};
    if (first_text)
        parse_in_foreground(std::nullopt, m_options.first_text_lines);
    else if (m_options.edit_budget)
        parse_in_foreground(*m_options.edit_budget, std::nullopt);
    start();
}

Highlighter::Batch Highlighter::tokenize_batch(Grammar& grammar, std::span<const std::string> lines,
                                               std::span<const std::optional<StateStack>> old_starts, StateStack state,
                                               std::size_t first, std::size_t max_line_bytes,
                                               const std::function<bool()>& stop) {
    Batch out;
    out.first = first;
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        // The first line is exempt from the stop check, so each call either yields a line or
        // rejoins and its caller makes progress even with a budget of zero.
        if (i > 0 && stop()) break;
        if (old_starts[i] && *old_starts[i] == state) {
            out.rejoined = true;
            break;
        }
        Line line;
        line.start = state;
        if (lines[i].size() > max_line_bytes) {
            // One token covers the whole line, so the line still counts as done.
            line.tokens.push_back({0, static_cast<std::uint32_t>(lines[i].size()), {}});
            line.end = state;
        } else {
            auto tokens = grammar.tokenize_line(lines[i], state);
            line.tokens = std::move(tokens.tokens);
            line.end = std::move(tokens.end_state);
        }
        state = line.end;
        out.lines.push_back(std::move(line));
    }
    // The line right after the batch may rejoin too.
    if (!out.rejoined && out.lines.size() == lines.size() && old_starts.size() > lines.size() &&
        old_starts[lines.size()] && *old_starts[lines.size()] == state)
        out.rejoined = true;
    return out;
}

void Highlighter::parse_in_foreground(std::optional<runtime::Duration> budget, std::optional<std::size_t> max_lines) {
    if (is_done() || (max_lines && *max_lines == 0)) return;
    const std::size_t end = max_lines ? std::min(m_lines.size(), m_next + *max_lines) : m_lines.size();
    // Only the lines that may be reached are looked at: an edit near the top
    // of a long text costs what its budget allows, not a copy of the rest.
    std::vector<std::optional<StateStack>> old_starts;
    const runtime::Clock& clock = m_app.clock();
    const runtime::Instant started = clock.now();
    // Without a budget this is never true, and only the line limit ends the work.
    auto out_of_time = [&] { return budget && clock.now() - started >= *budget; };
    StateStack state = m_next > 0 && m_results[m_next - 1] ? m_results[m_next - 1]->end : StateStack();
    std::size_t at = m_next;
    while (at < end) {
        // In steps, so that the old states are copied only as far as the
        // work goes.
        const std::size_t step_end = std::min(end, at + 32);
        old_starts.clear();
        for (std::size_t i = at; i <= step_end && i < m_lines.size(); ++i)
            old_starts.emplace_back(i >= m_reusable_from && m_results[i] ? std::optional(m_results[i]->start)
                                                                         : std::nullopt);
        bool stopped = false;
        Batch batch = tokenize_batch(*m_grammar, std::span<const std::string>(m_lines).subspan(at, step_end - at),
                                     old_starts, state, at, m_options.max_line_bytes, [&] {
                                         stopped = out_of_time();
                                         return stopped;
                                     });
        const bool rejoined = batch.rejoined;
        const std::size_t parsed = batch.lines.size();
        if (parsed > 0) state = batch.lines.back().end;
        apply(std::move(batch));
        // Time is checked again here because the next step would tokenize its first line without
        // asking. After a rejoin m_next has already jumped ahead, and start() takes up whatever
        // still waits.
        if (rejoined || stopped || out_of_time() || parsed == 0) break;
        at = m_next;
    }
}

void Highlighter::start() {
    m_task = {};
    if (is_done()) return;
    m_task = m_app.spawn(run());
}

runtime::Task<void> Highlighter::run() {
    while (!is_done()) {
        Batch batch;
        batch.first = m_next;
        // With the default options and a first text of 1000 lines, the foreground does 400 and the
        // jobs then take [400, 656), [656, 912) and [912, 1000).
        const std::size_t end = std::min(m_lines.size(), m_next + m_options.lines_per_batch);
        std::vector<std::string> lines(m_lines.begin() + static_cast<std::ptrdiff_t>(m_next),
                                       m_lines.begin() + static_cast<std::ptrdiff_t>(end));
        // The states the kept lines after the batch started in, by line.
        std::vector<std::optional<StateStack>> old_starts;
        for (std::size_t i = m_next; i <= end && i < m_lines.size(); ++i) {
            if (i >= m_reusable_from && m_results[i]) {
                old_starts.emplace_back(m_results[i]->start);
            } else {
                old_starts.emplace_back();
            }
        }
        StateStack state = m_next > 0 && m_results[m_next - 1] ? m_results[m_next - 1]->end : StateStack();
        // The job owns copies of the lines and states and shares the grammar, so it reads no
        // member that the foreground could change meanwhile.
        auto work = [grammar = m_grammar, lines = std::move(lines), old_starts = std::move(old_starts), state,
                     first = batch.first, max = m_options.max_line_bytes](std::stop_token stop) mutable {
            return tokenize_batch(*grammar, lines, old_starts, std::move(state), first, max,
                                  [&stop] { return stop.stop_requested(); });
        };
        auto job = m_app.background().spawn(std::move(work));
        Batch done = co_await std::move(job);
        apply(std::move(done));
    }
}

void Highlighter::apply(Batch batch) {
    const std::size_t first = batch.first;
    std::size_t end = first;
    // m_results already has a slot for each line, so results are assigned in place, over any old
    // ones.
    for (auto& line : batch.lines) m_results[end++] = std::move(line);
    m_next = end;
    if (batch.rejoined) {
        // The old tokens stand until the first line that has none.
        while (m_next < m_results.size() && m_results[m_next]) ++m_next;
        m_reusable_from = std::max(m_reusable_from, m_next);
    }
    // Told on a later turn, so that the callback may set a new text while
    // this task is not in the middle of a step.
    if (!m_on_lines) return;
    // The range ends at m_next, not at the batch's end, so it includes rejoined lines, whose
    // numbers the edit may have shifted. The weak pointer keeps the call from touching a destroyed
    // highlighter.
    m_app.foreground().post([alive = std::weak_ptr<int>(m_alive), this, first, end = m_next] {
        if (alive.lock()) m_on_lines(first, end);
    });
}

}  // namespace syntax
