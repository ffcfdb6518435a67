/*
 * Turns a page's recorded console entries and requests into the text agents read. The listings
 * walk the log from its newest entry back, filter, stop at the limit and then reverse, so the text
 * runs from old to new. For errors, newest_errors picks the records, error_scripts finds the
 * scripts they name, map_errors fetches those scripts' source maps through the page, and
 * errors_report writes the mapped text. The formatting functions keep no state, while the two
 * coroutines wait for the page and hand their results to them.
 */
#include "browser/log_reports.h"

#include <algorithm>

#include <fmt/format.h>
#include <QString>

#include "base/text.h"
#include "browser/cdp_call.h"
#include "browser/credentials.h"
#include "browser/diagnostics.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"

namespace browser::devtools {

namespace {

using base::Json;

// Goes through QString so that letters beyond ASCII are lowered too, and a search for é also finds
// É.
std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Lines split at line feeds, a carriage return before one dropped, no empty last line.
std::vector<std::string_view> first_lines(std::string_view text, std::size_t count) {
    // The lines are views into `text`, which must outlive them. With a count of 8, "a\r\nb\n"
    // gives just a and b, and an empty text gives none.
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < count) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return at the very end of the text, with no line feed after it, is kept.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// An error wins over a status, so a request that broke off after its status had come is shown by
// its error.
std::string outcome(const NetworkEntry& entry, bool trimmed) {
    if (entry.error) return *entry.error;
    if (entry.status) {
        std::string written = fmt::format("{} {}", *entry.status, entry.status_text);
        // With an empty status text the line is "200 ", and trimming takes off the trailing space.
        return trimmed ? std::string(base::trim_unicode_space(written)) : written;
    }
    return "pending";
}

}  // namespace

std::string console_line(const ConsoleEntry& entry) {
    std::string line = fmt::format("[{}] {}", level_name(entry.level), entry.text);
    if (entry.location) line += fmt::format("  ({})", *entry.location);
    if (entry.stack)
        for (std::string_view stack_line : first_lines(*entry.stack, 8)) line += fmt::format("\n    {}", stack_line);
    return line;
}

// Size and time are left out while unknown, so a request still under way ends in something like
// "pending (fetch)".
std::string request_line(const NetworkEntry& entry) {
    std::vector<std::string> details{lower(entry.kind)};
    if (entry.size) details.push_back(byte_size(static_cast<double>(*entry.size)));
    if (entry.duration_ms) details.push_back(fmt::format("{} ms", *entry.duration_ms));
    return fmt::format("#{} {} {} \u2192 {} ({})", entry.request_id, entry.method, entry.url, outcome(entry, true),
                       fmt::join(details, ", "));
}

ConsoleLevel least_level(const std::optional<std::string>& name) {
    if (name == "error") return ConsoleLevel::Error;
    if (name == "warn" || name == "warning") return ConsoleLevel::Warn;
    if (name == "info" || name == "log") return ConsoleLevel::Info;
    return ConsoleLevel::Debug;
}

std::string console_listing(const PageLog& log, const ConsoleFilter& filter) {
    std::optional<std::string> wanted;
    if (filter.contains && !filter.contains->empty()) wanted = lower(*filter.contains);
    std::vector<std::string> lines;
    // Going from the newest entry back makes the limit keep the latest matches: of 300 that fit, a
    // limit of 100 shows the last 100. Entries the filter passes over do not use up the limit.
    for (auto entry = log.console.rbegin(); entry != log.console.rend() && lines.size() < filter.limit; ++entry) {
        // The mark is inclusive, so an entry whose seq equals it is shown. The level test needs
        // the ConsoleLevel values to rise with severity.
        if (entry->seq < filter.mark || entry->level < filter.least) continue;
        // The search covers the message alone, not its location or stack.
        if (wanted && lower(entry->text).find(*wanted) == std::string::npos) continue;
        lines.push_back(console_line(*entry));
    }
    if (lines.empty()) return "Nothing logged.";
    std::reverse(lines.begin(), lines.end());
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string network_listing(const PageLog& log, const NetworkFilter& filter) {
    std::optional<std::string> wanted;
    if (filter.contains && !filter.contains->empty()) wanted = lower(*filter.contains);
    std::optional<std::string> kind;
    if (filter.kind) kind = lower(*filter.kind);
    std::vector<std::string> lines;
    for (auto entry = log.network.rbegin(); entry != log.network.rend() && lines.size() < filter.limit; ++entry) {
        if (entry->seq < filter.mark) continue;
        // A status from 400 up counts as an error, and so does a request that failed without one.
        // A pending request does not.
        if (filter.errors_only && !(entry->error || (entry->status && *entry->status > 399))) continue;
        if (wanted && lower(entry->url).find(*wanted) == std::string::npos) continue;
        // The kind must match whole apart from case, whereas a part of the address is enough
        // above.
        if (kind && lower(entry->kind) != *kind) continue;
        lines.push_back(request_line(*entry));
    }
    if (lines.empty()) return "No requests.";
    std::reverse(lines.begin(), lines.end());
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// `body` has three states: empty when it was not asked for, an error when reading it failed, and
// otherwise the answer. Each is written differently, so a failed read is not mistaken for an empty
// body.
std::string request_details(const NetworkEntry& entry, const std::optional<base::Result<Json>>& body) {
    std::string text = fmt::format("{} {}\nStatus: {}\nType: {} {}\n", entry.method, entry.url, outcome(entry, false),
                                   entry.kind, entry.mime_type);
    if (entry.duration_ms) text += fmt::format("Time: {} ms\n", *entry.duration_ms);
    if (entry.size) text += fmt::format("Size: {}\n", byte_size(static_cast<double>(*entry.size)));
    text += "\nRequest headers:\n";
    for (const auto& [name, value] : entry.request_headers) text += fmt::format("  {}: {}\n", name, value);
    if (entry.post_data) text += fmt::format("\nSent:\n{}\n", *entry.post_data);
    if (!entry.response_headers.empty()) {
        text += "\nResponse headers:\n";
        for (const auto& [name, value] : entry.response_headers) text += fmt::format("  {}: {}\n", name, value);
    }
    if (body) {
        if (!*body) {
            text += fmt::format("\nBody: not available ({}).\n", body->error().with_causes());
        } else if (base::json_bool(**body, "base64Encoded") == true) {
            text += fmt::format("\nBody: binary ({}), not shown.\n", entry.mime_type);
        } else {
            // Credentials are hidden before the cut, so that one lying across the limit is still
            // seen whole.
            std::string shown = hide_credentials(base::json_string(**body, "body").value_or(""));
            constexpr std::size_t body_limit = 65536;
            if (shown.size() > body_limit) shown = std::string(cut_at_boundary(shown, body_limit)) + "\n\u2026 (cut)";
            text += fmt::format("\nBody:\n{}\n", shown);
        }
    }
    return text;
}

// Takes its arguments by value, since the caller's own variables may be gone while it waits. A
// failed read of the body does not fail the task: it is told in the text.
runtime::Task<base::Result<Json>> request_details_task(runtime::App& app, CdpConnection session, NetworkEntry entry,
                                                       bool body) {
    std::optional<base::Result<Json>> read;
    if (body) {
        Json params = Json::object();
        params["requestId"] = entry.request_id;
        std::string method = "Network.getResponseBody";
        read = co_await cdp_call(app, std::move(session), std::move(method), std::move(params));
    }
    co_return Json{{"text", request_details(entry, read)}};
}

std::vector<ErrorRecord> newest_errors(const PageLog& log, std::size_t limit) {
    std::vector<ErrorRecord> errors;
    for (auto entry = log.console.rbegin(); entry != log.console.rend() && errors.size() < limit; ++entry)
        if (entry->level == ConsoleLevel::Error) errors.push_back({entry->text, entry->location, entry->stack});
    std::reverse(errors.begin(), errors.end());
    return errors;
}

// Each error gives its location before its stack. The search through the list stays cheap because
// the limit keeps it short; once full, further scripts are passed over.
std::vector<std::string> error_scripts(const std::vector<ErrorRecord>& errors) {
    std::vector<std::string> scripts;
    auto take = [&](const std::optional<std::string>& text) {
        if (!text) return;
        for (StackLocation& place : stack_locations(*text)) {
            if (std::find(scripts.begin(), scripts.end(), place.url) != scripts.end()) continue;
            if (scripts.size() < mapped_scripts_limit) scripts.push_back(std::move(place.url));
        }
    };
    for (const ErrorRecord& error : errors) {
        take(error.location);
        take(error.stack);
    }
    return scripts;
}

std::string errors_report(const std::vector<std::filesystem::path>& folders, const std::vector<ErrorRecord>& errors,
                          const SourceMaps& maps) {
    std::vector<std::string> blocks;
    for (const ErrorRecord& error : errors) {
        std::string block = fmt::format("[error] {}", map_places(error.text, maps, folders));
        if (error.location) block += fmt::format("  ({})", map_places(*error.location, maps, folders));
        if (error.stack)
            for (std::string_view line : first_lines(*error.stack, 10))
                block += fmt::format("\n    {}", map_places(line, maps, folders));
        blocks.push_back(std::move(block));
    }
    std::string report = fmt::format("{}", fmt::join(blocks, "\n"));
    // Added only when not one map was read. If some scripts had maps and others had none, the
    // report does not say so.
    if (maps.empty()) report += "\n(No source maps were found: places are in the built scripts.)";
    return report;
}

runtime::Task<base::Result<Json>> map_errors(runtime::App& app, PageTab tab, std::vector<std::filesystem::path> folders,
                                             std::vector<ErrorRecord> errors) {
    SourceMaps maps;
    for (const std::string& script : error_scripts(errors)) {
        // The address goes in as a JSON string, whose quotes and backslashes are escaped, so the
        // page reads it as one literal.
        std::string call = fmt::format("({})({}, {})", source_map_script(), Json(script).dump(), source_map_limit);
        base::Result<Json> text = co_await evaluate_in_page(app, tab, std::move(call));
        // A script without a map answers null. That and a failed call only cost this script its
        // mapping, and the loop goes on to the next.
        if (!text || !text->is_string()) continue;
        // A map can be megabytes long, so it is parsed on a background thread while this coroutine
        // waits.
        auto job = app.background().spawn([map_text = text->get<std::string>()] { return read_source_map(map_text); });
        std::optional<SourceMap> map = co_await std::move(job);
        if (map) maps.emplace(script, std::move(*map));
    }
    // The report looks for each source in the workspace's folders: on a
    // network drive, or one mounted inside them, on that drive's own thread.
    std::vector<std::filesystem::path> looked = folders;
    // `looked` is a copy made beforehand because `folders` is moved into the closure in this same
    // call, and C++ does not fix the order in which arguments are evaluated.
    auto job = remote::walk_handing_over(
        app, std::move(looked), [folders = std::move(folders), errors = std::move(errors), maps = std::move(maps)] {
            return errors_report(folders, errors, maps);
        });
    remote::Walked<std::string> walked = co_await std::move(job);
    // Without a report the text starts empty, and the message about the drive then stands alone,
    // with no blank line before it.
    std::string report = walked.found ? std::move(*walked.found) : std::string();
    // Its sources on a drive that did not answer are not named: the agent is told why.
    if (walked.unanswered)
        report += fmt::format("{}The sources on a drive were not looked for: {}", report.empty() ? "" : "\n\n",
                              walked.unanswered->message());
    co_return Json{{"text", std::move(report)}};
}

}  // namespace browser::devtools
