/*
 * Keeps the user's settings for each agent as JSON in the settings store and derives from them
 * what a launch needs. agent_profiles and write_profiles also put their result into one copy
 * shared by the whole process, which cached_profiles and account_folders read without the store;
 * until one of those two has run, the copy is empty. Unknown keys of the whole record and of a
 * profile are carried along in `other` and written back. The functions at the end turn arguments
 * and variables into editable text and back, so split_words has to undo what quote_word does.
 */
#include "agent/connection/profiles.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "agent/connection/record_reading.h"
#include "agent/connection/supported_agents.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/folders.h"
#include "store/settings.h"

namespace agent {

namespace {

using base::Json;
using base::Result;
using namespace record_reading;

// write_profile indexes this with the numeric value of OpenAs, so the order must be that of the
// enum.
constexpr std::array<std::string_view, 2> open_as_names = {"chat", "cli"};

// Takes two forms: the plain text "cli", or an object whose single key is the name and whose value
// is null, {"cli": null}.
Result<OpenAs> read_open_as(const Json& v) {
    const std::string* name = nullptr;
    if (v.is_string())
        name = &v.get_ref<const std::string&>();
    else if (v.is_object() && v.size() == 1 && v.begin().value().is_null())
        name = &v.begin().key();
    if (!name) return wrong_type("open_as", v, "\"chat\" or \"cli\"");
    if (*name == "chat") return OpenAs::Chat;
    if (*name == "cli") return OpenAs::Cli;
    return unreadable(fmt::format("\"open_as\" names no known value: \"{}\"", *name));
}

Result<std::map<std::string, std::string>> read_environment(const Json& v) {
    if (!v.is_object()) return wrong_type("environment", v, "an object");
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : v.items()) {
        if (!value.is_string()) return wrong_type(name, value, "a string");
        out[name] = value.get<std::string>();
    }
    return out;
}

// The environment may be missing; the id and the name may not.
Result<Account> read_account(const Json& v) {
    if (!v.is_object()) return wrong_type("account", v, "an object");
    // The callback and the checks below go by position in this list: 0 is the id, 1 the name, 2
    // the environment. A new order here needs new numbers there.
    static constexpr std::string_view keys[] = {"id", "name", "environment"};
    Account account;
    const base::RecordWalk walked =
        QM_TRY(base::walk_record(v, keys, [&](std::size_t i, const Json& value, std::size_t) -> Result<void> {
            if (i == 2) {
                account.environment = QM_TRY(read_environment(value));
                return {};
            }
            if (!value.is_string()) return wrong_type(keys[i], value, "a string");
            (i == 0 ? account.id : account.name) = value.get<std::string>();
            return {};
        }));
    if (!walked.has(0)) return unreadable("an account lacks \"id\"");
    if (!walked.has(1)) return unreadable("an account lacks \"name\"");
    return account;
}

Result<Profile> read_profile(const Json& v) {
    if (!v.is_object()) return wrong_type("profile", v, "an object");
    Profile profile;
    for (const auto& [key, value] : v.items()) {
        if (key == "open_as") {
            // Null is the same as leaving the key out: the profile has no choice of its own, and
            // opens_in_cli falls back to the common one.
            if (!value.is_null()) profile.open_as = QM_TRY(read_open_as(value));
        } else if (key == "command") {
            if (!value.is_string()) return wrong_type(key, value, "a string");
            profile.command = value.get<std::string>();
        } else if (key == "arguments") {
            profile.arguments = QM_TRY(read_string_list(value, key));
        } else if (key == "environment") {
            profile.environment = QM_TRY(read_environment(value));
        } else if (key == "accounts") {
            profile.accounts = QM_TRY(read_list<Account>(value, key, read_account));
        } else {
            // Kept as it stands, so that reading and writing a profile loses no key unknown here.
            profile.other[key] = value;
        }
    }
    return profile;
}

Json write_environment(const std::map<std::string, std::string>& environment) {
    Json out = Json::object();
    for (const auto& [name, value] : environment) out[name] = value;
    return out;
}

// Writes only what is set, so an empty profile becomes {}. Inside an account, though, all three
// fields are written, even an empty environment.
Json write_profile(const Profile& p) {
    Json out = Json::object();
    if (p.open_as) out["open_as"] = std::string(open_as_names[static_cast<std::size_t>(*p.open_as)]);
    if (!p.command.empty()) out["command"] = p.command;
    if (!p.arguments.empty()) out["arguments"] = p.arguments;
    if (!p.environment.empty()) out["environment"] = write_environment(p.environment);
    if (!p.accounts.empty()) {
        Json accounts = Json::array();
        for (const auto& a : p.accounts) {
            Json account = Json::object();
            account["id"] = a.id;
            account["name"] = a.name;
            account["environment"] = write_environment(a.environment);
            accounts.push_back(std::move(account));
        }
        out["accounts"] = std::move(accounts);
    }
    // As read_profile fills it, `other` holds none of the keys written above, so nothing is
    // overwritten.
    for (const auto& [key, value] : p.other) out[key] = value;
    return out;
}

// `profiles` has no value until the first load or successful write, which account_folders tells
// apart from a loaded but empty set. Read or change it only with the lock held.
struct ProcessCopy {
    std::shared_mutex lock;
    std::optional<Profiles> profiles;
};

// A local static is built on first use, and the language makes that happen once even when threads
// race for it.
ProcessCopy& process_copy() {
    static ProcessCopy copy;
    return copy;
}

void replace_process_copy(const Profiles& profiles) {
    auto& copy = process_copy();
    std::unique_lock lock(copy.lock);
    copy.profiles = profiles;
}

}  // namespace

Json Profiles::to_json() const {
    Json out = Json::object();
    // Only "cli" is written. A missing key therefore has to mean Chat, and the default of
    // Profiles::open_as must agree with that.
    if (open_as == OpenAs::Cli) out["open_as"] = "cli";
    if (!agents.empty()) {
        Json list = Json::object();
        for (const auto& [id, profile] : agents) list[id] = write_profile(profile);
        out["agents"] = std::move(list);
    }
    for (const auto& [key, value] : other) out[key] = value;
    return out;
}

// All or nothing: one faulty profile fails the whole text, and no partly filled record is given
// out.
Result<Profiles> Profiles::from_json(std::string_view text) {
    auto parsed = base::parse_json(text, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!parsed) return base::fail(std::move(parsed).error().with_kind(HubErrorKind::Unreadable));
    const Json& v = *parsed;
    if (!v.is_object()) return wrong_type("agents.profiles", v, "an object");
    // Turns exceptions thrown while the values are read into an error result, like the other
    // faults.
    try {
        Profiles profiles;
        for (const auto& [key, value] : v.items()) {
            if (key == "agents") {
                if (!value.is_object()) return wrong_type(key, value, "an object");
                for (const auto& [id, profile] : value.items()) profiles.agents[id] = QM_TRY(read_profile(profile));
            } else if (key == "open_as") {
                profiles.open_as = QM_TRY(read_open_as(value));
            } else {
                profiles.other[key] = value;
            }
        }
        return profiles;
    } catch (const std::exception& e) {
        return unreadable(fmt::format("the profiles could not be read: {}", e.what()));
    }
}

// When the text is missing or does not read, the result is a default set, and that set replaces
// the shared copy too. The stored text stays as it is.
Profiles agent_profiles(const store::StoreHandle& store) {
    Profiles profiles;
    if (auto text = store::get_setting(store, profiles_key)) {
        if (auto read = Profiles::from_json(*text)) profiles = std::move(*read);
    }
    replace_process_copy(profiles);
    return profiles;
}

Result<void> write_profiles(const Profiles& profiles, const store::StoreHandle& store) {
    // The store comes first: if it fails, the function returns here and the shared copy still
    // matches what was stored before.
    QM_TRY(store::set_setting(store, profiles_key, profiles.to_json()));
    replace_process_copy(profiles);
    return {};
}

// Gives a copy, so the caller holds no lock while using it. Before the first load it is a default
// set.
Profiles cached_profiles() {
    auto& copy = process_copy();
    std::shared_lock lock(copy.lock);
    return copy.profiles.value_or(Profiles{});
}

// An agent without an entry gets an empty profile, so callers need no separate case for it.
Profile profile_of(const Profiles& profiles, std::string_view agent_id) {
    auto found = profiles.agents.find(std::string(agent_id));
    return found == profiles.agents.end() ? Profile{} : found->second;
}

bool opens_in_cli(const Profiles& profiles, std::string_view agent_id) {
    // Only the supported agents have a command-line program of their own.
    if (!supported_agent(agent_id)) return false;
    auto found = profiles.agents.find(std::string(agent_id));
    // The agent's own choice wins in both directions: with Cli as the common choice, a profile
    // that says Chat still opens as a chat.
    OpenAs open_as =
        found != profiles.agents.end() && found->second.open_as ? *found->second.open_as : profiles.open_as;
    return open_as == OpenAs::Cli;
}

// Replaces a leading "~" only when it stands alone or before a slash or backslash. With the home
// /home/u, "~/x" becomes "/home/u/x", while "~other/x" and "a~" stay unchanged.
std::string expand_home(std::string_view value, const std::optional<std::filesystem::path>& home) {
    if (!home || value.empty() || value.front() != '~') return std::string(value);
    if (value.size() > 1 && value[1] != '/' && value[1] != '\\') return std::string(value);
    return home->string() + std::string(value.substr(1));
}

// The account's variables are laid over the profile's, so the account wins where both set a name.
// An id that matches no account leaves the profile's own variables. The result is sorted by name.
std::vector<std::pair<std::string, std::string>> launch_environment(const Profile& profile,
                                                                    std::string_view account_id) {
    std::map<std::string, std::string> merged = profile.environment;
    for (const auto& account : profile.accounts) {
        if (account.id != account_id) continue;
        for (const auto& [name, value] : account.environment) merged[name] = value;
        break;
    }
    const auto home = platform::home_dir();
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(merged.size());
    for (const auto& [name, value] : merged) out.emplace_back(name, expand_home(value, home));
    return out;
}

// Collects the value of one variable from each account of the agent that sets it, in the order of
// the accounts. The profile's own environment is not consulted, and accounts with an empty value
// are skipped.
std::vector<std::filesystem::path> account_folders(std::string_view agent_id, std::string_view variable) {
    Profile profile;
    {
        auto& copy = process_copy();
        std::shared_lock lock(copy.lock);
        if (!copy.profiles) return {};
        // Copied out under the lock, so that the work on the accounts below runs without holding
        // it.
        profile = profile_of(*copy.profiles, agent_id);
    }
    const auto home = platform::home_dir();
    std::vector<std::filesystem::path> folders;
    for (const auto& account : profile.accounts) {
        auto value = account.environment.find(std::string(variable));
        if (value == account.environment.end() || value->second.empty()) continue;
        folders.emplace_back(expand_home(value->second, home));
    }
    return folders;
}

// Derives an id from the name and returns it. " My Work_2 " becomes "-my-work-2-" and then
// "my-work-2"; if that is taken, "my-work-2-2" is tried, then "my-work-2-3". The account keeps the
// name as typed, apart from the space around it.
std::string Profile::add_account(std::string_view name) {
    std::string base;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            base += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            base += c;
        else if (c == ' ' || c == '-' || c == '_')
            base += '-';
    }
    const auto first = base.find_first_not_of('-');
    base = first == std::string::npos ? std::string() : base.substr(first, base.find_last_not_of('-') - first + 1);
    // Reached by names without an ASCII letter or digit, since other characters are dropped above.
    if (base.empty()) base = "account";
    auto taken = [&](const std::string& id) {
        return std::ranges::any_of(accounts, [&](const Account& a) { return a.id == id; });
    };
    std::string id = base;
    for (int n = 2; taken(id); ++n) id = fmt::format("{}-{}", base, n);
    accounts.push_back(Account{id, std::string(base::trim_unicode_space(name)), {}});
    return id;
}

// Splits at white space outside quotes. Quoted parts join what they touch, so a"b c"d is the one
// word ab cd. A backslash is an ordinary character, which leaves Windows paths whole. A quote that
// is never closed runs to the end of the text.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty word from no word: "" in the text sets this without adding a character, and
    // so yields an empty argument.
    bool open = false;
    char quote = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = base::decode_utf8(text, at);
        const std::string_view bytes = text.substr(at, c.length);
        at += c.length;
        if (quote) {
            if (bytes.size() == 1 && bytes[0] == quote)
                quote = 0;
            else
                word += bytes;
        } else if (base::is_unicode_space(c.code_point)) {
            if (open) words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word.
            word.clear();
            open = false;
        } else if (bytes == "\"" || bytes == "'") {
            quote = bytes[0];
            open = true;
        } else {
            word += bytes;
            open = true;
        }
    }
    if (open) words.push_back(std::move(word));
    return words;
}

namespace {

// ASCII letters, digits and underscores, not starting with a digit.
bool is_variable_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

// Words without "=" or with an unfit name are left out silently. A=1 B="x y" 2C=3 D gives A as 1
// and B as x y. If a name comes twice, the later value stays.
std::map<std::string, std::string> parse_environment(std::string_view text) {
    std::map<std::string, std::string> environment;
    for (const auto& word : split_words(text)) {
        // Only the first "=" separates, so a value may contain more of them.
        const auto equals = word.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view name = base::trim_unicode_space(std::string_view(word).substr(0, equals));
        if (!is_variable_name(name)) continue;
        environment[std::string(name)] = word.substr(equals + 1);
    }
    return environment;
}

// Writes a word so that split_words reads it back as the same single word. It uses the kind of
// quote that the word lacks, as there is no way to escape a quote inside its own kind.
std::string quote_word(std::string_view word) {
    if (word.empty()) return "\"\"";
    const bool has_double = word.find('"') != std::string_view::npos;
    const bool has_single = word.find('\'') != std::string_view::npos;
    if (!base::has_unicode_space(word) && !has_double && !has_single) return std::string(word);
    if (!has_double) return fmt::format("\"{}\"", word);
    if (!has_single) return fmt::format("'{}'", word);
    // Each piece between single quotes in single quotes, the quotes
    // themselves in double quotes.
    std::string out;
    std::size_t from = 0;
    // For a"b'c the pieces are 'a"b' then "'" then 'c', written without a space so that they join
    // again. Empty pieces, as between two single quotes in a row, are skipped.
    while (true) {
        const auto to = word.find('\'', from);
        const std::string_view piece = word.substr(from, to == std::string_view::npos ? to : to - from);
        if (!piece.empty()) out += fmt::format("'{}'", piece);
        if (to == std::string_view::npos) break;
        out += "\"'\"";
        from = to + 1;
    }
    return out;
}

// One NAME=value to a line, which parse_environment reads back, as a line break is white space to
// split_words. An empty value needs no quotes here, because the name and "=" already make a word.
std::string environment_text(const std::map<std::string, std::string>& environment) {
    std::string out;
    for (const auto& [name, value] : environment) {
        if (!out.empty()) out += '\n';
        out += name;
        out += '=';
        if (!value.empty()) out += quote_word(value);
    }
    return out;
}

std::string arguments_text(const std::vector<std::string>& arguments) {
    std::string out;
    for (const auto& argument : arguments) {
        // quote_word never gives an empty text, so `out` is empty only before the first argument,
        // and an empty argument still shows as "".
        if (!out.empty()) out += ' ';
        out += quote_word(argument);
    }
    return out;
}

}  // namespace agent
