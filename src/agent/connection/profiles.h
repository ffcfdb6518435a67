#pragma once

// How each coding agent is started and which sign-ins ("accounts") the user
// keeps for it: one JSON value under the setting "agents.profiles". Keys
// that this version does not know are kept and written back, so that a newer
// or older program's additions survive a save.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/handle.h"

namespace agent {

// Where a new session with an agent opens: the structured chat, or the
// agent's own command-line program in a workspace terminal.
enum class OpenAs : std::uint8_t { Chat, Cli };

struct Account {
    std::string id;
    std::string name;
    std::map<std::string, std::string> environment;
    friend bool operator==(const Account&, const Account&) = default;
};

struct Profile {
    // None: the agent follows the choice for all agents.
    std::optional<OpenAs> open_as;
    // The program to run instead of the usual one; empty for the usual one.
    std::string command;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::vector<Account> accounts;
    std::map<std::string, base::Json> other;

    // Appends an account with the trimmed name and an empty environment, and
    // gives its id: the name's ASCII letters, digits and separators as a
    // lower-case slug ("account" when none is left), numbered from 2 when a
    // sibling already has it.
    std::string add_account(std::string_view name);

    friend bool operator==(const Profile&, const Profile&) = default;
};

struct Profiles {
    std::map<std::string, Profile> agents;
    OpenAs open_as = OpenAs::Chat;
    std::map<std::string, base::Json> other;

    base::Json to_json() const;
    // Any fault anywhere fails the whole value.
    [[nodiscard]] static base::Result<Profiles> from_json(std::string_view text);
    friend bool operator==(const Profiles&, const Profiles&) = default;
};

inline constexpr std::string_view profiles_key = "agents.profiles";

// Reads the setting (an unreadable or missing one is the empty Profiles),
// and makes the result the process-wide copy.
Profiles agent_profiles(const store::StoreHandle& store);
// Saves the profiles; on success the process-wide copy becomes them.
[[nodiscard]] base::Result<void> write_profiles(const Profiles& profiles, const store::StoreHandle& store);
// The process-wide copy, for code that must not touch the store; the empty
// Profiles until the first read. Any thread.
Profiles cached_profiles();

// The agent's profile, or the empty one.
Profile profile_of(const Profiles& profiles, std::string_view agent_id);
// Whether a new session with the agent opens in its command-line program.
bool opens_in_cli(const Profiles& profiles, std::string_view agent_id);

// A leading "~" (alone, or before "/" or "\") becomes the home folder; the
// value is kept as written when there is no home folder.
std::string expand_home(std::string_view value, const std::optional<std::filesystem::path>& home);

// The environment the agent starts with under the account: the profile's,
// with the account's laid over it, in ascending order of name.
std::vector<std::pair<std::string, std::string>> launch_environment(const Profile& profile,
                                                                    std::string_view account_id);

// From the process-wide copy: for each of the agent's accounts in order that
// sets the variable to a non-empty value, that value with "~" expanded.
std::vector<std::filesystem::path> account_folders(std::string_view agent_id, std::string_view variable);

// The text forms in which the agents page shows and reads arguments and
// environments. Words are separated by Unicode white space; a single- or
// double-quoted part is taken literally and joins the text around it; there
// is no escape character, and an unclosed quote runs to the end.
std::vector<std::string> split_words(std::string_view text);
// NAME=value words; a word without "=" or with a name that is not a C
// identifier is skipped, and a later name replaces an earlier one.
std::map<std::string, std::string> parse_environment(std::string_view text);
// One "NAME=value" line per variable, values quoted so that
// parse_environment gives the same map back; no final line feed.
std::string environment_text(const std::map<std::string, std::string>& environment);
// The word as split_words reads it back: unchanged when it needs no quotes.
std::string quote_word(std::string_view word);
// The arguments quoted and joined by single spaces.
std::string arguments_text(const std::vector<std::string>& arguments);

}  // namespace agent
