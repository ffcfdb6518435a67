#pragma once

// How fast the agent's page is: the page's own timeline read by a script,
// DevTools' main-thread metrics, and the report that rates them.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "browser/page_actions.h"

namespace browser {

// Resolves to the page's timeline record; evaluated as one expression.
std::string_view performance_script();

namespace devtools {

// The shortest fixed-point text that reads back as the same double.
std::string number_text(double value);
// The first entry of a "Performance.getMetrics" answer with the name
// decides: its value when it is a number.
std::optional<double> find_metric(const base::Json& metrics, std::string_view name);
std::string performance_report(const base::Json& snapshot, bool reloaded, const base::Json& metrics);

// Reloads the page first unless `reload` is off, and answers {text}.
runtime::Task<base::Result<base::Json>> measure_performance(runtime::App& app, PageTab tab, bool reload, bool no_cache);

}  // namespace devtools
}  // namespace browser
