#include "documents/viewers/zip_parts.h"

#include <fmt/format.h>
#include <zlib.h>

#include "base/text.h"

namespace documents {

namespace {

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

const ZipPart* ZipParts::find(std::string_view name) const {
    const std::string wanted = normal_name(name);
    for (const ZipPart& part : m_parts)
        if (normal_name(part.name) == wanted) return &part;
    return nullptr;
}

base::Result<std::string> ZipParts::read(const ZipPart& part, std::uint64_t limit) const {
    const std::string_view b = m_bytes;
    const std::uint64_t at = part.local_header;
    if (at > b.size() || b.size() - at < 30 || le32(b, at) != 0x04034b50)
        return base::fail(fmt::format("The part {} is damaged.", part.name));
    const std::uint64_t data = at + 30 + le16(b, at + 26) + le16(b, at + 28);
    if (data > b.size() || b.size() - data < part.packed)
        return base::fail(fmt::format("The part {} is cut short.", part.name));
    const std::string_view packed = b.substr(data, part.packed);
    if (part.method == 0) {
        if (packed.size() > limit) return base::fail(fmt::format("The part {} is too large to read.", part.name));
        return std::string(packed);
    }
    if (part.method != 8) return base::fail(fmt::format("The part {} is packed in a way not read here.", part.name));
    z_stream z{};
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
        if (code == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
    }
    inflateEnd(&z);
    if (out.size() > limit) return base::fail(fmt::format("The part {} unpacks to more than it says.", part.name));
    if (code != Z_STREAM_END) return base::fail(fmt::format("The part {} does not unpack.", part.name));
    return out;
}

}  // namespace documents
