#pragma once

// Test support: sends the log to a file for the life of the object and reads
// back the messages written under one target.

#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "fake_agent/fake_agent.h"

namespace agent::test_support {

class LogCapture {
public:
    explicit LogCapture(std::string filter = "warn,qm_agent=debug") {
        base::log::Config config;
        config.filter = std::move(filter);
        config.environment_override = false;
        config.to_stderr = false;
        config.file_path = (m_folder.path() / "test.log").string();
        (void)base::log::init(config);
    }
    ~LogCapture() {
        base::log::Config config;
        config.environment_override = false;
        (void)base::log::init(config);
    }

    // The messages of the given level ("WARN", "DEBUG" ...) and exact target, in order.
    std::vector<std::string> messages(const std::string& level, const std::string& target) const {
        base::log::flush();
        std::vector<std::string> out;
        const std::string text = read_file(m_folder.path() / "test.log");
        const std::string marker = " " + target + ": ";
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            std::size_t head = line.find(marker);
            if (head == std::string::npos) continue;
            std::string before = line.substr(0, head);
            if (before.size() < level.size() || before.find(" " + level) == std::string::npos) continue;
            out.push_back(line.substr(head + marker.size()));
        }
        return out;
    }

private:
    TempFolder m_folder;
};

}  // namespace agent::test_support
