#pragma once

#include <string_view>

namespace gui {

// Why text from a keymap, a view or a keymap file could not become keys,
// contexts or actions.
enum class KeysErrorKind { InvalidKeystroke = 1, InvalidKeyContext, InvalidPredicate, UnknownAction, InvalidArguments };
constexpr std::string_view error_domain(KeysErrorKind) { return "gui.keys"; }

}  // namespace gui
