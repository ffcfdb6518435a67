/*
 * Checks how a token picks a grammar and what scopes the grammars give. The lookup test runs a
 * table of tokens through `language_for_name`, over the bundled set and over a small hand-made
 * one, and compares scope names. The other tests load grammars by scope name through a `Registry`
 * that reads the bundled text. One runs a single line through each bundled grammar; the rest hand
 * sample code to `expect_scopes`, which carries the parse state from line to line and then looks
 * for named scopes at chosen words.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "syntax/bundled.h"
#include "syntax/languages.h"
#include "syntax/registry.h"

namespace syntax {
namespace {

// These arrays have static storage because the fixture's entries are built from them and are read
// for as long as the tests run.
constexpr std::string_view plain_ext[] = {"plain"};
// "text" is claimed here by a grammar whose scope is not the plain-text one, yet the token "Text"
// must still find nothing.
constexpr std::string_view notes_ext[] = {"text"};
constexpr std::string_view js_ext[] = {"js"};
constexpr std::string_view make_ext[] = {"Makefile"};
constexpr std::string_view rust_ext[] = {"rs"};
// Shared by the entries "old" and "new". The token "tpl" must give text.new, so the later entry of
// a set wins an extension claimed twice.
constexpr std::string_view tpl_ext[] = {"tpl"};
constexpr std::string_view ts_ext[] = {"ts"};
// Stands for an empty list. The fixture entry "ts" has it in both list places, so nothing but its
// name could match.
constexpr std::span<const std::string_view> no_names;

// A set with what the bundled one lacks: a plain-text grammar, two grammars
// claiming one extension, a name that is another grammar's extension.
const Language fixture[] = {
    {"Plain Text", plain_text_scope, "", no_names, plain_ext},
    {"notes", "text.notes", "", no_names, notes_ext},
    {"javascript", "source.js", "", no_names, js_ext},
    {"make", "source.makefile", "", no_names, make_ext},
    {"rust", "source.rust", "", no_names, rust_ext},
    {"typescript", "source.ts", "", no_names, ts_ext},
    {"old", "text.old", "", no_names, tpl_ext},
    {"new", "text.new", "", no_names, tpl_ext},
    {"ts", "source.named-ts", "", no_names, no_names},
};

// The table covers each way to a grammar and the ways to none. "RS" reaches Rust by extension in
// another letter case, and "make" can match only by name, as that entry's extension is "Makefile".
// "MJS" is in no fixture entry at all, so source.js has to come from an alias that the lookup
// itself knows.
TEST(Languages, a_token_chooses_its_grammar_by_extension_then_name_then_its_alias) {
    struct Case {
        std::string_view token;
        std::span<const Language> set;
        // Empty when the token must find no grammar.
        std::optional<std::string_view> scope;
    };
    const std::span<const Language> bundled = languages();
    const Case cases[] = {
        {"cpp", bundled, "source.cpp"},
        {"C++", bundled, "source.cpp"},
        {"h", bundled, "source.cpp"},
        {"hpp", bundled, "source.cpp"},
        {"kts", bundled, "source.kotlin"},
        {"cjs", bundled, "source.js"},
        {"cts", bundled, "source.ts"},
        {"csharp", bundled, "source.cs"},
        {"py", bundled, "source.python"},
        {"python3", bundled, "source.python"},
        {"golang", bundled, "source.go"},
        {"bash", bundled, "source.shell"},
        {"yml", bundled, "source.yaml"},
        {"md", bundled, "text.html.markdown"},
        {"JSON", bundled, "source.json"},
        {"Makefile", bundled, std::nullopt},
        {"brainfudge", bundled, std::nullopt},
        {"", bundled, std::nullopt},
        // Plain text is never looked up, even where a grammar claims it.
        {"TXT", fixture, std::nullopt},
        {"Text", fixture, std::nullopt},
        {"MJS", fixture, "source.js"},
        {"make", fixture, "source.makefile"},
        {"RS", fixture, "source.rust"},
        {"plain", fixture, std::nullopt},
        {"Plain Text", fixture, std::nullopt},
        {"tpl", fixture, "text.new"},
        {"ts", fixture, "source.ts"},
    };
    for (const Case& c : cases) {
        const Language* language = language_for_name(c.token, c.set);
        // A null result becomes an empty optional, so hits and misses go through one comparison
        // and a null pointer is never read. The token is printed because the loop gives no other
        // hint of which case failed.
        EXPECT_EQ(language ? std::optional(language->scope_name) : std::nullopt, c.scope) << c.token;
    }
}

TEST(Languages, every_bundled_grammar_reads_and_tokenizes) {
    // One registry serves the whole loop, so the grammars are also loaded side by side.
    Registry registry(bundled_grammar_text);
    for (const auto& language : languages()) {
        SCOPED_TRACE(std::string(language.scope_name));
        auto grammar = registry.grammar(language.scope_name);
        // Ends the test at the first grammar that does not load, as the result is dereferenced
        // below.
        ASSERT_TRUE(grammar) << grammar.error().message();
        // Has a string, slashes and a tag, so that grammars of quite different languages have
        // something to match.
        auto tokens = (*grammar)->tokenize_line("x = \"1\" // y <a>");
        EXPECT_FALSE(tokens.tokens.empty());
        // The line is 16 bytes long. The last token must end exactly there: text left over at the
        // end would give less, and a counted line break would give more.
        EXPECT_EQ(tokens.tokens.back().end, 16u);
    }
}

// A scope expected at a place: the line, a byte in it, and a scope the
// token there carries.
struct At {
    // Counted from 0, and must be an index into the lines given to `expect_scopes`.
    std::size_t line;
    std::string_view text;  // the token's text, to find its byte
    // Compared as a whole name: "string.quoted" would not match "string.quoted.double.ts".
    std::string_view scope;
};

// Tokenizes all the lines before it checks any place, since a line's scopes depend on those above
// it. A failed ASSERT returns from this function only, which skips the places still to be checked.
void expect_scopes(std::string_view scope_name, const std::vector<std::string>& lines,
                   const std::vector<At>& expected) {
    Registry registry(bundled_grammar_text);
    auto grammar = registry.grammar(scope_name);
    ASSERT_TRUE(grammar) << grammar.error().message();
    std::vector<LineTokens> tokenized;
    // Starts empty, as at the top of a file.
    StateStack state;
    for (const auto& line : lines) {
        tokenized.push_back((*grammar)->tokenize_line(line, state));
        // Without this each line would start afresh, and the second line of a Python docstring
        // would be read as code.
        state = tokenized.back().end_state;
    }
    for (const auto& at : expected) {
        SCOPED_TRACE(std::string(at.text));
        // Takes the first occurrence in the line, so a word that comes twice can be checked only
        // at its first place.
        const auto byte = lines[at.line].find(at.text);
        ASSERT_NE(byte, std::string::npos);
        const Token* found = nullptr;
        // A token covers its start but not its end. "1F" begins at byte 13 of its line, so the
        // token holding byte 13 is taken even if it starts earlier or is longer than the text.
        for (const auto& token : tokenized[at.line].tokens)
            if (token.start <= byte && byte < token.end) found = &token;
        ASSERT_NE(found, nullptr);
        const auto names = found->scopes.names();
        // The scope may stand at any depth of the token's stack, as outer scopes such as a
        // comment's are listed along with the inner ones.
        EXPECT_NE(std::find(names.begin(), names.end(), at.scope), names.end())
            << "scopes: " << fmt::format("{}", fmt::join(names, " "));
    }
}

// The expected scopes are those vscode-textmate gives on the same grammars.
TEST(Languages, real_cpp_has_the_scopes_of_the_reference_engine) {
    // The raw string contains plain quotes. Finding "done" in a comment shows that the string
    // ended at its closing parenthesis and quote, not at the first quote inside.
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
    // The template string switches to code at "${" and back, and the call in its second
    // substitution must be scoped as a function. After `return` a slash has to open a regular
    // expression rather than divide, which the place "\d" checks.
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
    // The docstring opens on one line and closes on the next, so "over" has its scope only through
    // the carried state. In the f-string "KiB" is text while "1024", inside braces, is a number.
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
