/*
 * Decides which program a terminal runs and which shells the menu offers. Shells reaches the
 * environment, the program search and the password database only through the callbacks in
 * m_sources; its one changing state is the preferred label, guarded by m_mutex. The list of
 * choices is built anew on each call, and the preference is matched against it by label, so a
 * preferred shell that is no longer found gives way to a default while its label stays stored. The
 * free functions at the end forward to one process-wide instance.
 */
#include "env/shells.h"

#include <algorithm>

#include "base/text.h"
#include "env/login_env.h"
#include "env/program_lookup.h"
#include "platform/process.h"

namespace env {

namespace fs = std::filesystem;

namespace {

// The shells offered after the login shell, in menu order.
constexpr std::string_view other_shells[] = {"bash", "zsh", "fish", "sh"};

// Paths are equal when equal component by component; names are case-sensitive.
bool same_program(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

ShellCommand Shells::default_shell() const {
    if (auto shell = m_sources.get_var("SHELL")) {
        fs::path path(*shell);
        // A relative SHELL such as "zsh" is passed over here, as is a path that cannot be
        // executed, and the password database is asked next.
        if (path.is_absolute() && platform::is_executable_file(path)) return {.program = path, .args = {}};
    }
    if (auto shell = m_sources.password_database_shell();
        shell && shell->is_absolute() && platform::is_executable_file(*shell))
        return {.program = *shell, .args = {}};
    return {.program = "/bin/sh", .args = {}};
}

std::vector<ShellChoice> Shells::shell_choices() const {
    std::vector<ShellChoice> out;
    auto add = [&out](ShellChoice choice) {
        // Either match makes a duplicate, and the first one added wins. With /usr/bin/zsh as login
        // shell, a zsh found at /bin/zsh is dropped by its label although the paths differ.
        bool known = std::any_of(out.begin(), out.end(), [&](const ShellChoice& existing) {
            return existing.label == choice.label || same_program(existing.program, choice.program);
        });
        if (!known) out.push_back(std::move(choice));
    };
    // The login shell is always offered, like the system's own shell is.
    ShellCommand login = default_shell();
    add({.label = login.program.filename().string(), .program = login.program, .args = login.args, .current = false});
    for (auto name : other_shells)
        if (auto found = m_sources.find_program(name))
            add({.label = std::string(name), .program = *found, .args = {}, .current = false});
    return out;
}

// The label is not checked against the choices, and the trimming serves only the emptiness test: "
// zsh " is stored with its spaces and then matches no label "zsh".
void Shells::set_preferred_shell(std::optional<std::string> label) {
    std::lock_guard lock(m_mutex);
    if (!label || base::trim_unicode_space(*label).empty())
        m_preferred.reset();
    else
        m_preferred = std::move(label);
}

std::optional<std::string> Shells::preferred_shell() const {
    std::lock_guard lock(m_mutex);
    return m_preferred;
}

std::optional<ShellChoice> Shells::preferred_shell_choice() const {
    // Works on a copy, so the mutex is not held while shell_choices() searches the disk.
    std::optional<std::string> label = preferred_shell();
    if (!label) return std::nullopt;
    for (auto& choice : shell_choices())
        if (choice.label == *label) return choice;
    return std::nullopt;
}

std::vector<ShellChoice> Shells::shells_for_menu() const {
    std::vector<ShellChoice> choices = shell_choices();
    fs::path in_use;
    if (auto preferred = preferred_shell_choice())
        in_use = preferred->program;
    else
        in_use = default_shell().program;
    for (auto& choice : choices) choice.current = same_program(choice.program, in_use);
    // Stable, so the others keep their order: zsh, bash, fish, sh with fish in use becomes fish,
    // zsh, bash, sh.
    std::stable_partition(choices.begin(), choices.end(), [](const ShellChoice& c) { return c.current; });
    return choices;
}

ShellCommand Shells::agent_terminal_shell(const fs::path& working_dir) const {
    // Every folder, a mounted remote one included, is reached the same way
    // on Linux, so the working folder does not change the answer.
    (void)working_dir;
    if (auto preferred = preferred_shell_choice()) {
        std::string name = preferred->program.filename().string();
        if (name == "bash" || name == "sh") return {.program = preferred->program, .args = preferred->args};
    }
    return {.program = "/bin/sh", .args = {}};
}

namespace {

// A terminal is opened at once: while the login shell has not answered, its
// shell is chosen by the environment known so far, never waited for.
Shells& process_shells() {
    // Never deleted, so threads still running at exit can go on using it.
    static Shells* shells = new Shells({
        .find_program = [](std::string_view name) -> std::optional<fs::path> {
            if (!env::login_env_pending()) return env::find_program(name);
            // env::find_program would wait for the login environment to read PATH. This lookup
            // lives for one call, so an answer found with the provisional PATH never enters the
            // process-wide cache.
            ProgramLookup known([](std::string_view var) { return env::get_var_known_so_far(var); });
            return known.find_program(name);
        },
        .get_var = [](std::string_view name) { return env::get_var_known_so_far(name); },
        .password_database_shell = [] { return platform::password_database_shell(); },
    });
    return *shells;
}

}  // namespace

ShellCommand default_shell() { return process_shells().default_shell(); }
std::vector<ShellChoice> shell_choices() { return process_shells().shell_choices(); }
void set_preferred_shell(std::optional<std::string> label) { process_shells().set_preferred_shell(std::move(label)); }
std::optional<std::string> preferred_shell() { return process_shells().preferred_shell(); }
std::optional<ShellChoice> preferred_shell_choice() { return process_shells().preferred_shell_choice(); }
std::vector<ShellChoice> shells_for_menu() { return process_shells().shells_for_menu(); }
ShellCommand agent_terminal_shell(const fs::path& working_dir) {
    return process_shells().agent_terminal_shell(working_dir);
}

}  // namespace env
