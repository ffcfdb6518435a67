/*
 * Prepares text for a command line according to the shell that will read it. shell_quote always
 * quotes, quote_if_needed and bare_argument leave plain text as it is, and cli_value refuses
 * unusual values instead of quoting them.
 */
#include "agent/terminal_agents/shell_quoting.h"

#include <algorithm>

#include "base/text.h"

namespace agent {

namespace {

bool made_of(std::string_view text, std::string_view extra) {
    return std::ranges::all_of(text, [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

}  // namespace

// Only the lowercased name without extension counts; whatever is not recognised is treated as a
// POSIX shell.
ShellKind shell_kind_of(const std::filesystem::path& program) {
    const std::string stem = base::ascii_lower(program.stem().string());
    if (stem == "powershell" || stem == "pwsh") return ShellKind::PowerShell;
    if (stem == "cmd") return ShellKind::Cmd;
    return ShellKind::Posix;
}

// For POSIX, it's becomes 'it'\''s'; for PowerShell, 'it''s'.
std::string shell_quote(std::string_view text, ShellKind kind) {
    std::string out;
    switch (kind) {
        case ShellKind::Posix:
            out += '\'';
            for (char c : text) out += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
            out += '\'';
            return out;
        case ShellKind::PowerShell:
            out += '\'';
            for (char c : text) out += c == '\'' ? std::string_view("''") : std::string_view(&c, 1);
            out += '\'';
            return out;
        case ShellKind::Cmd:
            break;
    }
    out += '"';
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            out += c;
            ++backslashes;
        } else if (c == '"') {
            // Backslashes directly before a quote are doubled, or the program's argument parsing
            // would take them as escaping it.
            out.append(backslashes, '\\');
            out += "\"\"";
            backslashes = 0;
        } else {
            out += c;
            backslashes = 0;
        }
    }
    out.append(backslashes, '\\');
    out += '"';
    return out;
}

std::string quote_if_needed(std::string_view text, ShellKind kind) {
    return made_of(text, "._-:/") ? std::string(text) : shell_quote(text, kind);
}

// Brackets pass here but not in quote_if_needed, which still quotes such a value.
std::optional<std::string> cli_value(const std::optional<std::string>& text) {
    if (!text || text->empty() || !made_of(*text, "._-:/[]")) return std::nullopt;
    return text;
}

// Empty text is quoted, so it remains an argument.
std::string bare_argument(std::string_view text, ShellKind kind) {
    return !text.empty() && made_of(text, "._-:/=@+,") ? std::string(text) : shell_quote(text, kind);
}

}  // namespace agent
