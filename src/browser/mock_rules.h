#pragma once

// Rules that answer a tab's requests in the server's place, and how a
// request the browser held back is answered, failed or let through.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "browser/cdp_connection.h"
#include "runtime/app.h"

namespace browser::devtools {

struct MockRule {
    // `*` any run of bytes, `?` one byte.
    std::string url = {};
    // Upper case; none for any method.
    std::optional<std::string> method = {};
    std::uint16_t status = 200;
    std::string content_type = {};
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    std::uint64_t delay_ms = 0;
    // "failed", "timed_out", "offline" or "aborted".
    std::optional<std::string> fail = {};
    std::uint32_t hits = 0;
    // Why the browser refused the last answer.
    std::optional<std::string> refused = {};
    friend bool operator==(const MockRule&, const MockRule&) = default;
};

inline constexpr std::size_t mock_url_limit = 2048;

// A rule from the agent's params, or the first check that failed.
base::Result<MockRule> read_mock_rule(const base::Json& params);
base::Result<void> check_header(std::string_view name, std::string_view value);
// Puts the rule last, in place of one for the same address and method.
void add_mock_rule(std::vector<MockRule>& rules, MockRule rule);
base::Json mock_patterns(const std::vector<MockRule>& rules);
std::string mock_list_text(const std::vector<MockRule>& rules);
bool url_glob_match(std::string_view pattern, std::string_view url);

inline constexpr std::string_view mock_added_tail =
    "\nMocks last while you work in this tab and end by themselves a few minutes after your last action (or with "
    "clear). Reload or act on the page to use them.";

// The DevTools commands for a matched request.
base::Json fulfil_params(const MockRule& rule, const std::string& request_id);
base::Json fail_params(const MockRule& rule, const std::string& request_id);

// Counts the hit on the first rule that fits and answers the request with a
// copy of it, or lets the request go on when none fits. `refused` records a
// refused answer on the rule with the same address and method.
using RefusedAnswer =
    std::function<void(const std::string& url, const std::optional<std::string>& method, const std::string& error)>;
void on_request_paused(runtime::App& app, std::vector<MockRule>& rules, const base::Json& params, CdpConnection session,
                       RefusedAnswer refused);
void note_refused_answer(std::vector<MockRule>& rules, const std::string& url, const std::optional<std::string>& method,
                         const std::string& error);

}  // namespace browser::devtools
