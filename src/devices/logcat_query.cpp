/*
 * Answers a single log request by dumping recent lines, narrowing them and returning the newest as
 * one text. `device_logcat` checks the parameters, collects the app's running pids and decides how
 * much to read; `filter_log` then does the narrowing on the dump alone, without touching the
 * device.
 */
#include "devices/logcat_query.h"

#include <fmt/format.h>

#include <vector>

#include "devices/commands.h"

namespace devices::logcat {
namespace {

using base::Json;

// Narrowed reads look this far back so that an app's lines survive the
// rest of the phone's chatter.
constexpr std::uint32_t narrowed_read = 5000;
constexpr std::size_t default_lines = 100;

const Json* member(const Json& params, const char* name) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(name);
    return it == params.end() ? nullptr : &*it;
}

// For "com.a" this accepts "com.a" and "com.a:push" but not "com.ab". The size check comes before
// the index, so the character after the package name exists when it is read.
bool belongs_to(std::string_view process, std::string_view package) {
    return process == package ||
           (process.starts_with(package) && process.size() > package.size() && process[package.size()] == ':');
}

}  // namespace

std::string filter_log(std::string_view dump, std::optional<LogLevel> lowest, const std::optional<std::string>& word,
                       std::optional<AppProcesses> app, std::size_t max_lines) {
    std::vector<LogLine> entries;
    while (!dump.empty()) {
        auto end = dump.find('\n');
        std::string_view raw = dump.substr(0, end);
        dump.remove_prefix(end == std::string_view::npos ? dump.size() : end + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        if (is_separator(raw)) continue;
        entries.push_back(parse_line(raw));
    }
    // A pass of its own before any filtering: a pid announced late in the dump also admits its
    // earlier lines, and an announcement counts even when its own level or text will be filtered
    // out.
    if (app) {
        for (const LogLine& entry : entries) {
            auto named = process_from_message(entry.message());
            if (named && belongs_to(named->second, app->package)) app->pids.insert(named->first);
        }
    }
    // Pointers into `entries`, which must not grow from here on.
    std::vector<const std::string*> kept;
    for (const LogLine& entry : entries) {
        if (lowest && entry.level < *lowest) continue;
        if (app && !app->pids.contains(entry.pid)) continue;
        if (word && lower(entry.text).find(*word) == std::string::npos) continue;
        kept.push_back(&entry.text);
    }
    // With 250 kept lines and a limit of 100 this starts at 150; a limit of 0 starts at the end
    // and gives an empty text.
    std::size_t first = kept.size() > max_lines ? kept.size() - max_lines : 0;
    std::string text;
    for (std::size_t i = first; i < kept.size(); ++i) {
        if (i > first) text.push_back('\n');
        text += *kept[i];
    }
    return text;
}

base::Result<Json> device_logcat(const std::filesystem::path& adb, const DeviceSerial& serial, const Json& params) {
    std::size_t lines = default_lines;
    // A missing, negative or non-integer value leaves the default in place; 0 is accepted.
    if (const Json* value = member(params, "lines");
        value && value->is_number_integer() && value->get<std::int64_t>() >= 0)
        lines = static_cast<std::size_t>(value->get<std::int64_t>());
    std::optional<LogLevel> lowest;
    // A level given as a string wins, and `errors_only` is looked at only without one. An unknown
    // level is an error rather than an unfiltered read.
    if (const Json* level = member(params, "level"); level && level->is_string()) {
        auto text = level->get<std::string>();
        lowest = parse_level_name(text);
        if (!lowest)
            return base::fail(fmt::format("unknown level `{}`: verbose, debug, info, warn, error or fatal", text));
    } else if (const Json* errors = member(params, "errors_only");
               errors && errors->is_boolean() && errors->get<bool>()) {
        lowest = LogLevel::Error;
    }
    std::optional<AppProcesses> app;
    if (const Json* package = member(params, "package"); package && package->is_string()) {
        auto name = package->get<std::string>();
        // Checked before the name goes into the adb query for its pids.
        if (!is_package_name(name)) return base::fail(fmt::format("`{}` is not a package name", name));
        app = AppProcesses{name, app_pids(adb, serial, name)};
    }
    std::optional<std::string> word;
    if (const Json* filter = member(params, "filter"); filter && filter->is_string())
        word = lower(filter->get<std::string>());
    bool narrowed = lowest || app || word;
    // A narrowed read fetches 5000 lines whatever `lines` says, and `lines` then limits the
    // result. Otherwise only the lines asked for are read, capped first so that the cast to 32
    // bits cannot wrap.
    auto read = narrowed ? narrowed_read : static_cast<std::uint32_t>(std::min<std::size_t>(lines, UINT32_MAX));
    std::string dump = QM_TRY(logcat_dump(adb, serial, read));
    Json answer = Json::object();
    answer["text"] = filter_log(dump, lowest, word, std::move(app), lines);
    return answer;
}

}  // namespace devices::logcat
