#pragma once

// The composer's completion of the word at the cursor: "@" mentions of the
// fixed kinds, code symbols, the project's files and folders and its pull
// requests, and "/" commands of the chat's agent as the prompt's first word.
// Pure functions over shared, read-only lists, run on the background
// executor at every keystroke.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/notes/pull_request_notes.h"
#include "runtime/hooks.h"

namespace agent {

struct MentionCandidate {
    std::string label;
    std::string detail;
    // What replaces the typed mention; it starts with the trigger.
    std::string insert;
    friend bool operator==(const MentionCandidate&, const MentionCandidate&) = default;
};

struct MentionMenu {
    // The text after the trigger up to the cursor.
    std::string query;
    // Byte offsets of the trigger and of the cursor in the composer's text.
    std::size_t start = 0;
    std::size_t cursor = 0;
    char trigger = '@';
    // Never empty while the menu is open.
    std::vector<MentionCandidate> candidates;
    std::size_t selected = 0;
};

struct MentionSymbol {
    std::string name;
    std::string kind;
    std::string path;
    std::uint64_t line = 0;
};

using SharedPaths = std::shared_ptr<const std::vector<std::string>>;
using SharedSymbols = std::shared_ptr<const std::vector<MentionSymbol>>;

struct MentionKind {
    std::string_view name;
    std::string_view description;
};
// The fixed kinds in the order the menu shows them.
const std::vector<MentionKind>& mention_kinds();

inline constexpr std::size_t max_mention_rows = 8;
inline constexpr std::size_t max_command_rows = 200;
inline constexpr std::size_t max_symbol_rows = 3;

// What the completion reads; none of it is copied.
struct MentionInputs {
    SharedPaths files;
    SharedSymbols symbols;
    const std::vector<ChatPullRequest>* pull_requests = nullptr;
    // The agent's commands as (name without "/", description).
    const std::vector<std::pair<std::string, std::string>>* commands = nullptr;
    // Whether "@tabs" is offered.
    bool shared_tabs = false;
};

// The word at the cursor when it starts a mention: the trigger's offset and
// character; none when the menu is to be closed.
struct MentionWord {
    std::size_t start = 0;
    std::size_t end = 0;
    char trigger = '@';
    std::string_view query;
};
std::optional<MentionWord> mention_word(std::string_view text, std::size_t cursor);

// "pr", "pr:…", "pr#…" (without "/") or "pr" followed by digits.
bool is_pr_query(std::string_view query);

// The menu for the word; none when nothing matches (or `stop` asked for
// none). `previous` keeps its highlighted row while the trigger stays where
// it was.
std::optional<MentionMenu> complete_mention(const MentionWord& word, const MentionInputs& inputs,
                                            const MentionMenu* previous, std::stop_token stop = {});

// `fresh` for the menu `shown`, whose rows stay where they are drawn: the
// menu grows upwards from the composer, so the rows `fresh` adds go above
// those shown, as many as there is room for, and the highlight stays on
// its row.
// For names that arrive while the menu is open; a keystroke ranks afresh.
MentionMenu keep_rows_in_place(const MentionMenu& shown, MentionMenu fresh);

// The file list the completion reads: one entry per folder that holds a
// listed file ("a/", "a/b/"), sorted byte-wise without repeats, then the
// files in the order given.
std::vector<std::string> mention_file_list(const std::vector<std::string>& files);

// The code index's scan of the listed files for symbols, an application
// global that the code index installs; without it mentions offer no symbols.
// Called on the background executor with copies of what it reads.
struct MentionSymbolScan {
    std::function<std::vector<MentionSymbol>(const std::vector<LabelledFolder>& roots,
                                             const std::vector<std::string>& files)>
        scan;
};
QM_HOOK(agent, MentionSymbolScan);

}  // namespace agent
