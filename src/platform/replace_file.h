#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/root.h"
#include "platform/unique_fd.h"

namespace platform {

// Whether links on the way to an unconfined target's folder are followed:
// refused unless asked; the program's own and the user's folders
// (configuration, data) are followed as the user linked them. A target in a
// `Place` is reached beneath its root instead.
enum class FolderLinks { Refused, Followed };

struct AtomicWrite {
    mode_t mode = 0644;
    // The new file gets exactly `mode`, not narrowed by the umask (a file
    // replaced keeps its own mode).
    bool exact_mode = false;
    // Given to the new file when set (best-effort: a user may not give a
    // file away).
    std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt;
    // The bytes reach the disk before the file takes its name.
    bool synced = true;
    // Only for an `Unconfined` target.
    FolderLinks folder_links = FolderLinks::Refused;
    // Only for a target in a `Place`: missing folders on the way are made
    // (0755, beneath).
    bool make_folders = false;
};

// A new file that takes the name of `target` in one step: a reader, also one
// that looks after a crash or a power cut, finds either the old file or the
// whole new one.
//
// The target's folder is opened once and everything happens in it: the
// temporary file gets a name nobody can guess (".NAME.<16 hex>.<pid>.quillmarch",
// one of the leftovers `remove_leftovers` knows) and is created only where
// no file or link is (O_EXCL | O_NOFOLLOW), and the rename replaces the
// entry at the target's name itself, a link there included, never what a
// link points to. Dropped before `commit`, the temporary file is removed.
class AtomicFile {
public:
    // A temporary file that cannot be created in the opened folder is an
    // error of kind Refused, so that a caller may write in place instead;
    // one refused for want of space or inodes (ENOSPC, EDQUOT), and a
    // folder that cannot be reached (a link on the way, when refused), is Io.
    // A target in a place is reached from its root as `open_folder_beneath`
    // reaches it.
    [[nodiscard]] static base::Result<AtomicFile> create(const Place& target, const AtomicWrite& how = {});
    [[nodiscard]] static base::Result<AtomicFile> create(const Unconfined& target, const AtomicWrite& how = {});

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // The temporary file, open for writing until the commit.
    int descriptor() const { return m_file.get(); }
    // A name that opens this very file whatever is done to the folder
    // meanwhile, for a library or a child process of the same user that
    // wants a name to write to.
    std::string descriptor_path() const;
    // Its path, for messages.
    std::filesystem::path temporary_path() const;

    [[nodiscard]] base::Result<void> write(std::span<const std::string_view> pieces);

    // Syncs, closes and renames the file over the target.
    [[nodiscard]] base::Result<void> commit();
    // The same under another name in the same folder, without replacing a
    // file there when `replace` is false; answers 0 or the errno, and leaves
    // the temporary file to be tried again or dropped on a failure.
    [[nodiscard]] int commit_as(std::string_view name, bool replace);

private:
    AtomicFile() = default;
    [[nodiscard]] static base::Result<AtomicFile> create_in(UniqueFd folder, const std::filesystem::path& target,
                                                            const AtomicWrite& how);
    void discard();

    UniqueFd m_folder;
    UniqueFd m_file;
    std::filesystem::path m_target;
    std::string m_name;
    std::string m_temporary;
    AtomicWrite m_how;
    bool m_closed = false;
};

// Writes `pieces` (the chunks of a text that is never joined) as the whole
// new contents of `target` through an `AtomicFile`; on any failure the
// temporary file is removed and the old file is left as it was.
[[nodiscard]] base::Result<void> write_file_atomically(const Place& target, std::span<const std::string_view> pieces,
                                                       const AtomicWrite& how = {});
[[nodiscard]] base::Result<void> write_file_atomically(const Place& target, std::string_view bytes,
                                                       const AtomicWrite& how = {});
// The same for `target` under `root`, placed as `Root::place` takes it.
[[nodiscard]] base::Result<void> write_file_atomically(const Root& root, const std::filesystem::path& target,
                                                       std::string_view bytes, const AtomicWrite& how = {});
[[nodiscard]] base::Result<void> write_file_atomically(const Unconfined& target,
                                                       std::span<const std::string_view> pieces,
                                                       const AtomicWrite& how = {});
[[nodiscard]] base::Result<void> write_file_atomically(const Unconfined& target, std::string_view bytes,
                                                       const AtomicWrite& how = {});

// `write_file_atomically` for the program's own files and the user's own
// outside any workspace, said so where it is written (`Unconfined`): links
// on the way to the folder followed, the mode narrowed by the umask. A file
// in a workspace is written beneath its root instead.
[[nodiscard]] base::Result<void> replace_file(const Unconfined& target, std::string_view bytes, mode_t mode = 0644);

// The same without waiting for the disk, for a file that only copies what
// the program holds anyway (a picture sent to a chat): a reader still never
// finds a half-written file, but after a power cut the new file may be lost
// or empty. Saves a sync that costs more than the writing itself.
[[nodiscard]] base::Result<void> replace_file_unsynced(const Unconfined& target, std::string_view bytes,
                                                       mode_t mode = 0644);

}  // namespace platform
