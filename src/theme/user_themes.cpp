// The user theme folder: reading it into the registry, and saving and
// removing the themes in it.

#include <fcntl.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/fd_io.h"
#include "platform/folder_entries.h"
#include "platform/make_folders.h"
#include "platform/replace_file.h"
#include "platform/unique_fd.h"
#include "store/paths.h"
#include "theme/reading.h"
#include "theme/themes.h"

namespace theme {

namespace fs = std::filesystem;

namespace {

constexpr const char* log_target = "qm_theme::themes";

base::Error file_error(std::string message) { return base::Error(ThemeErrorKind::File, std::move(message)); }
base::Error name_error(std::string message) { return base::Error(ThemeErrorKind::Name, std::move(message)); }

base::Result<std::string> read_theme_file(const fs::path& path) {
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return base::fail(file_error(base::errno_text(bytes.error())));
    return std::move(*bytes);
}

// "json" after the last dot, a leading dot not counting as one.
bool has_json_extension(const std::string& name) {
    // "dusk.json" passes; ".json" fails because its only dot is at 0, and "dusk.JSON" fails
    // because case counts.
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

std::string lowercase(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// One theme that passed the checks of reload, kept aside until the registry is changed in one go.
// sort_key is the lower-case name, worked out once instead of at each comparison.
struct Accepted {
    fs::path path;
    ThemeHandle theme;
    std::optional<TerminalColors> terminal;
    std::string sort_key;
};

}  // namespace

// Works in two stages: the files are read, checked and sorted into `accepted` first, and only then
// does one update swap the user themes. A file that fails is logged and skipped, so it does not
// keep the others from loading. Without a themes folder the call changes nothing.
void Themes::reload(runtime::App& app) {
    const Themes& current = global(app);
    if (!current.themes_dir) return;
    const fs::path folder = *current.themes_dir;
    std::unordered_set<std::string> builtin_names;
    for (const auto& entry : current.builtin) builtin_names.insert(entry->name);

    std::vector<fs::path> candidates;
    // A folder that cannot be listed counts as empty: its themes leave the registry.
    if (auto entries = platform::folder_entries(folder, platform::Links::Refused))
        for (const platform::FolderEntry& entry : *entries)
            if (has_json_extension(entry.name)) candidates.push_back(folder / entry.name);
    // File order settles who gets a name claimed twice: if a.json and b.json both hold "Dusk",
    // a.json has it. Sorting makes that independent of the order in which the folder is listed.
    std::sort(candidates.begin(), candidates.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

    std::vector<Accepted> accepted;
    std::unordered_set<std::string> taken;
    for (const auto& path : candidates) {
        const std::string shown = store::path_text(path);
        auto bytes = read_theme_file(path);
        if (bytes && !base::is_valid_utf8(*bytes)) bytes = base::fail(file_error("the file is not UTF-8 text"));
        if (!bytes) {
            QM_LOG_TO(log_target, base::log::Level::Warn, "skipping the theme file {}: {}", shown,
                      bytes.error().with_causes());
            continue;
        }
        auto parsed = parse_theme_file(*bytes);
        if (!parsed) {
            QM_LOG_TO(log_target, base::log::Level::Warn, "skipping the theme file {}: {}", shown,
                      parsed.error().with_causes());
            continue;
        }
        // A clash drops that one theme, and the others in the file still count. Since built-in
        // names are refused too, a user theme can neither hide a built-in one nor replace its
        // palette.
        for (auto& [entry, terminal] : *parsed) {
            if (builtin_names.contains(entry.name) || taken.contains(entry.name)) {
                QM_LOG_TO(log_target, base::log::Level::Warn, "skipping the theme `{}` in {}: the name is taken",
                          entry.name, shown);
                continue;
            }
            taken.insert(entry.name);
            // Must come before the entry is moved from in the next statement.
            std::string key = lowercase(entry.name);
            accepted.push_back(
                {path, std::make_shared<const ThemeEntry>(std::move(entry)), std::move(terminal), std::move(key)});
        }
    }
    // Sorts by name without regard to case: "amber" before "Birch", which byte order would put
    // first. "Dusk" and "dusk" are two names with equal keys, and the stable sort leaves them in
    // file order.
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const Accepted& a, const Accepted& b) { return a.sort_key < b.sort_key; });

    global_mut(app, [&](Themes& themes) {
        // Palettes under other than built-in names came from earlier user themes. They go first,
        // so that a theme which vanished or lost its palette leaves none behind.
        std::erase_if(themes.terminal_palettes, [&](const auto& item) { return !builtin_names.contains(item.first); });
        themes.user.clear();
        themes.user.reserve(accepted.size());
        for (auto& theme : accepted) {
            if (theme.terminal)
                themes.terminal_palettes.insert_or_assign(theme.theme->name, std::move(*theme.terminal));
            themes.user.push_back({std::move(theme.path), std::move(theme.theme)});
        }
    });
    // The chosen handle still points at the entry from before the reload, so it is looked up again
    // by name to pick up edits. If the name is gone, the old entry stays chosen, kept alive by its
    // handle.
    if (current.chosen) {
        if (ThemeHandle fresh = find(app, current.chosen->name))
            global_mut(app, [&](Themes& themes) { themes.chosen = std::move(fresh); });
    }
}

namespace {

// ASCII letters and digits in lower case, every other run a "-".
std::string file_stem(std::string_view name) {
    // For "My Theme (v2)!" the space and the " (" each become one "-" once the next letter
    // arrives, while the closing ")!" adds nothing as no letter follows: "my-theme-v2". A name
    // without ASCII letters or digits gives "theme".
    std::string stem;
    bool pending_separator = false;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter) {
            pending_separator = !stem.empty();
            continue;
        }
        if (pending_separator) stem.push_back('-');
        pending_separator = false;
        stem.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return stem.empty() ? std::string("theme") : stem;
}

bool exists_at(const fs::path& path) { return platform::path_facts(path).has_value(); }

// Different names can share a stem, so files already there are stepped over: "dusk.json", then
// "dusk-2.json", "dusk-3.json".
fs::path new_file_for(const fs::path& folder, std::string_view name) {
    const std::string stem = file_stem(name);
    fs::path target = folder / (stem + ".json");
    for (int counter = 2; exists_at(target); ++counter) target = folder / fmt::format("{}-{}.json", stem, counter);
    return target;
}

// Whether the file's own text names a theme other than `name`; the registry
// does not list themes whose names an earlier file took, and they must not
// be lost by a rewrite.
bool file_names_other_themes(const base::Json& document, std::string_view name) {
    const base::Json* themes = base::json_array(document, "themes");
    if (!themes) return false;
    // An element without a readable name counts as another theme, which errs on the side of
    // keeping it.
    for (const auto& element : *themes) {
        auto other = base::json_string(element, "name");
        if (!other || *other != name) return true;
    }
    return false;
}

}  // namespace

// Checks the name and the folder, picks the file, builds its whole content, writes it and reloads.
// A name the registry already lists as a user theme goes back into its own file; another name gets
// a new file. The registry itself is changed by reload alone.
base::Result<ThemeHandle> Themes::save_user_theme(runtime::App& app, ThemeEntry theme,
                                                  std::optional<TerminalColors> terminal) {
    const std::string name(base::trim_unicode_space(theme.name));
    if (name.empty()) return base::fail(name_error("give the theme a name"));
    const Themes& themes = global(app);
    for (const auto& entry : themes.builtin)
        if (entry->name == name)
            return base::fail(
                name_error(fmt::format("`{}` is one of Quillmarch's own themes: save under another name", name)));
    if (!themes.themes_dir) return base::fail(file_error("the themes folder is not set up"));
    const fs::path folder = *themes.themes_dir;
    if (auto made = platform::make_folders(folder); !made)
        return base::fail(std::move(made).error().with_kind(ThemeErrorKind::File));

    std::optional<fs::path> existing;
    for (const auto& user_theme : themes.user) {
        if (user_theme.theme->name == name) {
            existing = user_theme.path;
            break;
        }
    }
    const fs::path target = existing ? *existing : new_file_for(folder, name);

    theme.name = name;
    base::Json entry_object = theme.to_json();
    if (terminal) entry_object.emplace("terminal", terminal->to_json());

    // The registry knows what the file held at the last reload, the file what it holds now. Both
    // are asked, as either may know of themes the other does not.
    bool registry_lists_others = false;
    for (const auto& user_theme : themes.user)
        if (store::same_path(user_theme.path, target) && user_theme.theme->name != name) registry_lists_others = true;

    std::optional<base::Json> merged;
    if (existing) {
        auto bytes = read_theme_file(target);
        auto document = bytes ? parse_theme_json(*bytes) : base::Result<base::Json>(std::unexpected(bytes.error()));
        // A file that no longer parses cannot be merged into. When the registry knows of other
        // themes in it, writing would lose them, so the save stops here.
        if (!document && registry_lists_others)
            return base::fail(file_error(fmt::format("{} holds other themes but no longer reads: edit it by hand",
                                                     store::path_text(target)))
                                  .with_cause(document.error()));
        if (document && (registry_lists_others || file_names_other_themes(*document, name))) {
            base::Json* elements = document->is_object() ? &(*document)["themes"] : nullptr;
            if (!elements || !elements->is_array()) return base::fail(file_error("the theme file has no themes"));
            // The theme replaces its own element in place, which leaves its neighbours and the
            // document's other members as they were. If the file has lost the name since the last
            // reload, the theme is appended.
            auto match = std::find_if(elements->begin(), elements->end(), [&](const base::Json& element) {
                auto other = base::json_string(element, "name");
                return other && *other == name;
            });
            if (match != elements->end())
                *match = std::move(entry_object);
            else
                elements->push_back(std::move(entry_object));
            merged = std::move(*document);
        }
    }
    base::Json document;
    if (merged) {
        document = std::move(*merged);
    } else {
        document = base::Json::object();
        document.emplace("name", name);
        document.emplace("author", nullptr);
        document.emplace("url", nullptr);
        document.emplace("themes", base::Json::array({std::move(entry_object)}));
    }

    if (auto written = platform::write_file_atomically(platform::Unconfined{target}, render_theme_file(document),
                                                       {.folder_links = platform::FolderLinks::Followed});
        !written)
        return base::fail(file_error(fmt::format("writing {}", store::path_text(target))).with_cause(written.error()));

    // The result comes from the registry and not from the argument, so the caller gets the same
    // handle that find gives out, and a theme that reload skipped shows up as an error.
    reload(app);
    ThemeHandle saved = find(app, name);
    if (!saved) return base::fail(file_error("the saved theme did not read back"));
    return saved;
}

// Deletes the whole file, and therefore refuses when the registry lists another theme from the
// same path. A removed theme that was the chosen one stays chosen, because reload keeps the old
// handle when the name is no longer found.
base::Result<void> Themes::remove_user_theme(runtime::App& app, std::string_view name) {
    const Themes& themes = global(app);
    auto found = std::find_if(themes.user.begin(), themes.user.end(),
                              [&](const UserTheme& user_theme) { return user_theme.theme->name == name; });
    if (found == themes.user.end()) return base::fail(name_error(fmt::format("`{}` is not one of your themes", name)));
    const fs::path path = found->path;
    for (const auto& user_theme : themes.user) {
        if (store::same_path(user_theme.path, path) && user_theme.theme->name != name)
            return base::fail(
                name_error(fmt::format("{} holds other themes too: edit it by hand", store::path_text(path))));
    }
    std::error_code ec;
    // fs::remove returns false without an error code when the file was already gone. That counts
    // as a failure too, and its text is supplied by hand.
    if (!fs::remove(path, ec) || ec) {
        std::string cause = ec ? base::errno_text(ec.value()) : std::string("No such file or directory");
        return base::fail(
            file_error(fmt::format("removing {}", store::path_text(path))).with_cause(base::Error(cause)));
    }
    reload(app);
    return {};
}

}  // namespace theme
