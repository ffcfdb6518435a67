#include "kit/highlight.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "base/log.h"
#include "kit/theme.h"
#include "syntax/bundled.h"
#include "syntax/languages.h"

namespace kit {

namespace {

// TextMate scope prefixes and the highlight names they give. A longer
// prefix wins over a shorter one of the same scope.
const std::unordered_map<std::string_view, std::string_view>& scope_table() {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"comment", "comment"},
        {"punctuation.definition.comment", "comment"},
        {"comment.block.documentation", "comment.doc"},
        {"comment.line.documentation", "comment.doc"},
        {"comment.line.double-slash.documentation", "comment.doc"},
        {"string", "string"},
        {"punctuation.definition.string", "string"},
        {"string.regexp", "string.regex"},
        {"constant.character.escape", "string.escape"},
        {"constant.other.placeholder", "string.special"},
        {"constant.character.format.placeholder", "string.special"},
        {"constant.other.symbol", "string.special.symbol"},
        {"constant.numeric", "number"},
        {"keyword.other.unit", "number"},
        {"constant.language.boolean", "boolean"},
        {"constant.language.true", "boolean"},
        {"constant.language.false", "boolean"},
        {"constant", "constant"},
        {"support.constant", "constant"},
        {"variable.other.constant", "constant"},
        {"variable.other.enummember", "variant"},
        {"keyword", "keyword"},
        {"storage", "keyword"},
        {"keyword.operator", "operator"},
        {"keyword.operator.new", "keyword"},
        {"keyword.operator.expression", "keyword"},
        {"keyword.control.directive", "preproc"},
        {"meta.preprocessor", "preproc"},
        {"punctuation.definition.directive", "preproc"},
        {"storage.type.primitive", "type"},
        {"storage.type.built-in", "type"},
        {"entity.name.type", "type"},
        {"entity.name.class", "type"},
        {"entity.name.struct", "type"},
        {"entity.name.namespace", "type"},
        {"entity.other.inherited-class", "type"},
        {"support.type", "type"},
        {"support.class", "type"},
        {"entity.name.type.enum", "enum"},
        {"entity.name.function", "function"},
        {"support.function", "function"},
        {"entity.name.function.constructor", "constructor"},
        {"entity.name.function.decorator", "attribute"},
        {"meta.decorator", "attribute"},
        {"punctuation.decorator", "attribute"},
        {"storage.type.annotation", "attribute"},
        {"support.other.attribute", "attribute"},
        {"entity.other.attribute-name", "attribute"},
        {"entity.name.tag", "tag"},
        {"meta.tag.sgml.doctype", "tag.doctype"},
        {"entity.name.label", "label"},
        {"entity.name.goto-label", "label"},
        {"variable", "variable"},
        {"variable.language", "variable.special"},
        {"variable.other.property", "property"},
        {"variable.other.object.property", "property"},
        {"support.variable.property", "property"},
        {"meta.object-literal.key", "property"},
        {"support.type.property-name", "property"},
        {"entity.name.tag.yaml", "property"},
        {"punctuation", "punctuation"},
        {"punctuation.separator", "punctuation.delimiter"},
        {"punctuation.terminator", "punctuation.delimiter"},
        {"punctuation.accessor", "punctuation.delimiter"},
        {"punctuation.section", "punctuation.bracket"},
        {"punctuation.definition.block", "punctuation.bracket"},
        {"punctuation.definition.parameters", "punctuation.bracket"},
        {"punctuation.brackets", "punctuation.bracket"},
        {"meta.brace", "punctuation.bracket"},
        {"punctuation.definition.list", "punctuation.list_marker"},
        {"punctuation.section.embedded", "punctuation.special"},
        {"punctuation.definition.template-expression", "punctuation.special"},
        {"punctuation.definition.interpolation", "punctuation.special"},
        {"markup.heading", "title"},
        {"entity.name.section", "title"},
        {"markup.italic", "emphasis"},
        {"markup.bold", "emphasis.strong"},
        {"markup.underline.link", "link_uri"},
        {"string.other.link", "link_text"},
        {"markup.inline.raw", "text.code.span"},
        {"markup.fenced_code.block", "text.literal"},
        {"markup.raw", "text.literal"},
    };
    return table;
}

// The highlight name of one scope by its longest known prefix.
std::optional<std::string_view> name_of_scope(std::string_view scope) {
    const auto& table = scope_table();
    while (!scope.empty()) {
        if (const auto found = table.find(scope); found != table.end()) return found->second;
        const auto dot = scope.rfind('.');
        if (dot == std::string_view::npos) break;
        scope = scope.substr(0, dot);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> highlight_name(const syntax::ScopeStack& scopes) {
    for (const auto* node = scopes.top(); node; node = node->parent.get())
        if (auto name = name_of_scope(*node->name)) return name;
    return std::nullopt;
}

gui::TextStyle token_text_style(const theme::TokenStyle& style) {
    gui::TextStyle out;
    if (style.color) out.color = qcolor(*style.color);
    if (style.font_style) {
        out.italic = *style.font_style == theme::FontStyle::Italic;
        out.underline = *style.font_style == theme::FontStyle::Underline;
    }
    if (style.font_weight) out.weight = *style.font_weight;
    return out;
}

void append_line_runs(std::vector<StyledRun>& out, const std::vector<syntax::Token>& tokens, std::size_t line_start,
                      const theme::SyntaxStyles& styles) {
    const theme::TokenStyle* last = nullptr;
    for (const auto& token : tokens) {
        if (token.end <= token.start) continue;
        const auto name = highlight_name(token.scopes);
        const auto* style = name ? styles.style_of(*name) : nullptr;
        if (!style || !*style) {
            last = nullptr;
            continue;
        }
        const std::size_t start = line_start + token.start;
        const std::size_t end = line_start + token.end;
        if (last == &**style && !out.empty() && out.back().end == start) {
            out.back().end = end;
            continue;
        }
        out.push_back({start, end, token_text_style(**style)});
        last = &**style;
    }
}

std::vector<StyledRun> styled_runs(const syntax::Highlighter& highlighter, const theme::SyntaxStyles& styles) {
    std::vector<StyledRun> out;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < highlighter.line_count(); ++i) {
        if (const auto* tokens = highlighter.tokens(i)) append_line_runs(out, *tokens, line_start, styles);
        line_start += highlighter.line(i).size() + 1;
    }
    return out;
}

namespace {

// The highlights under way, a global of the application: each is dropped
// once it delivered its runs.
struct CodeHighlights {
    struct Job {
        runtime::Task<void> grammar;
        std::unique_ptr<syntax::Highlighter> highlighter;
        bool delivered = false;
    };
    std::shared_ptr<std::map<std::uint64_t, Job>> jobs = std::make_shared<std::map<std::uint64_t, Job>>();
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
    const auto* grammars = app.try_global<syntax::Grammars>();
    const syntax::Language* found = syntax::language_for_name(language);
    if (!grammars || !grammars->registry || !found) return;
    const CodeHighlights highlights = highlights_of(app);
    const std::uint64_t id = ++*highlights.next_id;
    std::weak_ptr<std::map<std::uint64_t, CodeHighlights::Job>> jobs = highlights.jobs;
    auto registry = grammars->registry;
    const std::string scope(found->scope_name);
    // Reading and compiling a grammar the first time takes a while: it is
    // done in the background as well.
    auto load = app.background().spawn([registry, scope] { return registry->grammar(scope); });
    auto task = app.spawn([jobs, id, load = std::move(load), code = std::move(code),
                           done = std::move(done)](runtime::App& app) mutable -> runtime::Task<void> {
        auto grammar = co_await std::move(load);
        auto held = jobs.lock();
        if (!held) co_return;
        if (!grammar) {
            QM_WARN("The code is not highlighted: {}", grammar.error().message());
            // Dropped on a later turn: the job holds this very task.
            app.foreground().post([jobs, id] {
                if (auto held = jobs.lock()) held->erase(id);
            });
            co_return;
        }
        auto& job = (*held)[id];
        auto finished = [&app, jobs, id, done = std::move(done)](std::size_t, std::size_t) {
            auto held = jobs.lock();
            if (!held) return;
            const auto found = held->find(id);
            if (found == held->end() || !found->second.highlighter || !found->second.highlighter->is_done()) return;
            // Batches told late may arrive after the last one.
            if (found->second.delivered) return;
            found->second.delivered = true;
            const auto& theme = active_theme(app);
            if (theme.highlight) done(styled_runs(*found->second.highlighter, theme.highlight->syntax));
            // Dropped on a later turn: this call comes from the highlighter.
            app.foreground().post([jobs, id] {
                if (auto held = jobs.lock()) held->erase(id);
            });
        };
        // Code in a message is coloured when it is done, all of it in the
        // background: a page of blocks never holds up a frame.
        job.highlighter = std::make_unique<syntax::Highlighter>(
            app, std::move(*grammar), std::move(finished),
            syntax::Highlighter::Options{.edit_budget = std::nullopt, .first_text_lines = 0});
        job.highlighter->set_text(code);
    });
    (*highlights.jobs)[id].grammar = std::move(task);
}

std::function<void(markdown::HighlightRequest, markdown::HighlightDone)> markdown_highlight_hook(runtime::App& app) {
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
