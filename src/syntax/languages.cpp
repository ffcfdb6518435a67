#include "syntax/languages.h"
#include "base/text.h"

#include <array>

namespace syntax {

namespace {

constexpr std::string_view none[] = {""};
constexpr std::string_view c_ext[] = {"c"};
constexpr std::string_view cpp_alias[] = {"c++", "cxx", "cc", "hpp"};
constexpr std::string_view cpp_ext[] = {"cpp", "cc", "cxx", "c++", "h", "hh", "hpp", "hxx", "h++", "ipp", "inl", "tpp"};
constexpr std::string_view cs_alias[] = {"c#", "cs"};
constexpr std::string_view cs_ext[] = {"cs", "csx"};
constexpr std::string_view rust_alias[] = {"rs"};
constexpr std::string_view rust_ext[] = {"rs"};
constexpr std::string_view go_alias[] = {"golang"};
constexpr std::string_view go_ext[] = {"go"};
constexpr std::string_view py_alias[] = {"py", "python3", "py3"};
constexpr std::string_view py_ext[] = {"py", "pyi", "pyw"};
constexpr std::string_view js_alias[] = {"js", "cjs", "mjs", "node"};
constexpr std::string_view js_ext[] = {"js", "cjs", "mjs"};
constexpr std::string_view jsx_ext[] = {"jsx"};
constexpr std::string_view ts_alias[] = {"ts", "cts", "mts"};
constexpr std::string_view ts_ext[] = {"ts", "cts", "mts"};
constexpr std::string_view tsx_ext[] = {"tsx"};
constexpr std::string_view json_ext[] = {"json"};
constexpr std::string_view jsonc_ext[] = {"jsonc"};
constexpr std::string_view yaml_alias[] = {"yml"};
constexpr std::string_view yaml_ext[] = {"yaml", "yml"};
constexpr std::string_view toml_ext[] = {"toml"};
constexpr std::string_view sh_alias[] = {"bash", "sh", "shell", "zsh"};
constexpr std::string_view sh_ext[] = {"sh", "bash", "zsh"};
constexpr std::string_view html_alias[] = {"htm", "xhtml"};
constexpr std::string_view html_ext[] = {"html", "htm", "xhtml"};
constexpr std::string_view css_ext[] = {"css"};
constexpr std::string_view md_alias[] = {"md"};
constexpr std::string_view md_ext[] = {"md", "markdown"};
constexpr std::string_view sql_ext[] = {"sql"};
constexpr std::string_view java_ext[] = {"java"};
constexpr std::string_view kotlin_alias[] = {"kt", "kts"};
constexpr std::string_view kotlin_ext[] = {"kt", "kts"};
constexpr std::string_view swift_ext[] = {"swift"};
constexpr std::string_view diff_alias[] = {"patch"};
constexpr std::string_view diff_ext[] = {"diff", "patch"};

constexpr std::span<const std::string_view> nothing = std::span(none).first(0);

const std::array<Language, 26> table = {{
    {"c", "source.c", "c", nothing, c_ext},
    {"cpp", "source.cpp", "cpp", cpp_alias, cpp_ext},
    {"", "source.cpp.embedded.macro", "cpp-macro", nothing, nothing},
    {"csharp", "source.cs", "csharp", cs_alias, cs_ext},
    {"rust", "source.rust", "rust", rust_alias, rust_ext},
    {"go", "source.go", "go", go_alias, go_ext},
    {"python", "source.python", "python", py_alias, py_ext},
    {"", "source.regexp.python", "regexp", nothing, nothing},
    {"javascript", "source.js", "javascript", js_alias, js_ext},
    {"jsx", "source.js.jsx", "jsx", nothing, jsx_ext},
    {"typescript", "source.ts", "typescript", ts_alias, ts_ext},
    {"tsx", "source.tsx", "tsx", nothing, tsx_ext},
    {"json", "source.json", "json", nothing, json_ext},
    {"jsonc", "source.json.comments", "jsonc", nothing, jsonc_ext},
    {"yaml", "source.yaml", "yaml", yaml_alias, yaml_ext},
    {"toml", "source.toml", "toml", nothing, toml_ext},
    {"shellscript", "source.shell", "shellscript", sh_alias, sh_ext},
    {"html", "text.html.basic", "html", html_alias, html_ext},
    {"", "text.html.derivative", "html-derivative", nothing, nothing},
    {"css", "source.css", "css", nothing, css_ext},
    {"markdown", "text.html.markdown", "markdown", md_alias, md_ext},
    {"sql", "source.sql", "sql", nothing, sql_ext},
    {"java", "source.java", "java", nothing, java_ext},
    {"kotlin", "source.kotlin", "kotlin", kotlin_alias, kotlin_ext},
    {"swift", "source.swift", "swift", nothing, swift_ext},
    {"diff", "source.diff", "diff", diff_alias, diff_ext},
}};

const Language* by_extension(std::string_view extension) {
    for (const auto& language : table)
        for (const auto e : language.extensions)
            if (base::ascii_iequals(e, extension)) return &language;
    return nullptr;
}

}  // namespace

std::span<const Language> languages() { return table; }

const Language* language_for_name(std::string_view name) {
    if (name.empty()) return nullptr;
    for (const auto& language : table) {
        if (!language.name.empty() && base::ascii_iequals(language.name, name)) return &language;
        for (const auto alias : language.aliases)
            if (base::ascii_iequals(alias, name)) return &language;
    }
    return by_extension(name);
}

const Language* language_for_path(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const auto file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return nullptr;
    return by_extension(file.substr(dot + 1));
}

const Language* language_for_scope(std::string_view scope_name) {
    for (const auto& language : table)
        if (language.scope_name == scope_name) return &language;
    return nullptr;
}

}  // namespace syntax
