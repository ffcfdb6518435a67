#pragma once

// Kept copies of unsaved work: one file a document path in a folder of the
// data folder, named by the 64-bit FNV-1a hash of the path's bytes, holding
// the path, a line feed and the text. A copy whose first line is another
// path (a hash shared by two paths) belongs to neither.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace documents {

std::uint64_t fnv1a_64(std::string_view bytes);

struct KeptCopy {
    std::string text;
    std::chrono::system_clock::time_point kept_at;
    // A later keep failed: the work went on past this copy.
    bool older = false;
};

// What a keep did with its text.
enum class KeptAs : std::uint8_t {
    // The copy holds this very text.
    Written,
    // A text asked for later was written, refused or discarded first: this
    // one was not written, so the copy does not hold it.
    PassedOver,
};

class KeptCopies {
public:
    // The folder is made, with its parents, before every write.
    explicit KeptCopies(std::filesystem::path folder)
        : m_folder(std::move(folder)), m_order(std::make_shared<Order>()) {}
    // The "unsaved" folder of the program's data folder.
    static KeptCopies in_data_folder();

    const std::filesystem::path& folder() const { return m_folder; }
    // 16 lower-case hexadecimal digits and ".txt".
    static std::string file_name(const std::filesystem::path& document);
    std::filesystem::path file_for(const std::filesystem::path& document) const;

    // A failed keep marks the copy already there as older than the work
    // without writing a byte (its owner loses the right to write it), since
    // a full disk takes no more; the next keep that succeeds clears it.
    [[nodiscard]] base::Result<KeptAs> keep(const std::filesystem::path& document, std::string_view text) const;
    // The place of a text in the order of a document's keeps, taken when
    // the text is read, so that a keep run later on another thread lands in
    // that order: one that finds a later text written (or refused, or the
    // copy discarded) already writes nothing and says it was passed over,
    // and two of one document never run at once.
    using Ticket = std::uint64_t;
    Ticket ticket() const;
    [[nodiscard]] base::Result<KeptAs> keep(const std::filesystem::path& document, std::string_view text,
                                            Ticket ticket) const;
    // None when missing, unreadable, not UTF-8, without a line feed or for
    // another path.
    std::optional<std::string> read(const std::filesystem::path& document) const;
    // The same with when it was kept and whether it is older than the work.
    std::optional<KeptCopy> read_copy(const std::filesystem::path& document) const;
    // Every error, a missing file included, is ignored. It takes its place
    // in the order of the document's keeps (the ticket taken when it was
    // asked for): a keep of a text read before it that runs after it writes
    // nothing.
    void discard(const std::filesystem::path& document) const;
    void discard(const std::filesystem::path& document, Ticket ticket) const;

private:
    struct Document {
        std::mutex writing;
        Ticket done = 0;
    };
    struct Order {
        std::mutex mutex;
        Ticket next = 0;
        std::map<std::string, std::shared_ptr<Document>, std::less<>> documents;
    };
    // The document's place in the order, held while its keep or discard runs.
    std::shared_ptr<Document> document_order(const std::filesystem::path& document) const;
    base::Result<void> write(const std::filesystem::path& document, std::string_view text) const;

    std::filesystem::path m_folder;
    // Shared by the copies of this object that the views and their writes hold.
    std::shared_ptr<Order> m_order;
};

}  // namespace documents
