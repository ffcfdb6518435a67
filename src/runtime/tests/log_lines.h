#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace runtime::testing {

// Collects the lines the log facility writes while it lives, from every
// thread, and puts the default set-up back afterwards.
class LogLines {
public:
    LogLines() {
        base::log::Config config;
        config.filter = "info";
        config.environment_override = false;
        config.to_stderr = false;
        config.file_writer = [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        };
        (void)base::log::init(config);
    }
    ~LogLines() { (void)base::log::init({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines that contain `part`.
    std::vector<std::string> with(std::string_view part) const {
        std::vector<std::string> found;
        for (auto& line : lines())
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace runtime::testing
