/*
 * Stores unsaved text on disk and settles which of several competing writes wins. A keep or
 * discard carries a ticket from a counter shared through m_order, locks its document's entry and
 * goes ahead only if its ticket is higher than the last one done there. Work that runs late on
 * another thread therefore cannot undo something asked for after it. Reading takes no lock: writes
 * replace the file atomically, and a copy is checked before it is returned.
 */
#include "documents/kept_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"
#include "documents/error.h"
#include "platform/fd_io.h"
#include "platform/make_folders.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "platform/unique_fd.h"
#include "store/paths.h"

namespace documents {

namespace fs = std::filesystem;

namespace {

// The path as UTF-8 text, what the first line holds and the hash reads.
std::string path_text(const fs::path& document) { return base::lossy_utf8(document.native()); }

}  // namespace

// The multiplication wraps modulo 2^64, as unsigned arithmetic does, and empty input gives the
// starting value. File names come from this hash, so changing it would leave existing copies
// unfound.
std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Unsigned on purpose: where char is signed, a byte from 0x80 up would be negative and flip
    // the hash's upper bits too.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

KeptCopies KeptCopies::in_data_folder() {
    // Every view's copies of the data folder's keeps share one order.
    static const auto* const order = new std::shared_ptr<Order>(std::make_shared<Order>());
    KeptCopies copies(store::data_dir() / "unsaved");
    // Replaces the private order the constructor made. With separate orders, two views of one
    // document could write the same file at once. The shared one is never destroyed, so it remains
    // usable during exit.
    copies.m_order = *order;
    return copies;
}

std::string KeptCopies::file_name(const fs::path& document) {
    // Padded with zeros to 16 digits: a hash of 0xab gives fourteen zeros, then "ab.txt".
    return fmt::format("{:016x}.txt", fnv1a_64(path_text(document)));
}

fs::path KeptCopies::file_for(const fs::path& document) const { return m_folder / file_name(document); }

KeptCopies::Ticket KeptCopies::ticket() const {
    std::lock_guard lock(m_order->mutex);
    // The first ticket is 1, above the 0 a new document starts with, so a first keep is never
    // passed over.
    return ++m_order->next;
}

base::Result<KeptAs> KeptCopies::keep(const fs::path& document, std::string_view text) const {
    return keep(document, text, ticket());
}

std::shared_ptr<KeptCopies::Document> KeptCopies::document_order(const fs::path& document) const {
    std::lock_guard lock(m_order->mutex);
    // Keyed by file name, so two paths with the same hash, and thus the same file, also share one
    // lock. The order's mutex covers just this lookup; slow writes hold only the document's own.
    std::shared_ptr<Document>& slot = m_order->documents[file_name(document)];
    if (!slot) slot = std::make_shared<Document>();
    return slot;
}

base::Result<KeptAs> KeptCopies::keep(const fs::path& document, std::string_view text, Ticket ticket) const {
    const std::shared_ptr<Document> kept = document_order(document);
    std::lock_guard writing(kept->writing);
    // A later text is there already, was refused and marked the copy older,
    // or was let go: writing this one would put back what the user went on
    // from.
    if (ticket <= kept->done) return KeptAs::PassedOver;
    // Set before the write, so a failed one counts as well. If ticket 6 fails, ticket 5 arriving
    // later is still passed over.
    kept->done = ticket;
    QM_TRY(write(document, text));
    return KeptAs::Written;
}

base::Result<void> KeptCopies::write(const fs::path& document, std::string_view text) const {
    if (auto made = platform::make_folders(m_folder); !made)
        return base::fail(
            std::move(made)
                .error()
                .with_kind(DocumentsErrorKind::Io)
                .context(fmt::format("The folder {} of unsaved changes could not be made.", m_folder.string())));
    const std::string first_line = path_text(document) + "\n";
    // The pieces only view first_line and text, which spares a joined copy; both must live until
    // the write returns.
    const std::array<std::string_view, 2> pieces{first_line, text};
    const fs::path file = file_for(document);
    auto written = platform::write_file_atomically(
        platform::Unconfined{file}, pieces,
        {.mode = 0600, .exact_mode = true, .folder_links = platform::FolderLinks::Followed});
    // The missing owner write bit is the mark read_copy reports as older. It needs no disk space,
    // and the next successful write brings a file with mode 0600, which clears it. With no copy
    // there, the chmod fails harmlessly.
    if (!written) (void)::chmod(file.c_str(), 0400);
    return written;
}

std::optional<std::string> KeptCopies::read(const fs::path& document) const {
    auto copy = read_copy(document);
    if (!copy) return std::nullopt;
    return std::move(copy->text);
}

std::optional<KeptCopy> KeptCopies::read_copy(const fs::path& document) const {
    const base::Result<platform::NamedFile> fd = platform::NamedFile::open(file_for(document));
    if (!fd) return std::nullopt;
    struct stat facts {};
    // Asked of the open file, not the path, so time and mode belong to the bytes read below even
    // if a keep replaces the file meanwhile.
    if (::fstat(fd->fd(), &facts) != 0) return std::nullopt;
    std::string bytes;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        ssize_t n = platform::retry_on_eintr([&] { return ::read(fd->fd(), buffer.data(), buffer.size()); });
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (!base::is_valid_utf8(bytes)) return std::nullopt;
    const auto newline = bytes.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    if (std::string_view(bytes).substr(0, newline) != path_text(document)) return std::nullopt;
    const auto kept_at =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec)));
    // An empty text after the line feed comes back as an empty copy, not as none.
    return KeptCopy{bytes.substr(newline + 1), kept_at, (facts.st_mode & S_IWUSR) == 0};
}

void KeptCopies::discard(const fs::path& document) const { discard(document, ticket()); }

void KeptCopies::discard(const fs::path& document, Ticket ticket) const {
    const std::shared_ptr<Document> kept = document_order(document);
    std::lock_guard writing(kept->writing);
    // A later text's keep that ran first stays.
    if (ticket <= kept->done) return;
    // Recorded even if there is no file to remove, so a keep with an earlier ticket cannot bring
    // the text back.
    kept->done = ticket;
    (void)::unlink(file_for(document).c_str());
}

}  // namespace documents
