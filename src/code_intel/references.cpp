/*
 * Gives the places where a name is used, each with its path, line number and line text. One way
 * takes a server's locations and reads each named file to fetch the line; the other walks the
 * project, collects the files worth reading and searches them for the name as a whole word. Both
 * read through the same helper, which turns away text that is not UTF-8.
 */
#include "code_intel/references.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "base/utf8.h"
#include "code_intel/code_index.h"
#include "files/ignore_rules.h"
#include "lsp/paths.h"
#include "platform/environment.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"

namespace code_intel {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return std::nullopt;
    // A file the server names may have grown past what an editor holds since
    // it was indexed, or be no source at all.
    auto text = file->read_all(static_cast<std::size_t>(reference_file_bytes));
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

bool word_char_before(std::string_view text, std::size_t at) {
    if (at == 0) return false;
    // Steps back from the last byte to the start of its character. With a two-byte "é" before
    // offset 2, start goes from 1 to 0, and the letter is seen whole.
    std::size_t start = at - 1;
    while (start > 0 && base::is_utf8_continuation(text, start)) --start;
    char32_t c = base::decode_utf8(text, start).code_point;
    // Letters and digits of any script count as word characters, not only ASCII ones.
    return c == U'_' || u_isalnum(static_cast<UChar32>(c));
}

bool word_char_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    char32_t c = base::decode_utf8(text, at).code_point;
    return c == U'_' || u_isalnum(static_cast<UChar32>(c));
}

}  // namespace

std::vector<Place> places_from_locations(const base::Json& answer) {
    std::vector<Place> places;
    if (!answer.is_array()) return places;
    // Keeps each file's text by path, so a file with many references is read once. A failed read
    // is kept as an empty optional and is not tried again.
    std::map<std::string, std::optional<std::string>> texts;
    for (const base::Json& location : answer) {
        auto path = lsp::uri_to_path(location.is_object() ? location.value("uri", "") : "");
        if (!path) continue;
        std::uint32_t line = 0;
        if (const base::Json* range = base::json_object(location, "range")) {
            if (const base::Json* start = base::json_object(*range, "start")) {
                line = static_cast<std::uint32_t>(base::json_u64(*start, "line").value_or(0));
            }
        }
        auto [it, added] = texts.try_emplace(path->string());
        if (added) it->second = read_text(*path);
        std::string text;
        if (it->second) {
            std::string_view all = *it->second;
            std::size_t start = 0;
            for (std::uint32_t i = 0; i < line && start != std::string_view::npos; ++i) {
                start = all.find('\n', start);
                if (start != std::string_view::npos) ++start;
            }
            if (start != std::string_view::npos) {
                std::size_t end = all.find('\n', start);
                text = std::string(
                    all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
                if (text.ends_with('\r')) text.pop_back();
            }
        }
        // The place is kept even when its file or line could not be read; only the text is empty
        // then.
        places.push_back({*path, std::move(text), line});
    }
    return places;
}

Places search_references(const fs::path& root, std::string_view name, std::size_t limit) {
    Places result;
    // An empty name would be found at every offset.
    if (name.empty()) return result;
    auto rules = files::IgnoreRules::for_tree(root, files::global_excludes_file(platform::current_environment()));
    std::vector<fs::path> files_found;
    (void)platform::walk_tree(root, [&](const platform::TreeEntry& entry) {
        auto relative = code_index::relative_text(root, entry.path);
        if (!relative) return platform::WalkStep::Enter;
        if (entry.kind == platform::PathKind::Folder) {
            const bool passed =
                std::string_view(entry.name) == ".git" || rules->is_ignored(*relative, files::EntryKind::Folder);
            return passed ? platform::WalkStep::Pass : platform::WalkStep::Enter;
        }
        if (entry.kind == platform::PathKind::File && !rules->is_ignored(*relative, files::EntryKind::File)) {
            // A file larger than an editor holds is no source to search.
            const auto facts = entry.facts();
            // A file whose facts cannot be had is left out, like one over the size.
            if (facts && static_cast<std::uintmax_t>(facts->st_size) <= reference_file_bytes)
                files_found.push_back(entry.path);
        }
        return platform::WalkStep::Enter;
    });
    // Sorted before searching, so that the order of the walk does not decide which places fit
    // under the limit.
    std::ranges::sort(files_found);
    for (const fs::path& file : files_found) {
        auto text = read_text(file);
        // A zero byte is valid UTF-8, so binary files that pass read_text are dropped here.
        if (!text || text->find('\0') != std::string::npos) continue;
        std::string_view all = *text;
        std::uint32_t line = 0;
        std::size_t line_start = 0;
        std::uint32_t last_line = UINT32_MAX;
        // Moves on by one byte, not by the name's length, since a rejected match may overlap a
        // good one: for "x-x" in "xx-x-x", offset 1 fails the word test and offset 3 passes.
        for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
            if (word_char_before(all, at) || word_char_at(all, at + name.size())) continue;
            // line and line_start only move forward through the file, up to the line holding this
            // match, so lines are not counted anew for each match.
            while (true) {
                std::size_t feed = all.find('\n', line_start);
                if (feed == std::string_view::npos || feed >= at) break;
                line_start = feed + 1;
                ++line;
            }
            if (line == last_line) continue;
            last_line = line;
            // Tested only when a further place has been found: exactly 500 places under a limit of
            // 500 leave more false, and the 501st sets it.
            if (result.places.size() == limit) {
                result.more = true;
                return result;
            }
            std::size_t end = all.find('\n', line_start);
            std::string text_of_line(
                all.substr(line_start, end == std::string_view::npos ? std::string_view::npos : end - line_start));
            if (text_of_line.ends_with('\r')) text_of_line.pop_back();
            result.places.push_back({file, std::move(text_of_line), line});
        }
    }
    return result;
}

}  // namespace code_intel
