#pragma once

// Accessibility, search-engine and best-practice checks of the page as it is
// now, and the report of what they found.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "browser/page_actions.h"

namespace browser {

// A function of the wanted category names, answering the findings by category.
std::string_view audit_script();

namespace devtools {

// The script call: the wanted names, or all three when none is given.
std::string audit_call(const std::vector<std::string>& wanted);
std::string audit_report(const base::Json& findings, std::size_t console_errors);

// Answers {text}; `console_errors` counts the tab's logged errors.
runtime::Task<base::Result<base::Json>> audit(runtime::App& app, PageTab tab, std::vector<std::string> wanted,
                                              std::function<base::Result<std::size_t>()> console_errors);

}  // namespace devtools
}  // namespace browser
