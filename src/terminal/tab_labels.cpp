/*
 * Words the labels of terminal tabs and the question asked before closing busy ones. A label is
 * chosen by falling through cases, from the given label over titles that look like a folder to the
 * plain title, and each result goes through short_label. The closing question takes the names of
 * the busy terminals, as busy_name gives them, and picks its wording by how many are busy and how
 * many are to be closed.
 */
#include "terminal/tab_labels.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "terminal/terminal.h"

namespace terminal {

namespace {

// Counted in characters, with the ellipsis included.
constexpr std::size_t label_limit = 24;

// What follows the last slash of a path, "/" when only slashes remain.
std::string last_part(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    if (path.empty()) return "/";
    // Both kinds of slash separate, whatever the platform: "~/src/app/" gives "app" and "C:\x"
    // gives "x". A path without any, such as "~", is returned whole.
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::string short_label(std::string_view text) {
    if (base::utf8_char_count(text) <= label_limit) return std::string(text);
    return std::string(base::first_chars(text, label_limit - 1)) + "\u2026";
}

std::string tab_label(const std::optional<std::string>& label, std::string_view title, std::string_view name) {
    // A label that is set wins even when it is empty; only its absence leads on to the title.
    if (label) return short_label(*label);
    const std::string_view t = base::trim_unicode_space(title);
    if (t.empty()) return short_label(name);
    const auto colon = t.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        const std::string_view user_host = t.substr(0, colon);
        // The part before the colon must look like user@host without spaces, so "me@box:
        // ~/src/app" becomes the name and "app", while a title like "Note: call me" stays as it
        // is.
        if (user_host.find('@') != std::string_view::npos && user_host.find(' ') == std::string_view::npos) {
            const std::string_view path = base::trim_unicode_space(t.substr(colon + 1));
            return short_label(fmt::format("{} \u00b7 {}", name, path.empty() ? std::string("/") : last_part(path)));
        }
    }
    // The name and the separator count towards the limit: "bash" and " · " take 7 characters,
    // which leaves 17 for the folder before it is cut.
    if (t.starts_with('/') || t.starts_with('~') || t.find(":\\") != std::string_view::npos)
        return short_label(fmt::format("{} \u00b7 {}", name, last_part(t)));
    return short_label(t);
}

std::string tab_label(const Terminal& terminal) { return tab_label(terminal.label, terminal.title, terminal.name); }

bool agent_busy(const Terminal& terminal) {
    // Either sign is enough, and a terminal without a status report is judged by its mark alone.
    if (terminal.activity == TerminalActivity::Working || terminal.activity == TerminalActivity::Blocked) return true;
    return terminal.status &&
           (terminal.status->state == ProgramState::Working || terminal.status->state == ProgramState::Blocked);
}

// Not shortened, so the question may show a title longer than the tab does.
std::string busy_name(const Terminal& terminal) { return terminal.label.value_or(terminal.title); }

std::optional<CloseQuestion> close_question(std::size_t listed, const std::vector<std::string>& busy) {
    // The branches below rely on this: from here on busy[0] exists.
    if (busy.empty()) return std::nullopt;
    if (busy.size() == 1 && listed == 1)
        return CloseQuestion{"Close the terminal?",
                             fmt::format("The agent in \u201c{}\u201d is still at work or waiting for you. Closing the "
                                         "terminal stops it; what it did so far stays.",
                                         busy[0])};
    if (busy.size() == 1)
        return CloseQuestion{"Close the terminals?",
                             fmt::format("The agent in \u201c{}\u201d is still at work or waiting for you. Closing its "
                                         "terminal stops it; what it did so far stays.",
                                         busy[0])};
    // With several busy terminals the text gives their number instead of names: `listed` 3 with
    // two busy says "Agents in 2 of these terminals".
    return CloseQuestion{"Close the terminals?",
                         fmt::format("Agents in {} of these terminals are still at work or waiting for you. Closing "
                                     "the terminals stops them; what they did so far stays.",
                                     busy.size())};
}

}  // namespace terminal
