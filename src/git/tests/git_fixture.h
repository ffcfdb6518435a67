#pragma once

// Real git in a temporary folder: HOME and the global configuration live in
// the folder, the system configuration is not read, and git is found on this
// process's own PATH.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "git/runner.h"
#include "platform/root.h"
#include "test_support/temp_dir.h"

namespace git_test {

namespace fs = std::filesystem;

inline std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

class GitTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = temp.mkdir("home");
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        git::set_search_path(git::SearchPath::OwnEnvironment);
        write_file(home / ".gitconfig",
                   "[user]\n\tname = Test Person\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n"
                   "[advice]\n\tdetachedHead = false\n");
        repo = temp.mkdir("repo");
        sh("git init -q");
        // Held as the workspace model holds a workspace's folder: what
        // writes in a working tree reaches it only through a held root.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(repo)));
    }

    // Runs a shell command in `dir` and answers its standard output; a
    // failing command fails the test.
    std::string sh(const std::string& command, const fs::path& dir = {}) {
        std::string full = "cd " + shell_quote((dir.empty() ? repo : dir).string()) + " && " + command;
        FILE* pipe = ::popen(full.c_str(), "r");
        std::string out;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed: " << command;
        return out;
    }

    static void write_file(const fs::path& path, std::string_view content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void write(const fs::path& relative, std::string_view content) { write_file(repo / relative, content); }
    std::string read(const fs::path& relative) const {
        std::ifstream in(repo / relative, std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void commit_all(const std::string& message = "work") {
        sh("git add -A && git commit -q -m " + shell_quote(message));
    }

    qm_test::TempDir temp;
    fs::path home;
    fs::path repo;
};

}  // namespace git_test
