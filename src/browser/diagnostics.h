#pragma once

// What agents measure in a page, as pure functions from the recorded
// DevTools answers to the text of the report, plus the reading itself.

#include <array>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "browser/page_actions.h"

namespace browser::devtools {

// "512 B", "1.5 KB", "3.2 MB".
std::string byte_size(double bytes);
// One metric of a "Performance.getMetrics" answer; 0 when missing.
double metric_value(const base::Json& metrics, std::string_view name);

// Heap used and total, DOM nodes alive, nodes in the page, listeners,
// documents, frames.
using MemoryReading = std::array<double, 7>;
MemoryReading memory_reading(const base::Json& heap, const base::Json& metrics, double nodes_in_page);
std::string memory_report(const MemoryReading& now, const std::optional<MemoryReading>& before, bool compare);
base::Json memory_json(const MemoryReading& reading);
std::optional<MemoryReading> memory_from_json(const base::Json& stored);

// Reads the tab's memory figures.
runtime::Task<base::Result<MemoryReading>> read_memory(runtime::App& app, PageTab tab);

}  // namespace browser::devtools
