/*
 * Reads one sheet of a workbook into a page of text cells, from Office Open XML, its binary form,
 * the legacy binary format or OpenDocument. read_workbook checks sizes and counts first, then
 * picks a reader by extension or by content. A reader gathers sheet names, shared texts and number
 * formats as its format has them, turns cells into text and places them in a SheetGrid, which
 * bounds rows, columns and memory. The grid's first row and column must be set before the first
 * cell is placed, because placing measures from them; finish() then moves the rows out and notes
 * what was left out.
 */
#include "documents/viewers/workbook.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include <QBuffer>
#include <QString>
#include <QXmlStreamReader>

#include <fmt/format.h>

#include "base/text.h"
#include "documents/error.h"
#include "documents/viewers/zip_parts.h"
#include "platform/read_file.h"
#include "preview/hex.h"
#include "preview/xls.h"
#include "preview/xlsb.h"

namespace documents {

namespace fs = std::filesystem;

namespace {

std::string text_of(QStringView view) { return view.toString().toStdString(); }

// Matches the local name alone, so `r:id` is found as `id` whatever prefix the file uses. A
// missing attribute and an empty one both give an empty string.
std::string attribute(const QXmlStreamReader& xml, QStringView local) {
    for (const QXmlStreamAttribute& a : xml.attributes())
        if (a.name() == local) return text_of(a.value());
    return {};
}

bool is(const QXmlStreamReader& xml, QStringView local) { return xml.isStartElement() && xml.name() == local; }

// The text of the element just started, read to its end piece by piece and
// kept only to a cell's bound and one more byte, so that the cut can say it
// was cut: a cell's own text may be hundreds of megabytes.
std::string bounded_element_text(QXmlStreamReader& xml) {
    std::string text;
    // The reader stands on the start tag, hence a depth of one. Text inside nested elements is
    // kept too, and the loop ends on the matching end tag, so a caller's next readNext() goes on
    // after the element.
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        xml.readNext();
        if (xml.isStartElement()) ++depth;
        if (xml.isEndElement()) --depth;
        // The size is counted in UTF-8 bytes but left() cuts in UTF-16 units, so the result may be
        // longer than the bound by more than one byte; callers still have to cut it. Once past the
        // bound, text is walked over without being converted.
        if (xml.isCharacters() && text.size() <= workbook_cell_text_limit)
            text += xml.text().left(static_cast<qsizetype>(workbook_cell_text_limit + 1)).toString().toStdString();
    }
    return text;
}

// The whole text has to be the number: "12 " and "12abc" give nothing, and so does a value too
// large for a double. The decimal point is a full stop whatever the locale.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

// A sign, a fraction or trailing text gives nothing, and so does a value past 4294967295, which is
// refused rather than wrapped.
std::optional<std::uint32_t> whole(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

// "C3" as zero-based (row, column); a reference without its row gives none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> cell_reference(std::string_view ref) {
    std::uint64_t column = 0;
    std::size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
        // The letters are digits of a base-26 number that runs from 1 to 26, without a zero: "AB"
        // is 1 * 26 + 2 = 28, which is index 27 once one is taken off below.
        column = column * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        // Checked after each letter, so a long run of letters stops here before the 64-bit sum can
        // wrap.
        if (column > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    const auto row = whole(ref.substr(i));
    // Row 0 is refused because taking one from it would wrap to the largest row. Without a letter
    // the column would wrap in the same way.
    if (i == 0 || !row || *row == 0) return std::nullopt;
    return std::pair{*row - 1, static_cast<std::uint32_t>(column - 1)};
}

enum class NumberLook : std::uint8_t { Plain, Date, Duration };

// Whether a number format shows a date or an elapsed time: its letters
// outside quoted text, escapes and bracketed colours say so.
NumberLook look_of_format(std::string_view code) {
    if (base::ascii_lower(code) == "general") return NumberLook::Plain;
    bool date = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        // Quoted text is skipped whole, so `0 "days"` stays a plain number. A quote that never
        // closes ends the scan, and the letters seen before it decide.
        if (c == '"') {
            const auto end = code.find('"', i + 1);
            if (end == std::string_view::npos) break;
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            // These marks take the next character as a literal, a width or a fill, so it must not
            // count as a date letter: `0\d` stays plain.
            ++i;
        } else if (c == '[') {
            const auto end = code.find(']', i + 1);
            if (end == std::string_view::npos) break;
            const std::string inside = base::ascii_lower(code.substr(i + 1, end - i - 1));
            // An elapsed time is one letter repeated inside the brackets, as in [h] or [mm], and
            // it decides at once, even after date letters. [Magenta] begins with m but holds other
            // letters, so it is skipped; read as plain characters, its m would make the format a
            // date.
            if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'm' || inside[0] == 's') &&
                inside.find_first_not_of(inside[0]) == std::string::npos)
                return NumberLook::Duration;
            i = end;
        } else {
            const char l = base::ascii_lower(c);
            if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') date = true;
        }
    }
    return date ? NumberLook::Date : NumberLook::Plain;
}

// For ids the workbook gives no code of its own. Those not listed are plain, among them 0, which
// read_xlsx uses when a style names no format.
NumberLook look_of_builtin(std::uint32_t id) {
    if (id == 46) return NumberLook::Duration;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 || (id >= 50 && id <= 58))
        return NumberLook::Date;
    return NumberLook::Plain;
}

// The XML reader over a part, fed in chunks: over a whole array at once Qt
// decodes all of it into one UTF-16 copy, twice the part's size, and a
// sheet part may be hundreds of megabytes.
class PartXml {
public:
    // The array borrows the text without copying it, so the text must outlive this object.
    explicit PartXml(std::string_view text)
        : m_raw(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()))), m_buffer(&m_raw) {
        m_buffer.open(QIODevice::ReadOnly);
        m_xml.setDevice(&m_buffer);
    }
    // A part of the container inflated as it is read, so that not even the
    // unpacked part (up to the unpacked limit) is held whole.
    explicit PartXml(std::unique_ptr<PartDevice> part) : m_part(std::move(part)) { m_xml.setDevice(m_part.get()); }
    PartXml(const PartXml&) = delete;
    PartXml& operator=(const PartXml&) = delete;
    QXmlStreamReader& xml() { return m_xml; }
    // Why the reading stopped short, if it did: a part that does not unpack
    // reads as XML cut short, so its own sentence comes first.
    base::Result<void> failed(std::string_view what) const;

private:
    // The buffer points at the array, and the reader at the buffer or the device. The reader is
    // therefore declared last, so that it is destroyed before what it reads from.
    QByteArray m_raw;
    QBuffer m_buffer;
    std::unique_ptr<PartDevice> m_part;
    QXmlStreamReader m_xml;
};

// Reads a part whole. An optional part that is missing comes back as an empty string, which
// callers treat like an empty part; a required one fails with its name.
base::Result<std::string> part_text(const ZipParts& zip, std::string_view name, bool required) {
    const ZipPart* part = zip.find(name);
    if (!part) {
        if (required) return base::fail(fmt::format("The workbook has no {}.", name));
        return std::string();
    }
    return zip.read(*part, workbook_unpacked_limit);
}

// Meant for after the reading loop: atEnd() is also true once an error has occurred, so the end of
// the loop alone does not show that the part was read through.
base::Result<void> xml_failed(const QXmlStreamReader& xml, std::string_view what) {
    if (!xml.hasError()) return {};
    return base::fail(
        fmt::format("The workbook's {} is not well-formed XML: {}.", what, xml.errorString().toStdString()));
}

base::Result<void> PartXml::failed(std::string_view what) const {
    if (m_part && m_part->failure()) return base::fail(*m_part->failure());
    return xml_failed(m_xml, what);
}

// A part read as it is inflated; null when it is not there and not required.
// Each run of its text is cut past what a cell keeps, with room to spare
// so that a cut still shows as one.
base::Result<std::unique_ptr<PartDevice>> part_stream(const ZipParts& zip, const ZipPart& part) {
    auto device = zip.stream(part, workbook_unpacked_limit);
    if (device) (*device)->cut_text_runs(std::uint64_t(1) << 20);
    return device;
}

// A part read as it is inflated; null when it is not there and not required.
base::Result<std::unique_ptr<PartDevice>> part_stream(const ZipParts& zip, std::string_view name, bool required) {
    const ZipPart* part = zip.find(name);
    if (!part) {
        if (required) return base::fail(fmt::format("The workbook has no {}.", name));
        return std::unique_ptr<PartDevice>();
    }
    return part_stream(zip, *part);
}

// ----- Office Open XML

struct XlsxSheet {
    std::string name;
    // Empty when the sheet's relation id is not among the relations; this is reported only if that
    // sheet is the one asked for.
    std::string part;
};

// Relation targets are relative to the folder of the workbook part unless they begin with a slash:
// "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", while "/xl/worksheets/sheet1.xml"
// just loses its slash, as names in the container have none.
std::string resolve_target(std::string_view target) {
    if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
    std::string out = "xl/";
    out += target;
    return out;
}

// The parts are read in the order they depend on one another: relations before the sheet list,
// which names its parts by relation id, then shared texts and styles before the sheet, whose cells
// point to both by index. The names of all sheets are returned although a single one is read.
base::Result<WorkbookPage> read_xlsx(const ZipParts& zip, std::size_t sheet_index) {
    auto workbook = part_text(zip, "xl/workbook.xml", true);
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    auto rels = part_text(zip, "xl/_rels/workbook.xml.rels", true);
    if (!rels) return std::unexpected(std::move(rels.error()));

    std::map<std::string, std::string> targets;
    {
        PartXml part_xml(*rels);
        QXmlStreamReader& xml = part_xml.xml();
        while (!xml.atEnd())
            if (xml.readNext(); is(xml, u"Relationship"))
                targets[attribute(xml, u"Id")] = resolve_target(attribute(xml, u"Target"));
        if (auto bad = xml_failed(xml, "relations"); !bad) return std::unexpected(std::move(bad.error()));
    }
    std::vector<XlsxSheet> sheets;
    bool date1904 = false;
    {
        PartXml part_xml(*workbook);
        QXmlStreamReader& xml = part_xml.xml();
        while (!xml.atEnd()) {
            xml.readNext();
            if (is(xml, u"sheet")) {
                const auto target = targets.find(attribute(xml, u"id"));
                // A sheet without a known relation still takes its place, so that the index asked
                // for and the list of names keep matching.
                sheets.push_back({attribute(xml, u"name"), target != targets.end() ? target->second : std::string()});
            } else if (is(xml, u"workbookPr")) {
                const std::string flag = attribute(xml, u"date1904");
                // Without the attribute the flag is false, and day numbers are counted from 1900.
                date1904 = flag == "1" || flag == "true";
            }
        }
        if (auto bad = xml_failed(xml, "sheet list"); !bad) return std::unexpected(std::move(bad.error()));
    }
    if (sheets.empty()) return base::fail("The workbook has no sheets.");
    // An index past the end falls back to the first sheet. This is a reference into `sheets`,
    // whose names are moved out at the end, so it must not be used after that.
    const XlsxSheet& sheet = sheets[sheet_index < sheets.size() ? sheet_index : 0];

    // Each text as a cell, cut once, so that every cell naming it shares
    // its one copy.
    std::vector<TableCell> shared_cells;
    // Three outcomes: an error ends the reading, a null device means the workbook has no shared
    // texts, and otherwise the table is read as it unpacks.
    if (auto strings = part_stream(zip, "xl/sharedStrings.xml", false); !strings) {
        return std::unexpected(std::move(strings.error()));
    } else if (*strings) {
        PartXml part_xml(std::move(*strings));
        QXmlStreamReader& xml = part_xml.xml();
        int depth_in_phonetic = 0;
        // The table is held whole while the sheet is read: each text kept
        // only to a cell's bound, read piece by piece (one text of hundreds
        // of megabytes is never made whole), and the table's own cost, its
        // slots included, bounded as the grid's is. Texts past it are empty.
        std::uint64_t table_cost = 0;
        bool full = false;
        std::optional<std::string> text;
        const auto keep = [&] {
            // Closes the text in progress. It runs at the start of the next `si` and once after
            // the loop, for the last one.
            if (!text) return;
            (void)cut_cell_text(*text);
            // A text short enough to be stored inside the cell costs no more than its slot, which
            // was counted when the slots were made.
            if (text->size() > TableCell::in_place) table_cost += TableCell::shared_overhead + text->size() + 1;
            // An empty text is added as well: cells name texts by position, and a missing entry
            // would shift all those after it.
            shared_cells.emplace_back(std::move(*text));
            text.reset();
        };
        // Stopping at the bound is not an error. The texts read so far stay usable, and a cell
        // naming a later one is left empty.
        while (!xml.atEnd() && !full && table_cost <= workbook_text_limit) {
            xml.readNext();
            if (is(xml, u"si")) {
                keep();
                // The table's slots are counted as they are made, doubling:
                // what would grow past the bound is not made at all.
                if (shared_cells.size() == shared_cells.capacity()) {
                    // The slot is made here, before the text is read, so the emplace_back in
                    // keep() never grows the vector uncounted. Going from 64 slots to 128 adds the
                    // cost of 64 more.
                    const std::size_t grown = std::max<std::size_t>(64, shared_cells.capacity() * 2);
                    const std::uint64_t more = (grown - shared_cells.capacity()) * sizeof(TableCell);
                    if (table_cost + more > workbook_text_limit) {
                        full = true;
                        continue;
                    }
                    shared_cells.reserve(grown);
                    table_cost += more;
                }
                // From here to the next `si`, each `t` element is added to this text: rich text is
                // split into runs with a `t` each, and they are joined without a separator.
                text.emplace();
            }
            // Phonetic guides are readings, not the cell's text.
            if (is(xml, u"rPh")) ++depth_in_phonetic;
            // bounded_element_text() consumes just the `t` elements, so the end tags of phonetic
            // runs still arrive here and keep the depth right.
            if (xml.isEndElement() && xml.name() == u"rPh") --depth_in_phonetic;
            if (is(xml, u"t") && depth_in_phonetic == 0 && text && text->size() <= workbook_cell_text_limit)
                *text += bounded_element_text(xml);
        }
        keep();
        if (auto bad = part_xml.failed("shared texts"); !bad) return std::unexpected(std::move(bad.error()));
    }

    // One entry for each cell format, in file order, because a cell's `s` attribute is an index
    // into that list.
    std::vector<NumberLook> looks;
    // Styles that cannot be read do not stop the sheet: a style number without an entry counts as
    // plain, so dates then show as their day numbers.
    if (auto styles = part_text(zip, "xl/styles.xml", false); styles && !styles->empty()) {
        std::map<std::uint32_t, NumberLook> formats;
        PartXml part_xml(*styles);
        QXmlStreamReader& xml = part_xml.xml();
        // `xf` elements also stand under cellStyleXfs, which cells do not index. Counting those
        // would shift every look in the list.
        bool in_cell_xfs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (is(xml, u"numFmt")) {
                if (auto id = whole(attribute(xml, u"numFmtId")))
                    formats[*id] = look_of_format(attribute(xml, u"formatCode"));
            } else if (is(xml, u"cellXfs")) {
                in_cell_xfs = true;
            } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
                in_cell_xfs = false;
            } else if (in_cell_xfs && is(xml, u"xf")) {
                const std::uint32_t id = whole(attribute(xml, u"numFmtId")).value_or(0);
                // A code given by the file wins over the built-in meaning of the same id. The
                // codes are stored before the cell formats in the part, so the map is filled by
                // the time it is asked.
                const auto custom = formats.find(id);
                looks.push_back(custom != formats.end() ? custom->second : look_of_builtin(id));
            }
        }
    }

    // From here on the sheet itself is read, and a failure is an error, since without this part
    // there is nothing to show.
    const ZipPart* part = sheet.part.empty() ? nullptr : zip.find(sheet.part);
    if (!part) return base::fail(fmt::format("The sheet {} is missing from the workbook.", sheet.name));
    auto data = part_stream(zip, *part);
    if (!data) return std::unexpected(std::move(data.error()));

    SheetGrid grid;
    bool dimension_seen = false;
    PartXml part_xml(std::move(*data));
    QXmlStreamReader& xml = part_xml.xml();
    std::uint32_t row = 0;
    bool rows_seen = false;
    std::uint32_t next_column = 0;
    // Turns false when the grid takes no more, at its row limit or its memory bound.
    bool going = true;
    while (going && !xml.atEnd()) {
        xml.readNext();
        if (is(xml, u"dimension")) {
            const std::string ref = attribute(xml, u"ref");
            // "B2:D10" sets the corner to row 1, column 1 and declares 9 - 1 + 1 = 9 rows. A
            // reference without a colon is a single cell, so its first and last are the same.
            const auto colon = ref.find(':');
            const auto first = cell_reference(std::string_view(ref).substr(0, colon));
            const auto last =
                colon == std::string::npos ? first : cell_reference(std::string_view(ref).substr(colon + 1));
            if (first && last) {
                dimension_seen = true;
                grid.first_row = first->first;
                grid.first_column = first->second;
                // Worked out in 64 bits, so that a range over all 32-bit rows does not wrap to
                // zero. A range written backwards declares no rows.
                grid.declared_rows = last->first >= first->first ? std::uint64_t{last->first} - first->first + 1 : 0;
            }
        } else if (is(xml, u"sheetData") && !dimension_seen) {
            // With no dimension given the total is unknown. Declaring one row keeps finish() from
            // naming a total, so a sheet that is cut gets the note that it goes on.
            grid.declared_rows = 1;
        } else if (is(xml, u"row")) {
            // Both references are optional: a row without one follows the
            // row before, as a cell without one follows the cell before.
            if (auto r = whole(attribute(xml, u"r")); r && *r > 0)
                row = *r - 1;
            else if (xml.attributes().hasAttribute(QStringLiteral("r")))
                row = 0;
            else if (rows_seen)
                row = row + 1;
            // Until a row has been seen, a row without a reference stays at index 0 instead of
            // moving on to 1.
            rows_seen = true;
            next_column = 0;
        } else if (is(xml, u"c")) {
            std::uint32_t column = next_column;
            if (auto ref = cell_reference(attribute(xml, u"r"))) {
                // The cell's own reference wins over the row element's, and it also sets where
                // following cells and rows without references go on from.
                row = ref->first;
                column = ref->second;
            }
            next_column = column + 1;
            const std::string type = attribute(xml, u"t");
            const auto style = whole(attribute(xml, u"s")).value_or(0);
            // Kept optional to tell a cell with no `v` element, which is passed over below, from
            // one whose value is an empty text.
            std::optional<std::string> value;
            std::string inline_text;
            // Reads on to the cell's end tag whatever the cell holds. The text helper stops on the
            // end of `v` or `t`, so the end of `c` is always met in this loop.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == u"c") break;
                if (is(xml, u"v")) value = bounded_element_text(xml);
                if (is(xml, u"t") && inline_text.size() <= workbook_cell_text_limit)
                    inline_text += bounded_element_text(xml);
            }
            std::string text;
            if (type == "inlineStr") {
                text = std::move(inline_text);
            } else if (!value) {
                // A cell that carries a style but no value; the next cell's position has already
                // been worked out above.
                continue;
            } else if (type == "s") {
                // An index that is not a number or lies past the table leaves the cell empty and
                // the reading goes on. A valid one places the shared copy, whose text the grid
                // counts once however many cells name it.
                const auto index = whole(*value);
                if (index && *index < shared_cells.size()) going = grid.place_shared(row, column, shared_cells[*index]);
                continue;
            } else if (type == "b") {
                text = *value == "1" || *value == "true" ? "true" : "false";
            } else if (type == "str" || type == "e" || type == "d") {
                text = std::move(*value);
            } else if (const auto n = number(*value)) {
                // Reached by cells without a type as well as by those typed as numbers. The look
                // decides between a number, a date and an elapsed time: 1.5 reads "1.5" when plain
                // and "36:00:00" as a duration.
                const NumberLook look = style < looks.size() ? looks[style] : NumberLook::Plain;
                text = look == NumberLook::Plain ? workbook_number_text(*n)
                                                 : workbook_date_text(*n, look == NumberLook::Duration, date1904);
            } else {
                // A value that does not parse as a number is shown as it is stored.
                text = std::move(*value);
            }
            going = grid.place_cell(row, column, std::move(text));
        }
    }
    // When the grid stopped the reading, the rest of the part was left unread on purpose, so only
    // a complete reading is checked for errors.
    if (going)
        if (auto bad = part_xml.failed("sheet"); !bad) return std::unexpected(std::move(bad.error()));
    std::vector<std::string> names;
    for (XlsxSheet& s : sheets) names.push_back(std::move(s.name));
    return std::move(grid).finish(std::move(names));
}

// ----- Binary Office Open XML

base::Result<WorkbookPage> read_xlsb(const ZipParts& zip, std::size_t sheet_index) {
    // Follows the same order as read_xlsx, with the workbook, texts, styles and sheet in binary
    // records. The relations are still XML, so they go through the same reader.
    auto workbook = part_text(zip, "xl/workbook.bin", true);
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    auto rels = part_text(zip, "xl/_rels/workbook.bin.rels", true);
    if (!rels) return std::unexpected(std::move(rels.error()));
    std::map<std::string, std::string> targets;
    {
        PartXml part_xml(*rels);
        QXmlStreamReader& xml = part_xml.xml();
        while (!xml.atEnd())
            if (xml.readNext(); is(xml, u"Relationship"))
                targets[attribute(xml, u"Id")] = resolve_target(attribute(xml, u"Target"));
        if (auto bad = xml_failed(xml, "relations"); !bad) return std::unexpected(std::move(bad.error()));
    }
    auto book = preview::read_xlsb_workbook(*workbook);
    if (!book) return std::unexpected(std::move(book.error()));
    if (book->sheets.empty()) return base::fail("The workbook has no sheets.");
    const preview::XlsbSheetEntry& sheet = book->sheets[sheet_index < book->sheets.size() ? sheet_index : 0];

    std::vector<std::string> texts;
    if (auto strings = part_text(zip, "xl/sharedStrings.bin", false); !strings) {
        return std::unexpected(std::move(strings.error()));
    } else if (!strings->empty()) {
        auto read = preview::read_xlsb_shared_texts(*strings);
        if (!read) return std::unexpected(std::move(read.error()));
        texts = std::move(*read);
    }
    std::vector<NumberLook> looks;
    if (auto styles = part_text(zip, "xl/styles.bin", false); styles && !styles->empty()) {
        const preview::XlsbStyles read = preview::read_xlsb_styles(*styles);
        // The list gives a format id for each cell style, in order, so a cell's style number
        // indexes `looks` directly. Codes from the file win over the built-in ids.
        for (const std::uint16_t id : read.cell_formats) {
            const auto custom = read.codes.find(id);
            looks.push_back(custom != read.codes.end() ? look_of_format(custom->second) : look_of_builtin(id));
        }
    }

    const auto target = targets.find(sheet.relation);
    const ZipPart* part = target == targets.end() ? nullptr : zip.find(target->second);
    if (!part) return base::fail(fmt::format("The sheet {} is missing from the workbook.", sheet.name));
    auto data = zip.read(*part, workbook_unpacked_limit);
    if (!data) return std::unexpected(std::move(data.error()));

    SheetGrid grid;
    // The extent arrives with the cells, and the grid needs its corner before the first is placed.
    // This flag makes the first cell set it, or the code after the reading if there was no cell.
    bool placed_extent = false;
    const auto take_extent = [&](const preview::XlsbExtent& extent) {
        placed_extent = true;
        // A sheet without a dimension record counts as the single cell A1.
        grid.first_row = extent.declared ? extent.first_row : 0;
        grid.first_column = extent.declared ? extent.first_column : 0;
        // The last row is part of the extent, hence the one added: rows 2 to 5 are 4 rows.
        grid.declared_rows = !extent.declared ? 1
                             : extent.last_row >= extent.first_row
                                 ? std::uint64_t{extent.last_row} - extent.first_row + 1
                                 : 0;
    };
    auto read =
        preview::read_xlsb_sheet(*data, texts, [&](const preview::XlsbExtent& extent, const preview::XlsbCell& cell) {
            if (!placed_extent) take_extent(extent);
            std::string text;
            switch (cell.type) {
                case preview::XlsbCell::Type::Text:
                case preview::XlsbCell::Type::Error:
                    text = cell.text;
                    break;
                case preview::XlsbCell::Type::Boolean:
                    text = cell.boolean ? "true" : "false";
                    break;
                case preview::XlsbCell::Type::Number: {
                    const NumberLook look = cell.style < looks.size() ? looks[cell.style] : NumberLook::Plain;
                    text = look == NumberLook::Plain
                               ? workbook_number_text(cell.number)
                               : workbook_date_text(cell.number, look == NumberLook::Duration, book->date1904);
                    break;
                }
            }
            // The grid's answer is handed back to the record reader, as the XML reader hands it to
            // its own loop.
            return grid.place_cell(cell.row, cell.column, std::move(text));
        });
    if (!read) return std::unexpected(std::move(read.error()));
    // A sheet without cells never ran the callback, so its extent is taken from the result
    // instead.
    if (!placed_extent) take_extent(*read);
    std::vector<std::string> names;
    for (preview::XlsbSheetEntry& s : book->sheets) names.push_back(std::move(s.name));
    return std::move(grid).finish(std::move(names));
}

// ----- Legacy binary workbooks

base::Result<WorkbookPage> read_legacy(std::string_view bytes, std::size_t sheet_index) {
    // The parser supplies the cells one by one through a callback, with the sheet's range beside
    // each. As in read_xlsb, that range has to reach the grid before the first cell does.
    SheetGrid grid;
    bool placed_range = false;
    auto read =
        preview::read_xls(bytes, sheet_index, [&](const preview::XlsSheetInfo& info, const preview::XlsCell& cell) {
            if (!placed_range) {
                placed_range = true;
                grid.first_row = info.first_row;
                grid.first_column = info.first_column;
                // The end row lies one past the last, so nothing is added: from 3 to 10 is 7 rows.
                // An end at or before the start declares none, where subtracting would wrap.
                grid.declared_rows = info.end_row > info.first_row ? info.end_row - info.first_row : 0;
            }
            std::string text;
            switch (cell.type) {
                case preview::XlsCell::Type::Text:
                case preview::XlsCell::Type::Error:
                    text = cell.text;
                    break;
                case preview::XlsCell::Type::Boolean:
                    text = cell.boolean ? "true" : "false";
                    break;
                case preview::XlsCell::Type::Number: {
                    // A cell carries its own format here. An empty code means that the id alone
                    // tells how the number looks.
                    const NumberLook look =
                        cell.format_code.empty() ? look_of_builtin(cell.format_id) : look_of_format(cell.format_code);
                    text = look == NumberLook::Plain
                               ? workbook_number_text(cell.number)
                               : workbook_date_text(cell.number, look == NumberLook::Duration, info.date1904);
                    break;
                }
            }
            return grid.place_cell(cell.row, cell.column, std::move(text));
        });
    if (!read) return std::unexpected(std::move(read.error()));
    // No cell came, so the range of an empty sheet is taken from the result.
    if (!placed_range) {
        grid.first_row = read->first_row;
        grid.first_column = read->first_column;
        grid.declared_rows = read->end_row > read->first_row ? read->end_row - read->first_row : 0;
    }
    return std::move(grid).finish(std::move(read->sheet_names));
}

// ----- OpenDocument

// A cell as stored: repeated across `columns` and, with its row, down
// `rows`; the repeats are spelled out only inside the grid, so a few bytes
// that declare a million rows of thousands of cells cost what the grid holds.
struct OdsRun {
    // The counts are 64 bits wide, so that a start plus its repeats can pass the 32-bit range
    // without wrapping; they are clipped when the grid is filled.
    std::uint64_t row;
    // Starts at 1 and is set to the row's repeat count when the row element ends.
    std::uint64_t rows;
    std::uint64_t column;
    std::uint64_t columns;
    std::string text;
};

// A paragraph's text with the marks that stand for white space: `text:s`
// (`text:c` spaces, bounded), `text:tab` and `text:line-break`; spans and
// links give their text. Its reader ends on the paragraph's end.
std::string ods_paragraph(QXmlStreamReader& xml) {
    std::string out;
    // A cell's text is cut at its bound later: what lies past it is walked
    // over, never kept.
    const auto room = [&] { return out.size() <= workbook_cell_text_limit; };
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            // The room is checked before adding, so the text may go past the bound by one run.
            // That excess is what shows the later cut that something was lost.
            if (room()) out += xml.text().toString().toStdString();
        } else if (xml.isStartElement()) {
            ++depth;
            // The depth has already been raised, so leaving early here still matches the end tag
            // that follows.
            if (!room()) continue;
            if (xml.name() == u"s") {
                // A mark without a count stands for one space, and a count of 0 is also read as
                // one. The upper clamp keeps a few bytes from asking for billions of spaces.
                const std::uint64_t count = whole(attribute(xml, u"c")).value_or(1);
                out.append(std::clamp<std::uint64_t>(count, 1, workbook_spaces_limit), ' ');
            } else if (xml.name() == u"tab") {
                out += '\t';
            } else if (xml.name() == u"line-break") {
                out += '\n';
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return out;
}

base::Result<WorkbookPage> read_ods(const ZipParts& zip, std::size_t sheet_index) {
    // The sheet names come first; the wanted sheet is read in a second pass
    // only when the index is past the end.
    for (int pass = 0; pass < 2; ++pass) {
        // The stream runs forward only, so each pass opens the part anew.
        auto content = part_stream(zip, "content.xml", true);
        if (!content) return std::unexpected(std::move(content.error()));
        std::vector<std::string> names;
        std::vector<OdsRun> runs;
        std::size_t row_runs = 0;
        PartXml part_xml(std::move(*content));
        QXmlStreamReader& xml = part_xml.xml();
        std::uint64_t row = 0;
        std::uint64_t column = 0;
        std::uint32_t row_repeat = 1;
        bool reading = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (is(xml, u"table")) {
                names.push_back(attribute(xml, u"name"));
                // The table just listed has index names.size() - 1. Other tables are walked for
                // their names alone, which the page needs in full.
                reading = names.size() - 1 == sheet_index;
                row = 0;
            } else if (xml.isEndElement() && xml.name() == u"table") {
                reading = false;
            } else if (reading && is(xml, u"table-row")) {
                column = 0;
                // Remembers where this row's runs begin, so that its end tag can give the repeat
                // count to those runs and no others.
                row_runs = runs.size();
                row_repeat = std::max<std::uint32_t>(1, whole(attribute(xml, u"number-rows-repeated")).value_or(1));
            } else if (reading && xml.isEndElement() && xml.name() == u"table-row") {
                for (std::size_t k = row_runs; k < runs.size(); ++k) runs[k].rows = row_repeat;
                // A row repeated 1000 times moves the next one down by 1000, even when it held no
                // text and left no runs.
                row += row_repeat;
                // Rows past the 32-bit range cannot be placed, so the sheet's reading ends; later
                // tables are still listed by name.
                if (row > std::numeric_limits<std::uint32_t>::max()) reading = false;
            } else if (reading && (is(xml, u"table-cell") || is(xml, u"covered-table-cell"))) {
                // A covered cell lies under a merged one but still takes up its columns, so it is
                // counted like the rest to keep the following cells in place.
                const std::uint32_t repeat =
                    std::max<std::uint32_t>(1, whole(attribute(xml, u"number-columns-repeated")).value_or(1));
                const std::string type = attribute(xml, u"value-type");
                std::string text;
                if (type == "float" || type == "percentage" || type == "currency") {
                    const auto n = number(attribute(xml, u"value"));
                    // The stored value is used rather than the paragraph the file shows for it, so
                    // numbers read the same across the formats. One that does not parse is shown
                    // as written.
                    text = n ? workbook_number_text(*n) : attribute(xml, u"value");
                } else if (type == "date") {
                    text = attribute(xml, u"date-value");
                } else if (type == "time") {
                    text = attribute(xml, u"time-value");
                } else if (type == "boolean") {
                    const std::string b = attribute(xml, u"boolean-value");
                    text = b == "true" || b == "1" ? "true" : "false";
                }
                std::string paragraphs;
                int depth = 1;
                // Walks to the cell's end tag. ods_paragraph() consumes its own end tag, so
                // paragraphs do not touch this depth; several of them are joined with line breaks.
                while (depth > 0 && !xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement()) {
                        if (xml.name() == u"p") {
                            if (!paragraphs.empty()) paragraphs += '\n';
                            paragraphs += ods_paragraph(xml);
                        } else {
                            ++depth;
                        }
                    } else if (xml.isEndElement()) {
                        --depth;
                    }
                }
                if (type.empty() || type == "string") text = std::move(paragraphs);
                // Empty cells leave no run, yet the column still moves on below. A repeated
                // stretch of blanks to the sheet's edge therefore costs nothing and does not widen
                // the grid.
                if (!text.empty() && row <= std::numeric_limits<std::uint32_t>::max() &&
                    column <= std::numeric_limits<std::uint32_t>::max())
                    runs.push_back({row, 1, column, repeat, std::move(text)});
                column += repeat;
            }
        }
        if (auto bad = part_xml.failed("content"); !bad) return std::unexpected(std::move(bad.error()));
        if (names.empty()) return base::fail("The workbook has no sheets.");
        // The second pass asks for index 0, which exists because the names are not empty, so it
        // cannot come back here.
        if (sheet_index >= names.size() && pass == 0) {
            sheet_index = 0;
            continue;
        }
        SheetGrid grid;
        // No extent is read from the content, so the corner and row count come from the runs
        // themselves: text in rows 4 to 9 gives first row 4 and 6 declared rows.
        if (!runs.empty()) {
            std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
            std::uint64_t left = top;
            std::uint64_t bottom = 0;
            for (const OdsRun& run : runs) {
                top = std::min(top, run.row);
                left = std::min(left, run.column);
                bottom = std::max(bottom, run.row + run.rows - 1);
            }
            grid.first_row = static_cast<std::uint32_t>(top);
            grid.first_column = static_cast<std::uint32_t>(left);
            grid.declared_rows = bottom - top + 1;
            constexpr std::uint64_t last_index = std::numeric_limits<std::uint32_t>::max();
            // The ends are clipped to the grid's limits and to the 32-bit range. The loops below
            // thus never spell out repeats the grid would drop, and their casts lose nothing.
            const std::uint64_t row_end = std::min(top + workbook_row_limit, last_index + 1);
            const std::uint64_t column_end = std::min(left + workbook_column_limit, last_index + 1);
            bool placing = true;
            for (OdsRun& run : runs) {
                // One text for all the cells a run repeats into.
                (void)cut_cell_text(run.text);
                const TableCell cell(std::move(run.text));
                // Rows past the grid's limit are already excluded, so only the memory bound can
                // stop the placing. It then ends for all later runs too.
                for (std::uint64_t r = run.row; placing && r < std::min(run.row + run.rows, row_end); ++r)
                    for (std::uint64_t c = run.column; placing && c < std::min(run.column + run.columns, column_end);
                         ++c)
                        placing =
                            grid.place_shared(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), cell) ||
                            !grid.text_cut;
                if (!placing) break;
            }
        }
        return std::move(grid).finish(std::move(names));
    }
    return base::fail("The workbook has no sheets.");
}

}  // namespace

// Scans the raw text instead of parsing it, so it also works on a head cut off in mid-element.
// Each mention followed by an equals sign and a quote counts, and the largest number wins; with
// none the answer is 0.
std::uint64_t declared_text_count(std::string_view part) {
    constexpr std::string_view name = "uniqueCount";
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::uint64_t largest = 0;
    for (std::size_t at = part.find(name); at != std::string_view::npos; at = part.find(name, at + 1)) {
        std::size_t i = at + name.size();
        while (i < part.size() && space(part[i])) ++i;
        if (i >= part.size() || part[i] != '=') continue;
        ++i;
        while (i < part.size() && space(part[i])) ++i;
        if (i >= part.size() || (part[i] != '"' && part[i] != '\'')) continue;
        std::uint64_t number = 0;
        for (++i; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
            const auto digit = static_cast<std::uint64_t>(part[i] - '0');
            // Tests before multiplying and stays at the largest value, so that a very long number
            // cannot wrap round to a small one.
            number = number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                         ? std::numeric_limits<std::uint64_t>::max()
                         : number * 10 + digit;
        }
        largest = std::max(largest, number);
    }
    return largest;
}

// Labels have no zero digit, so one is taken off after each division. 25 gives Z; 26 gives an A,
// then 26 / 26 - 1 = 0 gives another, so AA; 701 gives ZZ and 702 AAA.
std::string column_label(std::uint32_t column) {
    std::uint64_t n = column;
    std::string label;
    for (;;) {
        label.insert(label.begin(), static_cast<char>('A' + n % 26));
        if (n < 26) break;
        n = n / 26 - 1;
    }
    return label;
}

std::string workbook_number_text(double value) {
    // Whole values below 1e15 are written as integers, with no point or exponent, and the bound
    // keeps the cast within range: 3.0 reads "3". Fractions, larger values and those that are not
    // finite go to shortest_decimal().
    if (std::isfinite(value) && std::abs(value) < 1e15 && value == std::trunc(value))
        return fmt::format("{}", static_cast<long long>(value));
    return shortest_decimal(value);
}

std::string workbook_date_text(double v, bool duration, bool date1904) {
    if (!std::isfinite(v)) return workbook_number_text(v);
    // A value from 0 up to 1 has no day part and is written as a time: 0.5 is 43200 seconds,
    // "12:00:00". A duration keeps counting hours past a day, so 1.5 reads "36:00:00".
    if (duration || (v >= 0 && v < 1)) {
        const double seconds = std::round(std::abs(v) * 86400.0);
        // Converting a double too large for the integer type is undefined, so the seconds are
        // capped before the cast.
        const auto s =
            seconds >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(seconds);
        // The sign was taken off before rounding and is put back here, so -0.25 reads "-6:00:00".
        return fmt::format("{}{}:{:02}:{:02}", v < 0 ? "-" : "", s / 3600, (s / 60) % 60, s % 60);
    }
    // A negative value has no calendar day in these counts, so it is shown as a number.
    if (v < 0) return workbook_number_text(v);
    using namespace std::chrono;
    auto days = static_cast<std::int64_t>(std::floor(v));
    // Milliseconds first, then cut to the second: just under midnight reads
    // 24:00:00 on the same day, as the spreadsheets show it.
    const auto ms = static_cast<std::int64_t>(std::round((v - std::floor(v)) * 86'400'000.0));
    const std::int64_t second_of_day = ms / 1000;
    year_month_day date{};
    if (date1904) {
        // Day 0 is the first of January 1904 in this count, so no day needs special care.
        date =
            year_month_day(sys_days(1904y / January / 1) + std::chrono::days(std::min<std::int64_t>(days, 3'000'000)));
    } else if (days == 60) {
        // The 1900 count has a 29 February that the calendar lacks. It is built from its fields
        // because no real day converts to it; year_month_day holds it unchecked.
        date = 1900y / February / 29;
    } else {
        // The false leap day moves the base by one: day 59 counted from 31 December 1899 is 28
        // February 1900, and day 61 from 30 December is 1 March.
        const sys_days base = days < 60 ? sys_days(1899y / December / 31) : sys_days(1899y / December / 30);
        // Three million days already pass the year 9999, so the cap keeps the addition in range
        // and the clamp below settles the date.
        date = year_month_day(base + std::chrono::days(std::min<std::int64_t>(days, 3'000'000)));
    }
    if (date > 9999y / December / 31) date = 9999y / December / 31;
    std::string out = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    // A time of midnight is left out. Day 45292.75 reads "2024-01-01 18:00:00", while 45292 reads
    // "2024-01-01".
    if (second_of_day != 0)
        out += fmt::format(" {:02}:{:02}:{:02}", second_of_day / 3600, (second_of_day / 60) % 60, second_of_day % 60);
    return out;
}

// For a text that belongs to one cell. It is cut before it becomes a TableCell, so that the grid
// counts and holds the shortened text; callers of place_shared() cut theirs beforehand.
bool SheetGrid::place_cell(std::uint32_t row, std::uint32_t column, std::string text) {
    (void)cut_cell_text(text);
    return place_shared(row, column, TableCell(std::move(text)));
}

// False means that reading on is pointless, because the row limit or the memory bound is reached.
// A cell that is merely passed over returns true.
bool SheetGrid::place_shared(std::uint32_t row, std::uint32_t column, const TableCell& text) {
    // A cell above or left of the declared corner is put on the edge, where a plain subtraction
    // would wrap to a huge index: with a first row of 5, row 2 lands in row 0.
    const std::uint32_t r = row >= first_row ? row - first_row : 0;
    const std::uint32_t c = column >= first_column ? column - first_column : 0;
    if (r >= workbook_row_limit) {
        cut = true;
        return false;
    }
    // Columns past the limit are dropped without stopping, since the rows below may still have
    // cells within it. An empty text makes no slots.
    if (c >= workbook_column_limit || text.empty()) return true;
    // Every slot the cell makes is counted with its text: a letter in the
    // last column of each row costs a thousand strings there. Growth is
    // made here, doubling, so that what is counted is what is held.
    const auto grown = [](std::size_t capacity, std::size_t needed) {
        // Doubles, or goes straight to what is needed if that is more: a capacity of 4 that needs
        // 5 becomes 8, and an empty row that needs 1000 gets 1000.
        return needed <= capacity ? capacity : std::max(needed, capacity * 2);
    };
    const std::size_t row_capacity = grown(rows.capacity(), std::size_t{r} + 1);
    const std::size_t cell_capacity =
        r < rows.size() ? grown(rows[r].capacity(), std::size_t{c} + 1) : grown(0, std::size_t{c} + 1);
    const std::size_t before = r < rows.size() ? rows[r].capacity() : 0;
    // A text kept in a shared copy is charged to the first cell that uses it. Later cells naming
    // the same copy pay for their slots alone.
    const bool own_text = text.shared_text() && !counted_texts.contains(text.shared_text());
    const std::uint64_t cost = (row_capacity - rows.capacity()) * sizeof(rows[0]) +
                               (cell_capacity - before) * sizeof(TableCell) +
                               // The text, and its node in the set of those counted.
                               (own_text ? TableCell::shared_overhead + text.size() + 1 + 48 : 0);
    // Decided before anything is allocated, so a refused cell leaves the rows as they were.
    if (text_bytes + cost > workbook_text_limit) {
        text_cut = true;
        return false;
    }
    text_bytes += cost;
    // Reserving exactly what was counted comes before resizing, which would otherwise choose its
    // own growth and make the count wrong.
    if (row_capacity != rows.capacity()) rows.reserve(row_capacity);
    if (rows.size() <= r) rows.resize(std::size_t{r} + 1);
    // Taken after the rows have their final size, because growing them would move the row this
    // refers to.
    auto& cells = rows[r];
    if (cell_capacity != cells.capacity()) cells.reserve(cell_capacity);
    if (cells.size() <= c) cells.resize(std::size_t{c} + 1);
    cells[c] = text;
    if (own_text) counted_texts.insert(text.shared_text());
    column_count = std::max<std::uint64_t>(column_count, std::uint64_t{c} + 1);
    return true;
}

WorkbookPage SheetGrid::finish(std::vector<std::string> sheet_names) && {
    WorkbookPage page;
    page.sheet_names = std::move(sheet_names);
    // The header spans the widest row and starts at the sheet's own first column: with a first
    // column of 2 and three columns it reads C, D, E.
    for (std::uint64_t i = 0; i < column_count; ++i)
        page.table.header.push_back(column_label(static_cast<std::uint32_t>(first_column + i)));
    // The rows are moved out first, so the notes count those in the page. The memory bound is
    // reported first, as it may have stopped short of the row limit; a declared total comes next,
    // and the bare note that the sheet goes on is for when no larger total is known.
    page.table.rows = std::move(rows);
    if (text_cut)
        page.note =
            fmt::format("first {} rows; the rest holds more text than is shown at once", page.table.rows.size());
    else if (declared_rows > workbook_row_limit)
        page.note = fmt::format("first {} of {} rows", workbook_row_limit, declared_rows);
    else if (cut)
        page.note = fmt::format("first {} rows; the sheet goes on", workbook_row_limit);
    return page;
}

// The checks run from cheap to costly: file size, part count, unpacked size, then the declared
// number of texts. All of them come before a zip reader builds its tables.
base::Result<WorkbookPage> read_workbook(const fs::path& path, std::size_t sheet_index) {
    platform::NamedFile file = QM_TRY(platform::NamedFile::open(path));
    // The size of the file opened, not of whatever the path names by now.
    const std::uint64_t size = file.size();
    if (size > workbook_file_limit)
        return base::fail(fmt::format("The file is {}: workbooks up to {} are shown here.", preview::human_size(size),
                                      preview::human_size(workbook_file_limit)));
    const std::string bytes = QM_TRY(file.read_all(workbook_file_limit));

    // Compared as written, so ".XLSX" is not among the known extensions and such a file is
    // recognised by its content.
    const std::string extension = path.extension().string();
    if (extension == ".xls" || extension == ".xla" ||
        (extension != ".xlsx" && extension != ".xlsm" && extension != ".xlam" && extension != ".xlsb" &&
         extension != ".ods" && preview::is_compound_document(bytes)))
        return read_legacy(bytes, sheet_index);
    const std::optional<ZipParts> zip = ZipParts::open(bytes);
    if (!zip) return base::fail("Cannot detect file format");
    if (zip->parts().size() > workbook_part_limit)
        return base::fail(fmt::format("The file holds {} parts, more than a workbook has.", zip->parts().size()));
    // Adds up the sizes the container lists for its parts, before any of them is unpacked.
    std::uint64_t unpacked = 0;
    for (const ZipPart& part : zip->parts()) unpacked += part.size;
    if (unpacked > workbook_unpacked_limit)
        return base::fail(fmt::format("The file unpacks to {}, more than the {} read here.",
                                      preview::human_size(unpacked), preview::human_size(workbook_unpacked_limit)));
    // A shared-text table may say it is larger than its part could hold;
    // such a file is refused before anything is read by its count, which its
    // first element carries: only the part's head is read for it.
    for (const ZipPart& part : zip->parts()) {
        // Case and slashes are evened out, so that a table stored as "XL\SharedStrings.xml" is
        // checked too.
        std::string name = base::ascii_lower(part.name);
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name != "sharedstrings.xml" && !name.ends_with("/sharedstrings.xml")) continue;
        auto stream = zip->stream(part, workbook_unpacked_limit);
        // Only the count is checked here. A part that does not open is passed over, and its reader
        // reports it if it needs that part.
        if (!stream) continue;
        const QByteArray head = (*stream)->read(64 * 1024);
        // A part of 50,000,000 bytes may declare up to 10,000,000 texts. Below 20,971,520 bytes
        // the fixed floor of 4,194,304 applies instead.
        const std::uint64_t limit = std::max<std::uint64_t>(4'194'304, part.size / 5);
        if (const std::uint64_t declared =
                declared_text_count(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
            declared > limit)
            return base::fail(fmt::format("The file says it holds {} texts, more than it has room for.", declared));
    }
    if (extension == ".ods" || (extension != ".xlsx" && extension != ".xlsm" && extension != ".xlam" &&
                                extension != ".xlsb" && !zip->find("xl/workbook.xml") && zip->find("content.xml")))
        return read_ods(*zip, sheet_index);
    // Here the content counts even against a known extension: a file named .xlsx whose workbook
    // part is binary is read as binary.
    if (extension == ".xlsb" || (!zip->find("xl/workbook.xml") && zip->find("xl/workbook.bin")))
        return read_xlsb(*zip, sheet_index);
    if (!zip->find("xl/workbook.xml")) return base::fail("Cannot detect file format");
    return read_xlsx(*zip, sheet_index);
}

}  // namespace documents
