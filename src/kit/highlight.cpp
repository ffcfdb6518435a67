/*
 * Turns syntax tokens into styled byte ranges and runs the highlighters that produce those tokens.
 * A request puts its highlighter in a job table held by an application global; once the
 * highlighter reports that it is done, its lines are walked, each token's scopes are mapped to a
 * theme style, and the runs go to the caller. The job is then erased in a later turn of the
 * foreground queue.
 */
#include "kit/highlight.h"

#include <algorithm>
#include <map>
#include <memory>

#include "editing/highlight_names.h"
#include "kit/theme.h"
#include "syntax/syntax_highlighter.h"

namespace kit {

std::optional<std::string_view> highlight_name(const syntax::ScopeStack& scopes) {
    // Walks from the innermost scope to its parents and stops at the first that maps, so a
    // specific scope wins over the one around it. An empty stack gives none.
    for (const auto* node = scopes.top(); node; node = node->parent.get())
        if (auto index = editing::highlight_name_for_scope(*node->name)) return editing::HIGHLIGHT_NAMES[*index];
    return std::nullopt;
}

gui::TextStyle token_text_style(const theme::TokenStyle& style) {
    gui::TextStyle out;
    if (style.color) out.color = qcolor(*style.color);
    // A given font style sets both flags, so one that is neither italic nor underline turns both
    // off; without one the flags stay unset.
    if (style.font_style) {
        out.italic = *style.font_style == theme::FontStyle::Italic;
        out.underline = *style.font_style == theme::FontStyle::Underline;
    }
    if (style.font_weight) out.weight = *style.font_weight;
    return out;
}

void append_line_runs(std::vector<StyledRun>& out, const std::vector<syntax::Token>& tokens, std::size_t line_start,
                      const theme::SyntaxStyles& styles) {
    // The style of the run before, compared by address. It is local to the call, so runs never
    // merge across lines.
    const theme::TokenStyle* last = nullptr;
    for (const auto& token : tokens) {
        if (token.end <= token.start) continue;
        const auto name = highlight_name(token.scopes);
        const auto* style = name ? styles.style_of(*name) : nullptr;
        // An unstyled token gets no run and breaks the chain, which leaves a gap in the default
        // style.
        if (!style || !*style) {
            last = nullptr;
            continue;
        }
        const std::size_t start = line_start + token.start;
        const std::size_t end = line_start + token.end;
        // Only touching tokens merge: with the line at byte 10, tokens 0 to 2 and 2 to 5 of one
        // style become the single run 10 to 15.
        if (last == &**style && !out.empty() && out.back().end == start) {
            out.back().end = end;
            continue;
        }
        out.push_back({start, end, token_text_style(**style)});
        last = &**style;
    }
}

std::vector<StyledRun> styled_runs(const syntax::SyntaxHighlighter& highlighter, const theme::SyntaxStyles& styles) {
    std::vector<StyledRun> out;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < highlighter.line_count(); ++i) {
        if (const auto* tokens = highlighter.tokens(i)) append_line_runs(out, *tokens, line_start, styles);
        // The line end counts as one byte, so after "ab" the next line starts at 3. Lines without
        // tokens still move the offset.
        line_start += highlighter.line(i).size() + 1;
    }
    return out;
}

namespace {

// The highlights under way, a global of the application: each is dropped
// once it delivered its runs or its grammar failed to load.
struct CodeHighlights {
    std::shared_ptr<std::map<std::uint64_t, std::unique_ptr<syntax::SyntaxHighlighter>>> jobs =
        std::make_shared<std::map<std::uint64_t, std::unique_ptr<syntax::SyntaxHighlighter>>>();
    std::shared_ptr<std::uint64_t> next_id = std::make_shared<std::uint64_t>(0);
};

// A copy shares the jobs with the global.
CodeHighlights highlights_of(runtime::App& app) {
    if (!app.try_global<CodeHighlights>()) app.set_global(CodeHighlights{});
    return app.global<CodeHighlights>();
}

}  // namespace

void highlight_code(runtime::App& app, std::string_view language, std::string code,
                    std::function<void(std::vector<StyledRun>)> done) {
    const CodeHighlights highlights = highlights_of(app);
    // The counter itself moves only once a highlighter exists, so a language without one uses up
    // no id.
    const std::uint64_t id = *highlights.next_id + 1;
    // Weak, because the table owns the highlighter that is handed this callback: a shared pointer
    // here would keep the table alive through its own entry.
    std::weak_ptr<std::map<std::uint64_t, std::unique_ptr<syntax::SyntaxHighlighter>>> jobs = highlights.jobs;
    auto finished = [&app, jobs, id, delivered = std::make_shared<bool>(false), done = std::move(done)](std::size_t,
                                                                                                        std::size_t) {
        auto held = jobs.lock();
        if (!held) return;
        const auto found = held->find(id);
        // Until the posted erase runs, the job is still in the table, so the flag is what keeps a
        // second call from delivering twice.
        if (found == held->end() || *delivered) return;
        const syntax::SyntaxHighlighter& highlighter = *found->second;
        if (!highlighter.failed()) {
            // Batches told late may arrive after the last one.
            if (!highlighter.is_done()) return;
            *delivered = true;
            // The theme is read at delivery, so a theme changed while the work ran is the one
            // applied.
            const auto& theme = active_theme(app);
            if (theme.highlight) done(styled_runs(highlighter, theme.highlight->syntax));
        }
        // Dropped on a later turn: this call comes from the highlighter.
        app.foreground().post([jobs, id] {
            if (auto held = jobs.lock()) held->erase(id);
        });
    };
    // Code in a message is coloured when it is done, all of it in the
    // background: a page of blocks never holds up a frame.
    auto highlighter = syntax::highlighter_for_language(
        app, language, std::move(finished),
        syntax::SyntaxHighlighter::Options{.edit_budget = std::nullopt, .first_text_lines = 0});
    if (!highlighter) return;
    *highlights.next_id = id;
    highlighter->set_text(code);
    (*highlights.jobs)[id] = std::move(highlighter);
}

std::function<void(markdown::HighlightRequest, markdown::HighlightDone)> markdown_highlight_hook(runtime::App& app) {
    // The hook keeps a reference to the application, which must outlive it.
    return [&app](markdown::HighlightRequest request, markdown::HighlightDone done) {
        highlight_code(app, request.language, std::move(request.code),
                       [done = std::move(done)](std::vector<StyledRun> runs) {
                           std::vector<markdown::HighlightRun> converted;
                           converted.reserve(runs.size());
                           for (auto& run : runs) converted.push_back({run.start, run.end, std::move(run.style)});
                           done(std::move(converted));
                       });
    };
}

}  // namespace kit
