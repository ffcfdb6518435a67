#include "git/diff.h"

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

// The new side's name of a "diff --git" line: after the last " b/", or in
// the last quoted name.
std::string header_name(std::string_view content) {
    if (content.ends_with('"')) {
        const std::size_t quote = content.rfind(" \"b/");
        if (quote != std::string_view::npos) {
            std::string name = unquoted(content.substr(quote + 1));
            return name.substr(2);
        }
    }
    const std::size_t b = content.rfind(" b/");
    if (b != std::string_view::npos) return std::string(content.substr(b + 3));
    std::string_view rest = content;
    while (rest.starts_with("diff --git ")) rest.remove_prefix(11);
    return std::string(rest);
}

}  // namespace

std::vector<DiffFile> parse_unified_diff(std::string_view text) {
    std::vector<DiffFile> files;
    bool in_hunk = false;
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
        } else if (content.starts_with("diff --cc ") || content.starts_with("diff --combined ")) {
            // A file with unmerged entries: its one name follows the word.
            DiffFile file;
            file.path = unquoted(content.substr(content.find(' ', 5) + 1));
            file.header = std::string(content) + "\n";
            file.conflicted = true;
            files.push_back(std::move(file));
            in_hunk = false;
        } else if (files.empty()) {
            continue;
        } else if (content.starts_with("@@")) {
            files.back().hunks.push_back({std::string(content), {}, {}});
            in_hunk = true;
        } else if (!in_hunk) {
            DiffFile& file = files.back();
            if (content.starts_with("Binary files")) file.binary = true;
            if (content.starts_with("+++ b/") || content.starts_with("+++ \"b/")) {
                std::string_view path = content.substr(4);
                while (path.ends_with('\t')) path.remove_suffix(1);
                file.path = unquoted(path).substr(2);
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
