/*
 * Checks which shell is chosen for a new terminal, which shells are offered and in what order, and
 * how a stored preference changes both. Every test runs real lookups over fake executables in a
 * temporary folder, while the environment and the password database are fields of the fixture. The
 * shell list asks the program lookup, which in turn reads PATH from the same variable map that
 * supplies SHELL, so one assignment to the map steers the whole chain.
 */
#include <gtest/gtest.h>

#include "env/program_lookup.h"
#include "env/shells.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using env::ShellChoice;
using env::ShellCommand;
using env::Shells;
using env_test::TempDir;

// Shell choice over a temporary PATH and a login environment the test sets.
struct Fixture {
    TempDir dir;
    std::map<std::string, std::string> vars;
    std::optional<fs::path> password_shell;
    // Declared after the fields its callback reads and before `shells`, whose callbacks use it.
    // Members are built in this order and destroyed in reverse.
    env::ProgramLookup lookup{[this](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }};
    Shells shells{{
        .find_program = [this](std::string_view name) { return lookup.find_program(name); },
        .get_var = [this](std::string_view name) -> std::optional<std::string> {
            auto it = vars.find(std::string(name));
            if (it == vars.end()) return std::nullopt;
            return it->second;
        },
        .password_database_shell = [this] { return password_shell; },
    }};

    // Installs fake shells in bin/ and puts that folder on PATH.
    explicit Fixture(std::vector<std::string> installed) {
        for (const auto& name : installed) program("bin/" + name);
        // PATH holds this one folder, so shells installed on the machine running the tests can't
        // slip into the lists.
        vars["PATH"] = (dir.path() / "bin").string();
    }
    fs::path program(const std::string& relative) const { return dir.write(relative, "#!/bin/sh\n", 0755); }
    fs::path bin(const std::string& name) const { return dir.path() / "bin" / name; }
};

std::vector<std::string> labels(const std::vector<ShellChoice>& choices) {
    std::vector<std::string> out;
    // The current shell is marked with a star, so one comparison checks order and mark together:
    // "zsh*" is zsh in use.
    for (const auto& c : choices) out.push_back(c.label + (c.current ? "*" : ""));
    return out;
}

TEST(Shells, the_default_shell_is_the_login_shell) {
    // Nothing is installed on PATH, so each answer below has to come from SHELL, the password
    // database or the fixed fallback.
    Fixture f({});
    fs::path login = f.program("login/zsh");
    fs::path from_password = f.program("password/fish");
    f.dir.write("plain/bash", "not a program");

    f.vars["SHELL"] = login.string();
    EXPECT_EQ(f.shells.default_shell(), (ShellCommand{.program = login, .args = {}}));

    // A SHELL that is relative, missing or not executable gives way to the password database.
    f.password_shell = from_password;
    for (std::string shell : {std::string("zsh"), (f.dir.path() / "gone/zsh").string(),
                              (f.dir.path() / "plain/bash").string(), std::string()}) {
        f.vars["SHELL"] = shell;
        EXPECT_EQ(f.shells.default_shell().program, from_password) << shell;
    }
    f.vars.erase("SHELL");
    EXPECT_EQ(f.shells.default_shell().program, from_password);
    // With SHELL unset and the password entry missing on disk, the fixed /bin/sh is the last
    // resort, though PATH offers no sh.
    f.password_shell = f.dir.path() / "gone/fish";
    EXPECT_EQ(f.shells.default_shell(), (ShellCommand{.program = "/bin/sh", .args = {}}));
}

TEST(Shells, choices_are_the_login_shell_then_bash_zsh_fish_sh_once_each) {
    Fixture f({"sh", "fish", "bash"});
    f.vars["SHELL"] = f.program("login/zsh").string();
    auto choices = f.shells.shell_choices();
    // The order is fixed, not that of installation (sh, fish, bash). Here zsh is listed only
    // because it is the login shell, as PATH has none.
    EXPECT_EQ(labels(choices), (std::vector<std::string>{"zsh", "bash", "fish", "sh"}));
    EXPECT_EQ(choices[0].program, f.dir.path() / "login/zsh");
    EXPECT_EQ(choices[1], (ShellChoice{.label = "bash", .program = f.bin("bash"), .args = {}, .current = false}));

    // A login shell that is also on PATH is offered once, at its login place.
    f.vars["SHELL"] = f.program("elsewhere/bash").string();
    choices = f.shells.shell_choices();
    // The two bash files have different paths, so it is the name that makes them duplicates, and
    // the login one wins. With SHELL changed, zsh drops out.
    EXPECT_EQ(labels(choices), (std::vector<std::string>{"bash", "fish", "sh"}));
    EXPECT_EQ(choices[0].program, f.dir.path() / "elsewhere/bash");

    // The same program under its login name and on PATH is offered once.
    f.vars["SHELL"] = f.bin("fish").string();
    EXPECT_EQ(labels(f.shells.shell_choices()), (std::vector<std::string>{"fish", "bash", "sh"}));
}

TEST(Shells, preferred_shell_blank_text_clears_and_other_text_is_kept) {
    Fixture f({"bash"});
    f.shells.set_preferred_shell("bash");
    EXPECT_EQ(f.shells.preferred_shell(), "bash");
    // Blank includes Unicode spaces: the last text is an ideographic space, a no-break space and a
    // plain one.
    for (std::string blank : {"", "   ", "\t\n", "\u3000\u00a0 "}) {
        // Set again in each round, so that the empty result comes from this blank text and not
        // from the round before.
        f.shells.set_preferred_shell("bash");
        f.shells.set_preferred_shell(blank);
        EXPECT_EQ(f.shells.preferred_shell(), std::nullopt) << blank;
    }
    f.shells.set_preferred_shell("bash");
    f.shells.set_preferred_shell(std::nullopt);
    EXPECT_EQ(f.shells.preferred_shell(), std::nullopt);

    // Text that isn't blank is stored untrimmed, so " bash" with its leading space matches no
    // offered shell.
    f.shells.set_preferred_shell(" bash");
    EXPECT_EQ(f.shells.preferred_shell(), " bash");
    EXPECT_EQ(f.shells.preferred_shell_choice(), std::nullopt);
    f.shells.set_preferred_shell("bash");
    // ASSERT ends the test here if there is no choice, before the next line dereferences it.
    ASSERT_TRUE(f.shells.preferred_shell_choice());
    EXPECT_EQ(f.shells.preferred_shell_choice()->program, f.bin("bash"));
}

TEST(Shells, the_menu_puts_the_shell_in_use_first) {
    Fixture f({"bash", "zsh", "fish", "sh"});
    f.vars["SHELL"] = f.bin("zsh").string();
    EXPECT_EQ(labels(f.shells.shells_for_menu()), (std::vector<std::string>{"zsh*", "bash", "fish", "sh"}));

    f.shells.set_preferred_shell("fish");
    // Only fish moves; zsh, bash and sh keep their order behind it, and the mark leaves the login
    // shell.
    EXPECT_EQ(labels(f.shells.shells_for_menu()), (std::vector<std::string>{"fish*", "zsh", "bash", "sh"}));

    // A preference that names no offered shell reads as none.
    f.shells.set_preferred_shell("tcsh");
    EXPECT_EQ(labels(f.shells.shells_for_menu()), (std::vector<std::string>{"zsh*", "bash", "fish", "sh"}));
}

TEST(Shells, agent_terminals_run_a_preferred_bash_or_sh_and_else_sh) {
    Fixture f({"bash", "zsh", "fish", "sh"});
    f.vars["SHELL"] = f.bin("zsh").string();
    const ShellCommand system_shell{.program = "/bin/sh", .args = {}};
    // Without a preference the login shell, zsh here, has no say in agent terminals.
    EXPECT_EQ(f.shells.agent_terminal_shell("/work"), system_shell);
    f.shells.set_preferred_shell("bash");
    EXPECT_EQ(f.shells.agent_terminal_shell("/work"), (ShellCommand{.program = f.bin("bash"), .args = {}}));
    f.shells.set_preferred_shell("sh");
    // A preferred sh is the one found on PATH, bin/sh in the temporary folder, and not the fixed
    // /bin/sh.
    EXPECT_EQ(f.shells.agent_terminal_shell("/work"), (ShellCommand{.program = f.bin("sh"), .args = {}}));
    for (std::string other : {"zsh", "fish"}) {
        f.shells.set_preferred_shell(other);
        EXPECT_EQ(f.shells.agent_terminal_shell("/work"), system_shell) << other;
    }
}

}  // namespace
