#pragma once

// What agents read of a page's log: the console and request listings, one
// request in full, and the errors with their places mapped through the
// scripts' source maps.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "browser/page_actions.h"
#include "browser/page_log.h"
#include "browser/source_maps.h"

namespace browser {

// An async function of a script address and a size limit: the text of the
// script's source map, or null.
std::string_view source_map_script();

namespace devtools {

inline constexpr std::size_t source_map_limit = 25165824;
inline constexpr std::size_t mapped_scripts_limit = 12;

std::string console_line(const ConsoleEntry& entry);
std::string request_line(const NetworkEntry& entry);

struct ConsoleFilter {
    ConsoleLevel least = ConsoleLevel::Debug;
    std::optional<std::string> contains = {};
    std::uint64_t mark = 0;
    std::size_t limit = 100;
};
// "error"; "warn" or "warning"; "info" or "log"; anything else shows all.
ConsoleLevel least_level(const std::optional<std::string>& name);
std::string console_listing(const PageLog& log, const ConsoleFilter& filter);

struct NetworkFilter {
    bool errors_only = false;
    std::optional<std::string> contains = {};
    std::optional<std::string> kind = {};
    std::uint64_t mark = 0;
    std::size_t limit = 100;
};
std::string network_listing(const PageLog& log, const NetworkFilter& filter);

// The record in full; `body` is the "Network.getResponseBody" answer when the
// agent asked for it.
std::string request_details(const NetworkEntry& entry, const std::optional<base::Result<base::Json>>& body);
// With `body`, reads the response's body first.
runtime::Task<base::Result<base::Json>> request_details_task(runtime::App& app, CdpConnection session,
                                                             NetworkEntry entry, bool body);

struct ErrorRecord {
    std::string text;
    std::optional<std::string> location;
    std::optional<std::string> stack;
};
// The newest `limit` error entries, oldest first.
std::vector<ErrorRecord> newest_errors(const PageLog& log, std::size_t limit);
// The distinct scripts the errors name, in order of first mention, twelve at most.
std::vector<std::string> error_scripts(const std::vector<ErrorRecord>& errors);
std::string errors_report(const std::vector<std::filesystem::path>& folders, const std::vector<ErrorRecord>& errors,
                          const SourceMaps& maps);
// Fetches each script's map through the page, one at a time, and answers
// {text} with the places mapped.
runtime::Task<base::Result<base::Json>> map_errors(runtime::App& app, PageTab tab,
                                                   std::vector<std::filesystem::path> folders,
                                                   std::vector<ErrorRecord> errors);

inline constexpr std::string_view no_errors_text = "No errors in your tab's console since you opened it.";

}  // namespace devtools
}  // namespace browser
