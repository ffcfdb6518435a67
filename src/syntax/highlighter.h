#pragma once

// Highlights one text (a code block, an editor's buffer) on the background
// executor: line by line with the state carried from each line into the
// next, handed to the foreground in batches so that a long text never holds
// up a frame. A new text supersedes the work under way; lines before the
// first changed one keep their tokens, and from it lines are tokenized
// again only until one starts in the state it started in before. A little
// is done at once on the foreground, so that an edited line or the top of a
// new text is coloured in the same frame: an edit for a few milliseconds,
// a first text for its first few hundred lines.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "syntax/grammar.h"

namespace syntax {

class Highlighter {
public:
    struct Options {
        // Lines a background job tokenizes before it hands them over.
        std::size_t lines_per_batch = 256;
        // Longer lines are left as they are, their state carried over.
        std::size_t max_line_bytes = 20000;
        // The foreground's share after an edit, measured on the app's clock
        // (at least one line; none: all in the background), and of a first
        // text, in lines.
        std::optional<runtime::Duration> edit_budget = std::chrono::milliseconds(4);
        std::size_t first_text_lines = 400;
    };
    // `on_lines(first, end)`: on the foreground, after the tokens of the
    // lines [first, end) arrived.
    using LinesChanged = std::function<void(std::size_t first, std::size_t end)>;

    Highlighter(runtime::App& app, std::shared_ptr<Grammar> grammar, LinesChanged on_lines);
    Highlighter(runtime::App& app, std::shared_ptr<Grammar> grammar, LinesChanged on_lines, Options options);
    ~Highlighter();
    Highlighter(const Highlighter&) = delete;
    Highlighter& operator=(const Highlighter&) = delete;

    // The lines of a text as the highlighter sees them: split at "\n", a
    // "\r" before it kept.
    static std::vector<std::string> split_lines(std::string_view text);

    // Foreground. The text's lines are split at "\n".
    void set_text(std::string_view text);
    // Foreground. Lines [first, old_end) of the current text became `lines`
    // (split at "\n" as set_text does); the others stay as they are. What
    // an edit touched is all that is handed over, however long the text.
    void replace_lines(std::size_t first, std::size_t old_end, std::vector<std::string> lines);

    std::size_t line_count() const { return m_lines.size(); }
    const std::string& line(std::size_t index) const { return m_lines[index]; }
    // The tokens of a line of the current text; none while it waits.
    const std::vector<Token>* tokens(std::size_t line) const;
    // Whether every line of the current text has its tokens.
    bool is_done() const { return m_next >= m_lines.size(); }

private:
    struct Line {
        StateStack start;
        std::vector<Token> tokens;
        StateStack end;
    };
    struct Batch;

    void start();
    static Batch tokenize_batch(Grammar& grammar, std::span<const std::string> lines,
                                std::span<const std::optional<StateStack>> old_starts, StateStack state,
                                std::size_t first, std::size_t max_line_bytes, const std::function<bool()>& stop);
    // Tokenizes on the foreground from the first waiting line while the
    // budget (time, lines) lasts.
    void parse_in_foreground(std::optional<runtime::Duration> budget, std::optional<std::size_t> max_lines);
    // Lines [first, old_end) replaced by `lines`: what came before keeps its
    // tokens, what comes after may rejoin its old ones.
    void splice(std::size_t first, std::size_t old_end, std::vector<std::string> lines, bool first_text);
    runtime::Task<void> run();
    void apply(Batch batch);

    runtime::App& m_app;
    std::shared_ptr<Grammar> m_grammar;
    LinesChanged m_on_lines;
    Options m_options;
    std::vector<std::string> m_lines;
    std::vector<std::optional<Line>> m_results;
    // Lines before it have current tokens; from it on they wait.
    std::size_t m_next = 0;
    // Lines from here on kept their text in the last edit; their old tokens
    // stand again once the line before ends in the state they started in.
    std::size_t m_reusable_from = 0;
    runtime::Task<void> m_task;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace syntax
