#pragma once

// An error made text for a reader, at the edge: the one place where a chain
// of causes becomes a sentence.

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The text made a sentence: its first character in upper case (in full
// Unicode), and a "." added unless it ends with ".", "!", "?", ":" or "…"
// or spans lines.
std::string as_sentence(std::string_view text);

// The error's message and causes joined as `Error::with_causes` joins them,
// made a sentence.
std::string error_sentence(const Error& error);

// The innermost cause alone (the message when there is none), made a
// sentence: what a question that asks the user to give up work says as its
// reason. The outer messages name the program's own steps and files, and
// each repeats the path the cause already names.
std::string innermost_cause_sentence(const Error& error);

// The causes alone, without the message, joined as `Error::with_causes`
// joins a chain; empty when there are none. For the detail shown beneath a
// message that stands on its own.
std::string causes_text(const Error& error);

}  // namespace base
