/*
 * Finds the entries of a ZIP container held in memory and hands out their contents, whole or piece
 * by piece. ZipParts::open walks the central directory once into a list; read and stream then both
 * go through packed_bytes, which checks an entry's local header and bounds before its data is
 * used. The device inflates on demand, and readData can pass each piece through cut_runs, whose
 * state carries over between pieces. Packed data is viewed, not copied, so the caller's bytes must
 * outlive the ZipParts and its devices.
 */
#include "documents/viewers/zip_parts.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <zlib.h>

#include "base/text.h"

namespace documents {

namespace {

// The unsigned char cast keeps a byte such as 0xF0 from sign-extending where char is signed.
// Neither this nor le32 checks bounds; their callers do.
std::uint32_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::string normal_name(std::string_view name) {
    std::string out = base::ascii_lower(name);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace

std::optional<ZipParts> ZipParts::open(std::string_view bytes) {
    if (bytes.size() < 22) return std::nullopt;
    std::optional<std::size_t> end;
    // The end record is 22 bytes plus a comment of up to 65535, so the search runs backwards from
    // the last place it fits and stops there. With exactly 22 bytes, i starts at 1 and the one
    // offset tried is 0.
    const std::size_t lowest = bytes.size() > 22 + 65535 ? bytes.size() - 22 - 65535 : 0;
    for (std::size_t i = bytes.size() - 22 + 1; i-- > lowest;)
        if (le32(bytes, i) == 0x06054b50) {
            end = i;
            break;
        }
    if (!end) return std::nullopt;
    const std::size_t count = le16(bytes, *end + 10);
    std::size_t at = le32(bytes, *end + 16);
    ZipParts out;
    out.m_bytes = bytes;
    out.m_parts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The offset comes from the file, so at > size is tested first to keep the subtraction
        // from wrapping. One bad record refuses the whole container.
        if (at > bytes.size() || bytes.size() - at < 46 || le32(bytes, at) != 0x02014b50) return std::nullopt;
        const std::size_t name_length = le16(bytes, at + 28);
        const std::size_t extra = le16(bytes, at + 30);
        const std::size_t comment = le16(bytes, at + 32);
        if (bytes.size() - at - 46 < name_length) return std::nullopt;
        out.m_parts.push_back(ZipPart{.name = std::string(bytes.substr(at + 46, name_length)),
                                      .method = static_cast<std::uint16_t>(le16(bytes, at + 10)),
                                      .packed = le32(bytes, at + 20),
                                      .size = le32(bytes, at + 24),
                                      .local_header = le32(bytes, at + 42)});
        at += 46 + name_length + extra + comment;
    }
    return out;
}

// Both sides are normalised, so "XL\Workbook.xml" finds "xl/workbook.xml". Of duplicate names the
// first in the directory wins. The pointer is into m_parts.
const ZipPart* ZipParts::find(std::string_view name) const {
    const std::string wanted = normal_name(name);
    for (const ZipPart& part : m_parts)
        if (normal_name(part.name) == wanted) return &part;
    return nullptr;
}

base::Result<std::string_view> ZipParts::packed_bytes(const ZipPart& part) const {
    const std::string_view b = m_bytes;
    const std::uint64_t at = part.local_header;
    if (at > b.size() || b.size() - at < 30 || le32(b, at) != 0x04034b50)
        return base::fail(fmt::format("The part {} is damaged.", part.name));
    // The name and extra lengths are read again here because the local header's extra field can
    // differ from the directory's.
    const std::uint64_t data = at + 30 + le16(b, at + 26) + le16(b, at + 28);
    if (data > b.size() || b.size() - data < part.packed)
        return base::fail(fmt::format("The part {} is cut short.", part.name));
    if (part.method != 0 && part.method != 8)
        return base::fail(fmt::format("The part {} is packed in a way not read here.", part.name));
    return b.substr(data, part.packed);
}

base::Result<std::unique_ptr<PartDevice>> ZipParts::stream(const ZipPart& part, std::uint64_t limit) const {
    const std::string_view packed = QM_TRY(packed_bytes(part));
    auto device = std::make_unique<PartDevice>(part.name, packed, part.method == 8, limit);
    if (device->failure()) return base::fail(*device->failure());
    return device;
}

base::Result<std::string> ZipParts::read(const ZipPart& part, std::uint64_t limit) const {
    const std::string_view packed = QM_TRY(packed_bytes(part));
    if (part.method == 0) {
        if (packed.size() > limit) return base::fail(fmt::format("The part {} is too large to read.", part.name));
        return std::string(packed);
    }
    z_stream z{};
    // Negative window bits mean raw deflate: a ZIP entry carries no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return base::fail("The decompressor could not start.");
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int code = Z_OK;
    while (code != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        code = inflate(&z, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - z.avail_out);
        if (out.size() > limit) break;
        // Input used up with room left in the buffer and no end marker means a truncated stream.
        // The code stays Z_OK, which the check after the loop turns into an error.
        if (code == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
    }
    inflateEnd(&z);
    if (out.size() > limit) return base::fail(fmt::format("The part {} unpacks to more than it says.", part.name));
    if (code != Z_STREAM_END) return base::fail(fmt::format("The part {} does not unpack.", part.name));
    return out;
}

PartDevice::PartDevice(std::string name, std::string_view packed, bool deflated, std::uint64_t limit)
    : m_name(std::move(name)), m_packed(packed), m_limit(limit) {
    if (deflated) {
        m_z = std::make_unique<z_stream_s>();
        if (inflateInit2(m_z.get(), -MAX_WBITS) != Z_OK) {
            // Cleared so that the destructor calls inflateEnd only on a stream that was
            // initialised.
            m_z.reset();
            m_failure = "The decompressor could not start.";
        } else {
            m_z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_packed.data()));
            m_z->avail_in = static_cast<uInt>(m_packed.size());
        }
    }
    // Unbuffered: what the reader asks for is inflated into its own buffer.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

PartDevice::~PartDevice() {
    if (m_z) inflateEnd(m_z.get());
}

bool PartDevice::atEnd() const { return m_done || m_failure.has_value(); }

// The unpacked size is not known ahead, so 1 only says that more may come.
qint64 PartDevice::bytesAvailable() const { return atEnd() ? 0 : 1; }

// Compacts in place: kept never passes i, so only bytes already looked at are overwritten. The
// state lives in members because a piece can end inside a tag, an entity or a character. With a
// limit of 5, "ab&lt;cd" gives "ab&lt;": the run reaches 5 at "t", the entity is let finish, and
// "c" starts the dropping.
std::size_t PartDevice::cut_runs(char* data, std::size_t size) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (m_in_mark) {
            data[kept++] = c;
            if (m_mark_head.size() < 8) m_mark_head += c;
            m_mark_tail += c;
            if (m_mark_tail.size() > 3) m_mark_tail.erase(0, 1);
            const bool comment = m_mark_head.starts_with("!--");
            // While the head is still only a beginning of "![CDATA[", such as "!", neither a quote
            // nor ">" is acted on, since the kind of mark is not yet known.
            const bool section = m_mark_head.starts_with("![CDATA[");
            bool ends = false;
            if (comment)
                ends = c == '>' && m_mark_tail == "-->";
            else if (section || std::string_view("![CDATA[").starts_with(m_mark_head))
                ends = section && c == '>' && m_mark_tail == "]]>";
            else if (m_quote)
                m_quote = c == m_quote ? 0 : m_quote;
            else if (c == '"' || c == '\'')
                m_quote = c;
            else
                ends = c == '>';
            if (ends) {
                m_in_mark = false;
                m_run = 0;
                m_in_entity = false;
                m_dropping = false;
            }
            continue;
        }
        if (c == '<') {
            m_in_mark = true;
            m_mark_head.clear();
            m_mark_tail.clear();
            m_quote = 0;
            data[kept++] = c;
            continue;
        }
        if (!m_dropping && m_run >= m_run_limit && !m_in_entity && (static_cast<unsigned char>(c) & 0xC0) != 0x80)
            m_dropping = true;
        if (m_dropping) continue;
        data[kept++] = c;
        ++m_run;
        if (c == '&') m_in_entity = true;
        if (c == ';') m_in_entity = false;
    }
    return kept;
}

qint64 PartDevice::readData(char* data, qint64 max) {
    // A piece whose text was all dropped is not the end: the next is read.
    for (;;) {
        const qint64 read = read_some(data, max);
        if (read <= 0 || m_run_limit == 0) return read;
        const std::size_t kept = cut_runs(data, static_cast<std::size_t>(read));
        if (kept > 0 || atEnd()) return static_cast<qint64>(kept);
    }
}

qint64 PartDevice::read_some(char* data, qint64 max) {
    if (atEnd() || max <= 0) return m_failure ? -1 : 0;
    // One byte past the limit is asked for, to tell a part of exactly that size from a larger one:
    // with a limit of 100 and 90 given, 11 may be made, and the eleventh is the failure.
    const std::uint64_t room = m_limit + 1 - std::min(m_given, m_limit + 1);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(max), room));
    std::size_t made = 0;
    if (!m_z) {
        made = std::min(want, m_packed.size() - static_cast<std::size_t>(m_given));
        std::memcpy(data, m_packed.data() + m_given, made);
        if (m_given + made == m_packed.size()) m_done = true;
    } else {
        m_z->next_out = reinterpret_cast<Bytef*>(data);
        m_z->avail_out = static_cast<uInt>(want);
        const int code = inflate(m_z.get(), Z_NO_FLUSH);
        made = want - m_z->avail_out;
        if (code == Z_STREAM_END)
            m_done = true;
        else if (code != Z_OK || (m_z->avail_in == 0 && m_z->avail_out != 0))
            m_failure = fmt::format("The part {} does not unpack.", m_name);
    }
    m_given += made;
    if (m_given > m_limit) {
        m_failure = fmt::format("The part {} unpacks to more than it says.", m_name);
        return -1;
    }
    // Bytes unpacked before a fault are still handed over; the next call returns -1 from the check
    // at the top.
    if (m_failure && made == 0) return -1;
    return static_cast<qint64>(made);
}

}  // namespace documents
