/*
 * Finds the mention or command being typed at the cursor and builds the menu of rows that could
 * complete it. mention_word cuts the word out of the text, complete_mention picks the sources by
 * its trigger and query, and each source returns or appends rows already in order.
 * keep_rows_in_place then merges a fresh menu into one on screen when names arrive late. Offsets
 * are bytes of UTF-8 text, and a MentionWord's query is a view into that text, which must outlive
 * it; the menu holds its own copy.
 */
#include "agent/panel/mention_complete.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "agent/connection/unicode_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "search/fuzzy.h"
#include "search/quick_open_ranking.h"

namespace agent {

namespace {

// The offset of the character that ends at `end`.
std::size_t previous_char(std::string_view text, std::size_t end) {
    // `end` must be above 0, or the subtraction wraps round. The step back over continuation bytes
    // lands on the first byte of a character of several bytes.
    std::size_t at = end - 1;
    while (at > 0 && base::is_utf8_continuation(text, at)) --at;
    return at;
}

// Decodes the whole character before `end`, so that Unicode spaces of several bytes separate words
// too. It shares previous_char's need for `end` above 0.
bool space_before(std::string_view text, std::size_t end) {
    return base::is_unicode_space(base::decode_utf8(text, previous_char(text, end)).code_point);
}

MentionCandidate kind_row(const MentionKind& kind) {
    return {fmt::format("@{}", kind.name), std::string(kind.description), fmt::format("@{} ", kind.name)};
}

// Ranks the commands for a query without regard to case. The rows point into `commands` until they
// are built, so the list must stay unchanged during the call.
std::vector<MentionCandidate> command_rows(std::string_view query,
                                           const std::vector<std::pair<std::string, std::string>>& commands) {
    const std::string lowered = text::to_lower(query);
    struct Scored {
        std::int32_t score;
        const std::pair<std::string, std::string>* command;
    };
    std::vector<Scored> scored;
    for (const auto& command : commands) {
        const std::string name = text::to_lower(command.first);
        // With nothing typed all commands score 0, and the sort below falls back to their names.
        if (lowered.empty()) {
            scored.push_back({0, &command});
        } else if (name.starts_with(lowered)) {
            // Among prefix matches the shorter name wins: for "re", "reset" scores 995 and
            // "review" 994.
            scored.push_back({1000 - static_cast<std::int32_t>(name.size()), &command});
        } else if (auto score = search::fuzzy_score(lowered, name)) {
            scored.push_back({*score, &command});
        }
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.command->first < b.command->first;
    });
    std::vector<MentionCandidate> rows;
    for (const Scored& s : scored) {
        if (rows.size() == max_command_rows) break;
        rows.push_back(
            {fmt::format("/{}", s.command->first), s.command->second, fmt::format("/{} ", s.command->first)});
    }
    return rows;
}

// Offers pull requests whose number starts with what follows "pr", or whose title contains it in
// any case. For "pr#12" that is 12, 120 and a title with "12" in it. The rows keep the order of
// the list and stop at max_mention_rows.
std::vector<MentionCandidate> pull_request_rows(std::string_view query, const std::vector<ChatPullRequest>* prs) {
    std::string_view rest = query;
    while (rest.starts_with("pr")) rest.remove_prefix(2);
    while (!rest.empty() && (rest.front() == ':' || rest.front() == '#')) rest.remove_prefix(1);
    const std::string wanted = text::to_lower(rest);
    // A null list and an empty one both give this single row, so the menu stays open. Its insert
    // has no trailing space, which leaves the cursor's word a pull request query.
    if (!prs || prs->empty()) return {{"@pr:", "Pull requests load from GitHub\u2026", "@pr:"}};
    std::vector<MentionCandidate> rows;
    for (const ChatPullRequest& pr : *prs) {
        const std::string number = std::to_string(pr.number);
        if (!wanted.empty() && !number.starts_with(wanted) &&
            text::to_lower(pr.title).find(wanted) == std::string::npos)
            continue;
        rows.push_back({fmt::format("@pr:{}", number), pr.title, fmt::format("@pr:{} ", number)});
        if (rows.size() == max_mention_rows) break;
    }
    return rows;
}

void add_symbol_rows(std::string_view query, const MentionInputs& inputs, std::vector<MentionCandidate>& rows) {
    // Fewer than two bytes would match too many names, and a ':', '.' or '/' means a path is being
    // typed, which the file rows answer.
    if (query.size() < 2 || query.find_first_of(":./") != std::string_view::npos || !inputs.symbols) return;
    const std::string lowered = text::to_lower(query);
    std::vector<const MentionSymbol*> found;
    for (const MentionSymbol& symbol : *inputs.symbols)
        if (text::to_lower(symbol.name).starts_with(lowered)) found.push_back(&symbol);
    // Shorter names come first, then shorter paths, so the name nearest to what was typed survives
    // the cut to max_symbol_rows. Further ties keep the order of the index.
    std::stable_sort(found.begin(), found.end(), [](const MentionSymbol* a, const MentionSymbol* b) {
        if (a->name.size() != b->name.size()) return a->name.size() < b->name.size();
        return a->path.size() < b->path.size();
    });
    for (std::size_t i = 0; i < found.size() && i < max_symbol_rows; ++i) {
        const MentionSymbol& s = *found[i];
        // What is inserted is the symbol's place, "@path:line ", not its name.
        rows.push_back(
            {s.name, fmt::format("{} \u00b7 {}:{}", s.kind, s.path, s.line), fmt::format("@{}:{} ", s.path, s.line)});
    }
}

// Adds the files and folders that the ranking picks, as indices into inputs.files. A folder is an
// entry that ends in '/', as mention_file_list writes it.
void add_file_rows(std::string_view query, const MentionInputs& inputs, const std::stop_token& stop,
                   std::vector<MentionCandidate>& rows) {
    if (!inputs.files) return;
    // Only the first rows are shown: the ranking keeps that many, the
    // shorter name first among equals (every name, for an empty query).
    for (const std::size_t at :
         search::match_files(query, *inputs.files, max_mention_rows, search::Ties::ShorterFirst, stop)) {
        const std::string& path = (*inputs.files)[at];
        // The trailing slash is taken off before the name is looked for, or a folder's name would
        // be empty. "src/ui/" gives the label "ui/" and the detail "src", while the insert keeps
        // the full path.
        std::string_view bare = path;
        while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
        const std::size_t slash = bare.rfind('/');
        std::string_view parent = slash == std::string_view::npos ? std::string_view() : bare.substr(0, slash);
        std::string_view name = slash == std::string_view::npos ? bare : bare.substr(slash + 1);
        std::string label(name);
        if (path.ends_with('/')) label += '/';
        rows.push_back({std::move(label), std::string(parent), fmt::format("@{} ", path)});
    }
}

}  // namespace

// The views point to string literals, so they stay valid for the whole run. The "pr:" row shows
// only for an empty query or "p", since from "pr" on is_pr_query sends the word to the pull
// requests.
const std::vector<MentionKind>& mention_kinds() {
    static const std::vector<MentionKind> kinds = {
        {"screenshot", "The browser or device on screen, with its marks"},
        {"log", "Recent console, network or logcat lines"},
        {"test-run", "How the tests last went, with the failing screen"},
        {"pr:", "A pull request of this workspace"},
        {"tabs", "The text of the Chrome tabs you shared with agents"},
    };
    return kinds;
}

// Walks back from the cursor to the nearest space and looks at the first character there. In "see
// @src" with the cursor at 8, the word starts at 4 and its query is "src". Text after the cursor
// is not part of the word.
std::optional<MentionWord> mention_word(std::string_view text, std::size_t cursor) {
    const std::size_t end = std::min(cursor, text.size());
    // No word ends at the start of the text, inside a character or right after a space. These
    // checks also ensure that the loop below steps back at least once, so `start` is less than
    // `end` and text[start] is a valid read.
    if (end == 0 || base::is_utf8_continuation(text, end) || space_before(text, end)) return std::nullopt;
    std::size_t start = end;
    while (start > 0 && !space_before(text, start)) start = previous_char(text, start);
    const char trigger = text[start];
    if (trigger == '/') {
        // A command counts only as the first word: "  /x" passes and "hi /x" does not.
        if (!base::trim_unicode_space(text.substr(0, start)).empty()) return std::nullopt;
    } else if (trigger != '@') {
        return std::nullopt;
    }
    std::string_view query = text.substr(start + 1, end - start - 1);
    // A second '@' closes the menu: "@a@b" is no mention. "me@host" already failed above, as it
    // starts with 'm'.
    if (query.find('@') != std::string_view::npos) return std::nullopt;
    return MentionWord{start, end, trigger, query};
}

// Tells "pr", "pr:fix" and "pr12" from words that merely begin alike: "print" and "pr/notes" go on
// to the file rows. A '/' anywhere after "pr" also rules it out.
bool is_pr_query(std::string_view query) {
    if (query.size() < 2 || !query.starts_with("pr")) return false;
    std::string_view rest = query.substr(2);
    if (rest.find('/') != std::string_view::npos) return false;
    if (rest.empty() || rest.front() == ':' || rest.front() == '#') return true;
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<MentionMenu> complete_mention(const MentionWord& word, const MentionInputs& inputs,
                                            const MentionMenu* previous, std::stop_token stop) {
    std::vector<MentionCandidate> rows;
    if (word.trigger == '/') {
        if (inputs.commands) rows = command_rows(word.query, *inputs.commands);
    } else if (is_pr_query(word.query)) {
        rows = pull_request_rows(word.query, inputs.pull_requests);
    } else {
        // The order of these calls is the order of the menu: kinds, then symbols, then files. The
        // cut to max_mention_rows below therefore drops files first.
        for (const MentionKind& kind : mention_kinds()) {
            if (kind.name == "tabs" && !inputs.shared_tabs) continue;
            if (kind.name.starts_with(word.query)) rows.push_back(kind_row(kind));
        }
        add_symbol_rows(word.query, inputs, rows);
        add_file_rows(word.query, inputs, stop, rows);
        if (rows.size() > max_mention_rows) rows.resize(max_mention_rows);
    }
    if (rows.empty()) return std::nullopt;
    std::size_t selected = 0;
    // The highlight is kept by row number, not by content, and is held inside the new list: row 5
    // becomes row 2 when three rows are left. The subtraction relies on the empty case having
    // returned already.
    if (previous && previous->start == word.start) selected = std::min(previous->selected, rows.size() - 1);
    return MentionMenu{std::string(word.query), word.start, word.end, word.trigger, std::move(rows), selected};
}

// A different trigger position, query or trigger means the user has typed since, and `fresh` is
// returned as it is.
MentionMenu keep_rows_in_place(const MentionMenu& shown, MentionMenu fresh) {
    if (shown.start != fresh.start || shown.query != fresh.query || shown.trigger != fresh.trigger) return fresh;
    // Every row shown still matches the query (names only join), even one
    // the new names would rank out of the first rows.
    std::vector<MentionCandidate> rows;
    // A command menu can hold more than max_mention_rows rows, so the sizes are compared first;
    // the unsigned subtraction would wrap otherwise.
    const std::size_t room =
        max_mention_rows > shown.candidates.size() ? max_mention_rows - shown.candidates.size() : 0;
    for (MentionCandidate& candidate : fresh.candidates) {
        if (rows.size() >= room) break;
        // Rows are the same only if label, detail and insert all match.
        if (std::ranges::find(shown.candidates, candidate) == shown.candidates.end())
            rows.push_back(std::move(candidate));
    }
    // The highlight moves down by the rows put above it: with 5 rows shown there is room for 3,
    // and if 2 join, row 1 becomes row 3. It must be set before the shown rows are appended, while
    // rows.size() still counts just the new ones.
    fresh.selected = rows.size() + shown.selected;
    rows.insert(rows.end(), shown.candidates.begin(), shown.candidates.end());
    fresh.candidates = std::move(rows);
    return fresh;
}

// Each slash in a path ends one folder, so "a/b/c.txt" gives "a/" and "a/b/".
std::vector<std::string> mention_file_list(const std::vector<std::string>& files) {
    std::vector<std::string> folders;
    for (const std::string& file : files)
        for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
            folders.push_back(file.substr(0, slash + 1));
    // std::unique drops only neighbours that are equal, so the sort has to come first.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

}  // namespace agent
