#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/bundled.h"
#include "syntax/languages.h"
#include "syntax/registry.h"

namespace syntax {
namespace {

TEST(Languages, names_aliases_and_extensions_choose_the_grammar) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"cpp", "source.cpp"},   {"C++", "source.cpp"},        {"ts", "source.ts"},     {"tsx", "source.tsx"},
        {"py", "source.python"}, {"rs", "source.rust"},        {"sh", "source.shell"},  {"bash", "source.shell"},
        {"yml", "source.yaml"},  {"md", "text.html.markdown"}, {"diff", "source.diff"}, {"JSON", "source.json"},
    };
    for (const auto& [name, scope] : names) {
        const Language* language = language_for_name(name);
        ASSERT_NE(language, nullptr) << name;
        EXPECT_EQ(language->scope_name, scope) << name;
    }
    EXPECT_EQ(language_for_name("brainfudge"), nullptr);
    EXPECT_EQ(language_for_name(""), nullptr);
    EXPECT_EQ(language_for_path("src/main.rs")->scope_name, "source.rust");
    EXPECT_EQ(language_for_path("include/x.H")->scope_name, "source.cpp");
    EXPECT_EQ(language_for_path("Makefile"), nullptr);
    EXPECT_EQ(language_for_path(".bashrc"), nullptr);
}

TEST(Languages, every_bundled_grammar_reads_and_tokenizes) {
    Registry registry(bundled_grammar_text);
    for (const auto& language : languages()) {
        SCOPED_TRACE(std::string(language.scope_name));
        auto grammar = registry.grammar(language.scope_name);
        ASSERT_TRUE(grammar) << grammar.error().message();
        auto tokens = (*grammar)->tokenize_line("x = \"1\" // y <a>");
        EXPECT_FALSE(tokens.tokens.empty());
        EXPECT_EQ(tokens.tokens.back().end, 16u);
    }
}

// A scope expected at a place: the line, a byte in it, and a scope the
// token there carries.
struct At {
    std::size_t line;
    std::string_view text;  // the token's text, to find its byte
    std::string_view scope;
};

void expect_scopes(std::string_view scope_name, const std::vector<std::string>& lines,
                   const std::vector<At>& expected) {
    Registry registry(bundled_grammar_text);
    auto grammar = registry.grammar(scope_name);
    ASSERT_TRUE(grammar) << grammar.error().message();
    std::vector<LineTokens> tokenized;
    StateStack state;
    for (const auto& line : lines) {
        tokenized.push_back((*grammar)->tokenize_line(line, state));
        state = tokenized.back().end_state;
    }
    for (const auto& at : expected) {
        SCOPED_TRACE(std::string(at.text));
        const auto byte = lines[at.line].find(at.text);
        ASSERT_NE(byte, std::string::npos);
        const Token* found = nullptr;
        for (const auto& token : tokenized[at.line].tokens)
            if (token.start <= byte && byte < token.end) found = &token;
        ASSERT_NE(found, nullptr);
        const auto names = found->scopes.names();
        EXPECT_NE(std::find(names.begin(), names.end(), at.scope), names.end())
            << "scopes: " << fmt::format("{}", fmt::join(names, " "));
    }
}

// The expected scopes are those vscode-textmate gives on the same grammars.
TEST(Languages, real_cpp_has_the_scopes_of_the_reference_engine) {
    expect_scopes("source.cpp",
                  {
                      "#include <vector>",
                      "/** Docs. */",
                      "template <typename T>",
                      "static int count(std::string_view text) {",
                      "    const char* s = R\"(raw \"text\")\"; // done",
                      "    return 0x1F + 'c';",
                      "}",
                  },
                  {
                      {0, "#include", "keyword.control.directive.include.cpp"},
                      {0, "vector", "string.quoted.other.lt-gt.include.cpp"},
                      {1, "Docs", "comment.block.documentation.cpp"},
                      {2, "template", "storage.type.template.cpp"},
                      {2, "typename", "storage.type.template.argument.typename.cpp"},
                      {3, "count", "entity.name.function.definition.cpp"},
                      {3, "int", "storage.type.primitive.cpp"},
                      {4, "raw", "string.quoted.double.raw.cpp"},
                      {4, "done", "comment.line.double-slash.cpp"},
                      {5, "return", "keyword.control.return.cpp"},
                      {5, "1F", "constant.numeric.hexadecimal.cpp"},
                      {5, "'c'", "string.quoted.single.cpp"},
                  });
}

TEST(Languages, real_typescript_has_the_scopes_of_the_reference_engine) {
    expect_scopes("source.ts",
                  {
                      "import { readFile } from \"node:fs\";",
                      "export class Thread<T> extends Base {",
                      "  async load(id: string): Promise<T[]> {",
                      "    const url = `/items/${id}?q=${encodeURIComponent(id)}`;",
                      "    return /^\\d+$/.test(id) ? [] : [];",
                      "  }",
                      "}",
                  },
                  {
                      {0, "import", "keyword.control.import.ts"},
                      {0, "node:fs", "string.quoted.double.ts"},
                      {1, "class", "storage.type.class.ts"},
                      {1, "Thread", "entity.name.type.class.ts"},
                      {1, "Base", "entity.other.inherited-class.ts"},
                      {2, "load", "entity.name.function.ts"},
                      {2, "string", "support.type.primitive.ts"},
                      {2, "Promise", "entity.name.type.ts"},
                      {3, "/items/", "string.template.ts"},
                      {3, "${", "punctuation.definition.template-expression.begin.ts"},
                      {3, "encodeURIComponent", "entity.name.function.ts"},
                      {4, "\\d", "string.regexp.ts"},
                  });
}

TEST(Languages, real_python_has_the_scopes_of_the_reference_engine) {
    expect_scopes("source.python",
                  {
                      "@dataclass(order=True)",
                      "class Entry(Base):",
                      "    \"\"\"A docstring",
                      "    over two lines.\"\"\"",
                      "    def label(self) -> str:",
                      "        return f\"{self.path.name} ({self.size / 1024:.1f} KiB)\"  # note",
                  },
                  {
                      {0, "dataclass", "entity.name.function.decorator.python"},
                      {1, "class", "storage.type.class.python"},
                      {1, "Entry", "entity.name.type.class.python"},
                      {2, "docstring", "string.quoted.docstring.multi.python"},
                      {3, "over", "string.quoted.docstring.multi.python"},
                      {4, "def", "storage.type.function.python"},
                      {4, "self", "variable.parameter.function.language.special.self.python"},
                      {5, "return", "keyword.control.flow.python"},
                      {5, "KiB", "string.interpolated.python"},
                      {5, "1024", "constant.numeric.dec.python"},
                      {5, "note", "comment.line.number-sign.python"},
                  });
}

}  // namespace
}  // namespace syntax
