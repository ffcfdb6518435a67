/*
 * Turns the "@" words of a message into attachments. The text is split into words, those that
 * begin with "@" become names, and each name is tried as a file, then as a folder, then as a line
 * block; what was found is gathered in word order, with failed looks as phrases. These looks at
 * the disk share one check on canonical paths, so a link that leads out of its root names nothing.
 * Results keep three outcomes apart: a value, an empty optional for a name that names nothing, and
 * a failure when the look itself failed. Words and names are views into the message, whose text
 * must outlive them.
 */
#include "agent/panel/mentions.h"

#include "base/text.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "platform/paths.h"
#include "platform/read_file.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

namespace agent {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_listed_entries = 200;
// The named line counts as one of these.
constexpr std::size_t max_block_lines = 80;

// "a//b/" gives "a", "", "b" and "", and an empty text gives one empty part, so callers must
// expect empty parts. The loop still runs when `at` equals the size, which is how the part after a
// final slash is taken.
std::vector<std::string_view> slash_parts(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= s.size()) {
        std::size_t slash = s.find('/', at);
        if (slash == std::string_view::npos) slash = s.size();
        parts.push_back(s.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

std::string_view last_part(std::string_view s) {
    std::size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// Made by `contained` alone, so holding one means the path was found inside its root. The mode
// comes along so that callers can tell files from folders without a second look.
struct Canonical {
    fs::path path;
    // The lstat mode of the canonical path.
    mode_t mode;
};

// What a look that failed says of the word: nothing for a path that is not
// there (most "@" words name no file) or that runs through a file
// ("@notes.md/x"), else why what it names was not read.
base::Result<std::optional<Canonical>> unread_or_nothing(const base::Error& failed, const fs::path& root,
                                                         const fs::path& resolved) {
    if (failed.is(platform::PlatformErrorKind::NotFound)) return std::nullopt;
    // Climbs from the parent towards the root until an ancestor can be looked at. For
    // "/w/notes.md/x/y" the look at "/w/notes.md/x" fails, then "/w/notes.md" turns out to be no
    // folder, so the word names nothing. An ancestor that is a folder explains nothing, and the
    // first failure stands.
    for (fs::path above = resolved.parent_path(); platform::lexically_holds(root, above) && above != root;
         above = above.parent_path())
        if (auto facts = platform::path_facts(above)) {
            if (!S_ISDIR(facts->st_mode)) return std::nullopt;
            break;
        }
    return base::fail(failed);
}

// The canonical form of the display path when it stays inside its root;
// none when it names nothing there, a failure when the look itself failed
// (a drive that does not answer, a folder not readable).
base::Result<std::optional<Canonical>> contained(const std::vector<LabelledFolder>& roots,
                                                 std::string_view display_path) {
    auto split = split_display_path(roots, display_path);
    if (!split) return std::nullopt;
    fs::path resolved = split->root->path;
    for (const std::string& part : split->parts) resolved /= part;
    auto root = platform::canonical_path(split->root->path);
    // Passed as both root and path, the root has no ancestor below itself to climb, so a failure
    // other than a missing root is reported as it is.
    if (!root) return unread_or_nothing(root.error(), split->root->path, split->root->path);
    auto target = platform::canonical_path(resolved);
    if (!target) return unread_or_nothing(target.error(), split->root->path, resolved);
    // Both sides must be canonical: when the root "/w" is itself a link to "/data/w", its files
    // resolve below "/data/w" and would not be held by "/w". A target outside counts as naming
    // nothing, not as a failure.
    if (!platform::lexically_holds(*root, *target)) return std::nullopt;
    auto facts = platform::path_facts(*target, platform::Links::Refused);
    if (!facts) return unread_or_nothing(facts.error(), *root, *target);
    return Canonical{std::move(*target), facts->st_mode};
}

// Folders come first, marked by a "/" at the end, then everything else, each group sorted by
// bytes. `name` is the display path without a slash at its end: "src/agent" is labelled "agent/",
// while the heading gives it in full.
base::Result<Attachment> folder_listing(const fs::path& folder, std::string_view name) {
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    if (!entries) return base::fail(entries.error());
    std::vector<std::string> folders;
    std::vector<std::string> others;
    for (const platform::FolderEntry& listed : *entries) {
        std::string entry = path_text(fs::path(listed.name));
        if (entry == ".git") continue;
        if (listed.kind == platform::PathKind::Folder)
            folders.push_back(entry + "/");
        else
            others.push_back(std::move(entry));
    }
    std::sort(folders.begin(), folders.end());
    std::sort(others.begin(), others.end());
    std::vector<std::string> lines = std::move(folders);
    lines.insert(lines.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    std::size_t total = lines.size();
    // The cut comes after sorting, so the same entries are kept whatever order the disk lists them
    // in. With 203 entries, 200 are shown and the last line says 3 more.
    if (total > max_listed_entries) {
        lines.resize(max_listed_entries);
        lines.push_back(fmt::format("\u2026 and {} more", total - max_listed_entries));
    }
    std::string content = fmt::format("The folder {}/ holds:\n", name);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) content += '\n';
        content += lines[i];
    }
    return SnippetAttachment{fmt::format("{}/", last_part(name)), std::move(content)};
}

// "+12" or "12" up to the end; none for anything else or a number past 64 bits.
std::optional<std::uint64_t> line_number(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    // Refuses a second sign, as in "++5", and text such as "12a", of which `from_chars` would read
    // just the 12.
    for (char c : part)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// None for a file that is not UTF-8 text, which no line of can be named.
base::Result<std::optional<std::string>> read_text_file(const fs::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return base::fail(file.error());
    // The lines a mention names lie in the head of any file it is fit to name.
    constexpr std::size_t most_mention_bytes = 16 * 1024 * 1024;
    // The size is compared in 64 bits before it is narrowed, so a huge file asks for 16 MiB and no
    // more.
    auto text = file->read_head(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), most_mention_bytes)));
    // A head cut short ends at its last whole line.
    if (text && file->size() > most_mention_bytes) text->resize(text->rfind('\n') + 1);
    if (!text) return base::fail(text.error());
    // Must follow the cut at a line end: a head that stops in the middle of a multi-byte character
    // would make a valid file look as if it were not UTF-8.
    if (!base::is_valid_utf8(*text)) return std::nullopt;
    return std::optional(std::move(*text));
}

// Counted in bytes, so a tab weighs as much as one space.
std::size_t indentation(std::string_view line) { return line.size() - base::trim_unicode_space_start(line).size(); }

// Takes "path:12" or "path:+12" and quotes the line with the deeper-indented lines below it. A
// number that is missing, zero or past the end of the file names nothing, and is no failure.
base::Result<std::optional<Attachment>> line_block(const std::vector<LabelledFolder>& roots, std::string_view name) {
    std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view display_path = name.substr(0, colon);
    auto number = line_number(name.substr(colon + 1));
    if (!number || *number < 1) return std::nullopt;
    std::optional<Canonical> file = QM_TRY(contained(roots, display_path));
    if (!file || !S_ISREG(file->mode)) return std::nullopt;
    std::optional<std::string> content = QM_TRY(read_text_file(file->path));
    if (!content) return std::nullopt;
    std::vector<std::string_view> lines = base::split_lines(*content);
    if (*number > lines.size()) return std::nullopt;

    // The check above bounds the number by the count of lines, so narrowing it loses nothing.
    std::size_t first = static_cast<std::size_t>(*number - 1);
    std::size_t indent = indentation(lines[first]);
    std::vector<std::string_view> block{lines[first]};
    for (std::size_t i = first + 1; i < lines.size() && block.size() < max_block_lines; ++i) {
        std::string_view line = lines[i];
        if (base::is_blank(line) || indentation(line) > indent) {
            block.push_back(line);
            continue;
        }
        // The ending line joins the block only when it closes something: it begins with a bracket,
        // as "});" does, or is the lone word "end".
        std::string_view rest = base::trim_unicode_space_start(line);
        if (rest.starts_with(')') || rest.starts_with(']') || rest.starts_with('}') ||
            base::trim_unicode_space(line) == "end")
            block.push_back(line);
        break;
    }
    while (!block.empty() && base::is_blank(block.back())) block.pop_back();
    std::string joined;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += block[i];
    }
    return std::optional<Attachment>(
        SnippetAttachment{fmt::format("{}:{}", last_part(display_path), *number),
                          fmt::format("{}, from line {}:\n```\n{}\n```", display_path, *number, joined)});
}

}  // namespace

// The result points into `roots`, which must outlive it. With roots labelled "app" and "lib",
// "lib/src/x.cpp" gives the root "lib" and the parts "src" and "x.cpp", and "lib" alone gives that
// root with no parts. Of two equal labels, the first wins.
std::optional<DisplayPath> split_display_path(const std::vector<LabelledFolder>& roots, std::string_view display_path) {
    if (roots.empty()) return std::nullopt;
    DisplayPath out;
    std::string_view relative = display_path;
    if (roots.size() == 1) {
        out.root = &roots.front();
    } else {
        std::size_t slash = display_path.find('/');
        std::string_view head = display_path.substr(0, slash);
        for (const LabelledFolder& root : roots)
            if (root.label == head) {
                out.root = &root;
                break;
            }
        if (!out.root) return std::nullopt;
        relative = slash == std::string_view::npos ? std::string_view() : display_path.substr(slash + 1);
    }
    // Tested after the label is taken off, so "lib//etc/x" is refused too. Without this, the loop
    // below would skip the empty part and read "/etc/x" as "etc/x" inside the root.
    if (relative.starts_with('/') || relative.starts_with('\\')) return std::nullopt;
    for (std::string_view part : slash_parts(relative)) {
        if (part.empty() || part == ".") continue;
        // Refused wherever it stands, even in "src/../a.cpp", which would stay inside the root.
        if (part == "..") return std::nullopt;
        out.parts.emplace_back(part);
    }
    return out;
}

std::optional<std::filesystem::path> resolve_mention_path(const std::vector<LabelledFolder>& roots,
                                                          std::string_view display_path) {
    auto split = split_display_path(roots, display_path);
    if (!split) return std::nullopt;
    fs::path out = split->root->path;
    for (const std::string& part : split->parts) out /= part;
    return out;
}

base::Result<bool> mention_names_file(const std::vector<LabelledFolder>& roots, std::string_view display_path) {
    std::optional<Canonical> target = QM_TRY(contained(roots, display_path));
    return target && S_ISREG(target->mode);
}

// Marks are stripped one by one until none is left: "@src/a.cpp:12)." becomes "@src/a.cpp:12". A
// word made up of such marks stays in the list as an empty view.
std::vector<std::string_view> mention_words(std::string_view text) {
    std::vector<std::string_view> words = base::split_unicode_space(text);
    for (std::string_view& word : words)
        while (!word.empty() && std::string_view(",.!):;?").find(word.back()) != std::string_view::npos)
            word.remove_suffix(1);
    return words;
}

// What one "@" word names: a file, a folder's listing or a line block, in
// that order of trying.
base::Result<std::optional<Attachment>> path_mention(std::string_view name, const std::vector<LabelledFolder>& roots) {
    if (!name.empty() && QM_TRY(mention_names_file(roots, name)))
        return std::optional<Attachment>(MentionAttachment{std::string(name)});
    std::string_view stripped = name;
    while (stripped.ends_with('/')) stripped.remove_suffix(1);
    // A bare "@" or "@/" must not list a folder: with a single root, an empty path would name the
    // root itself.
    if (!stripped.empty()) {
        std::optional<Canonical> folder = QM_TRY(contained(roots, stripped));
        if (folder && S_ISDIR(folder->mode)) return std::optional(QM_TRY(folder_listing(folder->path, stripped)));
    }
    return line_block(roots, name);
}

// The "@" must begin the word, so "me@host" is no mention. A lone "@" gives an empty name, which
// keeps its place in the list.
std::vector<std::string_view> mention_names(std::string_view text) {
    std::vector<std::string_view> names;
    for (std::string_view word : mention_words(text))
        if (word.starts_with('@')) names.push_back(word.substr(1));
    return names;
}

// `found` must hold the results in the order of `names`, as the two are paired by index; entries
// of the longer list without a partner are ignored.
PathMentions gathered_mentions(const std::vector<std::string_view>& names,
                               std::vector<base::Result<std::optional<Attachment>>> found) {
    PathMentions out;
    for (std::size_t i = 0; i < names.size() && i < found.size(); ++i) {
        if (!found[i]) {
            // Full stops at the end are dropped because the reason is set inside parentheses.
            std::string why = found[i].error().with_causes();
            while (why.ends_with('.')) why.pop_back();
            out.unread.push_back(fmt::format("@{} could not be read ({})", names[i], why));
            continue;
        }
        if (!*found[i]) continue;
        // Compared with the last attachment kept, so words between that name nothing or failed do
        // not count: "@a @nothing @a" attaches once, "@a @b @a" three times.
        if (!out.attachments.empty() && same_attachment(out.attachments.back(), *found[i].value())) continue;
        out.attachments.push_back(std::move(*found[i].value()));
    }
    return out;
}

PathMentions path_mentions(std::string_view text, const std::vector<LabelledFolder>& roots) {
    const std::vector<std::string_view> names = mention_names(text);
    std::vector<base::Result<std::optional<Attachment>>> found;
    for (std::string_view name : names) found.push_back(path_mention(name, roots));
    return gathered_mentions(names, std::move(found));
}

// Words match by spelling alone, without a look at the disk. `path_mentions` does not skip them,
// so "@log" sets its flag here and also attaches a file called "log" if a root holds one.
KeywordMentions keyword_mentions(std::string_view text) {
    KeywordMentions out;
    for (std::string_view word : mention_words(text)) {
        if (word == "@screenshot")
            out.screenshot = true;
        else if (word == "@log" || word == "@logs")
            out.log = true;
        else if (word == "@tests" || word == "@test-run")
            out.tests = true;
        else if (word == "@tabs")
            out.tabs = true;
    }
    return out;
}

// The kinds are compared first because each `std::get` on `b` below relies on it holding the same
// kind as `a`, and would throw otherwise.
bool same_attachment(const Attachment& a, const Attachment& b) {
    if (a.index() != b.index()) return false;
    if (const auto* mention = std::get_if<MentionAttachment>(&a))
        return mention->display_path == std::get<MentionAttachment>(b).display_path;
    if (const auto* file = std::get_if<FileAttachment>(&a)) {
        const auto& other = std::get<FileAttachment>(b);
        return file->display_name == other.display_name && file->path == other.path;
    }
    // Whatever is neither a mention nor a file is taken for a snippet; another kind added to
    // `Attachment` needs its own branch above, or this throws.
    const auto& snippet = std::get<SnippetAttachment>(a);
    const auto& other = std::get<SnippetAttachment>(b);
    return snippet.label == other.label && snippet.content == other.content;
}

}  // namespace agent
