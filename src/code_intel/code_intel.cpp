/*
 * Finds where the word at a cursor is defined. The language server's answer is used when it names
 * a place; otherwise the symbols of the open text and of the folder's index are matched by exact
 * name. That lookup runs through a look at the folder and falls back to the open text alone when
 * the drive is silent. Drives below the folder are read only after a first lookup came back empty,
 * and the lookup is then repeated. Failures held back on the way are told only when no place was
 * found.
 */
#include "code_intel/code_intel.h"

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "code_intel/index_where_it_lies.h"
#include "lsp/error.h"
#include "lsp/paths.h"
#include "lsp/positions.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "remote/look_handing_over.h"

namespace code_intel {

using base::Json;

namespace {

// ASCII is decided by plain comparisons, and ICU is asked only from 0x80 up. There the number
// categories count as well as letters, so a superscript two is part of a word.
bool is_word_char(char32_t c) {
    if (c == U'_') return true;
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    auto type = u_charType(static_cast<UChar32>(c));
    return u_isUAlphabetic(static_cast<UChar32>(c)) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
           type == U_OTHER_NUMBER;
}

// Needs `at` above 0, since the first step back is taken unchecked. It then skips continuation
// bytes, so the result is the start of a whole character.
std::size_t previous_start(std::string_view text, std::size_t at) {
    do {
        --at;
    } while (at > 0 && base::is_utf8_continuation(text, at));
    return at;
}

Json editor_range(std::uint32_t line, std::uint32_t start, std::uint32_t end) {
    return Json{{"start", Json{{"line", line}, {"character", start}}},
                {"end", Json{{"line", line}, {"character", end}}}};
}

// The index's definitions on the thread of a look at its folder, with the
// deadline of the drive the folder lies on: silent, the open file's own
// (its text is here) or the drive's sentence.
runtime::Task<base::Result<std::vector<Json>>> definitions_here(runtime::App& app, const std::filesystem::path& root,
                                                                IndexLookup lookup) {
    // Shared, so that the look and the later text-only task read one lookup.
    auto held = std::make_shared<const IndexLookup>(std::move(lookup));
    auto looking = remote::look_handing_over(app, {root}, [held]() -> base::Result<std::vector<Json>> {
        if (!held->index) return index_definitions(*held);
        return query_here(*held->index, [&](CodeIndex&) { return index_definitions(*held); });
    });
    base::Result<std::vector<Json>> found = co_await std::move(looking);
    // Only an unreachable drive leads to the fallback; an empty answer or another error is
    // returned as it is.
    if (found || !found.error().is(remote::RemoteErrorKind::Unreachable)) co_return found;
    auto in_text = app.background().spawn([held] {
        IndexLookup text_only = *held;
        text_only.index = nullptr;
        return index_definitions(text_only);
    });
    std::vector<Json> own = co_await std::move(in_text);
    // An empty list would read as a word without a definition, so the drive's error is returned
    // instead.
    if (own.empty()) co_return found;
    co_return base::Result<std::vector<Json>>(std::move(own));
}

}  // namespace

// Grows the run both ways from the offset, one whole character at a time. In "a = foo1;" the
// offset 5 gives start 4 and end 8; offset 8, just behind the word, gives the same.
std::optional<CursorWord> word_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // Offset 0 is handled apart because 0 - 1 wraps to npos, and `rfind` would then search the
    // whole text. Starting one before the offset keeps a cursor on a line feed with the line it
    // ends.
    std::size_t feed = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    std::size_t line_start = feed == std::string_view::npos ? 0 : feed + 1;
    std::size_t line_end = text.find('\n', offset);
    if (line_end == std::string_view::npos) line_end = text.size();
    std::size_t start = offset;
    while (start > line_start) {
        std::size_t before = previous_start(text, start);
        if (!is_word_char(base::decode_utf8(text, before).code_point)) break;
        start = before;
    }
    std::size_t end = offset;
    while (end < line_end) {
        base::Utf8Char c = base::decode_utf8(text, end);
        if (!is_word_char(c.code_point)) break;
        end += c.length;
    }
    // The emptiness test comes first, so `text[start]` is read only where a character exists.
    if (start == end || (text[start] >= '0' && text[start] <= '9')) return std::nullopt;
    return CursorWord{std::string(text.substr(start, end - start)), start, end};
}

std::vector<Json> index_definitions(const IndexLookup& lookup) {
    struct Candidate {
        std::filesystem::path path;
        std::uint32_t line;
    };
    std::vector<Candidate> candidates;
    // A file outside the root has no relative path. Its own symbols are still found, but none of
    // the index's can then be recognised as belonging to it.
    auto relative = code_index::relative_text(lookup.root, lookup.path);
    std::string extension = symbols::extension_of(lookup.path.string());
    for (const IndexedSymbol& symbol :
         symbols::extract(std::make_shared<const std::string>(relative.value_or("")), extension, lookup.text)) {
        if (symbol.name == lookup.word) candidates.push_back({lookup.path, symbol.line});
    }
    if (lookup.index) {
        std::optional<std::string_view> current;
        if (relative) current = *relative;
        for (const IndexedSymbol& symbol : lookup.index->definitions(lookup.word, current)) {
            // The index knows this file as it was last read from disk; the open text has already
            // given its symbols, with current lines.
            if (relative && *symbol.path == *relative) continue;
            candidates.push_back({lookup.root / *symbol.path, symbol.line});
        }
    }
    std::vector<Json> links;
    std::size_t used = 0;
    for (const Candidate& candidate : candidates) {
        if (used == index_places) break;
        if (candidate.line == lookup.cursor_line && lsp::same_path(candidate.path, lookup.path)) continue;
        // Counted before the URI is made, so a path without one still uses up a place, while the
        // cursor's own line does not.
        ++used;
        auto uri = lsp::file_uri(candidate.path);
        if (!uri) continue;
        std::uint32_t line = candidate.line == 0 ? 0 : candidate.line - 1;
        Json link = Json::object();
        link["originSelectionRange"] = lookup.word_range;
        link["targetUri"] = *uri;
        link["targetRange"] = editor_range(line, 0, 0);
        link["targetSelectionRange"] = editor_range(line, 0, 0);
        links.push_back(std::move(link));
    }
    return links;
}

runtime::Task<base::Result<std::vector<Json>>> CodeIntelProvider::definitions(runtime::App& app, lsp::Snapshot text,
                                                                              std::size_t offset) const {
    using R = base::Result<std::vector<Json>>;
    // Asked for before the word is known, because a cursor on no word still gets the server's
    // answer, errors included.
    std::optional<runtime::Task<R>> from_server;
    if (m_server) from_server = m_server->definitions(app, text, offset);
    auto word = word_at(*text, offset);
    if (!word) {
        if (from_server) co_return co_await std::move(*from_server);
        co_return R(std::vector<Json>{});
    }
    lsp::EditorPosition start = lsp::editor_position_of(*text, word->start);
    lsp::EditorPosition end = lsp::editor_position_of(*text, word->end);
    // Positions count lines from 0, so one is added to compare the cursor's line with the symbols'
    // lines.
    IndexLookup lookup{*text,
                       m_path,
                       m_root,
                       word->name,
                       Json{{"start", Json{{"line", start.line}, {"character", start.column}}},
                            {"end", Json{{"line", end.line}, {"character", end.column}}}},
                       lsp::editor_position_of(*text, offset).line + 1,
                       m_index};
    std::optional<base::Error> not_answering;
    if (from_server) {
        auto answer = co_await std::move(*from_server);
        // A server's failure is not shown while the index answers instead;
        // a server that did not answer in time is, when the index has none.
        if (answer && !answer->empty()) co_return std::move(*answer);
        if (!answer && answer.error().is(lsp::LspErrorKind::NotAnswering)) not_answering = std::move(answer.error());
    }
    // `definitions_here` takes the root by reference, so it must live in this frame until both
    // lookups are done. The lookup itself is copied into each call.
    const std::filesystem::path root = lookup.root;
    // What this computer holds answers at once; a drive below the folder
    // is waited for (up to its deadline) only when nothing here names the
    // word.
    auto looking = definitions_here(app, root, lookup);
    base::Result<std::vector<Json>> here = co_await std::move(looking);
    // The folder itself on a drive that is silent: nothing is known of the
    // word but what the open file says.
    if (!here) co_return base::fail(std::move(here.error()));
    std::vector<Json> found = std::move(*here);
    search::DrivesRead drives;
    if (m_index && found.empty()) {
        auto reading = read_where_it_lies(app, m_index);
        drives = co_await std::move(reading);
        // Set once the due parts were gone through, even if some stayed silent; what was read may
        // now name the word.
        if (drives.read) {
            auto again = definitions_here(app, root, lookup);
            base::Result<std::vector<Json>> read = co_await std::move(again);
            if (!read) co_return base::fail(std::move(read.error()));
            found = std::move(*read);
        }
    }
    // Comes before the drives' test, so a server's timeout is told rather than a silent drive.
    if (found.empty() && not_answering) co_return base::fail(std::move(*not_answering));
    // Nothing found here says nothing of a drive below that was not read.
    if (found.empty() && !drives.unanswered.empty())
        co_return base::fail(base::Error(remote::RemoteErrorKind::Unreachable, drives.unanswered.front()));
    // May be an empty success: server errors other than a timeout were dropped above.
    co_return R(std::move(found));
}

}  // namespace code_intel
