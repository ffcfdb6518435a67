#pragma once

// What a document does with its file on disk, without a document: the stamp
// that tells a change, the load that decides what a tab shows, and the save
// that never writes over a file changed since it was read. All of these
// block and run on the background pool.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/error.h"
#include "editor/rope.h"
#include "platform/root.h"

namespace documents {

// The largest file loaded as text (a file of exactly this size is text),
// and the window searched for a zero byte.
inline constexpr std::size_t text_limit = 4 * 1024 * 1024;
inline constexpr std::size_t binary_window = 8192;

// What a document remembers of its file: the modification time in
// nanoseconds since the epoch and the length. A file system with coarse times
// can miss a change within its resolution; the length catches most of those.
struct DiskStamp {
    std::uint64_t modified_ns = 0;
    std::uint64_t len = 0;
    friend bool operator==(const DiskStamp&, const DiskStamp&) = default;
};

// The stamp of the file a path names (links followed), none when it cannot
// be read.
std::optional<DiskStamp> stamp_of(const std::filesystem::path& path);

namespace load {
struct Text {
    // Without its byte-order mark, which `bom` remembers for the save.
    std::string text;
    bool bom = false;
    // The bytes were not UTF-8 and were decoded with U+FFFD.
    bool lossy = false;
    // Read before the file was.
    std::optional<DiskStamp> stamp;
    // Where the file was read from, as `place_of` tells it.
    std::optional<std::filesystem::path> place;
};
// A zero byte among the first bytes: not text.
struct Binary {};
struct TooLarge {
    std::uint64_t size = 0;
};
struct Unreadable {
    std::string message;
};
}  // namespace load
using LoadOutcome = std::variant<load::Text, load::Binary, load::TooLarge, load::Unreadable>;

// Takes a leading UTF-8 byte-order mark off, true when there was one: what
// the editor shows of a file's bytes, so any other copy of the file (the
// staged one) is compared without it too.
bool drop_byte_order_mark(std::string& bytes);

// Reads a file for a document: never opens what is not a regular file (a
// FIFO would block), reads to the end whatever the size says (procfs says
// 0), at most one byte past the text limit, and only the first window of a
// larger file.
LoadOutcome load_file(const std::filesystem::path& path);

// Where a document's file belongs, as its opener names it: beneath a
// workspace's folder, reached from the root the workspace model holds; in a
// lone file's own folder, which the user named by opening the file outside
// every workspace; or the user's own file outside all of them, taken as
// named. Never made empty, so that a document's options cannot leave the
// home out.
struct InWorkspace {
    explicit InWorkspace(std::filesystem::path folder) : folder(std::move(folder)) {}
    std::filesystem::path folder;
};
// Made only from the lone file itself, so that no caller names a folder of
// its choosing as a lone file's.
class LoneFileFolder {
public:
    [[nodiscard]] static LoneFileFolder of_file(const std::filesystem::path& file) {
        return LoneFileFolder(file.parent_path());
    }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    explicit LoneFileFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::filesystem::path m_folder;
};
using DocumentHome = std::variant<InWorkspace, LoneFileFolder, platform::Unconfined>;

// The folder of a workspace's or a lone file's home; empty for the user's own
// file.
std::filesystem::path home_folder(const DocumentHome& home);

// The same with the folder's root opened, as the load and the save use it.
using Within = std::variant<platform::Root, platform::Unconfined>;
// Blocking (the folder may lie on a drive): the folder's root reached, or
// the failure to reach it; a workspace's folder that no held root holds is
// refused.
[[nodiscard]] base::Result<Within> open_home(const DocumentHome& home);

// Where a document's file really is, as its save compares it: links
// resolved, a new file's name in its folder's real path. None for a file
// under the root whose link leads out of it, which the first save asks
// about.
std::optional<std::filesystem::path> place_of(const std::filesystem::path& path, const Within& within);

// A file as the system knows it, whatever its names.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

namespace save {
struct Saved {
    std::optional<DiskStamp> stamp;
};
// The file changed since the document's stamp; nothing was written.
struct Changed {
    DiskStamp stamp;
};
// The file is no longer where it was read from (a folder on its way or its
// name became a link elsewhere, or it leads out of the workspace); nothing
// was written. A save that remembers the new place writes there.
struct Moved {
    std::filesystem::path place;
    std::optional<DiskStamp> stamp;
};
// The file is gone and the save was automatic; nothing was written.
struct Gone {};
// No temporary file can be made in the file's folder, and the file inside
// the workspace has other names (hard links), which a write in place would
// change too, wherever they are; nothing was written. A save that names
// this file as confirmed writes it.
struct Shared {
    FileIdentity file;
};
struct Failed {
    std::string message;
};
}  // namespace save
using SaveOutcome = std::variant<save::Saved, save::Changed, save::Moved, save::Gone, save::Failed, save::Shared>;

struct SaveRequest {
    std::filesystem::path path;
    // The root the write stays beneath while the file lies under it, or the
    // word that the file is the user's own; never left out.
    Within within;
    // The rope's chunks are written as they are, never joined.
    editor::Rope text;
    bool bom = false;
    // The document's stamp; none when the file did not exist at its load.
    std::optional<DiskStamp> stamp;
    // Asked by the user: also writes a file that is gone.
    bool explicit_save = false;
    // Where the document's file was (`place_of`).
    std::optional<std::filesystem::path> place = std::nullopt;
    // The file of other names the user chose to write in place anyway.
    std::optional<FileIdentity> shared_confirmed = std::nullopt;
};

// Writes through a temporary file in the target's real folder (a link that
// was there when the file was read and still leads where it did stays a
// link), with the target's mode and owner, synced and renamed over it
// (`platform::AtomicFile`: a link planted at any name beside it is never
// followed, and inside the root the folder is reached from it); a folder
// where no file can be made gets the target written in place (inside the
// root, one with other names is asked about first). A target that cannot be
// written is refused; one that moved is asked about first.
SaveOutcome save_file(const SaveRequest& request);

}  // namespace documents
