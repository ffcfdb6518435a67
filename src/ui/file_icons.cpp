/*
 * Maps a file or folder name to an icon by table lookup. A name is first cut to its last path
 * component and lower-cased, so the tables hold lower-case text only. Files are tried by whole
 * name, then by extension, and the first hit wins; the picture lookup also tests a few prefixes in
 * between, while folders go by whole name alone. The results are views of string literals, so they
 * outlive the local strings they were matched against.
 */
#include "ui/file_icons.h"
#include "base/text.h"

#include <array>
#include <initializer_list>
#include <string>

namespace ui {

namespace {

// The last component of a path, either separator, lower-cased in ASCII only.
std::string normalised(std::string_view name) {
    // A path that ends in a separator gives an empty component: "src/" has nothing after the cut,
    // so it matches no rule and gets the plain folder.
    std::size_t cut = name.find_last_of("/\\");
    return base::ascii_lower(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// The text after the last dot; empty when there is none.
std::string_view extension_of(std::string_view component) {
    // Just the last part counts: "a.tar.gz" gives "gz". A leading dot is treated alike, so
    // ".editorconfig" gives "editorconfig", which the picture extensions list.
    std::size_t dot = component.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
}

// The list of names merely refers to an array that lives as long as the table it was written in. A
// rule built inside a function and returned could be left with a dead list.
struct Rule {
    std::string_view result;
    std::initializer_list<std::string_view> names;
};

// Compares exactly and in table order, so a name listed in two rules belongs to the earlier one.
template <std::size_t N>
std::optional<std::string_view> match(const std::array<Rule, N>& rules, std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const auto& rule : rules)
        for (auto name : rule.names)
            if (name == text) return rule.result;
    return std::nullopt;
}

const std::array<Rule, 13> picture_whole_names = {{
    {"npm", {".npmrc", "package.json", "package-lock.json"}},
    {"nodejs", {".nvmrc", ".node-version"}},
    {"license", {"notice"}},
    {"readme", {"readme"}},
    {"yarn", {".yarnrc", ".yarnrc.yml", "yarn.lock"}},
    {"gradle", {"gradlew", "gradlew.bat", "gradle.properties"}},
    {"makefile", {"makefile", "justfile", "gnumakefile"}},
    {"git", {".gitkeep", ".gitignore", ".gitmodules", ".gitattributes"}},
    {"docker",
     {"dockerfile", "containerfile", ".dockerignore", "compose.yml", "compose.yaml", "docker-compose.yml",
      "docker-compose.yaml"}},
    {"rust", {"cargo.toml", "cargo.lock", "rust-toolchain", "rust-toolchain.toml"}},
    {"pnpm", {"pnpm-lock.yaml", "pnpm-workspace.yaml"}},
    {"gitlab", {".gitlab-ci.yml"}},
    {"android", {"androidmanifest.xml"}},
}};

// Each result has to be a name in the table of file_pictures(); otherwise file_icon() finds no
// image and falls back to the tinted icon.
const std::array<Rule, 52> picture_extensions = {{
    {"python", {"py", "pyi", "pyw", "ipynb"}},
    {"javascript", {"js", "mjs", "cjs"}},
    {"typescript", {"ts", "mts", "cts"}},
    {"react", {"jsx"}},
    {"react_ts", {"tsx"}},
    {"rust", {"rs"}},
    {"go", {"go"}},
    {"kotlin", {"kt", "kts"}},
    {"java", {"java"}},
    {"c", {"c", "m"}},
    {"h", {"h"}},
    {"cpp", {"cc", "mm", "cpp", "cxx"}},
    {"hpp", {"hh", "hpp", "hxx"}},
    {"csharp", {"cs"}},
    {"ruby", {"rb"}},
    {"php", {"php"}},
    {"lua", {"lua"}},
    {"dart", {"dart"}},
    {"swift", {"swift"}},
    {"scala", {"sc", "scala"}},
    {"haskell", {"hs"}},
    {"elixir", {"ex", "exs"}},
    {"zig", {"zig"}},
    {"nix", {"nix"}},
    {"terraform", {"tf", "tfvars"}},
    {"html", {"htm", "html"}},
    {"css", {"css"}},
    {"sass", {"scss", "sass"}},
    {"less", {"less"}},
    {"vue", {"vue"}},
    {"svelte", {"svelte"}},
    {"json", {"json", "jsonc", "json5"}},
    {"yaml", {"yml", "yaml"}},
    {"toml", {"toml"}},
    {"xml", {"xml", "xsd", "plist"}},
    {"settings", {"ini", "cfg", "env", "conf", "properties", "editorconfig"}},
    {"markdown", {"md", "mdx", "markdown"}},
    {"document", {"txt", "rst", "rtf", "adoc"}},
    {"log", {"log"}},
    {"image", {"png", "jpg", "jpeg", "gif", "ico", "bmp", "webp", "avif", "tiff"}},
    {"svg", {"svg"}},
    {"pdf", {"pdf"}},
    {"zip", {"gz", "xz", "7z", "zip", "tar", "tgz", "rar", "jar", "bz2"}},
    {"console", {"sh", "zsh", "bash", "fish", "bat", "cmd"}},
    {"powershell", {"ps1", "psm1"}},
    {"database", {"db", "sql", "sqlite", "sqlite3"}},
    {"table", {"csv", "tsv", "xls", "xlsx"}},
    {"lock", {"lock"}},
    {"graphql", {"gql", "graphql"}},
    {"proto", {"proto"}},
    {"certificate", {"pem", "crt", "cer", "key"}},
    {"gradle", {"gradle"}},
}};

// Here each result needs its drawing in folder_pictures(), as folder_icon() has no second choice.
const std::array<Rule, 16> folder_names = {{
    {"folder-src", {"src", "source", "sources"}},
    {"folder-test", {"test", "tests", "spec", "specs", "e2e", "__tests__"}},
    {"folder-docs", {"doc", "docs", "documentation"}},
    {"folder-images", {"img", "icons", "media", "images", "assets"}},
    {"folder-scripts", {"bin", "tools", "scripts"}},
    {"folder-dist", {"out", "dist", "build", "release"}},
    {"folder-public", {"www", "public", "static"}},
    {"folder-lib", {"lib", "libs", "crates", "vendor", "packages"}},
    {"folder-log", {"log", "logs"}},
    {"folder-config", {"config", "configs", ".config", "settings"}},
    {"folder-git", {".git"}},
    {"folder-github", {".github"}},
    {"folder-vscode", {".vscode"}},
    {"folder-target", {"target"}},
    {"folder-components", {"widgets", "components"}},
    {"folder-node", {"node_modules"}},
}};

// The colour is written as 0xRRGGBB without alpha; QColor ignores the alpha of a QRgb and makes
// the colour opaque.
struct StyleRule {
    std::string_view icon;
    QRgb color;
    std::initializer_list<std::string_view> names;
};

// Keeps package-lock.json from being styled as JSON, and gives names without an extension, such as
// "makefile", a glyph.
const std::array<StyleRule, 4> style_whole_names = {{
    {"file-text", 0xc9a227, {"notice", "license", "license.md", "license.txt"}},
    {"file-terminal", 0x6e9f52, {"gradlew", "gradlew.bat", "makefile", "justfile"}},
    {"file-lock",
     0x8b93a1,
     {"yarn.lock", "bun.lockb", "cargo.lock", "poetry.lock", "gemfile.lock", "pnpm-lock.yaml", "package-lock.json"}},
    {"container",
     0x2496ed,
     {"dockerfile", "containerfile", "compose.yml", "compose.yaml", "docker-compose.yml", "docker-compose.yaml"}},
}};

// Many languages share the "file-code" glyph and differ by tint alone. The set is not that of the
// pictures: "apk" is found here but has no picture.
const std::array<StyleRule, 31> style_extensions = {{
    {"file-code", 0x5c8dbc, {"c", "h"}},
    {"file-code", 0x659ad2, {"cc", "hh", "cpp", "cxx", "hpp"}},
    {"file-code", 0xde7c4f, {"rs"}},
    {"file-code", 0x3178c6, {"ts", "tsx", "mts", "cts"}},
    {"file-code", 0xe8c547, {"js", "jsx", "mjs", "cjs"}},
    {"file-code", 0x4b8bbe, {"py", "pyi"}},
    {"file-code", 0x00add8, {"go"}},
    {"file-code", 0xa97bff, {"kt", "kts"}},
    {"file-code", 0x68217a, {"cs"}},
    {"file-code", 0xcc342d, {"rb"}},
    {"file-code", 0x777bb4, {"php"}},
    {"file-code", 0x4c6fd1, {"lua"}},
    {"file-code", 0xf7a41d, {"zig"}},
    {"file-code", 0x42b883, {"vue"}},
    {"file-code", 0xe44d26, {"htm", "html"}},
    {"file-code", 0x2965f1, {"css", "scss", "sass", "less"}},
    {"file-code", 0xe76f00, {"java"}},
    {"file-code", 0x00b4ab, {"dart"}},
    {"file-code", 0xf05138, {"swift"}},
    {"file-code", 0xff3e00, {"svelte"}},
    {"braces", 0xcbcb41, {"json", "jsonc", "json5"}},
    {"file-cog", 0x8b93a1, {"yml", "yaml", "toml", "ini", "cfg", "env", "conf", "properties"}},
    {"file-cog", 0xe37933, {"xml", "plist", "gradle"}},
    {"file-text", 0x519aba, {"md", "mdx", "rst", "adoc", "markdown"}},
    {"file-text", 0x8b93a1, {"txt", "log"}},
    {"file-terminal", 0x6e9f52, {"sh", "zsh", "bash", "fish", "ps1", "bat", "cmd"}},
    {"file-image", 0xa074c4, {"png", "jpg", "jpeg", "gif", "svg", "ico", "bmp", "webp", "avif"}},
    {"file-archive", 0xb08850, {"gz", "xz", "7z", "zip", "tar", "tgz", "rar", "jar", "apk", "aab"}},
    {"file-spreadsheet", 0x3b9a57, {"csv", "tsv", "xls", "xlsx"}},
    {"database", 0xdad8d8, {"db", "sql", "sqlite", "sqlite3"}},
    {"file-lock", 0x8b93a1, {"lock"}},
}};

// Returns a pointer into the table, which stays valid because the tables live as long as the
// program; null means no match.
template <std::size_t N>
const StyleRule* match_style(const std::array<StyleRule, N>& rules, std::string_view text) {
    if (text.empty()) return nullptr;
    for (const auto& rule : rules)
        for (auto name : rule.names)
            if (name == text) return &rule;
    return nullptr;
}

}  // namespace

std::optional<std::string_view> file_icon_for_name(std::string_view name) {
    // Must stay in scope to the end: c and extension point into this string.
    std::string component = normalised(name);
    std::string_view c = component;
    std::string_view extension = extension_of(c);
    if (auto whole = match(picture_whole_names, c)) return whole;
    // Prefixes catch variants such as "license-mit" or "copying.lesser", and come before the
    // extension so that "readme.md" is a readme and not markdown.
    if (c.starts_with("license") || c.starts_with("copying")) return "license";
    if (c.starts_with("readme")) return "readme";
    if (c.starts_with("tsconfig") && extension == "json") return "tsconfig";
    if (c.starts_with("vite.config.")) return "vite";
    if (c.starts_with("next.config.")) return "next";
    // ".env.local" has the extension "local", which no rule lists; the prefix finds it.
    if (c.starts_with(".env")) return "settings";
    return match(picture_extensions, extension);
}

std::string_view folder_icon_for_name(std::string_view name) {
    std::string component = normalised(name);
    return match(folder_names, component).value_or("folder");
}

FileIconStyle file_icon_style(std::string_view name) {
    std::string component = normalised(name);
    const StyleRule* rule = match_style(style_whole_names, component);
    // With "license.md" the whole name wins; "notes.md" gets here and is matched by "md".
    if (!rule) rule = match_style(style_extensions, extension_of(component));
    if (!rule) return {"file", QColor(0x8b93a1)};
    return {rule->icon, QColor(rule->color)};
}

}  // namespace ui
