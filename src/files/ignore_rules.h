#pragma once

// The ignore rules of a folder tree, read the way git reads them, with one
// engine for the tree's dimming, the project search and the watch filter.
//
//   auto rules = files::IgnoreRules::for_tree(root, files::global_excludes_file(env));
//   rules->is_ignored("build/out.o", files::EntryKind::File);
//
// Paths given to the rules are relative to the root, "/" separated; "\" is an
// ordinary byte of a file name.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/root.h"
#include "platform/unique_fd.h"

namespace files {

enum class EntryKind { File, Folder };

// One compiled line of an ignore file.
struct IgnoreRule {
    std::string pattern;  // without "!" and the trailing "/"; a leading "/" kept
    std::string base;     // the folder of its file, relative to the tree's top: "" or "a/b/"
    bool negated = false;
    bool folder_only = false;
    bool name_only = false;  // no inner "/": matched against the last component
    std::size_t literal_prefix = 0;
};

enum class Verdict { None, Ignored, Included };

// A folder whose ignore files are read, opened once: every file below it is
// reached from that opening, a link or a mount on the way or at the name
// refused, never by its path again, as an agent can change what lies there.
class RuleFolder {
public:
    // The folder at `folder`: reached from the held root that holds it (the
    // workspace's), or else opened as named (a folder above every workspace,
    // a tree nothing holds). None when it cannot be opened.
    static std::optional<RuleFolder> open(const std::filesystem::path& folder);
    // A folder a walk opened already, reached at `path`.
    static RuleFolder adopt(std::shared_ptr<const platform::UniqueFd> folder, std::filesystem::path path);

    int descriptor() const;
    const std::filesystem::path& path() const { return m_path; }

private:
    RuleFolder(std::optional<platform::Root> root, std::shared_ptr<const platform::UniqueFd> folder,
               std::filesystem::path path)
        : m_root(std::move(root)), m_folder(std::move(folder)), m_path(std::move(path)) {}
    std::optional<platform::Root> m_root;
    std::shared_ptr<const platform::UniqueFd> m_folder;
    std::filesystem::path m_path;
};

// The rules of one ignore file, in file order; the last one that matches decides.
class IgnoreList {
public:
    // Lines of the gitignore format: "#" comments, blank lines, "!" negation,
    // a trailing "/" for folders only, trailing spaces dropped unless escaped,
    // a leading UTF-8 byte-order mark dropped. Reading stops at the first line
    // that is not valid UTF-8, keeping the lines before it.
    static IgnoreList parse(std::string_view text, const std::string& base);
    // The file `relative` ("a/.gitignore") below `folder`, reached as
    // `RuleFolder` reaches it. A missing file, a link, a pipe, a folder or an
    // unreadable file gives an empty list.
    static IgnoreList read(const RuleFolder& folder, const std::filesystem::path& relative, const std::string& base);
    // A file the user named themselves, outside any workspace (the global
    // excludes file), or one git's own link file names: read as named.
    static IgnoreList read(const platform::Unconfined& file, const std::string& base);

    // `path` is relative to the tree's top.
    Verdict decide(std::string_view path, EntryKind kind) const;
    bool empty() const { return m_rules.empty(); }
    const std::vector<IgnoreRule>& rules() const { return m_rules; }

private:
    std::vector<IgnoreRule> m_rules;
};

// The folders that dependency managers fill, ignored by the watch filter
// whatever the ignore files say.
inline constexpr std::string_view builtin_ignored_folders[] = {"node_modules", ".gradle",    "__pycache__",
                                                               ".venv",        ".dart_tool", "Pods"};

class IgnoreRules {
public:
    // Every source git reads, plus ".ignore": the ".gitignore" of every
    // folder, ".git/info/exclude" and the global excludes file count only
    // inside a repository; ".ignore" files count everywhere and win over the
    // ".gitignore" beside them. Deeper files win over higher ones, then the
    // exclude file, then the global file.
    static std::shared_ptr<const IgnoreRules> for_tree(const std::filesystem::path& root,
                                                       std::optional<std::filesystem::path> global_file);
    // The watch filter's rules: only the ignore files of the root and the
    // folders above it up to the repository's top, the exclude file, and the
    // dependency folders on top of them all. Read once, never reloaded.
    static std::shared_ptr<const IgnoreRules> for_watch(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return m_root; }
    // A path is ignored when one of its folders is (folders are checked
    // first, from the top, as git never looks inside an ignored folder), or
    // else when the last matching rule of the highest source says so.
    bool is_ignored(std::string_view relative, EntryKind kind) const;
    // The same for an absolute path; paths outside the root are not ignored.
    bool is_ignored_path(const std::filesystem::path& path, EntryKind kind) const;

    IgnoreRules(const IgnoreRules&) = delete;
    IgnoreRules& operator=(const IgnoreRules&) = delete;
    struct Folder {
        IgnoreList dot_ignore;
        IgnoreList gitignore;
    };

private:
    enum class Nested { Read, AboveRootOnly };
    IgnoreRules(std::filesystem::path root, Nested nested);
    const Folder* folder(std::string_view key) const;
    Verdict decide(std::string_view path, EntryKind kind, const std::vector<const Folder*>& chain) const;

    std::filesystem::path m_root;
    std::filesystem::path m_top;  // the repository's top, or the root outside one
    std::optional<RuleFolder> m_top_folder;
    std::string m_prefix;  // the root relative to the top: "" or "a/b/"
    bool m_in_repository = false;
    Nested m_nested;
    bool m_loaded_all = false;
    std::vector<IgnoreList> m_below;  // global file, then the exclude file
    std::vector<IgnoreList> m_above;  // the dependency folders
    mutable std::mutex m_mutex;
    mutable std::map<std::string, std::unique_ptr<Folder>, std::less<>> m_folders;
};

// The global excludes file: `core.excludesFile` as git reads it (run in
// `environment`), else "$XDG_CONFIG_HOME/git/ignore", else
// "$HOME/.config/git/ignore".
std::optional<std::filesystem::path> global_excludes_file(const platform::EnvironmentMap& environment);

// The repository's top folder holding `folder`: the nearest one with a ".git".
std::optional<std::filesystem::path> repository_top(const std::filesystem::path& folder);

// The exclude file of the repository whose top is `top`: ".git/info/exclude"
// below it, or, in a linked worktree whose ".git" file names its folder, the
// one in the folder its "commondir" names.
IgnoreList read_exclude_file(const RuleFolder& top);

}  // namespace files
