/*
 * Carries out the theme control methods: call_theme_method picks a body by name, and the body
 * reads JSON parameters, works on the state in theme::Themes and builds a text reply. Get,
 * preview, discard and list answer at once. Save, use, delete and import return a ThemeAnswer, and
 * reply_of holds its reply back while a theme choice is written to the store. Previews share one
 * slot in Themes, so a body that needs the previewed theme must read it before it clears the slot.
 * Partial themes pass through merge_theme_changes, which checks them before anything shown is
 * touched.
 */
#include "workspace/app/theme_methods.h"

#include <array>

#include <fmt/format.h>

#include "base/text.h"
#include "control/registry.h"
#include "theme/color.h"
#include "theme/themes.h"
#include "workspace/app_state.h"
#include "workspace/error.h"

namespace workspace {

namespace {

// A method's answer, and the theme choice that the store is to take before
// it is given: the reply says "in use" only once the choice is stored.
struct ThemeAnswer {
    base::Json reply;
    // Empty when the stored choice stays as it is, as after deleting a theme that was not chosen;
    // reply_of then answers without going to the store.
    std::optional<Appearance> choice;
    // The refused choice's error is told inside this sentence.
    std::string refused;
};

// Gives the refusals made here for bad parameters one error kind, so a caller can tell them from
// failures of the store or of a theme file.
base::Error argument_error(std::string message) {
    return base::Error(WorkspaceErrorKind::Argument, std::move(message));
}

// Null stands both for parameters that are not an object and for an absent key. A key holding JSON
// null gives a non-null pointer, so callers test the value's type themselves. The pointer leads
// into `params` and is good only as long as that lives.
const base::Json* member(const base::Json& params, std::string_view key) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}

bool is_preview_shown(const runtime::App& app) { return theme::Themes::global(app).preview != nullptr; }

std::string mode_text(const theme::ThemeEntry& entry) { return std::string(theme::mode_name(entry.mode)); }

// The highlight block is written with underscores but read under the
// dotted names the colour guide gives too; a change under those is no
// missing token.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> editor_aliases = {{
    {"editor.background", "editor_background"},
    {"editor.foreground", "editor_foreground"},
    {"editor.active_line.background", "editor_active_line"},
    {"editor.line_number", "editor_line_number"},
    {"editor.active_line_number", "editor_active_line_number"},
    {"editor.invisible", "editor_invisible"},
}};

// Finds where a changed key belongs in the written theme; null makes find_missing_tokens report
// the key. For prefix "highlight" and key "editor.line_number", a theme that has only
// "editor_line_number" still yields a place.
const base::Json* theme_member(const base::Json& theme, const std::string& prefix, const std::string& key) {
    if (!theme.is_object()) return nullptr;
    if (auto it = theme.find(key); it != theme.end()) return &*it;
    // The aliases hold only directly under `highlight`: the same dotted key under `colors` or
    // deeper inside the highlight block must match as written.
    if (prefix == "highlight")
        for (const auto& [dotted, written] : editor_aliases)
            if (dotted == key)
                if (auto it = theme.find(written); it != theme.end()) return &*it;
    return nullptr;
}

std::string_view trimmed_view(std::string_view text) { return base::trim_unicode_space(text); }

base::Result<base::Json> theme_get(runtime::App& app) {
    theme::ThemeHandle active = theme::Themes::active_theme(app);
    const bool preview = is_preview_shown(app);
    base::Json json = active->to_json();
    // Terminal colors are kept apart from the theme entry, so they are added by hand, under the
    // same "terminal" key that theme_preview reads from `changes`.
    if (auto terminal = theme::Themes::terminal_colors(app)) json["terminal"] = terminal->to_json();
    std::string prefix = preview ? "A preview is shown (not saved yet), made from " : "The theme in use: ";
    return text_reply(
        fmt::format("{}{}\n\n{}\n\n{}", prefix, active->name, base::to_json_text_pretty(json), theme_color_guide));
}

// Lays `changes` over a base theme and shows the result without saving it. The base is the theme
// named by `from`, or else the active one. Each refusal returns before set_preview, so a bad call
// leaves the screen and an earlier preview as they were.
base::Result<base::Json> theme_preview(const base::Json& params, runtime::App& app) {
    const base::Json* from = member(params, "from");
    // A `from` that is not a string counts as not given, and the active theme becomes the base.
    const bool from_named = from && from->is_string();
    theme::ThemeHandle base;
    if (from_named) {
        const std::string& name = from->get_ref<const std::string&>();
        base = theme::Themes::find(app, name);
        if (!base) return base::fail(argument_error(fmt::format("no theme `{}` (theme_list shows them)", name)));
    } else {
        base = theme::Themes::active_theme(app);
    }

    base::Json changes = base::Json::object();
    // Absent or null `changes` leave the empty object, which previews the base unchanged and
    // reports "0 changes".
    if (const base::Json* given = member(params, "changes"); given && !given->is_null()) {
        if (!given->is_object())
            return base::fail(argument_error(R"(`changes` is part of a theme: an object such as {"colors": {...}})"));
        // Copied because the terminal block is cut out below, and the caller's parameters are
        // const.
        changes = *given;
    }

    const theme::Themes& themes = theme::Themes::global(app);
    std::optional<theme::TerminalColors> terminal;
    // Building on a shown preview must go on from the preview's own terminal colors: a lookup by
    // the base's name would ask for those that belong to the named theme and lose the unsaved
    // ones.
    if (!from_named && themes.preview)
        terminal = themes.preview_terminal;
    else
        terminal = theme::Themes::terminal_colors_of(app, base->name);

    // The terminal block is merged here and removed, since ThemeEntry does not carry it and the
    // token check in merge_theme_changes works on the entry alone. It is parsed before the erase,
    // which invalidates the iterator.
    if (auto it = changes.find("terminal"); it != changes.end()) {
        theme::TerminalColors given = QM_TRY(theme::TerminalColors::from_json(*it));
        changes.erase(it);
        theme::TerminalColors merged = terminal.value_or(theme::TerminalColors{});
        // Overlaid color by color: a change that gives only red keeps the base's other colors. A
        // base without terminal colors starts from an empty set, so only the given ones are
        // filled.
        for (std::size_t i = 0; i < merged.colors.size(); ++i)
            if (given.colors[i]) merged.colors[i] = given.colors[i];
        terminal = merged;
    }

    theme::ThemeEntry merged = QM_TRY(merge_theme_changes(*base, changes));
    const std::size_t count = count_changed_values(changes);
    const std::string base_name = base->name;
    // The preview is put in place first, so that the appearance applied next is worked out with
    // it.
    theme::Themes::set_preview(app, theme::ParsedTheme{std::move(merged), std::move(terminal)});
    AppState::reapply_appearance(app);
    return text_reply(fmt::format(
        "Shown now ({} change{} on {}). Ask the user how it looks; theme_save keeps it, theme_discard drops it.", count,
        count == 1 ? "" : "s", base_name));
}

// Saves the active theme under a new name, ends the preview and asks for the saved theme to be
// chosen. Without a preview it makes a named copy of the theme in use.
base::Result<ThemeAnswer> theme_save(const base::Json& params, runtime::App& app) {
    std::string name = QM_TRY(theme_name_argument(params));
    // The entry and the terminal colors are both read while the preview still stands; clearing it
    // first would save the theme underneath instead. A copy is needed because the name changes and
    // the active theme is shared through a handle.
    theme::ThemeEntry copy = *theme::Themes::active_theme(app);
    copy.name = name;
    std::optional<theme::TerminalColors> terminal = theme::Themes::terminal_colors(app);
    theme::ThemeHandle saved = QM_TRY(theme::Themes::save_user_theme(app, std::move(copy), std::move(terminal)));
    // Reached only after a successful save, so a failed one leaves the unsaved work on screen for
    // another try.
    theme::Themes::set_preview(app, std::nullopt);
    return ThemeAnswer{
        .reply = text_reply(fmt::format("Saved as \u201c{}\u201d and in use. The user can pick it, or another, in "
                                        "Settings \u2192 Appearance \u2192 Theme.",
                                        name)),
        .choice = Appearance::named(saved->name),
        .refused = fmt::format("Saved as \u201c{}\u201d, but it could not be made the theme in use", name)};
}

// Clears the slot before reapplying, so the appearance is worked out without the preview. With no
// preview it changes nothing and still answers normally, so a repeated call is harmless.
base::Result<base::Json> theme_discard(runtime::App& app) {
    if (!is_preview_shown(app)) return text_reply("There was no preview.");
    theme::Themes::set_preview(app, std::nullopt);
    AppState::reapply_appearance(app);
    return text_reply("Dropped: Quillmarch looks as before.");
}

// Lists the system choice first, then one line for each theme with its mode, such as "Dusk: dark,
// the user's (in use)". The marks follow the stored or chosen theme and not the preview, which
// gets a line of its own at the end.
base::Result<base::Json> theme_list(runtime::App& app) {
    const Appearance choice = load_appearance(AppState::global(app).store());
    const bool system = choice.kind == Appearance::Kind::System;
    std::vector<std::string> lines;
    lines.push_back(std::string("system: follows the system (Modern Light or Modern Dark)") +
                    (system ? " (in use)" : ""));
    const theme::ThemeHandle& chosen = theme::Themes::global(app).chosen;
    for (const auto& [entry, user] : theme::Themes::all(app)) {
        std::string line = fmt::format("{}: {}", entry->name, mode_text(*entry));
        if (user) line += ", the user's";
        // While the system is followed no named theme is marked, even if `chosen` holds one, so
        // the mark does not appear both here and on the first line. `chosen` can be null, hence
        // the test before its name is read.
        if (!system && chosen && entry->name == chosen->name) line += " (in use)";
        lines.push_back(std::move(line));
    }
    if (is_preview_shown(app)) lines.emplace_back("A preview is shown over it (theme_save keeps it).");
    return text_reply(fmt::format("{}", fmt::join(lines, "\n")));
}

// Compared without regard to ASCII case, so "System" works too. theme_use asks this before it
// looks up themes, so the word wins over a theme of the same name.
bool is_system_word(std::string_view name) { return base::ascii_iequals(name, "system"); }

// Resolves the name to a choice and leaves storing it to reply_of; unlike theme_discard it does
// not reapply the appearance itself.
base::Result<ThemeAnswer> theme_use(const base::Json& params, runtime::App& app) {
    std::string name = QM_TRY(theme_name_argument(params));
    Appearance choice = Appearance::system();
    if (!is_system_word(name)) {
        theme::ThemeHandle found = theme::Themes::find(app, name);
        if (!found) return base::fail(argument_error(fmt::format("no theme `{}` (theme_list shows them)", name)));
        // Takes the name from the theme that was found, so the store holds its own spelling and
        // not the caller's.
        choice = Appearance::named(found->name);
    }
    // Dropped only after the name has been resolved: an unknown theme is refused with the preview
    // still showing.
    theme::Themes::set_preview(app, std::nullopt);
    return ThemeAnswer{.reply = text_reply(fmt::format("Quillmarch now uses {}.", name)),
                       .choice = std::move(choice),
                       .refused = fmt::format("Could not switch to {}", name)};
}

// Removes the user's theme first and then looks at the stored choice, so a failed removal leaves
// the choice alone. The choice is replaced only when it names this theme.
base::Result<ThemeAnswer> theme_delete(const base::Json& params, runtime::App& app) {
    std::string name = QM_TRY(theme_name_argument(params));
    QM_TRY(theme::Themes::remove_user_theme(app, name));
    ThemeAnswer answer{.reply = text_reply(fmt::format("Deleted \u201c{}\u201d.", name)), .choice = {}, .refused = {}};
    const Appearance choice = load_appearance(AppState::global(app).store());
    // A stored choice must not go on naming a theme that is gone, so it falls back to following
    // the system. In that case the reply waits for the store.
    if (choice.kind == Appearance::Kind::Named && choice.name == name) {
        answer.choice = Appearance::system();
        // The removal is already done when the store refuses, so the error has to say that the
        // theme is deleted and only the choice failed.
        answer.refused =
            fmt::format("Deleted \u201c{}\u201d, but the choice to match the system could not be saved", name);
    } else {
        // No choice needs storing here, so the appearance is reapplied directly and reply_of
        // answers at once.
        AppState::reapply_appearance(app);
    }
    return answer;
}

// Converts the given text, saves the result as a user theme and asks for it to be chosen. A
// failure in converting or saving returns before any choice is made.
base::Result<ThemeAnswer> theme_import(const base::Json& params, runtime::App& app) {
    const base::Json* text = member(params, "text");
    if (!text || !text->is_string()) return base::fail(argument_error("give the theme file's JSON as `text`"));
    std::optional<std::string> name;
    // The name is optional: an absent, non-string or blank one is passed on as none. That is why
    // the reply and the choice below use the saved theme's name and not this argument.
    if (const base::Json* given = member(params, "name"); given && given->is_string()) {
        std::string_view trimmed = trimmed_view(given->get_ref<const std::string&>());
        if (!trimmed.empty()) name = std::string(trimmed);
    }
    theme::ParsedTheme imported =
        QM_TRY(theme::Themes::import_vscode(app, text->get_ref<const std::string&>(), std::move(name)));
    theme::ThemeHandle saved =
        QM_TRY(theme::Themes::save_user_theme(app, std::move(imported.entry), std::move(imported.terminal)));
    return ThemeAnswer{
        .reply = text_reply(fmt::format(
            "Imported as \u201c{}\u201d ({}) and in use. theme_preview can adjust it; theme_save keeps the changes.",
            saved->name, mode_text(*saved))),
        .choice = Appearance::named(saved->name),
        .refused = fmt::format("Imported as \u201c{}\u201d, but it could not be made the theme in use", saved->name)};
}

// The names put into the registry. Each needs a matching branch in call_theme_method, or its calls
// end in "unknown method"; the array's size has to grow with the list.
constexpr std::array<std::string_view, 8> method_names = {"theme.get",     "theme.preview", "theme.save",
                                                          "theme.discard", "theme.list",    "theme.use",
                                                          "theme.delete",  "theme.import"};

}  // namespace

// Appended to each theme_get reply. The header's extern declaration gives this constant external
// linkage; without it a const at namespace scope would be private to this source file. The token
// names are what callers type into `changes`, so they have to match the keys that
// find_missing_tokens accepts, aliases included.
const std::string_view theme_color_guide =
    "Where Quillmarch takes its colors from (`colors`):\n"
    "- sidebar.background: the window's frame: the column of icons on the left, the title and status bars, and around "
    "the panels. title_bar.background, status_bar.background and tab_bar.background are part of it: change them "
    "together.\n"
    "- background: the panels on the frame (chat, editor, files, the settings page) and dialogs; border: their "
    "outlines and the lines between things.\n"
    "- foreground: text; muted.foreground: secondary text (descriptions, times, placeholders).\n"
    "- muted.background: the user's messages in a chat, segmented switches, code in text.\n"
    "- popover.background / popover.foreground: menus, pop-ups and dropdowns.\n"
    "- list.hover.background / list.active.background: a row under the pointer / the selected row (lists, menus).\n"
    "- primary.background / primary.foreground (and .hover / .active): filled main buttons (Send, Add).\n"
    "- secondary.background (and .hover / .active): plain buttons; input.border: text fields' outline.\n"
    "- ring: the focus outline; info.background: highlights; link: links; selection.background: selected text.\n"
    "- accent.background / accent.foreground: hovered menu items and tabs.\n"
    "- tab.active.background / tab.active.foreground: the open tab; tab.foreground: the others.\n"
    "- success / warning / danger (.background, .foreground): status badges, errors.\n"
    "- scrollbar.thumb.background (and .hover): scrollbars. caret: the text cursor.\n"
    "- base.red, base.green, base.blue, base.yellow, base.magenta, base.cyan (and .light): colored marks and charts.\n"
    "The code editor (`highlight`): editor.background, editor.foreground, editor.active_line.background, "
    "editor.line_number, editor.active_line_number; created, modified, deleted (change bars, diffs); "
    "syntax.<name>.color for code: keyword, string, function, type, comment, number, constant, property, variable, "
    "attribute, tag, title, operator, punctuation; a syntax entry can also set font_style (italic) and font_weight "
    "(700 for bold).\n"
    "The terminal (`terminal`, beside `colors`): its 16 colors by name: black, red, green, yellow, blue, magenta, "
    "cyan, white, and bright_ of each; a theme without them keeps the terminal's usual palette.\n"
    "Change bars beside the editor's line numbers use success (added), info (changed) and danger (deleted).\n"
    "Colors are #rrggbb or #rrggbbaa. A light theme has mode \"light\", a dark one \"dark\". Fonts, sizes, corners, "
    "the accent color, density and the window's background are the user's settings, not part of a theme.";

// A missing, non-string or blank name gives the same refusal; "  Dusk " comes back as "Dusk". The
// result is a copy because the trimmed view points into `params`.
base::Result<std::string> theme_name_argument(const base::Json& params) {
    const base::Json* name = member(params, "name");
    if (name && name->is_string()) {
        std::string_view trimmed = trimmed_view(name->get_ref<const std::string&>());
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return base::fail(argument_error("give the theme's `name`"));
}

// Changing {"colors": {"border": "#111111", "link": "#222222"}} by {"colors": {"link": "#333333"}}
// keeps the border and replaces the link. A null in the change overwrites the value and does not
// remove the key.
void merge_json(base::Json& target, const base::Json& change) {
    if (target.is_object() && change.is_object()) {
        for (const auto& [key, value] : change.items()) {
            auto it = target.find(key);
            // The new member starts as null, which is no object, so the recursive call takes the
            // replacing path and copies the whole value in.
            if (it == target.end()) it = target.emplace(key, nullptr).first;
            merge_json(*it, value);
        }
        return;
    }
    target = change;
}

// Walks the change and the theme side by side; `theme` is the part of the theme that lies at
// `prefix`. Paths are added to `missing` without clearing it, which lets the recursion collect
// them in one list.
void find_missing_tokens(const base::Json& change, const base::Json& theme, const std::string& prefix,
                         std::vector<std::string>& missing) {
    if (!change.is_object()) return;
    // Under "highlight.syntax" an entry's name is checked but the walk stops there: "keywrod" is
    // reported as "highlight.syntax.keywrod", while a field within "keyword" is not looked at.
    const bool in_syntax = prefix.ends_with("syntax");
    for (const auto& [key, value] : change.items()) {
        std::string path = prefix.empty() ? key : prefix + "." + key;
        const base::Json* place = theme_member(theme, prefix, key);
        if (!place) {
            missing.push_back(std::move(path));
            // A missing object is reported once by its own path; its members would all be missing
            // as well.
            continue;
        }
        if (value.is_object() && !in_syntax) find_missing_tokens(value, *place, path, missing);
    }
}

// {"mode": "dark", "colors": {"border": "#111111", "link": "#222222"}} counts 3, since the objects
// themselves add nothing. An empty object counts 0.
std::size_t count_changed_values(const base::Json& value) {
    if (!value.is_object()) return 1;
    std::size_t count = 0;
    for (const auto& [key, member] : value.items()) count += count_changed_values(member);
    return count;
}

// Checks the top-level keys and the mode, merges as JSON, parses the result, and then looks for
// unknown tokens and unreadable colors. The base is not altered, and the first group of problems
// found is the one returned.
base::Result<theme::ThemeEntry> merge_theme_changes(const theme::ThemeEntry& base, const base::Json& changes) {
    static constexpr std::array<std::string_view, 5> allowed = {"name", "mode", "colors", "highlight", "terminal"};
    for (const auto& [key, value] : changes.items()) {
        // Catches a color placed at the top level, such as {"border": "#111111"}, with a hint
        // about where it belongs, before the general token check.
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return base::fail(argument_error(fmt::format(
                R"(`{}` is not part of a theme: put colors under "colors" and the editor's under "highlight")", key)));
    }
    if (auto mode = changes.find("mode"); mode != changes.end()) {
        // The match is exact, so "Dark" is refused.
        if (!mode->is_string() || (*mode != "light" && *mode != "dark"))
            return base::fail(argument_error(R"(`mode` is "light" or "dark")"));
    }
    base::Json merged = base.to_json();
    merge_json(merged, changes);
    theme::ThemeEntry entry = QM_TRY(theme::ThemeEntry::from_json(merged));

    std::vector<std::string> missing;
    // Compared with the parsed entry written out again, not with `merged`: merging puts every
    // changed key into `merged`, so nothing would ever be missing there. A key that parsing
    // dropped shows up only this way.
    find_missing_tokens(changes, entry.to_json(), "", missing);
    if (!missing.empty())
        return base::fail(
            argument_error(fmt::format("no such token: {} (theme_get lists them all)", fmt::join(missing, ", "))));

    std::vector<std::string> not_colors;
    if (auto colors = changes.find("colors"); colors != changes.end() && colors->is_object()) {
        for (const auto& [key, value] : colors->items()) {
            // Only strings are tested as colors here; other values were left to the parsing above.
            if (!value.is_string()) continue;
            const std::string& text = value.get_ref<const std::string&>();
            // Bad values are gathered and refused together, as in "colors.border = bluish", so the
            // caller can correct them in one go.
            if (!theme::parse_color_text(text)) not_colors.push_back(fmt::format("colors.{} = {}", key, text));
        }
    }
    if (!not_colors.empty())
        return base::fail(
            argument_error(fmt::format("not colors: {} (use #rrggbb or #rrggbbaa)", fmt::join(not_colors, ", "))));
    return entry;
}

namespace {

// The choice on the writer lane, then the reply, or the refusal in its sentence.
control::MethodReply reply_once_chosen(ThemeAnswer answer, runtime::App& app) {
    // Answered within the method's own wait, however long the writer lane's
    // queue is under another program's lock.
    auto choosing = AppState::choose_theme(app, std::move(*answer.choice), std::chrono::seconds(5));
    // `answer` is a by-value parameter so that it lives in the coroutine's frame: the reply and
    // the refusal sentence are read after this wait, when the caller's object may be gone.
    base::Result<void> chosen = co_await std::move(choosing);
    // What the method did before, such as saving a theme, is not undone; the sentence in `refused`
    // tells which part succeeded.
    if (!chosen) co_return std::unexpected(std::move(chosen).error().context(answer.refused));
    co_return std::move(answer.reply);
}

// Sends an error or an answer without a choice back at once. Only an answer with a choice may go
// to reply_once_chosen, which dereferences it unchecked.
control::MethodReply reply_of(base::Result<ThemeAnswer> answer, runtime::App& app) {
    if (!answer) return control::MethodReply::ready(std::unexpected(std::move(answer).error()));
    if (!answer->choice) return control::MethodReply::ready(std::move(answer->reply));
    return reply_once_chosen(std::move(*answer), app);
}

}  // namespace

// The bodies run to their end inside this call and a waiting reply keeps only its ThemeAnswer, so
// `params` need not outlive the call.
control::MethodReply call_theme_method(std::string_view method, const base::Json& params, runtime::App& app) {
    using Ready = control::MethodReply;
    if (method == "theme.get") return Ready::ready(theme_get(app));
    if (method == "theme.preview") return Ready::ready(theme_preview(params, app));
    if (method == "theme.save") return reply_of(theme_save(params, app), app);
    if (method == "theme.discard") return Ready::ready(theme_discard(app));
    if (method == "theme.list") return Ready::ready(theme_list(app));
    if (method == "theme.use") return reply_of(theme_use(params, app), app);
    if (method == "theme.delete") return reply_of(theme_delete(params, app), app);
    if (method == "theme.import") return reply_of(theme_import(params, app), app);
    return Ready::ready(base::fail(argument_error(fmt::format("unknown method `{}`", method))));
}

void register_theme_methods(runtime::App& app) {
    for (std::string_view name : method_names) {
        // Deferred: the methods that choose a theme answer once the store has it.
        control::ControlRegistry::register_method(
            app, name, control::MethodKind::Deferred,
            control::deferred_handler([method = std::string(name)](base::Json params, runtime::App& app) {
                // Each handler owns its method name as a string and goes through the same
                // dispatcher that tests call directly.
                return call_theme_method(method, params, app);
            }));
    }
}

}  // namespace workspace
