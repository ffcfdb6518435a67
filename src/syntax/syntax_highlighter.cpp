/*
 * Fronts a highlighter whose grammar may still be loading. Until the load coroutine has made the
 * engine, text and line edits go into a plain list of waiting lines; after that, calls pass
 * straight to the engine. The load joins the waiting lines into one text, clears the list and
 * hands the text over. If the grammar fails to load, the waiting list stays in use.
 */
#include "syntax/syntax_highlighter.h"

#include <algorithm>
#include <iterator>

#include "base/log.h"
#include "syntax/bundled.h"
#include "syntax/languages.h"

namespace syntax {

SyntaxHighlighter::SyntaxHighlighter(runtime::App& app, std::string language, std::shared_ptr<Registry> registry,
                                     std::string scope_name, LinesChanged on_lines, Options options)
    : m_app(app), m_language(std::move(language)), m_on_lines(std::move(on_lines)), m_options(options) {
    m_load = app.spawn(load(std::move(registry), std::move(scope_name)));
}

runtime::Task<void> SyntaxHighlighter::load(std::shared_ptr<Registry> registry, std::string scope_name) {
    // Reading and compiling a grammar the first time takes a while.
    auto job = m_app.background().spawn([registry, scope_name] { return registry->grammar(scope_name); });
    auto grammar = co_await std::move(job);
    if (!grammar) {
        QM_WARN("The {} text is not highlighted: {}", m_language, grammar.error().message());
        m_failed = true;
        // Posted, not called from here, with a weak pointer that expires with the highlighter: a
        // post that runs later than that does nothing. `m_failed` is already set when the owner
        // hears of it.
        if (m_on_lines)
            m_app.foreground().post([alive = std::weak_ptr<int>(m_alive), this] {
                if (alive.lock()) m_on_lines(0, 0);
            });
        co_return;
    }
    m_engine = std::make_unique<Highlighter>(m_app, std::move(*grammar), m_on_lines, m_options);
    if (m_waiting.empty()) co_return;
    std::string text;
    for (std::size_t i = 0; i < m_waiting.size(); ++i) {
        if (i > 0) text += '\n';
        text += m_waiting[i];
    }
    m_waiting.clear();
    m_engine->set_text(text);
}

void SyntaxHighlighter::set_text(std::string_view text) {
    if (m_engine) {
        m_engine->set_text(text);
        return;
    }
    m_waiting = Highlighter::split_lines(text);
}

void SyntaxHighlighter::replace_lines(std::size_t first, std::size_t old_end, std::vector<std::string> lines) {
    if (m_engine) {
        m_engine->replace_lines(first, old_end, std::move(lines));
        return;
    }
    // The end is clamped before the start, so the range cannot turn round: with three lines, 5 to
    // 9 becomes 3 to 3 and the new lines are appended.
    old_end = std::min(old_end, m_waiting.size());
    first = std::min(first, old_end);
    const auto at =
        m_waiting.erase(m_waiting.begin() + std::ptrdiff_t(first), m_waiting.begin() + std::ptrdiff_t(old_end));
    m_waiting.insert(at, std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

std::size_t SyntaxHighlighter::line_count() const { return m_engine ? m_engine->line_count() : m_waiting.size(); }

// Before the engine exists `index` must be below `line_count()`, as the list is read unchecked.
const std::string& SyntaxHighlighter::line(std::size_t index) const {
    return m_engine ? m_engine->line(index) : m_waiting[index];
}

const std::vector<Token>* SyntaxHighlighter::tokens(std::size_t line) const {
    return m_engine ? m_engine->tokens(line) : nullptr;
}

std::unique_ptr<SyntaxHighlighter> highlighter_for_language(runtime::App& app, std::string_view language,
                                                            SyntaxHighlighter::LinesChanged on_lines,
                                                            SyntaxHighlighter::Options options) {
    const auto* grammars = app.try_global<Grammars>();
    const Language* found = language_for_name(language);
    if (!grammars || !grammars->registry || !found) return nullptr;
    return std::make_unique<SyntaxHighlighter>(app, std::string(language), grammars->registry,
                                               std::string(found->scope_name), std::move(on_lines), options);
}

}  // namespace syntax
