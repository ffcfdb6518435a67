/*
 * Reads one sheet of a binary xls workbook and passes its cells to a callback, in file order. The
 * workbook stream is first copied out of its compound container. Its opening records then give the
 * sheet names, shared texts and number formats, which the cells of the sheet refer to by index, so
 * they must be read before the sheet. Records splits the stream into records, and Cursor reads
 * strings that run across several of them. The callback can stop the reading by returning false.
 */
#include "preview/xls.h"

#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/utf8.h"
#include "lazy_libs/library.h"
#include "preview/gsf_library.h"
#include "preview/sheet_cells.h"

namespace preview {

namespace {

// Record types.
constexpr std::uint16_t rec_bof = 0x0809;
constexpr std::uint16_t rec_eof = 0x000A;
constexpr std::uint16_t rec_continue = 0x003C;
constexpr std::uint16_t rec_filepass = 0x002F;
constexpr std::uint16_t rec_datemode = 0x0022;
constexpr std::uint16_t rec_format = 0x041E;
constexpr std::uint16_t rec_xf = 0x00E0;
constexpr std::uint16_t rec_boundsheet = 0x0085;
constexpr std::uint16_t rec_sst = 0x00FC;
constexpr std::uint16_t rec_dimensions = 0x0200;
constexpr std::uint16_t rec_labelsst = 0x00FD;
constexpr std::uint16_t rec_label = 0x0204;
constexpr std::uint16_t rec_number = 0x0203;
constexpr std::uint16_t rec_rk = 0x027E;
constexpr std::uint16_t rec_mulrk = 0x00BD;
constexpr std::uint16_t rec_boolerr = 0x0205;
constexpr std::uint16_t rec_formula = 0x0006;
constexpr std::uint16_t rec_string = 0x0207;

// Little-endian reads, put together byte by byte, so neither alignment nor the machine's byte
// order matters. They do not check bounds: the caller must know that the bytes are there.
std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | std::uint32_t{u16(b, at + 2)} << 16; }
double f64(std::string_view b, std::size_t at) {
    const std::uint64_t bits = u32(b, at) | std::uint64_t{u32(b, at + 4)} << 32;
    return std::bit_cast<double>(bits);
}

// One record as views into the stream, which must outlive it; nothing is copied.
struct Record {
    std::uint16_t type = 0;
    std::string_view data;
    // The data of the CONTINUE records right after it.
    std::vector<std::string_view> continues;
};

// The records of the stream from `at`, each with its continuations.
class Records {
public:
    Records(std::string_view stream, std::size_t at) : m_stream(stream), m_at(at) {}

    // None at the stream's end; a record cut short ends it too.
    std::optional<Record> next() {
        std::optional<Record> out;
        if (!read_one(out)) return std::nullopt;
        // Looks at the next header without moving, so a record of another type is left for the
        // following call.
        while (m_at + 4 <= m_stream.size() && u16(m_stream, m_at) == rec_continue) {
            std::optional<Record> more;
            if (!read_one(more)) break;
            out->continues.push_back(more->data);
        }
        return out;
    }
    bool cut() const { return m_cut; }

private:
    bool read_one(std::optional<Record>& out) {
        if (m_at + 4 > m_stream.size()) return false;
        const std::uint16_t type = u16(m_stream, m_at);
        const std::uint16_t length = u16(m_stream, m_at + 2);
        // The length claims more than the stream holds. This is kept apart from a plain end, so
        // that the caller can tell a truncated stream through cut().
        if (m_at + 4 + length > m_stream.size()) {
            m_cut = true;
            return false;
        }
        out = Record{type, m_stream.substr(m_at + 4, length), {}};
        m_at += 4 + std::size_t{length};
        return true;
    }

    std::string_view m_stream;
    std::size_t m_at;
    bool m_cut = false;
};

// Converts count characters to UTF-8, two bytes each if wide and one byte each otherwise. A high
// surrogate waits in pending, which the caller keeps between calls, because a pair can be split
// between two pieces. Surrogates without a partner become U+FFFD.
void append_utf16(std::string& out, std::string_view bytes, std::size_t count, bool wide, std::uint16_t& pending) {
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = wide ? u16(bytes, 2 * i) : static_cast<unsigned char>(bytes[i]);
        if (pending) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // For D83D DE00: 0x3D shifted by ten is 0xF400, plus 0x200 and 0x10000 gives
                // U+1F600.
                base::append_utf8(out, 0x10000 + ((char32_t{pending} - 0xD800) << 10) + (unit - 0xDC00));
                pending = 0;
                continue;
            }
            base::append_utf8(out, 0xFFFD);
            pending = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pending = static_cast<std::uint16_t>(unit);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            base::append_utf8(out, 0xFFFD);
        } else {
            base::append_utf8(out, unit);
        }
    }
}

// Reads a record's bytes across its continuations: a string's characters
// may run on into the next piece, which then starts with a flags byte of
// its own.
class Cursor {
public:
    explicit Cursor(const Record& record) : m_pieces{record.data} {
        m_pieces.insert(m_pieces.end(), record.continues.begin(), record.continues.end());
    }

    // Moves n bytes on across pieces and appends them to into, or just skips them when it is null.
    // It knows no flags byte, so characters has to be read with characters() instead.
    bool take(std::size_t n, std::string* into) {
        while (n > 0) {
            if (!settle()) return false;
            // settle has made sure that at least one byte is left here, so each round makes
            // progress.
            const std::size_t here = std::min(n, m_pieces[m_piece].size() - m_at);
            if (into) into->append(m_pieces[m_piece].substr(m_at, here));
            m_at += here;
            n -= here;
        }
        return true;
    }
    std::optional<std::uint32_t> read(std::size_t n) {
        std::string bytes;
        if (!take(n, &bytes)) return std::nullopt;
        std::uint32_t v = 0;
        // The lowest byte comes first in the record, so it is added last: 01 02 gives 0x0201. The
        // result holds four bytes at most.
        for (std::size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[i]);
        return v;
    }
    // An unicode string of `count` characters whose first piece has `wide`.
    bool characters(std::size_t count, bool wide, std::string& out) {
        std::uint16_t pending = 0;
        while (count > 0) {
            // Only a string that still needs characters crosses here, and the new piece's flags
            // byte can change the width. With 10 characters to read and 6 narrow ones left, the
            // other 4 may come as 8 bytes from the next piece.
            if (m_at >= m_pieces[m_piece].size()) {
                if (m_piece + 1 >= m_pieces.size()) return false;
                ++m_piece;
                m_at = 0;
                if (m_pieces[m_piece].empty()) return false;
                wide = (static_cast<unsigned char>(m_pieces[m_piece][0]) & 1) != 0;
                m_at = 1;
            }
            const std::size_t unit = wide ? 2 : 1;
            const std::size_t here = std::min(count, (m_pieces[m_piece].size() - m_at) / unit);
            // A lone byte left in a wide piece is half a character; without this stop the loop
            // would never end.
            if (here == 0) return false;
            append_utf16(out, m_pieces[m_piece].substr(m_at, here * unit), here, wide, pending);
            m_at += here * unit;
            count -= here;
        }
        // The string ended on a high surrogate whose partner never came.
        if (pending) base::append_utf8(out, 0xFFFD);
        return true;
    }

private:
    // Steps over used-up and empty pieces to the next unread byte; false when none is left.
    bool settle() {
        while (m_at >= m_pieces[m_piece].size()) {
            if (m_piece + 1 >= m_pieces.size()) return false;
            ++m_piece;
            m_at = 0;
        }
        return true;
    }

    std::vector<std::string_view> m_pieces;
    std::size_t m_piece = 0;
    std::size_t m_at = 0;
};

// A string with a 16-bit count (`long_count`) or an 8-bit one, its flags,
// and the rich-text runs and phonetic block it may carry.
std::optional<std::string> unicode_string(Cursor& c, bool long_count) {
    const auto count = c.read(long_count ? 2 : 1);
    const auto flags = c.read(1);
    if (!count || !flags) return std::nullopt;
    std::uint32_t runs = 0;
    std::uint32_t phonetic = 0;
    // Both sizes stand before the characters while their blocks stand after them, so they are read
    // now and skipped later.
    if (*flags & 0x8) {
        const auto r = c.read(2);
        if (!r) return std::nullopt;
        runs = *r;
    }
    if (*flags & 0x4) {
        const auto p = c.read(4);
        if (!p) return std::nullopt;
        phonetic = *p;
    }
    std::string out;
    if (!c.characters(*count, (*flags & 1) != 0, out)) return std::nullopt;
    // Formatting runs take four bytes each. Skipping both blocks leaves the cursor at the next
    // string, which the shared texts rely on as they follow one another without gaps.
    if (!c.take(std::size_t{runs} * 4, nullptr) || !c.take(phonetic, nullptr)) return std::nullopt;
    return out;
}

// Reads the string that starts after skip bytes of the record's fixed fields.
std::optional<std::string> record_string(const Record& r, std::size_t skip, bool long_count) {
    Cursor c(r);
    if (!c.take(skip, nullptr)) return std::nullopt;
    return unicode_string(c, long_count);
}

// Owns the library objects of one read, so that each early return releases them. They go in the
// reverse order of their making: stream, container, input.
struct GsfHold {
    GsfInput* input = nullptr;
    GsfInfile* infile = nullptr;
    GsfInput* stream = nullptr;
    GError* error = nullptr;
    ~GsfHold() {
        if (stream) g_object_unref(stream);
        if (infile) g_object_unref(infile);
        if (input) g_object_unref(input);
        if (error) g_error_free(error);
    }
};

// A damaged container makes the library complain on the standard error;
// the reader's own error says what the user needs to know.
void quiet_container_library() {
    static std::once_flag once;
    // Done once, since every call would install another handler. The handlers hold for the whole
    // process.
    std::call_once(once, [] {
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
            g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

// The workbook stream of the compound file, read whole: the container
// bounds it by the file's own size.
base::Result<std::string> workbook_stream(std::string_view bytes) {
    const GsfLibrary& gsf = *QM_TRY(gsf_library());
    // GIO came with the container library; its GObject lets the objects go.
    QM_TRY(lazy_libs::load(lazy_libs::Library::Gio));
    quiet_container_library();
    GsfHold hold;
    // FALSE leaves the memory with the caller: the input reads straight from bytes, which must
    // stay alive as long as hold.
    hold.input = gsf.input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                      static_cast<gsf_off_t>(bytes.size()), FALSE);
    if (!hold.input) return base::fail("The file could not be read as a workbook.");
    hold.infile = gsf.infile_msole_new(hold.input, &hold.error);
    if (!hold.infile) return base::fail("The file is not an xls workbook: it holds no compound document.");
    hold.stream = gsf.infile_child_by_name(hold.infile, "Workbook");
    if (!hold.stream) {
        // Looked up only to give a clearer message; hold does not own this stream, so it is
        // released by hand.
        if (GsfInput* old = gsf.infile_child_by_name(hold.infile, "Book")) {
            g_object_unref(old);
            return base::fail("Workbooks saved by Excel 95 or older are not read here.");
        }
        return base::fail("The file is not an xls workbook: it has no workbook stream.");
    }
    const gsf_off_t size = gsf.input_size(hold.stream);
    // Checked before memory is set aside for a size that the file merely claims. A file of
    // 1,000,000 bytes allows a stream of up to 2,065,536.
    if (size < 0 || static_cast<std::uint64_t>(size) > bytes.size() * 2 + 65536)
        return base::fail("The workbook stream is larger than its file.");
    std::string out(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !gsf.input_read(hold.stream, static_cast<std::size_t>(size), reinterpret_cast<guint8*>(out.data())))
        return base::fail("The workbook stream could not be read whole.");
    return out;
}

}  // namespace

// Compares only the first eight bytes; whether a workbook is inside comes out in workbook_stream.
bool is_compound_document(std::string_view bytes) { return bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }

base::Result<XlsSheetInfo> read_xls(std::string_view bytes, std::size_t sheet_index, const XlsCellSink& cell) {
    auto stream = workbook_stream(bytes);
    if (!stream) return std::unexpected(std::move(stream.error()));
    const std::string_view s = *stream;
    // The stream must open with a BOF record: four bytes of header, then the version, which is why
    // eight bytes are needed.
    if (s.size() < 8 || u16(s, 0) != rec_bof || u16(s, 4) != 0x0600)
        return base::fail("Only xls workbooks of Excel 97 and later are read here.");

    XlsSheetInfo info;
    // Runs parallel to info.sheet_names: offsets[i] is where the records of sheet i start in the
    // stream.
    std::vector<std::uint32_t> offsets;
    std::vector<std::string> texts;
    std::map<std::uint16_t, std::string> formats;
    std::vector<std::uint16_t> xf_formats;
    Records globals(s, 0);
    bool first = true;
    while (auto r = globals.next()) {
        // The opening BOF has been checked above.
        if (first) {
            first = false;
            continue;
        }
        const std::string_view d = r->data;
        if (r->type == rec_eof) break;
        // The contents of the records after this one are encrypted, so reading on would give
        // nonsense.
        if (r->type == rec_filepass) return base::fail("The workbook is protected by a password.");
        if (r->type == rec_datemode && d.size() >= 2) {
            info.date1904 = u16(d, 0) != 0;
        } else if (r->type == rec_format && d.size() >= 2) {
            // A format whose code cannot be read is left out; its cells then carry only the id.
            if (auto code = record_string(*r, 2, true)) formats[u16(d, 0)] = std::move(*code);
        } else if (r->type == rec_xf && d.size() >= 4) {
            // Cells name their style by its position in this list, so the order of the records
            // must be kept.
            xf_formats.push_back(u16(d, 2));
        } else if (r->type == rec_boundsheet && d.size() >= 8) {
            auto name = record_string(*r, 6, false);
            if (!name) return base::fail("The workbook's list of sheets is damaged.");
            offsets.push_back(u32(d, 0));
            info.sheet_names.push_back(std::move(*name));
        } else if (r->type == rec_sst && d.size() >= 8) {
            Cursor c(*r);
            // Two counts open the record: the uses of the texts, passed over here, and the number
            // of texts stored.
            c.take(4, nullptr);
            const auto unique = c.read(4);
            // Each text takes at least three bytes of the record.
            const std::size_t room = (r->data.size() + r->continues.size() * 8224) / 3 + 1;
            // Keeps a false count from reserving huge memory: 300 bytes without continuations
            // allow at most 101 texts.
            if (!unique || *unique > room) return base::fail("The workbook's shared texts are damaged.");
            texts.reserve(*unique);
            for (std::uint32_t i = 0; i < *unique; ++i) {
                auto text = unicode_string(c, true);
                if (!text) return base::fail("The workbook's shared texts are damaged.");
                texts.push_back(std::move(*text));
            }
        }
    }
    if (info.sheet_names.empty()) return base::fail("The workbook has no sheets.");
    // An index past the last sheet falls back to the first one.
    const std::size_t index = sheet_index < offsets.size() ? sheet_index : 0;
    if (offsets[index] + 8 > s.size() || u16(s, offsets[index]) != rec_bof)
        return base::fail(fmt::format("The sheet \"{}\" could not be found in the workbook.", info.sheet_names[index]));

    // Completes a cell with its place and number format and returns the callback's answer, where
    // false ends the loop below. A style index out of range counts as format 0. A format id
    // without a code in the file is passed on with the id alone.
    const auto emit = [&](std::uint32_t row, std::uint32_t column, std::uint16_t xf, XlsCell value) {
        value.row = row;
        value.column = column;
        value.format_id = xf < xf_formats.size() ? xf_formats[xf] : 0;
        if (auto f = formats.find(value.format_id); f != formats.end()) value.format_code = f->second;
        return cell(info, value);
    };
    const auto number = [](double v) {
        XlsCell c;
        c.type = XlsCell::Type::Number;
        c.number = v;
        return c;
    };
    Records sheet(s, offsets[index]);
    // Passes the sheet's own BOF, so that the depth below counts only nested ones.
    sheet.next();
    // A formula whose result is text gives it in the record after it.
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>> text_result;
    bool going = true;
    // A chart kept in the sheet brings records of its own between BOF and EOF.
    int depth = 0;
    while (going) {
        auto r = sheet.next();
        if (!r) break;
        if (r->type == rec_bof) {
            ++depth;
            continue;
        }
        if (r->type == rec_eof) {
            // At depth 0 this is the sheet's own end. After one nested BOF the depth is 1, so its
            // EOF only brings it back to 0.
            if (depth-- == 0) break;
            continue;
        }
        if (depth > 0) continue;
        const std::string_view d = r->data;
        if (r->type == rec_string) {
            if (text_result) {
                // The text record holds no position, so the place and style kept from the formula
                // are used. Text that cannot be read gives an empty cell.
                const auto [row, column, xf] = *text_result;
                auto text = record_string(*r, 0, true);
                XlsCell c;
                c.text = text.value_or("");
                going = emit(row, column, xf, std::move(c));
            }
            text_result.reset();
            continue;
        }
        text_result.reset();
        if (r->type == rec_dimensions && d.size() >= 14) {
            // Stored in info, which the callback receives with each cell that comes after.
            info.first_row = u32(d, 0);
            info.end_row = u32(d, 4);
            info.first_column = u16(d, 8);
            continue;
        }
        if (d.size() < 6) continue;
        // Cell records share these first six bytes. Other record types are read the same way here,
        // but match no branch below and are dropped.
        const std::uint32_t row = u16(d, 0);
        const std::uint32_t column = u16(d, 2);
        const std::uint16_t xf = u16(d, 4);
        if (r->type == rec_labelsst && d.size() >= 10) {
            const std::uint32_t i = u32(d, 6);
            XlsCell c;
            // The cell holds only an index into the shared texts; one out of range shows as empty.
            c.text = i < texts.size() ? texts[i] : std::string();
            going = emit(row, column, xf, std::move(c));
        } else if (r->type == rec_label) {
            XlsCell c;
            c.text = record_string(*r, 6, true).value_or("");
            going = emit(row, column, xf, std::move(c));
        } else if (r->type == rec_number && d.size() >= 14) {
            going = emit(row, column, xf, number(f64(d, 6)));
        } else if (r->type == rec_rk && d.size() >= 10) {
            going = emit(row, column, xf, number(rk_number(u32(d, 6))));
        } else if (r->type == rec_mulrk) {
            // A row of numbers in one record: row and first column, then six bytes per cell (style
            // and value), then two bytes for the last column. With 24 bytes the cells start at 4,
            // 10 and 16, and the last two bytes are left out.
            for (std::size_t at = 4, col = column; going && at + 6 <= d.size() - 2; at += 6, ++col)
                going = emit(row, static_cast<std::uint32_t>(col), u16(d, at), number(rk_number(u32(d, at + 2))));
        } else if (r->type == rec_boolerr && d.size() >= 8) {
            XlsCell c;
            // The second byte tells an error code from a truth value; the first holds either one.
            if (d[7]) {
                c.type = XlsCell::Type::Error;
                c.text = cell_error_text(static_cast<std::uint8_t>(d[6]));
            } else {
                c.type = XlsCell::Type::Boolean;
                c.boolean = d[6] != 0;
            }
            going = emit(row, column, xf, std::move(c));
        } else if (r->type == rec_formula && d.size() >= 14) {
            // The result fills bytes 6 to 13 as a double, unless its top two bytes are FFFF. Then
            // byte 6 gives the kind of result and byte 8 its value. The number 1.0 has 3FF0 there
            // and is taken as a number.
            if (u16(d, 12) != 0xFFFF) {
                going = emit(row, column, xf, number(f64(d, 6)));
                continue;
            }
            XlsCell c;
            switch (static_cast<unsigned char>(d[6])) {
                case 0:
                    // The text comes in a later record, so no cell is passed on yet; continue goes
                    // on with the outer loop and skips the emit below.
                    text_result = {row, column, xf};
                    continue;
                case 1:
                    c.type = XlsCell::Type::Boolean;
                    c.boolean = d[8] != 0;
                    break;
                case 2:
                    c.type = XlsCell::Type::Error;
                    c.text = cell_error_text(static_cast<std::uint8_t>(d[8]));
                    break;
                default:
                    // An empty text: nothing stored.
                    continue;
            }
            going = emit(row, column, xf, std::move(c));
        }
    }
    // A truncated stream is an error only if the callback still wanted cells. Those read before
    // the cut have already been passed to it.
    if (sheet.cut() && going) return base::fail("The sheet's records end before the sheet does.");
    return info;
}

}  // namespace preview
