#pragma once

// The highlighter a view colours its text with, chosen by the language
// token it was given: an editor's file extension or file name, a code
// block's label. The grammar is compiled in the background the first time;
// text handed over meanwhile waits and is tokenized once the grammar is
// there, so a view can take a highlighter at once and feed it as usual.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app.h"
#include "runtime/task.h"
#include "syntax/grammar.h"
#include "syntax/highlighter.h"
#include "syntax/registry.h"

namespace syntax {

class SyntaxHighlighter {
public:
    using LinesChanged = Highlighter::LinesChanged;
    using Options = Highlighter::Options;

    // Made by `highlighter_for_language`, which chose the grammar.
    SyntaxHighlighter(runtime::App& app, std::string language, std::shared_ptr<Registry> registry,
                      std::string scope_name, LinesChanged on_lines, Options options);
    SyntaxHighlighter(const SyntaxHighlighter&) = delete;
    SyntaxHighlighter& operator=(const SyntaxHighlighter&) = delete;

    // The token as the view gave it, not lowered.
    const std::string& language() const { return m_language; }

    // As `Highlighter`'s, on the foreground.
    void set_text(std::string_view text);
    void replace_lines(std::size_t first, std::size_t old_end, std::vector<std::string> lines);
    std::size_t line_count() const;
    const std::string& line(std::size_t index) const;
    const std::vector<Token>* tokens(std::size_t line) const;
    bool is_done() const { return m_engine && m_engine->is_done(); }
    // The grammar did not load: no line will get tokens. The owner is told
    // through `on_lines` once, with an empty range.
    bool failed() const { return m_failed; }

private:
    runtime::Task<void> load(std::shared_ptr<Registry> registry, std::string scope_name);

    runtime::App& m_app;
    std::string m_language;
    LinesChanged m_on_lines;
    Options m_options;
    std::unique_ptr<Highlighter> m_engine;
    // The text's lines until the engine exists.
    std::vector<std::string> m_waiting;
    bool m_failed = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    runtime::Task<void> m_load;
};

// The highlighter for a language token (`language_for_name`); none when no
// grammar serves it, it is plain text, or the application installed no
// grammars: the view then shows its text uncoloured.
std::unique_ptr<SyntaxHighlighter> highlighter_for_language(runtime::App& app, std::string_view language,
                                                            SyntaxHighlighter::LinesChanged on_lines,
                                                            SyntaxHighlighter::Options options = {});

}  // namespace syntax
