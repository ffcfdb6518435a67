/*
 * Holds the fixed table of highlighted languages and finds an entry by a token or by a scope name.
 * For a token, language_for_name checks the alias rows first, then has lookup search for the token
 * itself and, failing that, for the word it stands for. A caller may pass a set of its own in
 * place of the table. Results point into whichever set was searched, so they last only as long as
 * its storage.
 */
#include "syntax/languages.h"
#include "base/text.h"

#include <array>
#include <optional>

namespace syntax {

namespace {

constexpr std::string_view none[] = {""};
constexpr std::string_view c_ext[] = {"c"};
constexpr std::string_view cpp_alias[] = {"c++"};
constexpr std::string_view cpp_ext[] = {"cpp", "cc", "cxx", "c++", "h", "hh", "hpp", "hxx", "h++", "ipp", "inl", "tpp"};
constexpr std::string_view cs_alias[] = {"c#"};
constexpr std::string_view cs_ext[] = {"cs", "csx"};
constexpr std::string_view rust_ext[] = {"rs"};
constexpr std::string_view go_alias[] = {"golang"};
constexpr std::string_view go_ext[] = {"go"};
constexpr std::string_view py_alias[] = {"python3", "py3"};
constexpr std::string_view py_ext[] = {"py", "pyi", "pyw"};
constexpr std::string_view js_alias[] = {"node"};
constexpr std::string_view js_ext[] = {"js", "cjs", "mjs"};
constexpr std::string_view jsx_ext[] = {"jsx"};
constexpr std::string_view ts_ext[] = {"ts", "cts", "mts"};
constexpr std::string_view tsx_ext[] = {"tsx"};
constexpr std::string_view json_ext[] = {"json"};
constexpr std::string_view jsonc_ext[] = {"jsonc"};
constexpr std::string_view yaml_ext[] = {"yaml", "yml"};
constexpr std::string_view toml_ext[] = {"toml"};
constexpr std::string_view sh_alias[] = {"shell"};
constexpr std::string_view sh_ext[] = {"sh", "bash", "zsh"};
constexpr std::string_view html_ext[] = {"html", "htm", "xhtml"};
constexpr std::string_view css_ext[] = {"css"};
constexpr std::string_view md_ext[] = {"md", "markdown"};
constexpr std::string_view sql_ext[] = {"sql"};
constexpr std::string_view java_ext[] = {"java"};
constexpr std::string_view kotlin_ext[] = {"kt", "kts"};
constexpr std::string_view swift_ext[] = {"swift"};
constexpr std::string_view diff_ext[] = {"diff", "patch"};

// An array cannot have zero elements, so this takes the first zero of a one-element array. A loop
// over it runs no rounds, and the placeholder is never compared with a token.
constexpr std::span<const std::string_view> nothing = std::span(none).first(0);

// The spans point at the constexpr arrays above, so the rows own nothing. The count in the type
// must grow with each new row: too many rows fail to compile, too few leave blank entries at the
// end.
const std::array<Language, 26> table = {{
    {"c", "source.c", "c", nothing, c_ext},
    {"cpp", "source.cpp", "cpp", cpp_alias, cpp_ext},
    {"", "source.cpp.embedded.macro", "cpp-macro", nothing, nothing},
    {"csharp", "source.cs", "csharp", cs_alias, cs_ext},
    {"rust", "source.rust", "rust", nothing, rust_ext},
    {"go", "source.go", "go", go_alias, go_ext},
    {"python", "source.python", "python", py_alias, py_ext},
    {"", "source.regexp.python", "regexp", nothing, nothing},
    {"javascript", "source.js", "javascript", js_alias, js_ext},
    {"jsx", "source.js.jsx", "jsx", nothing, jsx_ext},
    {"typescript", "source.ts", "typescript", nothing, ts_ext},
    {"tsx", "source.tsx", "tsx", nothing, tsx_ext},
    {"json", "source.json", "json", nothing, json_ext},
    {"jsonc", "source.json.comments", "jsonc", nothing, jsonc_ext},
    {"yaml", "source.yaml", "yaml", nothing, yaml_ext},
    {"toml", "source.toml", "toml", nothing, toml_ext},
    {"shellscript", "source.shell", "shellscript", sh_alias, sh_ext},
    {"html", "text.html.basic", "html", nothing, html_ext},
    {"", "text.html.derivative", "html-derivative", nothing, nothing},
    {"css", "source.css", "css", nothing, css_ext},
    {"markdown", "text.html.markdown", "markdown", nothing, md_ext},
    {"sql", "source.sql", "sql", nothing, sql_ext},
    {"java", "source.java", "java", nothing, java_ext},
    {"kotlin", "source.kotlin", "kotlin", nothing, kotlin_ext},
    {"swift", "source.swift", "swift", nothing, swift_ext},
    {"diff", "source.diff", "diff", nothing, diff_ext},
}};

// Tokens that stand for another (a header for its language, a module
// flavour of a script), looked up when the token itself finds nothing.
// A token mapped to nothing is plain text and is not looked up at all.
struct TokenAlias {
    std::string_view token;
    std::optional<std::string_view> alias;
};
// In the bundled table "mts" is already an extension of typescript, so its row matters for a
// passed set whose grammar lists only "ts": the first lookup fails and the second, with "ts",
// finds it.
constexpr TokenAlias token_aliases[] = {
    {"h", "cpp"},
    {"hh", "cpp"},
    {"hpp", "cpp"},
    {"hxx", "cpp"},
    {"kts", "kt"},
    {"mjs", "js"},
    {"cjs", "js"},
    {"jsx", "js"},
    {"mts", "ts"},
    {"cts", "ts"},
    {"csharp", "cs"},
    {"make", "Makefile"},
    {"makefile", "Makefile"},
    {"dockerfile", "Dockerfile"},
    {"txt", std::nullopt},
    {"text", std::nullopt},
};

// Later grammars of the set win, as the last one registered for a name.
const Language* lookup(std::string_view key, std::span<const Language> set) {
    // The extensions of the whole set are tried before any name, so a later grammar's name cannot
    // beat an earlier one's extension. In the table, "bash" ends here at shellscript through
    // sh_ext, while "golang" is in no extension list and is found as an alias in the second loop.
    for (auto it = set.rbegin(); it != set.rend(); ++it)
        for (const auto e : it->extensions)
            if (base::ascii_iequals(e, key)) return &*it;
    for (auto it = set.rbegin(); it != set.rend(); ++it) {
        // The table's rows without a name have no aliases or extensions either, so they are
        // reached by scope name only.
        if (!it->name.empty() && base::ascii_iequals(it->name, key)) return &*it;
        for (const auto alias : it->aliases)
            if (base::ascii_iequals(alias, key)) return &*it;
    }
    return nullptr;
}

}  // namespace

std::span<const Language> languages() { return table; }

const Language* language_for_name(std::string_view token) { return language_for_name(token, table); }

const Language* language_for_name(std::string_view token, std::span<const Language> set) {
    if (token.empty()) return nullptr;
    std::string_view alias = token;
    for (const auto& entry : token_aliases) {
        if (!base::ascii_iequals(entry.token, token)) continue;
        // Returns before either lookup, so even a set that lists "txt" as an extension gives
        // nothing for it.
        if (!entry.alias) return nullptr;
        alias = *entry.alias;
    }
    const Language* found = lookup(token, set);
    if (!found) found = lookup(alias, set);
    // A plain-text hit in the first lookup ends the search as well; the alias is not tried after
    // it.
    if (!found || found->scope_name == plain_text_scope) return nullptr;
    return found;
}

const Language* language_for_scope(std::string_view scope_name) {
    // Scope names are compared exactly, case included, unlike tokens.
    for (const auto& language : table)
        if (language.scope_name == scope_name) return &language;
    return nullptr;
}

}  // namespace syntax
