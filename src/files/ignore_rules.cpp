#include "files/ignore_rules.h"

#include <system_error>

#include "base/log.h"
#include "base/utf8.h"
#include "files/glob.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/read_file.h"

namespace files {
namespace fs = std::filesystem;

namespace {

// Trailing spaces go unless a backslash quotes them.
std::string_view trim_trailing_spaces(std::string_view line) {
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
        --prefix;
    }
    // The path must lie inside the rule's folder.
    std::string_view base = rule.base;
    if (!base.empty()) {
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

// Read without waiting on what an agent may plant at the name (a pipe, a
// socket, a device); anything but a plain file counts as no file.
std::optional<std::string> read_file_text(const fs::path& file, std::size_t bound) {
    auto text = platform::read_named_file(file, bound);
    if (text) return std::move(*text);
    if (!text.error().is(platform::PlatformErrorKind::NotFound))
        QM_WARN("the ignore rules of {} are not read: {}", file.string(), text.error().with_causes());
    return std::nullopt;
}

// The exclude file of the repository whose top is `top`; a linked worktree's
// ".git" file names its folder, whose "commondir" names the shared one.
fs::path exclude_file(const fs::path& top) {
    auto dot_git = top / ".git";
    if (auto facts = platform::path_facts(dot_git); facts && S_ISDIR(facts->st_mode))
        return dot_git / "info" / "exclude";
    auto text = read_file_text(dot_git, git_link_file_bound);
    if (!text || !text->starts_with("gitdir:")) return {};
    std::string_view rest = std::string_view(*text).substr(7);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    fs::path git_dir = top / fs::path(std::string(rest));
    if (auto common = read_file_text(git_dir / "commondir", git_link_file_bound)) {
        std::string_view c = *common;
        while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.remove_suffix(1);
        git_dir = git_dir / fs::path(std::string(c));
    }
    return git_dir / "info" / "exclude";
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
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        line = trim_trailing_spaces(line);
        if (line.empty()) continue;
        if (auto rule = compile(line, base)) list.m_rules.push_back(std::move(*rule));
    }
    return list;
}

IgnoreList IgnoreList::read(const fs::path& file, const std::string& base) {
    auto text = read_file_text(file, ignore_file_bound);
    return text ? parse(*text, base) : IgnoreList{};
}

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
        if (dir == dir.root_path() || dir.parent_path() == dir) break;
    }
    return std::nullopt;
}

IgnoreRules::IgnoreRules(fs::path root, Nested nested) : m_root(std::move(root)), m_nested(nested) {
    m_root = m_root.lexically_normal();
    if (m_root.has_filename() == false && m_root != m_root.root_path()) m_root = m_root.parent_path();
    m_top = m_root;
    if (auto top = repository_top(m_root)) {
        m_in_repository = true;
        m_top = *top;
        if (const auto rel = platform::lexically_below(m_top, m_root); rel && !rel->empty())
            m_prefix = rel->generic_string() + "/";
    }
}

std::shared_ptr<const IgnoreRules> IgnoreRules::for_tree(const fs::path& root, std::optional<fs::path> global_file) {
    std::shared_ptr<IgnoreRules> rules(new IgnoreRules(root, Nested::Read));
    if (rules->m_in_repository) {
        if (global_file) rules->m_below.push_back(IgnoreList::read(*global_file, ""));
        rules->m_below.push_back(IgnoreList::read(exclude_file(rules->m_top), ""));
    }
    return rules;
}

std::shared_ptr<const IgnoreRules> IgnoreRules::for_watch(const fs::path& root) {
    std::shared_ptr<IgnoreRules> rules(new IgnoreRules(root, Nested::AboveRootOnly));
    if (rules->m_in_repository) rules->m_below.push_back(IgnoreList::read(exclude_file(rules->m_top), ""));
    std::string builtins;
    for (auto name : builtin_ignored_folders) builtins += std::string(name) + "/\n";
    rules->m_above.push_back(IgnoreList::parse(builtins, ""));
    // Loaded now, so that the filter's thread never reads the disk.
    auto prefix = std::string_view(rules->m_prefix);
    rules->folder("");
    for (std::size_t slash = prefix.find('/'); slash != std::string_view::npos; slash = prefix.find('/', slash + 1))
        rules->folder(prefix.substr(0, slash + 1));
    rules->m_loaded_all = true;
    return rules;
}

const IgnoreRules::Folder* IgnoreRules::folder(std::string_view key) const {
    // The watch's rules are all read when they are made and never change.
    if (m_nested == Nested::AboveRootOnly && m_loaded_all) {
        auto it = m_folders.find(key);
        return it == m_folders.end() ? nullptr : it->second.get();
    }
    std::lock_guard lock(m_mutex);
    if (auto it = m_folders.find(key); it != m_folders.end()) return it->second.get();
    if (m_nested == Nested::AboveRootOnly && key.size() > m_prefix.size()) return nullptr;
    auto dir = key.empty() ? m_top : m_top / fs::path(std::string(key.substr(0, key.size() - 1)));
    auto loaded = std::make_unique<Folder>();
    loaded->dot_ignore = IgnoreList::read(dir / ".ignore", std::string(key));
    if (m_in_repository) loaded->gitignore = IgnoreList::read(dir / ".gitignore", std::string(key));
    auto* raw = loaded.get();
    m_folders.emplace(std::string(key), std::move(loaded));
    return raw;
}

Verdict IgnoreRules::decide(std::string_view path, EntryKind kind, const std::vector<const Folder*>& chain) const {
    for (auto it = m_above.rbegin(); it != m_above.rend(); ++it)
        if (auto v = it->decide(path, kind); v != Verdict::None) return v;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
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
    if (!m_prefix.empty() && relative.empty()) {
        path.pop_back();
        kind = EntryKind::Folder;
    }
    std::vector<const Folder*> chain{folder("")};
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
            if (auto text = pipe->read_to_end()) out = std::move(*text);
        }
        auto status = child->wait();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        if (status && status->success() && !out.empty()) return fs::path(out);
    } else {
        QM_DEBUG("cannot ask git for the global excludes file: {}", child.error().with_causes());
    }
    auto var = [&](const char* name) -> std::optional<std::string> {
        auto it = environment.find(name);
        if (it == environment.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    if (auto xdg = var("XDG_CONFIG_HOME")) return fs::path(*xdg) / "git" / "ignore";
    if (auto home = var("HOME")) return fs::path(*home) / ".config" / "git" / "ignore";
    return std::nullopt;
}

}  // namespace files
