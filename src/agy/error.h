#pragma once

#include <string_view>

namespace agy {

// The failures of the agy adapter that a caller may want to tell apart; all
// of them reach the client as a message in the end.
enum class AgyErrorKind {
    NotOnPath = 1,
    StartFailed,
    Stopped,
    UnknownSession,
    UnknownOption,
    ClientClosed,
    BadInput,
};
constexpr std::string_view error_domain(AgyErrorKind) { return "agy"; }

}  // namespace agy
