#pragma once

// The language-server component's failures and its log targets.

#include <string_view>

#include "base/error.h"
#include "base/log.h"

namespace lsp {

enum class LspErrorKind {
    StartFailed = 1,
    Stopped,
    ServerError,
    NoServer,
    NotRunning,
    Write,
    // No answer within the request's deadline: what the server did is unknown.
    NotAnswering,
};
constexpr std::string_view error_domain(LspErrorKind) { return "lsp"; }

// The fixed texts that callers show or compare.
inline constexpr std::string_view stopped_text = "the language server stopped";
inline constexpr std::string_view no_server_text = "no language server for this file";
inline constexpr std::string_view not_running_text = "the language server is not running";

namespace log_target {
inline constexpr const char* transport = "qm_lsp::transport";
inline constexpr const char* manager = "qm_lsp::manager";
}  // namespace log_target

}  // namespace lsp
