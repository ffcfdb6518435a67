/*
 * Holds the fixed list of language servers and derives a runnable install command from a row's
 * hint. Row order is a preference: find_server takes the first row that serves the extension and
 * whose program is found, so moving rows changes which server is used. Both functions that read
 * the rows compare text exactly, so spelling and letter case in the table matter.
 */
#include "lsp/server_table.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace lsp {

// The match is case-sensitive and without a dot. It relies on path_extension having lower-cased
// its result, so table entries must be lower case too.
bool ServerRow::serves(std::string_view extension) const {
    return std::ranges::find(extensions, extension) != extensions.end();
}

std::span<const ServerRow> server_table() {
    // Built on the first call and kept until the program ends, so the returned span and the
    // pointers in FoundServer stay valid. Values are given by position and must follow the order
    // ServerRow expects. The TypeScript server has two rows because its files announce different
    // language ids, "typescript" and "javascript". For Python, Pyright stands before pylsp and is
    // therefore tried first.
    static const std::vector<ServerRow> rows = {
        {"rust-analyzer", "rust-analyzer", {}, "rust", {"rs"}, "rustup component add rust-analyzer", false},
        {"TypeScript",
         "typescript-language-server",
         {"--stdio"},
         "typescript",
         {"ts", "tsx", "mts", "cts"},
         "npm i -g typescript-language-server typescript",
         false},
        {"TypeScript",
         "typescript-language-server",
         {"--stdio"},
         "javascript",
         {"js", "jsx", "mjs", "cjs"},
         "npm i -g typescript-language-server typescript",
         false},
        {"Pyright", "pyright-langserver", {"--stdio"}, "python", {"py", "pyi"}, "npm install -g pyright", true},
        {"Python LSP", "pylsp", {}, "python", {"py", "pyi"}, "apt install python3-pylsp", true},
        {"gopls", "gopls", {}, "go", {"go"}, "go install golang.org/x/tools/gopls@latest", true},
        {"clangd",
         "clangd",
         {},
         "cpp",
         {"c", "h", "cc", "cpp", "cxx", "hpp", "hh", "m", "mm"},
         "apt install clangd",
         true},
        {"Kotlin", "kotlin-language-server", {}, "kotlin", {"kt", "kts"}, "Install kotlin-language-server", false},
        {"Java", "jdtls", {}, "java", {"java"}, "Install jdtls (Eclipse JDT Language Server)", false},
        {"C#", "csharp-ls", {}, "csharp", {"cs"}, "dotnet tool install --global csharp-ls", false},
        {"Swift",
         "sourcekit-lsp",
         {},
         "swift",
         {"swift"},
         "Install the Swift toolchain (it ships sourcekit-lsp)",
         false},
        {"Dart", "dart", {"language-server", "--protocol=lsp"}, "dart", {"dart"}, "Install the Dart SDK", false},
        {"Zig", "zls", {}, "zig", {"zig"}, "apt install zls", false},
        {"Lua", "lua-language-server", {}, "lua", {"lua"}, "Install lua-language-server", true},
        {"Ruby", "ruby-lsp", {}, "ruby", {"rb"}, "gem install ruby-lsp", false},
        {"Bash",
         "bash-language-server",
         {"start"},
         "shellscript",
         {"sh", "bash"},
         "npm i -g bash-language-server",
         true},
        {"JSON",
         "vscode-json-language-server",
         {"--stdio"},
         "json",
         {"json", "jsonc"},
         "npm i -g vscode-langservers-extracted",
         true},
        {"YAML", "yaml-language-server", {"--stdio"}, "yaml", {"yaml", "yml"}, "npm i -g yaml-language-server", true},
        {"HTML",
         "vscode-html-language-server",
         {"--stdio"},
         "html",
         {"html", "htm"},
         "npm i -g vscode-langservers-extracted",
         true},
        {"CSS",
         "vscode-css-language-server",
         {"--stdio"},
         "css",
         {"css", "scss", "less"},
         "npm i -g vscode-langservers-extracted",
         true},
    };
    return rows;
}

// A hint is either a command or a sentence for the reader, and the first word decides which. "gem
// install ruby-lsp" is returned whole, while "Install the Dart SDK" gives none. So does "apt
// install clangd", because apt is not in the list.
std::optional<std::string> install_command(const ServerRow& row) {
    std::string_view hint = row.install_hint;
    // Drops a remark in brackets, so it cannot end up in a command: "Install jdtls (Eclipse JDT
    // Language Server)" is cut to "Install jdtls".
    if (auto at = hint.find(" ("); at != std::string_view::npos) hint = hint.substr(0, at);
    hint = base::trim_unicode_space(hint);
    // Without a space, find gives npos and the whole hint is the first word. An empty hint gives
    // an empty word, which matches no tool.
    std::string_view first = hint.substr(0, hint.find(' '));
    // Whole words are compared, so a word that merely starts with "go" does not match. A new row
    // whose hint begins with another tool yields no command until that tool is added here, along
    // with the array's size.
    static constexpr std::array<std::string_view, 6> tools = {"go", "npm", "pip", "gem", "rustup", "dotnet"};
    if (std::ranges::find(tools, first) == tools.end()) return std::nullopt;
    // Copied out of the view, so the caller's string does not depend on the row.
    return std::string(hint);
}

}  // namespace lsp
