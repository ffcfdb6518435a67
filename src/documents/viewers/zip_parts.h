#pragma once

// The parts of a ZIP container held in memory, such as a workbook, found by
// name and inflated one at a time within a size cap. Only what such
// documents use is read: stored and deflated entries, no ZIP64, no
// encryption.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QIODevice>

#include "base/error.h"

struct z_stream_s;

namespace documents {

// A part read as it is inflated, for a reader that takes it piece by piece:
// an XML part of hundreds of megabytes is never held whole. Reading ends at
// `limit` bytes or where the data does not unpack, and `failure()` then
// says why in a sentence; it borrows the container's bytes.
class PartDevice final : public QIODevice {
public:
    PartDevice(std::string name, std::string_view packed, bool deflated, std::uint64_t limit);
    ~PartDevice() override;
    PartDevice(const PartDevice&) = delete;
    PartDevice& operator=(const PartDevice&) = delete;

    // Bounds each run of an XML part's text between its marks to `bytes`
    // (cut at a character, never inside an entity), the rest dropped: an XML
    // reader holds a run whole, twice its size, before it hands any of it on.
    // A mark's own content (its attributes, a comment, a CDATA section) is
    // passed whole.
    void cut_text_runs(std::uint64_t bytes) { m_run_limit = bytes; }

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;
    const std::optional<std::string>& failure() const { return m_failure; }

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // What of `size` bytes read stays after the text runs are cut, moved to
    // the front.
    std::size_t cut_runs(char* data, std::size_t size);
    // Up to `max` bytes of the part as it unpacks.
    qint64 read_some(char* data, qint64 max);

    std::string m_name;
    std::string_view m_packed;
    std::uint64_t m_limit;
    std::uint64_t m_given = 0;
    std::unique_ptr<z_stream_s> m_z;
    bool m_done = false;
    std::optional<std::string> m_failure;
    // Where the cutting stands: inside a mark (and which: a tag, "!--" a
    // comment, "![CDATA[" a section), the quote open in a tag, the bytes of
    // the text run so far, an entity open, and whether the run is dropped.
    std::uint64_t m_run_limit = 0;
    bool m_in_mark = false;
    std::string m_mark_head;
    std::string m_mark_tail;
    char m_quote = 0;
    std::uint64_t m_run = 0;
    bool m_in_entity = false;
    bool m_dropping = false;
};

struct ZipPart {
    std::string name;
    std::uint16_t method = 0;
    std::uint64_t packed = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header = 0;
};

class ZipParts {
public:
    // None when the bytes hold no ZIP directory.
    static std::optional<ZipParts> open(std::string_view bytes);

    const std::vector<ZipPart>& parts() const { return m_parts; }
    // The part of this name, ASCII case and "\" for "/" forgiven.
    const ZipPart* find(std::string_view name) const;
    // The part's bytes, refused when it would unpack past `limit`.
    [[nodiscard]] base::Result<std::string> read(const ZipPart& part, std::uint64_t limit) const;
    // The part as a device open for reading, inflated as it is read.
    [[nodiscard]] base::Result<std::unique_ptr<PartDevice>> stream(const ZipPart& part, std::uint64_t limit) const;

private:
    // The packed bytes of a part, or why they cannot be read.
    base::Result<std::string_view> packed_bytes(const ZipPart& part) const;

    std::string_view m_bytes;
    std::vector<ZipPart> m_parts;
};

}  // namespace documents
