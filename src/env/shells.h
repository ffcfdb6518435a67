#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace env {

// What is started for a terminal.
struct ShellCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    friend bool operator==(const ShellCommand&, const ShellCommand&) = default;
};

// A shell that can be offered; `label` is what the menu shows and the
// settings keep. `current` is set only in the list made for the menu.
struct ShellChoice {
    std::string label;
    std::filesystem::path program;
    std::vector<std::string> args;
    bool current = false;
    friend bool operator==(const ShellChoice&, const ShellChoice&) = default;
};

// The shells a terminal can run: the user's login shell, then bash, zsh,
// fish and sh where they are installed, and the user's preferred one. The
// process-wide instance behind the free functions below reads the login
// environment and looks programs up with env::find_program.
class Shells {
public:
    struct Sources {
        std::function<std::optional<std::filesystem::path>(std::string_view)> find_program;
        std::function<std::optional<std::string>(std::string_view)> get_var;
        std::function<std::optional<std::filesystem::path>()> password_database_shell;
    };
    explicit Shells(Sources sources) : m_sources(std::move(sources)) {}

    // The login shell: SHELL of the login environment, else the password
    // database's shell, else /bin/sh; without arguments.
    ShellCommand default_shell() const;
    std::vector<ShellChoice> shell_choices() const;
    // Absent, empty or white-space-only text clears the preference; any other
    // text is kept as it is.
    void set_preferred_shell(std::optional<std::string> label);
    std::optional<std::string> preferred_shell() const;
    std::optional<ShellChoice> preferred_shell_choice() const;
    // The choices with the shell in use marked current and put first.
    std::vector<ShellChoice> shells_for_menu() const;
    // The shell of a terminal in which an agent program runs: the preferred
    // one when it is bash or sh, else /bin/sh.
    ShellCommand agent_terminal_shell(const std::filesystem::path& working_dir) const;

private:
    Sources m_sources;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_preferred;
};

ShellCommand default_shell();
std::vector<ShellChoice> shell_choices();
void set_preferred_shell(std::optional<std::string> label);
std::optional<std::string> preferred_shell();
std::optional<ShellChoice> preferred_shell_choice();
std::vector<ShellChoice> shells_for_menu();
ShellCommand agent_terminal_shell(const std::filesystem::path& working_dir);

}  // namespace env
