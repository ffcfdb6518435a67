#pragma once

// The blocking file operations behind paste, drag and drop, duplicate,
// create, rename and trash. Callers run them on the background executor; each
// stops at its first failure and undoes nothing.
//
// Error messages name the step and the path ("copying /w/a.txt") with the
// system's reason as the cause.

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/root.h"

namespace files {

enum class FileOpErrorKind { Failed = 1, Refused };
constexpr std::string_view error_domain(FileOpErrorKind) { return "files"; }

// A PowerPoint file or template, which the slides can make a deck from:
// "deck.PPTX" is one, a file named only ".pptx" is not.
bool is_slides_source(const std::filesystem::path& path);

// A picture the studio opens, by its extension in either case: the seven it
// writes and the ones it only reads (OpenEXR, QOI, farbfeld, the portable
// maps, Radiance HDR, DDS).
bool is_studio_picture(const std::filesystem::path& path);

// "report.md" -> "report copy.md", then "report copy 2.md" ...; ".env" ->
// ".env copy"; "archive.tar.gz" -> "archive.tar copy.gz": the first name
// under which nothing exists in `folder`.
std::string unique_copy_name(const std::filesystem::path& folder, std::string_view name);

// The workspace folders an operation below works beneath: at least one, so
// that no operation can be called with its roots left out.
class Roots {
public:
    template <std::same_as<platform::Root>... Rest>
    Roots(platform::Root first, Rest... rest) : m_roots{std::move(first), std::move(rest)...} {}
    const std::vector<platform::Root>& all() const { return m_roots; }
    // The first folder given, which is always there.
    const platform::Root& front() const { return m_roots.front(); }

private:
    friend base::Result<Roots> open_roots(const std::vector<std::filesystem::path>& folders);
    explicit Roots(std::vector<platform::Root> roots) : m_roots(std::move(roots)) {}
    std::vector<platform::Root> m_roots;
};

// The workspace folders as those roots, each reached from the root the
// workspace model holds (`Root::held_folder`). A folder no held root holds,
// or one that does not open, refuses the operation with its reason, so that
// its entries are never reached by their paths alone; so do no folders at all.
[[nodiscard]] base::Result<Roots> open_roots(const std::vector<std::filesystem::path>& folders);
// The folders of `folders` that hold one of `paths` as written, the only
// roots an operation on those paths opens, so that a drive it does not touch
// is never looked at.
std::vector<std::filesystem::path> roots_touched(const std::vector<std::filesystem::path>& folders,
                                                 const std::vector<std::filesystem::path>& paths);
// Where such an operation's looks belong (`remote::look_at`): the first of
// the folders on a network drive, else the first of its `paths` that lands
// on one (a drive mounted inside a workspace folder), else the first
// folder, else none. Never waits on a drive.
std::filesystem::path look_folder(const std::vector<std::filesystem::path>& touched,
                                  const std::vector<std::filesystem::path>& paths);

// Copies a file (contents, mode and times), a folder with all it holds, or a
// link (recreated, not followed) to `target`, which must not exist. A folder
// copy that fails half-way leaves what it copied and says where and why; a
// single file copied in part is removed.
// The target must lie in one of `roots` (the workspace folders), the
// innermost, and is reached beneath it; so is a source in one of them, and a
// source outside them all is the user's own (a file dropped in from
// elsewhere), read as named. Everything below is read and written from
// opened folders, so that a folder swapped for a link meanwhile is never
// listed, read or written through.
[[nodiscard]] base::Result<void> copy_recursive(const std::filesystem::path& source,
                                                const std::filesystem::path& target, const Roots& roots);

enum class Transfer { Copy, Move };
// Copies or moves each source into `destination`; the pairs of (source, where
// it is now). Moves that cross file systems copy, then remove the source.
// Both ends are reached as `copy_recursive` reaches them: a move is made
// from the two opened folders, never through a link on the way, and a name
// taken meanwhile is never replaced.
[[nodiscard]] base::Result<std::vector<std::pair<std::filesystem::path, std::filesystem::path>>> transfer(
    const std::vector<std::filesystem::path>& sources, const std::filesystem::path& destination, Transfer how,
    const Roots& roots);

// Copies the path beside itself under a free "copy" name, as
// `copy_recursive` copies; the new path.
[[nodiscard]] base::Result<std::filesystem::path> duplicate(const std::filesystem::path& path, const Roots& roots);

// Whether a typed name may be used; the message to show when it may not.
// Names the other common desktop system refuses stay refused here, so that
// checkouts stay portable.
enum class Separators { Allowed, Refused };
std::optional<std::string> check_name(std::string_view name, Separators separators);

// Creates a file (only when nothing is there: exclusive create) or a folder
// in `folder` under `root` (the workspace folder it lies in), with the
// missing folders on the way, each reached or made beneath the root, never
// through a link out of it; the new path.
[[nodiscard]] base::Result<std::filesystem::path> create_file(const platform::Root& root,
                                                              const std::filesystem::path& folder,
                                                              std::string_view name);
[[nodiscard]] base::Result<std::filesystem::path> create_folder(const platform::Root& root,
                                                                const std::filesystem::path& folder,
                                                                std::string_view name);
// Renames `path` under `root` in place, from its folder as reached beneath
// the root, never through a link on the way; a name taken meanwhile is
// never replaced. A change of letter case only is allowed where the file
// system takes both names for the same file.
[[nodiscard]] base::Result<std::filesystem::path> rename_entry(const platform::Root& root,
                                                               const std::filesystem::path& path,
                                                               std::string_view name);

// Moves each entry of the program's own folder `own` (the artifacts'
// library) to the desktop's trash as `move_to_trash_within` does with `own`
// as its one root, stopping at the first failure: an agent may publish into
// that folder, so no entry leaves by its path alone.
[[nodiscard]] base::Result<void> move_own_to_trash(const std::filesystem::path& own,
                                                   const std::vector<std::filesystem::path>& paths);
// The same for entries of the workspace folders `roots`: an entry in one of
// them leaves from its folder as reached beneath it, so that a link swapped
// in on the way is never followed; one on another file system than the home
// trash goes to that file system's own trash (".Trash-<uid>" at its top),
// reached the same way, or is refused with a sentence. An entry none of the
// roots holds leaves from the held workspace root above it (a root left out
// or that did not open); one that no held root holds either is refused,
// never trashed by its path.
[[nodiscard]] base::Result<void> move_to_trash_within(const std::vector<std::filesystem::path>& paths,
                                                      const Roots& roots);

}  // namespace files
