/*
 * Error kinds of the terminal code and the domain name they share.
 */
#pragma once

#include <string_view>

namespace terminal {

enum class TerminalErrorKind { Start = 1, Paste };
constexpr std::string_view error_domain(TerminalErrorKind) { return "terminal"; }

}  // namespace terminal
