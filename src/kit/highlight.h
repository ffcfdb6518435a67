#pragma once

// Code in colour: the bridge from a grammar's scope names to the theme's
// highlight styles. Each token's scopes are read from the innermost out,
// and the first that names something by the editor's scope rules
// (`editing::highlight_name_for_scope`) gives the highlight name
// ("comment.block.documentation.cpp" gives "comment.doc"). The Markdown
// view's code blocks and the editor draw the runs.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/style.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "syntax/state.h"
#include "syntax/syntax_highlighter.h"
#include "theme/highlight.h"

namespace kit {

// The theme's highlight name of a token's scopes; none when no scope maps.
std::optional<std::string_view> highlight_name(const syntax::ScopeStack& scopes);

gui::TextStyle token_text_style(const theme::TokenStyle& style);

// A stretch of code by byte offsets into the whole text, in a style of its
// own; text between runs keeps the code's default style.
struct StyledRun {
    std::size_t start = 0;
    std::size_t end = 0;
    gui::TextStyle style;
};

// Appends the runs of one line's tokens, the line starting at byte
// `line_start` of the text; neighbours of the same highlight name merge.
void append_line_runs(std::vector<StyledRun>& out, const std::vector<syntax::Token>& tokens, std::size_t line_start,
                      const theme::SyntaxStyles& styles);

// The runs of every line the highlighter has tokens for.
std::vector<StyledRun> styled_runs(const syntax::SyntaxHighlighter& highlighter, const theme::SyntaxStyles& styles);

// Highlights `code` in `language` (a code block's label: "cpp", "py" ...)
// with the application's `syntax::Grammars`, in the background, and calls
// `done` on the UI thread with the runs in the applied theme's styles once
// every line has its tokens. `done` is not called when the language has no
// grammar, the application installed no grammars, or the theme has no
// highlight block.
void highlight_code(runtime::App& app, std::string_view language, std::string code,
                    std::function<void(std::vector<StyledRun>)> done);

// The Markdown view's highlight hook over `highlight_code`: code blocks in
// the grammars' colours, plain where no grammar or highlight block applies.
std::function<void(markdown::HighlightRequest, markdown::HighlightDone)> markdown_highlight_hook(runtime::App& app);

}  // namespace kit
