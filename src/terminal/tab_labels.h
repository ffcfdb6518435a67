#pragma once

// What the terminal panel writes about its terminals: a tab's label and the
// question asked before closing terminals in which agents are still busy.
// Pure functions of the terminals' names, so the rules are tested alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

class Terminal;

// At most 24 characters: a longer text keeps 23 and gets "…".
std::string short_label(std::string_view text);

// The label when there is one; a title that reads as a folder ("me@box:
// ~/src/app", "/usr", "C:\x") as the name and the folder's last part; any
// other title as it is; the name when the title is blank. Shortened.
std::string tab_label(const std::optional<std::string>& label, std::string_view title, std::string_view name);
std::string tab_label(const Terminal& terminal);

// Whether an agent works or waits in the terminal, by its activity mark or
// its last status report.
bool agent_busy(const Terminal& terminal);
// The name the close question gives a busy terminal: its label, else its title.
std::string busy_name(const Terminal& terminal);

struct CloseQuestion {
    std::string title;
    std::string message;
};
// The question for closing `listed` terminals of which `busy` (their names)
// are busy; none when none is.
std::optional<CloseQuestion> close_question(std::size_t listed, const std::vector<std::string>& busy);

}  // namespace terminal
