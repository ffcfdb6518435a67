/*
 * Unpacks a ZIP archive into a map of part names to bytes. read_package opens the file, lets
 * find_directory locate the central directory from the end of the file and read_directory turn it
 * into CentralEntry records, then checks each entry against its local header and unpacks it with
 * read_entry_data. All reads go through PackageFile::read_at, which refuses ranges outside the
 * file, so offsets found in the archive can be passed to it as they are. The first error ends the
 * whole reading, and no partial map is returned.
 */
#include "slides/import/package.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/utf8.h"
#include "platform/fd_io.h"
#include "platform/path_facts.h"
#include "platform/read_file.h"
#include "slides/import/error.h"

namespace slides {

namespace {

// Indexed by the byte minus 0x80, so the order and the count of 128 matter. Lower bytes are ASCII
// and need no table.
constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Signatures as u32 reads them: the bytes 50 4B 05 06 in the file give 0x06054b50.
constexpr std::uint32_t eocd_signature = 0x06054b50;
constexpr std::uint32_t eocd64_locator_signature = 0x07064b50;
constexpr std::uint32_t eocd64_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
// Enough for the largest names and fields of 5000 entries many times over;
// a directory beyond it is no presentation.
constexpr std::uint64_t central_directory_limit = 64ull * 1024 * 1024;
// Size of both inflate buffers and step of the check sum; it has to fit zlib's 32-bit lengths.
constexpr std::size_t read_chunk = 256 * 1024;

// ZIP numbers are little-endian and may start at any address. Putting them together byte by byte
// works for any alignment and host byte order.
std::uint16_t u16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }
// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t u32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
std::uint64_t u64(const unsigned char* at) {
    return static_cast<std::uint64_t>(u32(at)) | (static_cast<std::uint64_t>(u32(at + 4)) << 32);
}

base::Error package_error(std::string message) { return base::Error(ImportError::Package, std::move(message)); }

base::Error damaged(std::string why) {
    return package_error(fmt::format("a part of the file is damaged: {}", std::move(why)));
}

// Used for faults in the archive's directory: the user sees the same sentence each time, and the
// particular reason travels as the cause.
base::Error not_powerpoint(std::string why) {
    return base::Error(ImportError::NotPowerPoint, "it is not a PowerPoint file (.pptx)")
        .with_cause(base::Error(std::move(why)));
}

// The open file, closed when the reading ends.
class PackageFile {
public:
    static base::Result<PackageFile> open(const std::filesystem::path& path) {
        // A FIFO or a device would block the import's task for ever: it is
        // never opened as one (`NamedFile`), and said so in the import's words.
        auto opened = platform::NamedFile::open(path);
        // The path is looked at only after opening failed, to choose the message: something that
        // exists but is not a regular file is named as such, and the rest keep the opening error
        // as cause.
        if (!opened) {
            const base::Result<struct stat> facts = platform::path_facts(path);
            if (facts && !S_ISREG(facts->st_mode))
                return base::fail(ImportError::Open, fmt::format("{} is not a file", path.string()));
            return base::fail(base::Error(ImportError::Open, fmt::format("{} cannot be opened", path.string()))
                                  .with_cause(opened.error()));
        }
        // Taken before the handle gives up its descriptor on the next line. From then on the
        // PackageFile owns the descriptor and closes it.
        const std::uint64_t size = opened->size();
        PackageFile file(std::move(*opened).release().release());
        file.m_size = size;
        return file;
    }
    // The source is left with -1, which its destructor ignores, so the descriptor is closed once.
    // Declaring this constructor also rules out copying.
    PackageFile(PackageFile&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size) { other.m_fd = -1; }
    PackageFile& operator=(PackageFile&&) = delete;
    ~PackageFile() {
        if (m_fd >= 0) ::close(m_fd);
    }

    std::uint64_t size() const { return m_size; }

    // Reads exactly count bytes or fails. pread takes its own offset, so calls share no file
    // position and may come in any order.
    [[nodiscard]] base::Result<void> read_at(std::uint64_t offset, void* into, std::size_t count) const {
        // Compared by subtraction because offset + count could wrap with numbers taken from the
        // archive. In a file of 120 bytes, offset 100 leaves 20, so a count of 30 is refused.
        if (offset > m_size || count > m_size - offset)
            return base::fail(damaged("it reaches past the end of the file"));
        auto* out = static_cast<char*>(into);
        while (count > 0) {
            const ssize_t got =
                platform::retry_on_eintr([&] { return ::pread(m_fd, out, count, static_cast<off_t>(offset)); });
            if (got < 0) {
                // Saved at once, since later calls may change errno.
                const int code = errno;
                return base::fail(base::errno_error(ImportError::Package, "the file could not be read", code));
            }
            // The range was inside the size noted at opening, so an end here means the file has
            // become shorter since.
            if (got == 0) return base::fail(damaged("the file ends early"));
            out += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return {};
    }

private:
    explicit PackageFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// One record of the central directory, with ZIP64 values already put in place. raw_name keeps the
// stored bytes, because the local header's name is compared with them before any decoding.
struct CentralEntry {
    std::string raw_name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t packed = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header = 0;
};

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

base::Result<Directory> find_directory(const PackageFile& file) {
    constexpr std::uint64_t eocd_size = 22;
    if (file.size() < eocd_size) return base::fail(not_powerpoint("the file is too short to be a ZIP archive"));
    // The end record has 22 bytes and a comment whose 16-bit length allows at most 65535 more, so
    // it starts within the last 65557 bytes.
    const std::uint64_t tail_size = std::min<std::uint64_t>(file.size(), eocd_size + 65535);
    std::vector<unsigned char> tail(tail_size);
    QM_TRY(file.read_at(file.size() - tail_size, tail.data(), tail.size()));
    std::optional<std::size_t> at;
    // Searches backwards, so the match nearest the end wins. The first index tried leaves just
    // enough room for the record: a tail of 100 bytes starts at 78. The decrement sits in the
    // condition so that index 0 is tried without the unsigned counter wrapping.
    for (std::size_t i = tail.size() - eocd_size + 1; i-- > 0;) {
        if (u32(&tail[i]) == eocd_signature) {
            at = i;
            break;
        }
    }
    if (!at) return base::fail(not_powerpoint("the file has no ZIP directory"));
    const unsigned char* eocd = &tail[*at];
    // The initialisers follow the struct's order of entries, offset, size; in the record the size,
    // at 12, comes before the offset, at 16.
    Directory dir{u16(eocd + 10), u32(eocd + 16), u32(eocd + 12)};
    // A field with all bits set says that the real value is in the ZIP64 record. One such field is
    // enough to take all three from there.
    if (dir.entries == 0xFFFF || dir.offset == 0xFFFFFFFF || dir.size == 0xFFFFFFFF) {
        // Turns the index in the tail into a file offset. In a file of 100000 bytes the tail
        // starts at 34443, so index 65535 means 99978. The 20-byte ZIP64 locator ends right there.
        const std::uint64_t eocd_at = file.size() - tail_size + *at;
        if (eocd_at < 20) return base::fail(not_powerpoint("its ZIP64 directory is missing"));
        unsigned char locator[20];
        QM_TRY(file.read_at(eocd_at - 20, locator, sizeof locator));
        if (u32(locator) != eocd64_locator_signature)
            return base::fail(not_powerpoint("its ZIP64 directory is missing"));
        unsigned char record[56];
        QM_TRY(file.read_at(u64(locator + 8), record, sizeof record));
        if (u32(record) != eocd64_signature) return base::fail(not_powerpoint("its ZIP64 directory is damaged"));
        dir = {u64(record + 32), u64(record + 48), u64(record + 40)};
    }
    return dir;
}

base::Result<std::vector<CentralEntry>> read_directory(const PackageFile& file, const Directory& dir) {
    // Comes before the allocation below, so a declared size cannot ask for more memory than the
    // limit or the file's own length.
    if (dir.size > central_directory_limit || dir.offset > file.size() || dir.size > file.size() - dir.offset)
        return base::fail(not_powerpoint("its ZIP directory does not fit in the file"));
    std::vector<unsigned char> bytes(dir.size);
    QM_TRY(file.read_at(dir.offset, bytes.data(), bytes.size()));
    std::vector<CentralEntry> entries;
    // Relies on read_package having checked the entry count against package_entry_limit first.
    entries.reserve(dir.entries);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        // The subtraction cannot wrap: the length check further down keeps at within the buffer
        // after each record.
        if (bytes.size() - at < 46 || u32(&bytes[at]) != central_signature)
            return base::fail(not_powerpoint("its ZIP directory is damaged"));
        const unsigned char* h = &bytes[at];
        CentralEntry entry;
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
        entry.crc = u32(h + 16);
        entry.packed = u32(h + 20);
        entry.size = u32(h + 24);
        const std::size_t name_length = u16(h + 28);
        const std::size_t extra_length = u16(h + 30);
        const std::size_t comment_length = u16(h + 32);
        entry.local_header = u32(h + 42);
        // A record is 46 fixed bytes followed by name, extra field and comment. The three lengths
        // are 16-bit, so their sum cannot overflow.
        if (bytes.size() - at - 46 < name_length + extra_length + comment_length)
            return base::fail(not_powerpoint("its ZIP directory is damaged"));
        entry.raw_name.assign(reinterpret_cast<const char*>(h + 46), name_length);
        // Sizes and offsets that do not fit 32 bits are in the ZIP64 field,
        // in this order and only those that overflowed.
        const unsigned char* extra = h + 46 + name_length;
        // The extra field is a row of blocks, each with a 2-byte id and a 2-byte length before its
        // data. A block that claims more than is left ends the walk without an error, and the
        // values found so far stay.
        for (std::size_t e = 0; e + 4 <= extra_length;) {
            const std::uint16_t id = u16(extra + e);
            const std::size_t length = u16(extra + e + 2);
            if (e + 4 + length > extra_length) break;
            if (id == 0x0001) {
                const unsigned char* field = extra + e + 4;
                std::size_t used = 0;
                // Uses up 8 bytes only for a value that overflowed. If just local_header is
                // 0xFFFFFFFF, the first two calls leave used at 0 and the third reads the start of
                // the block.
                auto take = [&](std::uint64_t& value) {
                    if (value != 0xFFFFFFFF || used + 8 > length) return;
                    value = u64(field + used);
                    used += 8;
                };
                // The unpacked size comes first here, although the fixed part of the record has
                // the packed size first.
                take(entry.size);
                take(entry.packed);
                take(entry.local_header);
            }
            e += 4 + length;
        }
        at += 46 + name_length + extra_length + comment_length;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Folds ASCII capitals in the name only, so the suffixes passed in must be lower case. The answer
// decides which size limit the part gets.
bool is_xml_name(std::string_view name) {
    auto ends_with_folded = [&](std::string_view suffix) {
        if (name.size() < suffix.size()) return false;
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = name[name.size() - suffix.size() + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != suffix[i]) return false;
        }
        return true;
    };
    return ends_with_folded(".xml") || ends_with_folded(".rels");
}

// The entry's bytes, stopped one byte past `limit` whatever the headers
// declare, so that the caller sees an overrun without holding it.
base::Result<std::string> read_entry_data(const PackageFile& file, const CentralEntry& entry, std::uint64_t data_at,
                                          std::uint64_t limit) {
    std::string out;
    // The declared size is only a hint, so the reservation is also capped by the limit and the
    // packed length. An entry of 1000 packed bytes that declares 200000000 reserves 8096.
    out.reserve(static_cast<std::size_t>(std::min({entry.size, limit + 1, entry.packed * 4 + 4096})));
    if (entry.method == 0) {
        const std::uint64_t count = std::min(entry.packed, limit + 1);
        out.resize(static_cast<std::size_t>(count));
        QM_TRY(file.read_at(data_at, out.data(), out.size()));
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate data, because ZIP entries carry no zlib header
        // or trailer.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return base::fail(package_error("the file could not be unpacked"));
        // Frees zlib's state on every way out, early returns included. It is set up only after
        // inflateInit2 has succeeded.
        struct End {
            z_stream* s;
            ~End() { inflateEnd(s); }
        } end{&stream};
        std::vector<unsigned char> in(read_chunk);
        std::vector<unsigned char> buffer(read_chunk);
        std::uint64_t remaining = entry.packed;
        std::uint64_t offset = data_at;
        bool finished = false;
        while (!finished && out.size() <= limit) {
            // New input is read only once inflate has used up the last chunk, so the packed data
            // is never held whole.
            if (stream.avail_in == 0) {
                if (remaining == 0) return base::fail(damaged("its packed data ends early"));
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in.size()));
                QM_TRY(file.read_at(offset, in.data(), take));
                offset += take;
                remaining -= take;
                stream.next_in = in.data();
                stream.avail_in = static_cast<uInt>(take);
            }
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR is let through because it reports a call that could make no progress,
            // not broken data.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return base::fail(damaged(stream.msg ? fmt::format("its packed data is broken ({})", stream.msg)
                                                     : std::string("its packed data is broken")));
            const std::size_t produced = buffer.size() - stream.avail_out;
            // Keeps at most one byte more than the limit in total. With a limit of 33554432 and
            // 33554400 bytes held, a full buffer adds only 33.
            const std::size_t keep =
                static_cast<std::size_t>(std::min<std::uint64_t>(produced, limit + 1 - out.size()));
            out.append(reinterpret_cast<const char*>(buffer.data()), keep);
            if (status == Z_STREAM_END) finished = true;
            if (status == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0)
                return base::fail(damaged("its packed data ends early"));
        }
    }
    // Output beyond the limit was cut off, so its size and check sum would mean nothing;
    // read_package refuses it by its length.
    if (out.size() <= limit) {
        if (out.size() != entry.size) return base::fail(damaged("its size is not the one its header gives"));
        uLong sum = crc32(0L, Z_NULL, 0);
        for (std::size_t at = 0; at < out.size(); at += read_chunk) {
            const std::size_t n = std::min(read_chunk, out.size() - at);
            sum = crc32(sum, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(n));
        }
        if (sum != entry.crc) return base::fail(damaged("its check sum does not match"));
    }
    // The string is moved into the part map with its capacity, so a reservation far too large is
    // given back here.
    if (out.capacity() > out.size() * 2 + 4096) out.shrink_to_fit();
    return out;
}

}  // namespace

// Pure ASCII is valid UTF-8 and comes back unchanged. Otherwise each byte is converted by itself,
// so the decoding cannot fail.
std::string zip_entry_name(std::string_view raw) {
    if (base::is_valid_utf8(raw)) return std::string(raw);
    std::string name;
    name.reserve(raw.size() * 2);
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            name += c;
        else
            base::append_utf8(name, cp437_high[byte - 0x80]);
    }
    return name;
}

base::Result<PartMap> read_package(const std::filesystem::path& path) {
    const PackageFile file = QM_TRY(PackageFile::open(path));
    const Directory dir = QM_TRY(find_directory(file));
    // Has to come before read_directory, which reserves room for this many entries.
    if (dir.entries > package_entry_limit) return base::fail(package_error("the file holds too many parts to read"));
    const std::vector<CentralEntry> entries = QM_TRY(read_directory(file, dir));

    PartMap parts;
    std::uint64_t total = 0;
    for (const CentralEntry& entry : entries) {
        // Bit 0 marks an encrypted entry. The directory and the local header each have their own
        // flags, so both are tested.
        if ((entry.flags & 0x0001) != 0)
            return base::fail(package_error("the file is encrypted; save it without a password first"));
        unsigned char local[30];
        QM_TRY(file.read_at(entry.local_header, local, sizeof local));
        if (u32(local) != local_signature) return base::fail(damaged("its local header is missing"));
        const std::uint16_t local_flags = u16(local + 6);
        const std::uint16_t local_method = u16(local + 8);
        const std::size_t name_length = u16(local + 26);
        // The local extra field may differ in length from the one in the directory, so the start
        // of the data is worked out from this one.
        const std::size_t extra_length = u16(local + 28);
        if ((local_flags & 0x0001) != 0)
            return base::fail(package_error("the file is encrypted; save it without a password first"));
        std::string local_name(name_length, '\0');
        QM_TRY(file.read_at(entry.local_header + 30, local_name.data(), local_name.size()));
        // After this check the name and method from the directory stand for both headers.
        if (local_name != entry.raw_name || local_method != entry.method)
            return base::fail(damaged("its local header does not match the archive's directory"));
        if (entry.method != 0 && entry.method != 8)
            return base::fail(package_error(fmt::format(
                "a part of the file is packed with a method this reader does not know ({})", entry.method)));

        // Folder entries hold no part, but they are skipped only after their headers have passed
        // the checks above.
        if (entry.raw_name.ends_with('/') || entry.raw_name.ends_with('\\')) continue;
        if (entry.size > package_part_limit)
            return base::fail(package_error("a part of the file is too large to read"));

        std::string name = zip_entry_name(entry.raw_name);
        // Drops leading slashes, so that "/ppt/presentation.xml" is found under
        // "ppt/presentation.xml".
        const std::size_t first = name.find_first_not_of('/');
        name.erase(0, first == std::string::npos ? name.size() : first);

        const bool xml = is_xml_name(name);
        if (xml && entry.size > package_xml_part_limit)
            return base::fail(package_error("a part of the file is too large to read"));
        const std::uint64_t limit = xml ? package_xml_part_limit : package_part_limit;
        const std::uint64_t data_at = entry.local_header + 30 + name_length + extra_length;
        // Also bounds entry.packed by the file's size, which keeps the multiplication in
        // read_entry_data from overflowing.
        if (data_at > file.size() || entry.packed > file.size() - data_at)
            return base::fail(damaged("its data reaches past the end of the file"));
        std::string bytes = QM_TRY(read_entry_data(file, entry, data_at, limit));
        // The declared size was tested earlier; this tests what was really unpacked, which may be
        // one byte past the limit.
        if (xml && bytes.size() > limit) return base::fail(package_error("a part of the file is too large to read"));
        // Counts unpacked bytes over all entries, including a part that a later entry of the same
        // name replaces.
        total += bytes.size();
        if (bytes.size() > package_part_limit || total > package_total_limit)
            return base::fail(package_error("the file is too large to read"));
        parts.insert_or_assign(std::move(name), std::move(bytes));
    }
    return parts;
}

}  // namespace slides
