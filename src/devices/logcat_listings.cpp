/*
 * Turns the text that `ps` and `pm list packages` print on a device into lists of processes and
 * package names. The parsers take plain text, so they work without a device; the functions beside
 * them run the command through adb and hand over its output. Only the process list hides a failed
 * command behind an empty list, while the package functions pass the error on.
 */
#include "devices/logcat_listings.h"

#include <algorithm>

#include "devices/logcat_line.h"

namespace devices::logcat {
namespace {

// Runs of blanks count as one gap, so padded columns give no empty words. The words are views into
// the line and live only as long as its text.
std::vector<std::string_view> split_white(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t\v\f\r", at);
        if (at == std::string_view::npos) break;
        auto end = line.find_first_of(" \t\v\f\r", at);
        if (end == std::string_view::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line feed `end` is npos: the rest is the last line, and emptying `text` ends
        // the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

ProcessList parse_process_list(std::string_view output) {
    auto lines = lines_of(output);
    if (lines.empty()) return {};
    auto header = split_white(lines[0]);
    auto column = std::ranges::find(header, std::string_view("PID"));
    if (column == header.end()) return {};
    auto index = static_cast<std::size_t>(column - header.begin());
    ProcessList processes;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto words = split_white(lines[i]);
        // A row too short to reach the pid column is skipped, which also keeps `words[index]` and
        // `words.back()` in range.
        if (words.size() <= index) continue;
        // The name is taken from the last column. Under "USER PID NAME" the index is 1, so "shell
        // 812 sh" gives (812, "sh"); a pid cell that is no number drops the row.
        if (auto pid = parse_id(words[index])) processes.emplace_back(*pid, std::string(words.back()));
    }
    return processes;
}

ProcessList list_processes(const std::filesystem::path& adb, const DeviceSerial& serial) {
    // The device's shell runs the whole string, so plain `ps` steps in there when the first form
    // fails.
    auto output = adb_text(adb, serial, {"shell", "ps -A -o PID,NAME 2>/dev/null || ps"});
    return output ? parse_process_list(*output) : ProcessList{};
}

std::vector<std::string> parse_package_lines(std::string_view output) {
    std::vector<std::string> packages;
    for (std::string_view line : lines_of(output)) {
        auto first = line.find_first_not_of(" \t\v\f\r");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\v\f\r") - first + 1);
        if (line.starts_with("package:")) packages.emplace_back(line.substr(8));
    }
    return packages;
}

base::Result<std::vector<std::string>> shell_package_lines(const std::filesystem::path& adb, const DeviceSerial& serial,
                                                           std::string command) {
    std::string output = QM_TRY(adb_text(adb, serial, {"shell", std::move(command)}));
    return parse_package_lines(output);
}

base::Result<std::vector<std::string>> installed_packages(const std::filesystem::path& adb,
                                                          const DeviceSerial& serial) {
    auto packages = shell_package_lines(
        adb, serial, "pm list packages -3 --user $(am get-current-user 2>/dev/null || echo 0) 2>/dev/null");
    // Tried on an error as well as on an empty list; if this fails too, its error is the one
    // returned.
    if (!packages || packages->empty()) packages = shell_package_lines(adb, serial, "pm list packages -3");
    if (!packages) return packages;
    std::ranges::stable_sort(*packages);
    return packages;
}

}  // namespace devices::logcat
