#pragma once

// Quoting of the values of a command line for the shell that runs it. The
// agents' own programs run their hook commands through `/bin/sh -c`, so
// every path in a hook command is quoted the POSIX way as well.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace agent {

enum class ShellKind : std::uint8_t { Posix, PowerShell, Cmd };

// By the shell program's file name without extension, in lower case.
ShellKind shell_kind_of(const std::filesystem::path& program);

// The text as one word of that shell, whatever it holds.
std::string shell_quote(std::string_view text, ShellKind kind);
// Unchanged when made only of ASCII letters, digits and "._-:/"; else quoted.
std::string quote_if_needed(std::string_view text, ShellKind kind);
// The text when present, non-empty and made only of ASCII letters, digits
// and "._-:/[]"; else none.
std::optional<std::string> cli_value(const std::optional<std::string>& text);
// An extra argument of the user's: bare when non-empty and made only of
// ASCII letters, digits and "._-:/=@+,"; else quoted.
std::string bare_argument(std::string_view text, ShellKind kind);

}  // namespace agent
