#pragma once

// Test support shared by every component's tests: while it lives, the log
// goes to a file of its own and can be read back whole or as the messages of
// one level and target.

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "test_support/temp_dir.h"

namespace qm_test {

class LogCapture {
public:
    explicit LogCapture(std::string filter = "warn,qm_=debug") {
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
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line written so far.
    std::string text() const {
        base::log::flush();
        std::ifstream in(m_folder.path() / "test.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The messages of the given level ("WARN", "DEBUG" ...) and exact target, in order.
    std::vector<std::string> messages(const std::string& level, const std::string& target) const {
        std::istringstream in(text());
        std::vector<std::string> out;
        const std::string marker = " " + target + ": ";
        for (std::string line; std::getline(in, line);) {
            std::size_t head = line.find(marker);
            if (head == std::string::npos) continue;
            if (line.substr(0, head).find(" " + level) == std::string::npos) continue;
            out.push_back(line.substr(head + marker.size()));
        }
        return out;
    }

private:
    TempDir m_folder;
};

}  // namespace qm_test
