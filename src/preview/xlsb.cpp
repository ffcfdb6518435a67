#include "preview/xlsb.h"

#include <bit>
#include <optional>

#include "base/utf8.h"
#include "preview/sheet_cells.h"

namespace preview {

namespace {

// Record types.
constexpr std::uint32_t brt_row_hdr = 0x00;
constexpr std::uint32_t brt_cell_blank = 0x01;
constexpr std::uint32_t brt_cell_rk = 0x02;
constexpr std::uint32_t brt_cell_error = 0x03;
constexpr std::uint32_t brt_cell_bool = 0x04;
constexpr std::uint32_t brt_cell_real = 0x05;
constexpr std::uint32_t brt_cell_st = 0x06;
constexpr std::uint32_t brt_cell_isst = 0x07;
constexpr std::uint32_t brt_fmla_string = 0x08;
constexpr std::uint32_t brt_fmla_num = 0x09;
constexpr std::uint32_t brt_fmla_bool = 0x0A;
constexpr std::uint32_t brt_fmla_error = 0x0B;
constexpr std::uint32_t brt_sst_item = 0x13;
constexpr std::uint32_t brt_fmt = 0x2C;
constexpr std::uint32_t brt_xf = 0x2F;
constexpr std::uint32_t brt_cell_rstring = 0x3E;
constexpr std::uint32_t brt_ws_dim = 0x94;
constexpr std::uint32_t brt_wb_prop = 0x99;
constexpr std::uint32_t brt_bundle_sh = 0x9C;
constexpr std::uint32_t brt_begin_cell_xfs = 0x269;
constexpr std::uint32_t brt_end_cell_xfs = 0x26A;

struct Record {
    std::uint32_t type = 0;
    std::string_view data;
};

class Records {
public:
    explicit Records(std::string_view part) : m_part(part) {}

    // None at the end; a record cut short sets `cut`.
    std::optional<Record> next() {
        if (m_at >= m_part.size()) return std::nullopt;
        std::uint32_t type = 0;
        for (int i = 0; i < 2; ++i) {
            if (m_at >= m_part.size()) return cut_short();
            const auto b = static_cast<unsigned char>(m_part[m_at++]);
            type |= std::uint32_t{b & 0x7Fu} << (7 * i);
            if (!(b & 0x80)) break;
        }
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_at >= m_part.size()) return cut_short();
            const auto b = static_cast<unsigned char>(m_part[m_at++]);
            size |= std::uint32_t{b & 0x7Fu} << (7 * i);
            if (!(b & 0x80)) break;
        }
        if (size > m_part.size() - m_at) return cut_short();
        Record r{type, m_part.substr(m_at, size)};
        m_at += size;
        return r;
    }
    bool cut() const { return m_cut; }

private:
    std::optional<Record> cut_short() {
        m_cut = true;
        m_at = m_part.size();
        return std::nullopt;
    }

    std::string_view m_part;
    std::size_t m_at = 0;
    bool m_cut = false;
};

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | std::uint32_t{u16(b, at + 2)} << 16; }
double f64(std::string_view b, std::size_t at) {
    return std::bit_cast<double>(u32(b, at) | std::uint64_t{u32(b, at + 4)} << 32);
}

// A wide string at `at`: a 32-bit count of UTF-16 units, then the units;
// `at` moves past it. None when it runs past the record, or for the null
// string (count 0xFFFFFFFF) unless `nullable`.
std::optional<std::string> wide_string(std::string_view d, std::size_t& at, bool nullable = false) {
    if (at + 4 > d.size()) return std::nullopt;
    const std::uint32_t count = u32(d, at);
    at += 4;
    if (count == 0xFFFFFFFFu) return nullable ? std::optional<std::string>(std::string()) : std::nullopt;
    if (count > (d.size() - at) / 2) return std::nullopt;
    std::string out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        char32_t unit = u16(d, at + 2 * std::size_t{i});
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            const char32_t low = u16(d, at + 2 * (std::size_t{i} + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
        base::append_utf8(out, unit);
    }
    at += 2 * std::size_t{count};
    return out;
}

}  // namespace

base::Result<XlsbWorkbook> read_xlsb_workbook(std::string_view part) {
    XlsbWorkbook book;
    Records records(part);
    while (auto r = records.next()) {
        if (r->type == brt_wb_prop && r->data.size() >= 4) {
            book.date1904 = (u32(r->data, 0) & 1) != 0;
        } else if (r->type == brt_bundle_sh) {
            std::size_t at = 8;
            auto relation = wide_string(r->data, at, true);
            auto name = relation ? wide_string(r->data, at) : std::nullopt;
            if (!name) return base::fail("The workbook's list of sheets is damaged.");
            book.sheets.push_back({std::move(*name), std::move(*relation)});
        }
    }
    if (records.cut()) return base::fail("The workbook's list of sheets is cut short.");
    return book;
}

base::Result<std::vector<std::string>> read_xlsb_shared_texts(std::string_view part) {
    std::vector<std::string> texts;
    Records records(part);
    while (auto r = records.next()) {
        if (r->type != brt_sst_item) continue;
        std::size_t at = 1;
        auto text = wide_string(r->data, at);
        if (!text) return base::fail("The workbook's shared texts are damaged.");
        texts.push_back(std::move(*text));
    }
    if (records.cut()) return base::fail("The workbook's shared texts are cut short.");
    return texts;
}

XlsbStyles read_xlsb_styles(std::string_view part) {
    XlsbStyles styles;
    Records records(part);
    bool in_cell_formats = false;
    while (auto r = records.next()) {
        if (r->type == brt_fmt && r->data.size() >= 2) {
            std::size_t at = 2;
            if (auto code = wide_string(r->data, at)) styles.codes[u16(r->data, 0)] = std::move(*code);
        } else if (r->type == brt_begin_cell_xfs) {
            in_cell_formats = true;
        } else if (r->type == brt_end_cell_xfs) {
            in_cell_formats = false;
        } else if (r->type == brt_xf && in_cell_formats && r->data.size() >= 4) {
            styles.cell_formats.push_back(u16(r->data, 2));
        }
    }
    return styles;
}

base::Result<XlsbExtent> read_xlsb_sheet(std::string_view part, const std::vector<std::string>& texts,
                                         const XlsbCellSink& cell) {
    XlsbExtent extent;
    Records records(part);
    std::uint32_t row = 0;
    bool going = true;
    while (going) {
        auto r = records.next();
        if (!r) break;
        const std::string_view d = r->data;
        if (r->type == brt_ws_dim && d.size() >= 16) {
            extent = {u32(d, 0), u32(d, 4), u32(d, 8), true};
            continue;
        }
        if (r->type == brt_row_hdr && d.size() >= 4) {
            row = u32(d, 0);
            continue;
        }
        if (r->type > brt_fmla_error && r->type != brt_cell_rstring) continue;
        if (r->type == brt_cell_blank || d.size() < 8) continue;
        XlsbCell c;
        c.row = row;
        c.column = u32(d, 0);
        c.style = u32(d, 4) & 0xFFFFFFu;
        std::size_t at = 8;
        switch (r->type) {
            case brt_cell_rk:
                if (d.size() < 12) continue;
                c.type = XlsbCell::Type::Number;
                c.number = rk_number(u32(d, 8));
                break;
            case brt_cell_real:
            case brt_fmla_num:
                if (d.size() < 16) continue;
                c.type = XlsbCell::Type::Number;
                c.number = f64(d, 8);
                break;
            case brt_cell_bool:
            case brt_fmla_bool:
                if (d.size() < 9) continue;
                c.type = XlsbCell::Type::Boolean;
                c.boolean = d[8] != 0;
                break;
            case brt_cell_error:
            case brt_fmla_error:
                if (d.size() < 9) continue;
                c.type = XlsbCell::Type::Error;
                c.text = cell_error_text(static_cast<std::uint8_t>(d[8]));
                break;
            case brt_cell_isst: {
                if (d.size() < 12) continue;
                const std::uint32_t i = u32(d, 8);
                c.text = i < texts.size() ? texts[i] : std::string();
                break;
            }
            case brt_cell_rstring:
                // The rich text's flags come before its text.
                at = 9;
                [[fallthrough]];
            case brt_cell_st:
            case brt_fmla_string: {
                auto text = wide_string(d, at);
                if (!text) return base::fail("A cell's text runs past its record.");
                c.text = std::move(*text);
                break;
            }
            default:
                continue;
        }
        going = cell(extent, c);
    }
    if (records.cut() && going) return base::fail("The sheet's records end before the sheet does.");
    return extent;
}

}  // namespace preview
