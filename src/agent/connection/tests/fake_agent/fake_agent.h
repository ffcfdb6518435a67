#pragma once

#include "test_support/temp_dir.h"

// Test support: a temporary folder with the scripted fake agent installed
// under the agents' command names, its scenario and the log of what it got.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "../printing.h"
#include "base/json.h"
#include "platform/environment.h"
#include "platform/root.h"

#ifndef QM_FAKE_AGENT_SCRIPT
#error "QM_FAKE_AGENT_SCRIPT must name the fake agent's script"
#endif
#ifndef QM_PYTHON3
#define QM_PYTHON3 "/usr/bin/python3"
#endif

namespace agent::test_support {

namespace fs = std::filesystem;

using TempFolder = ::qm_test::TempDir;

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class FakeAgent {
public:
    // The folder to work in is held as the workspace model holds a
    // workspace's, since an agent starts only in a held one.
    FakeAgent() : m_bin(m_folder.mkdir("bin")), m_work(m_folder.mkdir("work")) {
        (void)platform::Root::hold(platform::NamedFolder::user_named(m_work));
    }

    const fs::path& folder() const { return m_folder.path(); }
    const fs::path& bin() const { return m_bin; }
    // A folder to work in.
    const fs::path& work() const { return m_work; }
    platform::Root work_root() const { return *platform::Root::held(m_work); }
    fs::path scenario_path() const { return m_folder.path() / "scenario.json"; }
    fs::path log_path() const { return m_folder.path() / "received.log"; }
    fs::path start_record_path() const { return m_folder.path() / "start.json"; }

    // Writes a file under folder().
    fs::path write_file(std::string_view relative, std::string_view content) const {
        return m_folder.write(relative, content);
    }

    // Writes the scenario; "log" and "start_record" are filled in unless given.
    void scenario(base::Json scenario) const {
        if (!scenario.contains("log")) scenario["log"] = log_path().string();
        if (!scenario.contains("start_record")) scenario["start_record"] = start_record_path().string();
        m_folder.write("scenario.json", base::to_json_text(scenario));
    }

    // Puts a program of this name on bin() that runs the fake agent with the scenario.
    fs::path install(std::string_view name) const {
        fs::path program = m_bin / name;
        std::ofstream(program, std::ios::binary)
            << fmt::format("#!/bin/sh\nexec '{}' '{}' --scenario '{}' \"$@\"\n", QM_PYTHON3, QM_FAKE_AGENT_SCRIPT,
                           scenario_path().string());
        ::chmod(program.c_str(), 0755);
        return program;
    }

    // An environment whose PATH finds bin() first and then the system's programs.
    platform::EnvironmentMap environment() const {
        return {{"PATH", fmt::format("{}:/usr/local/bin:/usr/bin:/bin", m_bin.string())},
                {"HOME", m_folder.path().string()},
                {"LANG", "C.UTF-8"}};
    }

    // Every line the agent received, without line feeds.
    std::vector<std::string> received() const {
        std::vector<std::string> lines;
        std::string text = read_file(log_path());
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t feed = text.find('\n', at);
            if (feed == std::string::npos) feed = text.size();
            lines.push_back(text.substr(at, feed - at));
            at = feed + 1;
        }
        return lines;
    }
    std::string received_bytes() const { return read_file(log_path()); }

    // What the agent recorded at start: argv, cwd, env, pid, pgid.
    base::Json start_record() const {
        auto parsed = base::parse_json(read_file(start_record_path()));
        return parsed ? *parsed : base::Json();
    }

private:
    TempFolder m_folder;
    fs::path m_bin;
    fs::path m_work;
};

}  // namespace agent::test_support
