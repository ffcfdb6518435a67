#pragma once

// A folder an agent can change (a workspace, a deck's or a board's folder)
// and the checked places beneath it.
//
// A `Root` is opened once (O_PATH, links on the way followed as the user
// named the folder) and carries the device and inode of the folder it
// opened; it has no empty state, so an operation that takes one cannot be
// called without it. Before each use the folder at the root's path must
// still be that one: a root renamed away and replaced by a link or by
// another folder is refused with a sentence saying what clears it, and
// works again once its folder is back.
//
// The workspace model holds its folders' roots for the run (`hold`), from
// when a workspace is added or loaded at start; `open` of a held path is
// the held root, so that every caller holding only the path is held to the
// folder recorded then. A `Place` is made only by its root: a path under it
// without "..", checked as `path_beneath` below describes.
//
// The user's own paths outside any agent's reach (the program's own files,
// a destination the user chose) are given as `Unconfined`, which says so
// where it is written.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/error.h"

namespace platform {

// A path taken as named, links and all: only for the user's own files,
// never for a place an agent can change.
struct Unconfined {
    std::filesystem::path path;
};

class Place;

// A folder the user named (a workspace, a deck's or a board's folder, a
// destination they chose) or one of the program's own, as the code that
// records it says so where it is written: the only form in which `Root::open`
// and `Root::hold` take a path. A folder below a workspace is never one; it
// is reached from the held root (`Root::open_folder`).
//
// It has no public constructor, so that no spelling of a declaration or a
// conversion makes one from a path: `user_named` is the one way in, a single
// name the `named_folder` rule of tools/source_check finds wherever it is
// written, and which files may write it is that rule's list.
class NamedFolder {
public:
    [[nodiscard]] static NamedFolder user_named(std::filesystem::path path) { return NamedFolder(std::move(path)); }
    const std::filesystem::path& path() const { return m_path; }

private:
    explicit NamedFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

class Root {
public:
    // The folder at `folder` (made absolute), opened now, links on the way
    // followed: for the workspace and deck folders the user named. The held
    // root when the workspace model holds that path; a path beneath a held
    // root is reached from it as `open_folder` reaches it, so that no root
    // can be minted below a workspace through a link an agent put there. A
    // missing folder is an error of kind NotFound.
    // A path beneath a held root is still refused through a link out at run
    // time, for a `NamedFolder` written where it should not be; and beneath
    // one by whatever name the path reaches it (a link to the workspace,
    // "/proc/self/root" before it), as the kernel walks the path a name at a
    // time and compares each folder with the held ones by device and inode
    // and by the kernel's own names.
    [[nodiscard]] static base::Result<Root> open(const NamedFolder& folder);
    // The same, kept for the run: a path held already keeps the folder it
    // was first held to. A path it cannot open (missing, most often) is
    // recorded as such: until a folder is held there, `open` and `hold` take only
    // the folder itself at that path, never one a link leads to (refused
    // with `root_missing_message`), and hold the first they take.
    [[nodiscard]] static base::Result<Root> hold(const NamedFolder& folder);
    // The same for a folder the program made for an agent to work in (a
    // lane's copy of a project): held until `let_go`, as its maker discards
    // it, so that a call in it reaches it through `held_folder` while it is
    // there and is refused once it is gone. A folder that cannot be opened
    // is not recorded at all.
    [[nodiscard]] static base::Result<Root> hold_made(const NamedFolder& folder);
    // Lets go of a folder `hold_made` held; a folder held otherwise (a
    // workspace's) stays held for the run.
    static void let_go(const std::filesystem::path& folder);
    // The root held for that path, if any.
    static std::optional<Root> held(const std::filesystem::path& folder);
    // `path` placed under the nearest folder above it (or itself) that is
    // held, or was recorded as unopened when it was to be held (opened now
    // as `open` does); none when no such folder holds it.
    static std::optional<base::Result<Place>> held_place(const std::filesystem::path& path);
    // The innermost held root that holds `path` (as written), if any: the
    // workspace a lone file lies in, for a caller that has only the file.
    static std::optional<Root> held_holding(const std::filesystem::path& path);
    // The folder at `folder` reached from the held root that holds it (the
    // held root itself for its own path), as `open_folder` reaches it: for a
    // caller handed a workspace's folder or one below it by path, so that it
    // names no folder of its own. A folder no held root holds is refused
    // (kind Refused) rather than opened by its path.
    [[nodiscard]] static base::Result<Root> held_folder(const std::filesystem::path& folder);

    // Copies share the opened folder; there is no moved-from state.
    Root(const Root&) = default;
    Root& operator=(const Root&) = default;

    // Absolute and normal, without a trailing separator.
    const std::filesystem::path& path() const;
    // The opened folder (O_PATH), for the *at calls.
    int descriptor() const;
    dev_t device() const;
    ino_t inode() const;

    // Whether the folder at the root's path is no longer the one opened
    // (moved, replaced or gone).
    bool replaced() const;
    // Nothing while it is still the one opened; else an error of kind
    // Refused with `root_replaced_message`.
    [[nodiscard]] base::Result<void> check() const;

    // `path` under the root: an absolute path must lie under the root as
    // written or under its real location, a relative one is taken from the
    // root, a ".." anywhere is refused (kind Refused).
    [[nodiscard]] base::Result<Place> place(const std::filesystem::path& path) const;

    // The folder at `place` as a root of its own, reached from this root's
    // opened folder (`open_folder_beneath`): a link on the way that leads
    // out, or a "..", is refused with kind Refused. The only way to a root
    // below a workspace.
    [[nodiscard]] base::Result<Root> open_folder(const Place& place) const;

private:
    struct State;
    // Held for the run, unless the path was held meanwhile.
    static Root keep(Root opened);
    static base::Result<Root> open_path(const std::filesystem::path& folder);
    explicit Root(std::shared_ptr<const State> state) : m_state(std::move(state)) {}
    std::shared_ptr<const State> m_state;
};

// A path under a root, as its root checked it.
class Place {
public:
    const Root& root() const { return m_root; }
    // Empty for the root itself.
    const std::filesystem::path& relative() const { return m_relative; }
    // The root's path joined with the relative part, for messages.
    std::filesystem::path path() const;
    // The folder the place lies in (the root itself for the root).
    Place parent() const;

private:
    friend class Root;
    Place(Root root, std::filesystem::path relative) : m_root(std::move(root)), m_relative(std::move(relative)) {}
    Root m_root;
    std::filesystem::path m_relative;
};

// The sentence of the refusal of a replaced root, for a view that says its
// folder moved.
std::string root_replaced_message(const std::filesystem::path& root);

// The sentence of the refusal of a path that had no folder when it was to be
// held and that a link now leads through.
std::string root_missing_message(const std::filesystem::path& root);

// What `use` answers for the root opened at `folder`, or the failure to open
// it, for a caller that reaches beneath a folder it was given by path.
template <typename Use>
auto with_root(const NamedFolder& folder, Use&& use) -> std::invoke_result_t<Use, const Root&> {
    base::Result<Root> root = Root::open(folder);
    if (!root) return std::unexpected(std::move(root).error());
    return std::forward<Use>(use)(std::as_const(*root));
}

// The same for `path` placed under that root.
template <typename Use>
auto with_place(const NamedFolder& folder, const std::filesystem::path& path, Use&& use)
    -> std::invoke_result_t<Use, const Place&> {
    base::Result<Root> root = Root::open(folder);
    if (!root) return std::unexpected(std::move(root).error());
    base::Result<Place> place = root->place(path);
    if (!place) return std::unexpected(std::move(place).error());
    return std::forward<Use>(use)(std::as_const(*place));
}

// The program's own folder at `dir` (made for this user alone when missing),
// opened as a root: for what the program keeps beside its database, never a
// folder the user or an agent names.
[[nodiscard]] base::Result<Root> open_own_folder(const std::filesystem::path& dir);

}  // namespace platform
