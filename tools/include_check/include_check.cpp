/*
 * Finds includes and links that lead from one component to another of the same or a higher level.
 * read_levels() and read_links() turn the build's text into components and links, and both checks
 * rest on the component list. check_tree() walks the sources, joins continued lines, extracts the
 * include name, resolves it to a file in the tree and compares the levels of the two owners.
 * check_links() needs no files: it follows the link graph from the component targets. Components
 * are compared by address, so the list must not change while a check runs.
 */
#include "include_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/errno_text.h"

namespace include_check {
namespace {

// Stripping "\r" as well lets files with Windows line ends parse like others. The result is a view
// into `s`.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Runs of blanks and tabs count as one separator, so no empty word comes out. The words are views
// into `s` and must not outlive it.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < s.size()) {
        const auto start = s.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        auto end = s.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        at = end;
    }
    return out;
}

// An empty name means that the line is no readable include. The name is a view into the string
// that the caller gave include_name() to keep the line in.
struct IncludeName {
    std::string_view name;
    bool angled = false;
    // `#include MACRO`: a name the check cannot read, refused.
    bool computed = false;
};

// The line with its comments made spaces, as the preprocessor reads a
// directive: `# /* why */ include` is an include. Quoted text is kept whole.
std::string without_comments(std::string_view line) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes the comment marks are plain text, so a name such as "a//b.h" is not cut.
        // The matching quote ends this state.
        if (quote) {
            out += c;
            if (c == quote) quote = 0;
        } else if (c == '"') {
            quote = c;
            out += c;
        } else if (line.substr(i).starts_with("//")) {
            break;
        } else if (line.substr(i).starts_with("/*")) {
            const auto end = line.find("*/", i + 2);
            // One space stands for the whole comment, which keeps the words on both sides apart.
            out += ' ';
            if (end == std::string_view::npos) break;
            i = end + 1;
        } else {
            out += c;
        }
    }
    return out;
}

// The name of an include directive (`#include` or `#include_next`), quoted
// or in angle brackets; empty for any other line. The name points into
// `line`.
IncludeName include_name(std::string_view whole, std::string& line_kept) {
    // The cleaned line goes into the caller's string because the returned name points into it. A
    // local string would be gone on return.
    line_kept = without_comments(whole);
    std::string_view line = trim(line_kept);
    if (!line.starts_with('#')) return {};
    line = trim(line.substr(1));
    // The longer word is tested first. Under the plain "include" test the rest would be "_next",
    // which the check for a following letter or underscore turns away.
    if (line.starts_with("include_next")) {
        line = line.substr(12);
    } else if (line.starts_with("include")) {
        line = line.substr(7);
    } else {
        return {};
    }
    // "includes" and the like are other directives.
    if (!line.empty() && (std::isalnum(static_cast<unsigned char>(line.front())) || line.front() == '_')) return {};
    line = trim(line);
    const bool angled = line.starts_with('<');
    // Something other than a quote or bracket after the word is taken for a macro, and the rest of
    // the line becomes the name for the message. With nothing after the word, the line counts as
    // no include.
    if (!angled && !line.starts_with('"')) return {.name = line, .angled = false, .computed = !line.empty()};
    // Searching from 1 skips the opening mark. For "base/error.h" in quotes the closing one is at
    // 13, so 12 characters are taken. A name that is never closed counts as no include.
    const auto close = line.find(angled ? '>' : '"', 1);
    if (close == std::string_view::npos) return {};
    return {line.substr(1, close - 1), angled};
}

// Whether an angle-bracket name starts with the first folder of a component:
// "workspace/app_state.h" may be ours, "fmt/format.h" and "string" are not.
bool names_a_component(const std::vector<Component>& components, std::string_view name) {
    const auto slash = name.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view first = name.substr(0, slash);
    return std::ranges::any_of(components, [&](const Component& component) {
        const std::string_view folder = component.folder;
        // A folder without a slash is compared whole, since the search then returns npos.
        // "agent/connection" gives "agent", so a name under "agent/" passes here even when no
        // component owns it; resolving and owner lookup decide later.
        return folder.substr(0, folder.find('/')) == first;
    });
}

bool is_source(const std::filesystem::path& path) {
    // Every spelling of a C or C++ file that a compiler or an include reads,
    // template bodies kept apart included.
    static const std::set<std::string, std::less<>> extensions = {
        ".h", ".hh", ".hpp", ".hxx", ".ipp", ".inl", ".tpp", ".tcc", ".inc", ".c", ".cc", ".cpp", ".cxx"};
    return extensions.contains(path.extension().string());
}

bool inside(std::string_view file, std::string_view folder) {
    // A folder that is empty or "." stands for the whole tree.
    if (folder.empty() || folder == ".") return true;
    // The slash must follow the folder directly, or "agent/protocolx/x.h" would count as inside
    // "agent/protocol".
    return file.size() > folder.size() && file.starts_with(folder) && file[folder.size()] == '/';
}

// The included file relative to the root, when it is inside the tree. A
// name in angle brackets is looked up under the root only, as the compiler
// does with the include path.
std::optional<std::string> resolve(const std::filesystem::path& root, const std::filesystem::path& including,
                                   IncludeName include) {
    std::error_code ec;
    std::vector<std::filesystem::path> bases{root};
    // For a quoted name the including file's folder goes in front of the root, so a file found
    // there wins over one of the same relative name under the root.
    if (!include.angled) bases.insert(bases.begin(), including.parent_path());
    const std::string_view name = include.name;
    for (const std::filesystem::path& base : bases) {
        // Normalizing removes the ".." steps: "agent/thread/../connection/reply.h" becomes
        // "agent/connection/reply.h", whose folder can then be matched with a component's.
        const std::filesystem::path candidate = (base / name).lexically_normal();
        // With the error code given, a path that cannot be examined counts as not found instead of
        // throwing, and the next base is tried.
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        const std::filesystem::path relative = candidate.lexically_relative(root);
        // The first base that has the file decides. When that file lies outside the root, the
        // search ends there with nothing.
        if (relative.empty() || *relative.begin() == "..") return std::nullopt;
        return relative.generic_string();
    }
    return std::nullopt;
}

}  // namespace

base::Result<std::vector<Component>> read_levels(std::string_view text) {
    std::vector<Component> components;
    std::size_t number = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        // The line is cut off before the blank test, so the loop moves on for skipped lines too,
        // and the last line needs no newline.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Blank lines are counted as well, so the number in a message matches the file.
        ++number;
        if (line.empty()) continue;
        const std::vector<std::string_view> parts = words(line);
        Component component;
        const std::string_view level = parts.empty() ? std::string_view{} : parts[0];
        const auto [end, ec] = std::from_chars(level.data(), level.data() + level.size(), component.level);
        // from_chars stops at the first character that is no digit: "5x" gives 5 without an error,
        // and only the comparison of `end` refuses it. "five" fails through the error code.
        if (parts.size() != 3 || ec != std::errc{} || end != level.data() + level.size())
            return base::fail(
                CheckErrorKind::Levels,
                fmt::format("Line {} of the component levels is not a level, a folder and a target.", number));
        component.folder = std::string(parts[1]);
        component.target = std::string(parts[2]);
        components.push_back(std::move(component));
    }
    return components;
}

base::Result<std::vector<Link>> read_links(std::string_view text) {
    std::vector<Link> links;
    std::size_t number = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++number;
        if (line.empty()) continue;
        const std::vector<std::string_view> parts = words(line);
        // As with the levels, the first malformed line fails the whole read, so no partial list
        // comes back.
        if (parts.size() != 2)
            return base::fail(
                CheckErrorKind::Links,
                fmt::format("Line {} of the component links is not a target and the one it links.", number));
        links.push_back({std::string(parts[0]), std::string(parts[1])});
    }
    return links;
}

std::vector<Violation> check_links(const std::vector<Component>& components, const std::vector<Link>& links) {
    // A component, or the one whose testing library the target is.
    const auto component_of = [&](std::string_view target) -> const Component* {
        constexpr std::string_view testing = "_testing";
        // The exact name goes first, so a component whose own target ends in "_testing" is found
        // as itself. Otherwise the suffix is removed: "qm_agent_records_testing" stands for
        // "qm_agent_records".
        for (const Component& component : components)
            if (component.target == target) return &component;
        if (!target.ends_with(testing)) return nullptr;
        target.remove_suffix(testing.size());
        for (const Component& component : components)
            if (component.target == target) return &component;
        return nullptr;
    };
    // The map sorts by the linking target, which puts the violations in name order, whatever the
    // order of the links. Its keys and values are views into `links`.
    std::map<std::string_view, std::vector<std::string_view>> linked;
    for (const Link& link : links) linked[link.from].push_back(link.to);
    std::vector<Violation> violations;
    for (const auto& [from, tos] : linked) {
        const Component* own = component_of(from);
        if (!own) continue;
        // The targets of other names this one reaches, each with the first
        // helper on the way; a component reached is checked and not gone
        // through, its own links being checked as its own.
        std::set<std::string_view> seen{from};
        // Pairs of a target to look at and the first helper on the way to it, empty for a direct
        // link. It is used as a stack, so the link added last is followed first.
        std::vector<std::pair<std::string_view, std::string_view>> pending;
        for (std::string_view to : tos) pending.emplace_back(to, std::string_view{});
        while (!pending.empty()) {
            const auto [to, through] = pending.back();
            pending.pop_back();
            // Marking targets as seen ends the walk when helpers link each other in a circle, and
            // reports a target at most once for each starting one.
            if (!seen.insert(to).second) continue;
            const Component* other = component_of(to);
            if (!other) {
                if (const auto next = linked.find(to); next != linked.end())
                    for (std::string_view further : next->second)
                        pending.emplace_back(further, through.empty() ? to : through);
                continue;
            }
            // A testing library and its component resolve to the same entry, so a link between
            // them passes. Two different components of equal level do not pass: sideways counts
            // like upward.
            if (other == own || other->level < own->level) continue;
            const std::string way = through.empty() ? std::string() : fmt::format(" through {}", through);
            violations.push_back({{},
                                  0,
                                  fmt::format("{} (level {}) links {} of level {}{}; a component links only "
                                              "components of lower levels.",
                                              from, own->level, to, other->level, way)});
        }
    }
    return violations;
}

const Component* owner_of(const std::vector<Component>& components, std::string_view file) {
    const Component* best = nullptr;
    for (const Component& component : components) {
        if (!inside(file, component.folder)) continue;
        // Folders that contain the same file lie inside each other, so the longer one is the
        // deeper one. For two of equal length the first listed stays.
        if (!best || component.folder.size() > best->folder.size()) best = &component;
    }
    return best;
}

base::Result<std::vector<Violation>> check_tree(const std::filesystem::path& root,
                                                const std::vector<Component>& components) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The error code form keeps the walk from throwing. A root that cannot be opened, or a failed
    // step to the next entry, ends the loop and is reported below.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && is_source(it->path())) files.push_back(it->path());
    }
    if (ec)
        return base::fail(CheckErrorKind::Tree, fmt::format("The source tree {} cannot be read: {}.", root.string(),
                                                            base::errno_text(ec.value())));
    // Directory order is not defined, so sorting makes the output the same from run to run.
    std::ranges::sort(files);

    std::vector<Violation> violations;
    for (const std::filesystem::path& path : files) {
        // Forward slashes on every platform, as the component folders are written that way.
        const std::string file = path.lexically_relative(root).generic_string();
        const Component* own = owner_of(components, file);
        // Files outside every component have no level to compare, so their own includes are not
        // looked at.
        if (!own) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return base::fail(CheckErrorKind::Tree, fmt::format("The source file {} cannot be read.", path.string()));
        std::string line;
        std::size_t number = 0;
        while (std::getline(in, line)) {
            ++number;
            // Kept before further lines are joined, so a directive is reported where it begins,
            // while `number` goes on counting the physical lines.
            const std::size_t first = number;
            // A directive goes on past a line that ends in a backslash.
            std::string next;
            // The test for the backslash stands first, so a following line is taken from the file
            // only when this one goes on.
            while (line.ends_with('\\') && std::getline(in, next)) {
                line.pop_back();
                line += next;
                ++number;
            }
            // Owns the text that `include.name` points into, so it must live until the messages
            // below are built.
            std::string kept;
            const IncludeName include = include_name(line, kept);
            if (include.computed) {
                violations.push_back({file, first,
                                      fmt::format("{} includes {}, a name made by the preprocessor that this check "
                                                  "cannot follow; include the file by its own name.",
                                                  own->target, include.name)});
                continue;
            }
            if (include.name.empty() || (include.angled && !names_a_component(components, include.name))) continue;
            const std::string_view name = include.name;
            const std::optional<std::string> included = resolve(root, path, include);
            // A name that leads to no file in the tree has no owner to compare and is passed over
            // without a message.
            if (!included) continue;
            const Component* other = owner_of(components, *included);
            // An included file that no component owns is allowed from anywhere. The same owner
            // passes whatever its level, and of the others just the lower ones do.
            if (!other || other == own || other->level < own->level) continue;
            violations.push_back(
                {file, first,
                 fmt::format("{} (level {}) includes {} of {} (level {}); a component includes only its own headers "
                             "and those of lower levels.",
                             own->target, own->level, name, other->target, other->level)});
        }
    }
    return violations;
}

}  // namespace include_check
