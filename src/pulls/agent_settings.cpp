/*
 * Finds the files and folders in a checkout that configure coding agents, and deletes them. The
 * search goes through a fixed list of patterns of one or two components, then environment file
 * names, and gives relative paths. The deletion walks each such path from the root, one component
 * at a time, and stops at the first link. For a task worktree, git's list of tracked files stands
 * between the two: a found path is deleted only when git tracks it or something beneath it, and
 * those tracked files are then marked in the index.
 */
#include "pulls/agent_settings.h"

#include <algorithm>
#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "git/runner.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/remove_beneath.h"
#include "store/paths.h"

namespace pulls {

namespace fs = std::filesystem;

namespace {

// The entry names of a folder matching `part` without regard to ASCII
// case, sorted by byte value; none when it cannot be listed.
std::vector<std::string> matching(const fs::path& folder, std::string_view part) {
    std::vector<std::string> names;
    for (platform::FolderEntry& entry :
         platform::folder_entries(folder, platform::Links::Refused).value_or(std::vector<platform::FolderEntry>{})) {
        // Names that are not valid UTF-8 are passed over. On a case-sensitive file system one
        // pattern can match several entries, such as ".mcp.json" and ".MCP.json", and each of them
        // is returned.
        if (base::is_valid_utf8(entry.name) && base::ascii_iequals(entry.name, part))
            names.push_back(std::move(entry.name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void add_once(std::vector<std::string>& list, std::string path) {
    // The first occurrence stays, so the order of the patterns decides the order of the result.
    // Repeats do arise: several patterns begin with ".claude", and when that is a link each of
    // them reports ".claude".
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

// The copy is the agent's to change: each entry goes from its folder as
// reached beneath the copy, a link as itself, and never through a link on
// the way put there since the look.
bool delete_beneath(const platform::Root& root, const std::string& path, platform::RemoveEntry what) {
    auto removed = platform::remove_beneath(root, path, what);
    if (!removed) QM_DEBUG("not taking out {}: {}", path, removed.error().message());
    return removed.has_value();
}

}  // namespace

std::vector<std::string> find_agent_settings(const fs::path& folder) {
    std::vector<std::string> found;
    for (std::string_view pattern : agent_settings_patterns) {
        // ".vscode/mcp.json" splits into the top ".vscode" and the rest "mcp.json". ".gemini" has
        // no slash, and `substr` up to `npos` then gives the whole pattern.
        const std::size_t slash = pattern.find('/');
        const std::string_view top = pattern.substr(0, slash);
        for (const std::string& name : matching(folder, top)) {
            if (slash == std::string_view::npos) {
                add_once(found, name);
                continue;
            }
            const platform::PathKind kind = platform::path_kind(folder / name, platform::Links::Refused);
            // A linked folder is reported as the link and not looked into, since its target may
            // lie outside the checkout.
            if (kind == platform::PathKind::Link) {
                add_once(found, name);
            } else if (kind == platform::PathKind::Folder) {
                for (const std::string& entry : matching(folder / name, pattern.substr(slash + 1)))
                    add_once(found, name + "/" + entry);
            }
        }
    }
    std::vector<std::string> env_files;
    for (platform::FolderEntry& entry :
         platform::folder_entries(folder, platform::Links::Refused).value_or(std::vector<platform::FolderEntry>{})) {
        std::string& name = entry.name;
        if (!base::is_valid_utf8(name)) continue;
        const std::string lower = base::ascii_lower(name);
        // The closing dot matters: ".env.local" is taken in, ".envrc" is not.
        if (lower == ".env" || lower.starts_with(".env.")) env_files.push_back(std::move(name));
    }
    std::sort(env_files.begin(), env_files.end());
    for (std::string& name : env_files) add_once(found, std::move(name));
    return found;
}

std::vector<std::string> take_out_agent_settings(const platform::Root& folder, const std::vector<std::string>& paths) {
    const fs::path* root = &folder.path();
    std::vector<std::string> taken;
    for (const std::string& path : paths) {
        std::vector<std::string> parts;
        bool refused = false;
        // Splits at each '/'. An empty part, "." or ".." drops the whole path, which covers an
        // empty path, a leading or doubled slash and a step upwards.
        for (std::string_view rest = path;;) {
            const std::size_t slash = rest.find('/');
            std::string part(rest.substr(0, slash));
            if (part.empty() || part == "." || part == "..") refused = true;
            parts.push_back(std::move(part));
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (refused) continue;
        fs::path current = *root;
        std::string walked;
        // For ".claude/hooks" the first round finds the folder ".claude" and goes on, and the
        // second deletes "hooks" as a tree. A missing entry, a link or a plain file in the middle
        // ends the walk.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            current /= parts[i];
            walked += (i ? "/" : "") + parts[i];
            const platform::PathKind kind = platform::path_kind(current, platform::Links::Refused);
            if (kind == platform::PathKind::Nothing) break;
            // Worked out afresh in each round, because a component above may have been swapped for
            // a link since it was looked at. A parent that no longer lies within the root ends the
            // walk.
            auto parent = store::normalize_path(current.parent_path());
            if (!parent || !platform::lexically_holds(*root, *parent)) break;
            if (kind == platform::PathKind::Link) {
                // The answer names the link and not the path asked for: when ".claude" is a link,
                // ".claude/hooks" yields ".claude". A later ".claude/settings.json" then finds
                // nothing and adds nothing.
                if (delete_beneath(folder, walked, platform::RemoveEntry::File)) taken.push_back(walked);
                break;
            }
            if (i + 1 == parts.size()) {
                if (delete_beneath(
                        folder, path,
                        kind == platform::PathKind::Folder ? platform::RemoveEntry::Tree : platform::RemoveEntry::File))
                    taken.push_back(path);
                break;
            }
            if (kind != platform::PathKind::Folder) break;
        }
    }
    return taken;
}

std::vector<std::string> hide_agent_settings(const platform::Root& root) {
    const fs::path& worktree = root.path();
    std::vector<std::string> tracked;
    // With -z git ends each name with a NUL and leaves it unquoted, so unusual names still compare
    // correctly. When git fails the list stays empty, so nothing matches and nothing is deleted.
    if (auto listed = git::git_output(worktree, {"ls-files", "-z"})) {
        std::string_view rest = *listed;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            if (end != 0) tracked.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    std::vector<std::string> retained;
    std::vector<std::string> skip;
    for (const std::string& candidate : find_agent_settings(worktree)) {
        const std::string lower = base::ascii_lower(candidate);
        bool matched = false;
        for (const std::string& path : tracked) {
            const std::string tracked_lower = base::ascii_lower(path);
            // A candidate may be a folder while git lists files: ".codex" matches a tracked
            // ".codex/config.toml". Both sides are lowered because the disk and the index may
            // differ in case; `skip` keeps git's own spelling, by which update-index finds the
            // entry.
            if (platform::lexically_holds(lower, tracked_lower)) {
                matched = true;
                skip.push_back(path);
            }
        }
        if (matched) retained.push_back(candidate);
    }
    std::vector<std::string> taken = take_out_agent_settings(root, retained);
    if (!skip.empty()) {
        git::Args arguments = {"update-index", "--skip-worktree", "--"};
        arguments.insert(arguments.end(), skip.begin(), skip.end());
        if (auto hidden = git::git_output(worktree, arguments); !hidden)
            QM_WARN("hiding the agent settings taken out from git failed: {}", hidden.error().with_causes());
    }
    return taken;
}

}  // namespace pulls
