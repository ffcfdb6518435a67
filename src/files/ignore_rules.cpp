/*
 * Decides whether a path in a folder tree is ignored, from layered lists of gitignore-style rules.
 * Parsing turns kept lines into IgnoreRule values; IgnoreList::decide searches one list from its
 * end, and IgnoreRules::decide asks the lists from the strongest source to the weakest until one
 * gives a verdict. is_ignored drives this from the top folder down to the path, fetching each
 * folder's lists through the cache in folder(). Rules from for_tree fill that cache on demand
 * under a mutex, while for_watch fills it before handing the object out, after which it is read
 * without locking.
 */
#include "files/ignore_rules.h"

#include <system_error>

#include "base/log.h"
#include "base/utf8.h"
#include "files/glob.h"
#include "platform/at_folder.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "platform/read_in_folder.h"

namespace files {
namespace fs = std::filesystem;

namespace {

// Trailing spaces go unless a backslash quotes them.
std::string_view trim_trailing_spaces(std::string_view line) {
    // Holds the start of the current run of unquoted spaces. With "foo", a backslash and two
    // spaces, the first space is skipped with its backslash, the run starts at index 5, and one
    // space is kept.
    std::size_t last_space = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (last_space == std::string_view::npos) last_space = i;
        } else if (line[i] == '\\') {
            if (++i == line.size()) return line;
            last_space = std::string_view::npos;
        } else {
            last_space = std::string_view::npos;
        }
    }
    return last_space == std::string_view::npos ? line : line.substr(0, last_space);
}

// The order matters: "!" and the closing "/" go before the search for an inner slash, so "build/"
// still matches by name at any depth. "!/build/" becomes the pattern "/build", negated, for
// folders only, with a literal prefix of 6.
std::optional<IgnoreRule> compile(std::string_view line, const std::string& base) {
    IgnoreRule rule;
    rule.base = base;
    if (!line.empty() && line[0] == '!') {
        rule.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        rule.folder_only = true;
        line.remove_suffix(1);
    }
    rule.name_only = line.find('/') == std::string_view::npos;
    rule.pattern = std::string(line);
    rule.literal_prefix = glob_literal_prefix(rule.pattern);
    return rule;
}

bool rule_matches(const IgnoreRule& rule, std::string_view path) {
    if (rule.name_only) {
        auto slash = path.rfind('/');
        auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (rule.literal_prefix == rule.pattern.size()) return name == rule.pattern;
        return glob_matches(rule.pattern, name, Slashes::Ordinary);
    }
    std::string_view pattern = rule.pattern;
    std::size_t prefix = rule.literal_prefix;
    if (!pattern.empty() && pattern[0] == '/') {
        pattern.remove_prefix(1);
        // A slash is not special, so it was counted in the prefix and this cannot wrap below zero.
        --prefix;
    }
    // The path must lie inside the rule's folder.
    std::string_view base = rule.base;
    if (!base.empty()) {
        // A base ends in "/", so "a/b/" does not accept "a/bc". The size test keeps a rule from
        // matching its own folder.
        if (!path.starts_with(base) || path.size() == base.size()) return false;
        path.remove_prefix(base.size());
    }
    // The literal head is compared as text and the glob restarts after it,
    // so a "**" right after the head counts as a leading one (as in git).
    if (prefix) {
        if (prefix > path.size() || path.substr(0, prefix) != pattern.substr(0, prefix)) return false;
        pattern.remove_prefix(prefix);
        path.remove_prefix(prefix);
        if (pattern.empty() && path.empty()) return true;
    }
    return glob_matches(pattern, path, Slashes::Separate);
}

// git reads an ignore file of any length; a file this large is no list
// anyone wrote, and reading it would hold the walk that asked.
constexpr std::size_t ignore_file_bound = 16 * 1024 * 1024;
// A ".git" file names its folder in one line, as does a "commondir".
constexpr std::size_t git_link_file_bound = 64 * 1024;

// A missing file is normal and passes silently; any other failure is logged, and the caller
// carries on as if there were no file.
std::optional<std::string> kept_text(base::Result<std::string> text, const fs::path& file) {
    if (text) return std::move(*text);
    if (!text.error().is(platform::PlatformErrorKind::NotFound))
        QM_WARN("the ignore rules of {} are not read: {}", file.string(), text.error().with_causes());
    return std::nullopt;
}

// Read without waiting on what an agent may plant at the name (a pipe, a
// socket, a device) nor following a link it put there; anything but a plain
// file counts as no file.
std::optional<std::string> read_file_text(const RuleFolder& folder, const fs::path& relative, std::size_t bound) {
    const fs::path shown = folder.path() / relative;
    return kept_text(platform::read_file_in_folder(folder.descriptor(), relative, bound, shown), shown);
}

// A file named as it stands, links followed, a pipe never waited for.
std::optional<std::string> read_file_text(const platform::Unconfined& file, std::size_t bound) {
    return kept_text(platform::read_named_file(file.path, bound), file.path);
}

std::string_view without_line_end(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

IgnoreList IgnoreList::parse(std::string_view text, const std::string& base) {
    IgnoreList list;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!base::is_valid_utf8(line)) break;
        // The carriage return goes before the spaces are trimmed; otherwise it would hide the
        // spaces in front of it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The test sees the raw line, so a "#" behind a backslash starts a rule, and the matcher
        // later reads it as a literal "#".
        if (line.empty() || line[0] == '#') continue;
        line = trim_trailing_spaces(line);
        // A line of nothing but spaces becomes empty only after the trim, hence a second test.
        if (line.empty()) continue;
        if (auto rule = compile(line, base)) list.m_rules.push_back(std::move(*rule));
    }
    return list;
}

IgnoreList IgnoreList::read(const RuleFolder& folder, const fs::path& relative, const std::string& base) {
    auto text = read_file_text(folder, relative, ignore_file_bound);
    return text ? parse(*text, base) : IgnoreList{};
}

IgnoreList IgnoreList::read(const platform::Unconfined& file, const std::string& base) {
    auto text = read_file_text(file, ignore_file_bound);
    return text ? parse(*text, base) : IgnoreList{};
}

std::optional<RuleFolder> RuleFolder::open(const fs::path& folder) {
    // A workspace's folder is the one its root pinned, never what its path
    // leads to now.
    if (platform::Root::held_holding(folder)) {
        base::Result<platform::Root> root = platform::Root::held_folder(folder);
        // A failure here does not fall back to opening by name, since the path may lead to another
        // folder by now.
        if (!root) {
            QM_WARN("the ignore rules of {} are not read: {}", folder.string(), root.error().with_causes());
            return std::nullopt;
        }
        return RuleFolder(std::move(*root), nullptr, folder);
    }
    base::Result<platform::UniqueFd> opened = platform::hold_named_folder(folder);
    if (!opened) {
        if (!opened.error().is(platform::PlatformErrorKind::NotFound))
            QM_WARN("the ignore rules of {} are not read: {}", folder.string(), opened.error().with_causes());
        return std::nullopt;
    }
    return RuleFolder(std::nullopt, std::make_shared<const platform::UniqueFd>(std::move(*opened)), folder);
}

// The folder must not be null: descriptor() dereferences it when there is no root. Sharing it
// keeps the descriptor alive for as long as this object needs it.
RuleFolder RuleFolder::adopt(std::shared_ptr<const platform::UniqueFd> folder, fs::path path) {
    return RuleFolder(std::nullopt, std::move(folder), std::move(path));
}

int RuleFolder::descriptor() const { return m_root ? m_root->descriptor() : m_folder->get(); }

IgnoreList read_exclude_file(const RuleFolder& top) {
    if (auto facts = platform::entry_facts(top.descriptor(), ".git"); facts && S_ISDIR(facts->st_mode))
        return IgnoreList::read(top, ".git/info/exclude", "");
    auto text = read_file_text(top, ".git", git_link_file_bound);
    if (!text || !text->starts_with("gitdir:")) return {};
    std::string_view rest = std::string_view(*text).substr(7);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // The folder a linked worktree's ".git" names lies in the repository it
    // was made from, where git itself reads it: read as named there.
    fs::path git_dir = top.path() / fs::path(std::string(without_line_end(rest)));
    // Joining with "/" resolves a relative name against the folder on its left, while an absolute
    // name replaces that folder. With "../.." in "commondir", "/r/.git/worktrees/w" leads back to
    // "/r/.git". Without a "commondir" the folder stays as it is.
    if (auto common = read_file_text(platform::Unconfined{git_dir / "commondir"}, git_link_file_bound))
        git_dir = git_dir / fs::path(std::string(without_line_end(*common)));
    return IgnoreList::read(platform::Unconfined{git_dir / "info" / "exclude"}, "");
}

// Searching backwards makes the last matching line win: after "*.o" and "!keep.o", "keep.o" is
// Included. None differs from Included in that it leaves the question to weaker lists.
Verdict IgnoreList::decide(std::string_view path, EntryKind kind) const {
    for (auto it = m_rules.rbegin(); it != m_rules.rend(); ++it) {
        if (it->folder_only && kind != EntryKind::Folder) continue;
        if (rule_matches(*it, path)) return it->negated ? Verdict::Included : Verdict::Ignored;
    }
    return Verdict::None;
}

std::optional<fs::path> repository_top(const fs::path& folder) {
    for (auto dir = folder; !dir.empty(); dir = dir.parent_path()) {
        if (platform::path_facts(dir / ".git")) return dir;
        // The parent of a file system root is that root itself, so without this the loop would not
        // end.
        if (dir == dir.root_path() || dir.parent_path() == dir) break;
    }
    return std::nullopt;
}

IgnoreRules::IgnoreRules(fs::path root, Nested nested) : m_root(std::move(root)), m_nested(nested) {
    m_root = m_root.lexically_normal();
    // After normalizing, "/a/b/" still ends in a slash and has no file name; its parent path is
    // "/a/b". The file system root is left alone.
    if (m_root.has_filename() == false && m_root != m_root.root_path()) m_root = m_root.parent_path();
    m_top = m_root;
    if (auto top = repository_top(m_root)) {
        m_in_repository = true;
        m_top = *top;
        // With the top at "/r" and the root at "/r/a/b" the prefix is "a/b/". It stays empty when
        // the two are the same.
        if (const auto rel = platform::lexically_below(m_top, m_root); rel && !rel->empty())
            m_prefix = rel->generic_string() + "/";
    }
    m_top_folder = RuleFolder::open(m_top);
}

std::shared_ptr<const IgnoreRules> IgnoreRules::for_tree(const fs::path& root, std::optional<fs::path> global_file) {
    std::shared_ptr<IgnoreRules> rules(new IgnoreRules(root, Nested::Read));
    if (rules->m_in_repository) {
        // The order sets the rank: decide reads m_below from its end, so the exclude file pushed
        // next overrules the global one.
        if (global_file) rules->m_below.push_back(IgnoreList::read(platform::Unconfined{*global_file}, ""));
        if (rules->m_top_folder) rules->m_below.push_back(read_exclude_file(*rules->m_top_folder));
    }
    return rules;
}

std::shared_ptr<const IgnoreRules> IgnoreRules::for_watch(const fs::path& root) {
    std::shared_ptr<IgnoreRules> rules(new IgnoreRules(root, Nested::AboveRootOnly));
    if (rules->m_in_repository && rules->m_top_folder)
        rules->m_below.push_back(read_exclude_file(*rules->m_top_folder));
    std::string builtins;
    // The closing slash makes each name a folder-only rule, and having no inner slash lets it
    // match at any depth.
    for (auto name : builtin_ignored_folders) builtins += std::string(name) + "/\n";
    rules->m_above.push_back(IgnoreList::parse(builtins, ""));
    // Loaded now, so that the filter's thread never reads the disk.
    auto prefix = std::string_view(rules->m_prefix);
    // For the prefix "a/b/" this loads "", "a/" and "a/b/". The flag is set only afterwards,
    // because from then on folder() just looks entries up and a folder not loaded by now gives
    // null.
    rules->folder("");
    for (std::size_t slash = prefix.find('/'); slash != std::string_view::npos; slash = prefix.find('/', slash + 1))
        rules->folder(prefix.substr(0, slash + 1));
    rules->m_loaded_all = true;
    return rules;
}

// The key is "" for the top or a path ending in "/", and serves as both the folder to read and the
// base of its rules.
const IgnoreRules::Folder* IgnoreRules::folder(std::string_view key) const {
    // The watch's rules are all read when they are made and never change.
    if (m_nested == Nested::AboveRootOnly && m_loaded_all) {
        auto it = m_folders.find(key);
        return it == m_folders.end() ? nullptr : it->second.get();
    }
    // Held through the file reads as well, so two threads asking for the same folder do not both
    // load it.
    std::lock_guard lock(m_mutex);
    if (auto it = m_folders.find(key); it != m_folders.end()) return it->second.get();
    if (m_nested == Nested::AboveRootOnly && key.size() > m_prefix.size()) return nullptr;
    auto loaded = std::make_unique<Folder>();
    // If the top could not be opened, empty lists are cached, so the folder simply adds no rules.
    if (m_top_folder) {
        const fs::path dir(std::string{key});
        loaded->dot_ignore = IgnoreList::read(*m_top_folder, dir / ".ignore", std::string(key));
        if (m_in_repository) loaded->gitignore = IgnoreList::read(*m_top_folder, dir / ".gitignore", std::string(key));
    }
    // The Folder lives on the heap behind the map's pointer, so this address outlasts the lock and
    // later insertions; callers keep it in their chains.
    auto* raw = loaded.get();
    m_folders.emplace(std::string(key), std::move(loaded));
    return raw;
}

// The chain runs from the top folder to the deepest one and is read in reverse, so the nearest
// folder speaks first. An Included verdict stops the search just as Ignored does.
Verdict IgnoreRules::decide(std::string_view path, EntryKind kind, const std::vector<const Folder*>& chain) const {
    for (auto it = m_above.rbegin(); it != m_above.rend(); ++it)
        if (auto v = it->decide(path, kind); v != Verdict::None) return v;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Watch rules give null for folders below the root, whose ignore files they do not use.
        if (!*it) continue;
        if (auto v = (*it)->dot_ignore.decide(path, kind); v != Verdict::None) return v;
        if (auto v = (*it)->gitignore.decide(path, kind); v != Verdict::None) return v;
    }
    for (auto it = m_below.rbegin(); it != m_below.rend(); ++it)
        if (auto v = it->decide(path, kind); v != Verdict::None) return v;
    return Verdict::None;
}

bool IgnoreRules::is_ignored(std::string_view relative, EntryKind kind) const {
    while (relative.starts_with('/')) relative.remove_prefix(1);
    while (relative.ends_with('/')) relative.remove_suffix(1);
    std::string path = m_prefix + std::string(relative);
    if (path.empty()) return false;
    // An empty relative path means the root itself: "a/b/" becomes "a/b" and is judged as a
    // folder, whatever kind was passed.
    if (!m_prefix.empty() && relative.empty()) {
        path.pop_back();
        kind = EntryKind::Folder;
    }
    std::vector<const Folder*> chain{folder("")};
    // For "a/b/x.o" this judges "a", then "a/b", adding each folder's rules only after the folder
    // has passed. A folder's own ignore file therefore cannot bring that folder back, and folders
    // above the root count too.
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (decide(std::string_view(path).substr(0, slash), EntryKind::Folder, chain) == Verdict::Ignored) return true;
        chain.push_back(folder(std::string_view(path).substr(0, slash + 1)));
    }
    return decide(path, kind, chain) == Verdict::Ignored;
}

bool IgnoreRules::is_ignored_path(const fs::path& path, EntryKind kind) const {
    const auto rel = platform::lexically_below(m_root, path);
    if (!rel || rel->empty()) return false;
    const auto text = rel->generic_string();
    return is_ignored(text, kind);
}

std::optional<fs::path> global_excludes_file(const platform::EnvironmentMap& environment) {
    platform::ProcessSpec spec{.program = "git",
                               .arguments = {"config", "--path", "--get", "core.excludesFile"},
                               .environment = environment,
                               .stderr_mode = platform::Stdio::Null};
    if (auto child = platform::ChildProcess::spawn(spec)) {
        std::string out;
        if (auto* pipe = child->stdout_pipe()) {
            // The output is read to its end before the wait; a child blocked on a full pipe would
            // otherwise not exit.
            if (auto text = pipe->read_to_end()) out = std::move(*text);
        }
        auto status = child->wait();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        // When the setting is absent git exits with a failure, and the search goes on to the
        // default places.
        if (status && status->success() && !out.empty()) return fs::path(out);
    } else {
        QM_DEBUG("cannot ask git for the global excludes file: {}", child.error().with_causes());
    }
    auto var = [&](const char* name) -> std::optional<std::string> {
        auto it = environment.find(name);
        // A variable set to an empty string counts as unset, so an empty XDG_CONFIG_HOME falls
        // through to HOME.
        if (it == environment.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    if (auto xdg = var("XDG_CONFIG_HOME")) return fs::path(*xdg) / "git" / "ignore";
    if (auto home = var("HOME")) return fs::path(*home) / ".config" / "git" / "ignore";
    return std::nullopt;
}

}  // namespace files
