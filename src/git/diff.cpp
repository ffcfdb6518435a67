#include "git/diff.h"

#include <optional>

namespace git {

namespace {

// A name git wrote in C quotes (it does for names with control characters,
// such as a line break), with its escapes undone; any other text as it is.
std::string unquoted(std::string_view name) {
    if (name.size() < 2 || !name.starts_with('"') || !name.ends_with('"')) return std::string(name);
    name = name.substr(1, name.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\' || i + 1 == name.size()) {
            out += name[i];
            continue;
        }
        const char c = name[++i];
        if (c >= '0' && c <= '7') {
            int value = 0;
            std::size_t digits = 0;
            for (; digits < 3 && i < name.size() && name[i] >= '0' && name[i] <= '7'; ++digits, ++i)
                value = value * 8 + (name[i] - '0');
            --i;
            out += static_cast<char>(value);
            continue;
        }
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// The length of the C-quoted name at the start of `text`, its quotes
// included, or none when it does not close.
std::optional<std::size_t> quoted_length(std::string_view text) {
    if (!text.starts_with('"')) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::nullopt;
}

// The name of a "diff --git" line whose two halves name one file, the
// only case in which the line alone says where the first name ends: a
// folder may end in " b", so a " b/" inside a name is no boundary. None
// for a line whose halves differ (a rename or copy, which its own lines name).
std::optional<std::string> same_name_of_halves(std::string_view rest) {
    if (rest.starts_with('"')) {
        const std::optional<std::size_t> first = quoted_length(rest);
        if (!first || *first >= rest.size() || rest[*first] != ' ') return std::nullopt;
        const std::string old_name = unquoted(rest.substr(0, *first));
        const std::string new_name = unquoted(rest.substr(*first + 1));
        if (!old_name.starts_with("a/") || !new_name.starts_with("b/") || old_name.substr(2) != new_name.substr(2))
            return std::nullopt;
        return new_name.substr(2);
    }
    if (rest.size() < 5 || (rest.size() - 5) % 2 != 0 || !rest.starts_with("a/")) return std::nullopt;
    const std::size_t length = (rest.size() - 5) / 2;
    if (rest.substr(2 + length, 3) != " b/" || rest.substr(2, length) != rest.substr(5 + length)) return std::nullopt;
    return std::string(rest.substr(2, length));
}

// A name of a "diff --git" line whose halves differ: the last quoted name,
// else what follows the last " b/". Only a guess, which the rename or copy
// lines after it replace.
std::string guessed_new_name(std::string_view rest) {
    if (rest.ends_with('"')) {
        const std::size_t quote = rest.rfind(" \"b/");
        if (quote != std::string_view::npos) return unquoted(rest.substr(quote + 1)).substr(2);
    }
    const std::size_t b = rest.rfind(" b/");
    if (b != std::string_view::npos) return std::string(rest.substr(b + 3));
    return std::string(rest);
}

std::string header_name(std::string_view content) {
    std::string_view rest = content.substr(std::string_view("diff --git ").size());
    if (std::optional<std::string> name = same_name_of_halves(rest)) return std::move(*name);
    return guessed_new_name(rest);
}

// The name after a header line's word, its quotes undone and the tab git
// puts after a name holding a blank dropped.
std::string named_in(std::string_view content, std::string_view word) {
    std::string_view name = content.substr(word.size());
    while (name.ends_with('\t')) name.remove_suffix(1);
    return unquoted(name);
}

// How sure a header line is of the file's name: the rename and copy lines
// state it alone, the "+++" line names the new side, the "---" line the
// old one, which is the name of a deleted file.
enum class NameSource : std::uint8_t { DiffLine, OldSide, NewSide, Stated };

}  // namespace

std::vector<DiffFile> parse_unified_diff(std::string_view text) {
    std::vector<DiffFile> files;
    bool in_hunk = false;
    NameSource named_by = NameSource::DiffLine;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view raw =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
        start = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view content = raw;
        if (content.ends_with('\n')) content.remove_suffix(1);
        if (content.ends_with('\r')) content.remove_suffix(1);

        if (content.starts_with("diff --git ")) {
            DiffFile file;
            file.path = header_name(content);
            file.header = std::string(content) + "\n";
            files.push_back(std::move(file));
            in_hunk = false;
            named_by = NameSource::DiffLine;
        } else if (content.starts_with("diff --cc ") || content.starts_with("diff --combined ")) {
            // A file with unmerged entries: its one name follows the word.
            DiffFile file;
            file.path = unquoted(content.substr(content.find(' ', 5) + 1));
            file.header = std::string(content) + "\n";
            file.conflicted = true;
            files.push_back(std::move(file));
            in_hunk = false;
            named_by = NameSource::Stated;
        } else if (files.empty()) {
            continue;
        } else if (content.starts_with("@@")) {
            files.back().hunks.push_back({std::string(content), {}, {}});
            in_hunk = true;
        } else if (!in_hunk) {
            DiffFile& file = files.back();
            if (content.starts_with("Binary files")) file.binary = true;
            const auto name_from = [&](NameSource source, std::string name) {
                if (source < named_by) return;
                file.path = std::move(name);
                named_by = source;
            };
            if (content.starts_with("rename to ")) {
                name_from(NameSource::Stated, named_in(content, "rename to "));
            } else if (content.starts_with("copy to ")) {
                name_from(NameSource::Stated, named_in(content, "copy to "));
            } else if (content.starts_with("+++ b/") || content.starts_with("+++ \"b/")) {
                name_from(NameSource::NewSide, named_in(content, "+++ ").substr(2));
            } else if (content.starts_with("--- a/") || content.starts_with("--- \"a/")) {
                name_from(NameSource::OldSide, named_in(content, "--- ").substr(2));
            }
            file.header += content;
            file.header += '\n';
        } else {
            DiffHunk& hunk = files.back().hunks.back();
            hunk.lines.emplace_back(content);
            hunk.text += raw;
            if (!raw.ends_with('\n')) hunk.text += '\n';
        }
    }
    return files;
}

std::string_view kind_letter(DiffKind kind) {
    switch (kind) {
        case DiffKind::Added:
            return "A";
        case DiffKind::Deleted:
            return "D";
        case DiffKind::Renamed:
            return "R";
        case DiffKind::Conflicted:
            return "U";
        case DiffKind::Modified:
            break;
    }
    return "M";
}

DiffKind diff_change_kind(const DiffFile& file) {
    if (file.conflicted) return DiffKind::Conflicted;
    std::vector<std::string_view> lines;
    std::string_view header = file.header;
    while (!header.empty()) {
        std::size_t end = header.find('\n');
        lines.push_back(header.substr(0, end));
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    auto any = [&](std::string_view prefix) {
        for (auto line : lines)
            if (line.starts_with(prefix)) return true;
        return false;
    };
    if (any("new file mode")) return DiffKind::Added;
    if (any("deleted file mode")) return DiffKind::Deleted;
    if (any("rename from ")) return DiffKind::Renamed;
    return DiffKind::Modified;
}

bool is_submodule(const DiffFile& file) {
    std::string_view header = file.header;
    while (!header.empty()) {
        const std::size_t end = header.find('\n');
        const std::string_view line = header.substr(0, end);
        if (line.ends_with(" 160000") &&
            (line.starts_with("index ") || line.starts_with("new file mode ") ||
             line.starts_with("deleted file mode ") || line.starts_with("old mode ") || line.starts_with("new mode ")))
            return true;
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return false;
}

std::optional<std::string> hunk_patch(const DiffFile& file, std::size_t index) {
    if (index >= file.hunks.size() || file.conflicted) return std::nullopt;
    const DiffHunk& hunk = file.hunks[index];
    std::string patch = file.header + hunk.header + "\n";
    if (!hunk.text.empty()) {
        patch += hunk.text;
    } else {
        for (const auto& line : hunk.lines) patch += line + "\n";
    }
    return patch;
}

}  // namespace git
