#pragma once

// A temporary machine for the set-up's tests: a home folder, a bin folder
// whose programs make up the PATH, and the login environment they are seen in.

#include <filesystem>
#include <string>
#include <string_view>

#include "agent/connection/launch.h"
#include "fake_surroundings.h"
#include "platform/environment.h"
#include "test_support/temp_dir.h"

namespace agent::test_support {

class Machine {
public:
    Machine() : m_home(m_root.mkdir("home")), m_bin(m_root.mkdir("bin")) {
        environment = {{"PATH", m_bin.string()}, {"HOME", m_home.string()}};
    }

    const std::filesystem::path& home() const { return m_home; }
    const std::filesystem::path& bin() const { return m_bin; }
    const std::filesystem::path& root() const { return m_root.path(); }

    // A program on the PATH; by default a shell script that does nothing.
    std::filesystem::path program(std::string_view name, std::string_view content = "#!/bin/sh\nexit 0\n") const {
        return m_root.write(std::filesystem::path("bin") / name, content, 0755);
    }
    // An npm command shim, which runs on Node.js.
    std::filesystem::path node_script(std::string_view name) const {
        return program(name, "#!/usr/bin/env node\nrequire('./cli.js');\n");
    }
    std::filesystem::path write(const std::filesystem::path& under_home, std::string_view content) const {
        return m_root.write(std::filesystem::path("home") / under_home, content);
    }

    LaunchEnvironment surroundings(bool with_home = true) const {
        return surroundings_with(environment, with_home ? m_home : std::filesystem::path());
    }

    platform::EnvironmentMap environment;

private:
    ::qm_test::TempDir m_root;
    std::filesystem::path m_home;
    std::filesystem::path m_bin;
};

}  // namespace agent::test_support
