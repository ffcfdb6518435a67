#pragma once

// Debian's Chromium, headless, driven over its debugging pipe by
// page_driver.py (which says what a step may be). The script's folder is
// QM_ARTIFACT_SERVER_TESTS.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace artifacts::testing {

inline constexpr const char* chromium = "/usr/bin/chromium";

inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The value of each step, one JSON text per step; `after` is told of each
// line as it comes, while the browser goes on.
inline std::vector<std::string> drive(const std::string& address, const std::vector<std::string>& steps,
                                      const std::filesystem::path& profile,
                                      const std::function<void(std::size_t)>& after = {}) {
    std::string command = "python3 " + shell_quoted(std::string(QM_ARTIFACT_SERVER_TESTS) + "/page_driver.py") + " " +
                          shell_quoted(chromium) + " " + shell_quoted(profile.string()) + " " + shell_quoted(address);
    for (const std::string& step : steps) command += " " + shell_quoted(step);
    command += " 2>&1";
    std::vector<std::string> lines;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[65536];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            lines.push_back(text);
            if (after) after(lines.size());
        }
        ::pclose(pipe);
    }
    return lines;
}

}  // namespace artifacts::testing
