#pragma once

// Test support: a temporary folder with the scripted fake agy on bin/, its
// scenario, and the log of how it was started and what it read.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "platform/environment.h"
#include "test_support/temp_dir.h"

#ifndef QM_FAKE_AGY_SCRIPT
#error "QM_FAKE_AGY_SCRIPT must name the fake agy's script"
#endif
#ifndef QM_PYTHON3
#define QM_PYTHON3 "/usr/bin/python3"
#endif

namespace agy::test_support {

namespace fs = std::filesystem;

class FakeAgy {
public:
    FakeAgy() : m_bin(m_folder.mkdir("bin")), m_work(m_folder.mkdir("work")) {
        scenario(base::Json::object());
        m_program = m_folder.write("bin/agy",
                                   fmt::format("#!/bin/sh\nFAKE_AGY_DIR='{}' exec '{}' '{}' \"$@\"\n",
                                               m_folder.path().string(), QM_PYTHON3, QM_FAKE_AGY_SCRIPT),
                                   0755);
    }

    const fs::path& folder() const { return m_folder.path(); }
    const fs::path& bin() const { return m_bin; }
    const fs::path& work() const { return m_work; }
    const fs::path& program() const { return m_program; }

    void scenario(const base::Json& scenario) const { m_folder.write("scenario.json", base::to_json_text(scenario)); }

    // Every record of the log, in order.
    std::vector<base::Json> log() const {
        std::vector<base::Json> records;
        std::ifstream in(m_folder.path() / "agy.log");
        std::string line;
        while (std::getline(in, line))
            if (auto record = base::parse_json(line)) records.push_back(std::move(*record));
        return records;
    }
    // The argument lists of the agy processes started in stream mode.
    std::vector<std::vector<std::string>> stream_starts() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& record : log())
            if (record.contains("argv") && record["argv"] != base::Json::array({"models"}))
                out.push_back(record["argv"].get<std::vector<std::string>>());
        return out;
    }
    // The messages agy read on its standard input.
    std::vector<base::Json> messages() const {
        std::vector<base::Json> out;
        for (const auto& record : log())
            if (record.contains("stdin")) out.push_back(record["stdin"]);
        return out;
    }

    // PATH finds bin() first; the system's folders give sh and python.
    platform::EnvironmentMap environment() const {
        platform::EnvironmentMap env;
        env["PATH"] = m_bin.string() + ":/usr/bin:/bin";
        env["HOME"] = m_folder.path().string();
        return env;
    }

private:
    ::qm_test::TempDir m_folder;
    fs::path m_bin;
    fs::path m_work;
    fs::path m_program;
};

}  // namespace agy::test_support
