#pragma once

// Real programs on real pseudo-terminals inside a test application whose
// clock the waits move forward.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/pty.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "terminal/terminal.h"
#include "test_support/temp_dir.h"

namespace terminal_test {

// A clean environment: a home of its own (no user start files), the
// system's PATH, a plain prompt for the shells that read one.
inline platform::EnvironmentMap clean_env(const std::filesystem::path& home) {
    platform::EnvironmentMap env;
    env["HOME"] = home.string();
    env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    env["PS1"] = "$ ";
    env["LANG"] = "C.UTF-8";
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
    env["XDG_DATA_HOME"] = (home / ".local/share").string();
    return env;
}

struct Harness {
    runtime::TestApp app;
    qm_test::TempDir home;
    qm_test::TempDir folder;
    platform::EnvironmentMap env = clean_env(home.path());

    Harness() {
        // A workspace's shells start only in a folder the workspace model
        // holds, so the fixture's folder is held as a workspace's is.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
        // zsh asks a new user questions without a start file of its own.
        std::filesystem::create_directories(home.path() / ".config");
        FILE* zshrc = std::fopen((home.path() / ".zshrc").c_str(), "w");
        if (zshrc) std::fclose(zshrc);
    }
    ~Harness() {
        // Released terminals end their programs once the loop runs.
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10))) << "a program outlived its terminal";
    }

    // Runs the loop and moves the fake clock on until `done` holds.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (app.run_until(done, std::chrono::milliseconds(20))) return true;
            app.advance_clock(std::chrono::milliseconds(50));
        }
        return done();
    }

    runtime::Entity<terminal::Terminal> start(std::filesystem::path program, std::vector<std::string> arguments) {
        auto started = terminal::Terminal::spawn(
            {.program = std::move(program), .arguments = std::move(arguments), .cwd = folder.path(), .extra_env = {}},
            env);
        EXPECT_TRUE(started) << started.error().with_causes();
        return app.new_entity<terminal::Terminal>([&](runtime::Context<terminal::Terminal>& cx) {
            return terminal::Terminal::make(std::move(*started), cx);
        });
    }

    std::string screen(const runtime::Entity<terminal::Terminal>& t) { return t.read(app).screen_text(); }
    // Whether a row of the screen or history is exactly `text`.
    bool has_row(const runtime::Entity<terminal::Terminal>& t, const std::string& text) {
        std::string all = "\n" + t.read(app).text_lines(100000) + "\n";
        return all.find("\n" + text + "\n") != std::string::npos;
    }
    // The first row of the screen or history that is exactly `text`, a 'd'
    // for each dim cell written and a '.' for the others; empty when none is.
    std::string dim_marks(const runtime::Entity<terminal::Terminal>& t, const std::string& text) {
        return t.read(app).term->with([&](terminal::Emulator& e) {
            for (int line = -e.history_size(); line < e.rows(); ++line) {
                if (e.row_text(line) != text) continue;
                std::string marks;
                for (int c = 0; c < e.columns(); ++c)
                    if (auto cell = e.cell({line, c}); cell.ch != 0) marks.push_back(cell.dim() ? 'd' : '.');
                return marks;
            }
            return std::string();
        });
    }
};

}  // namespace terminal_test
