// XML is never read into the value model: it is checked by expat as a whole
// document, then read again as a stream of events whose source text is
// written back, indented or in one line. Both passes are bounded: the check
// refuses more than `xml_depth_limit` levels of elements, and the layout
// stops once its text passes `xml_output_limit`, so that what an input of a
// few kilobytes can ask for stays small.

#include <expat.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "utils/data/convert.h"

namespace utils {
namespace {

// Checks an XML text and writes it back either indented or on one line. The entry point trims the
// text, runs a checking parse that yields a positioned error, and then hands the text to a layout
// object driven by expat's callbacks. That object collects text until markup interrupts it and
// writes each piece from the source bytes, so references and attributes keep their spelling. Expat
// passes each callback a pointer to the state it works on, and that state has to outlive the
// parse.
constexpr std::string_view unbound_prefix_note =
    "A prefix (such as android:) is used without its xmlns declaration: fine in a snippet.";
const std::string too_deep = fmt::format("This XML nests more than {} levels deep", xml_depth_limit);
const std::string too_large = fmt::format("This XML laid out would be more than {} MB.", xml_output_limit / 1'048'576);

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// The error means something only when the code is not XML_ERROR_NONE. The code is kept beside it
// so that the caller can pick out an unbound prefix and try again.
struct Checked {
    XML_Error code = XML_ERROR_NONE;
    ConvertError error;
};

// The elements open while the check reads, and where it stopped for
// nesting past the limit.
struct Nesting {
    XML_Parser parser = nullptr;
    std::uint64_t depth = 0;
    std::optional<ConvertError> too_deep{};
};

// Expat counts columns from 0.
ConvertError positioned(XML_Parser parser, std::string message) {
    return {static_cast<std::uint64_t>(XML_GetCurrentLineNumber(parser)),
            static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(parser)) + 1, std::move(message)};
}

void on_nested_start(void* data, const XML_Char*, const XML_Char**) {
    Nesting& nesting = *static_cast<Nesting*>(data);
    // The root element has depth 1, so an element exactly at the limit is still accepted.
    if (++nesting.depth <= xml_depth_limit) return;
    nesting.too_deep = positioned(nesting.parser, too_deep);
    // XML_FALSE makes the stop final: XML_Parse then returns an error, which check traces back to
    // the depth through too_deep.
    XML_StopParser(nesting.parser, XML_FALSE);
}

void on_nested_end(void* data, const XML_Char*) { --static_cast<Nesting*>(data)->depth; }

// With namespaces on, expat also refuses prefixes that were not declared; with them off, a prefix
// is just part of the name.
Checked check(std::string_view text, bool namespaces) {
    const Parser parser(namespaces ? XML_ParserCreateNS(nullptr, ' ') : XML_ParserCreate(nullptr));
    Nesting nesting{.parser = parser.get()};
    XML_SetUserData(parser.get(), &nesting);
    XML_SetElementHandler(parser.get(), &on_nested_start, &on_nested_end);
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK) return {};
    // Asked first, because expat itself would report only that parsing was aborted, not why.
    if (nesting.too_deep) return {XML_ERROR_ABORTED, std::move(*nesting.too_deep)};
    const XML_Error code = XML_GetErrorCode(parser.get());
    return {code, positioned(parser.get(), fmt::format("Not valid XML: {}", XML_ErrorString(code)))};
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_xml_space(std::string_view s) {
    while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
    return s;
}

enum class Piece : std::uint8_t { Start, End, Empty, Text, Cdata, Other };

// Turns the event stream into output. Text and references gather in m_pending, and markup flushes
// them before it is written, so put sees the pieces in document order. The source is held as a
// view and must stay alive while run is working.
class Layout {
public:
    Layout(std::string_view text, bool minify) : m_text(text), m_minify(minify) {}

    std::expected<std::string, ConvertError> run() {
        // Made without namespace handling, so that undeclared prefixes pass and on_end receives
        // names such as a:b as they were written.
        const Parser parser(XML_ParserCreate(nullptr));
        m_parser = parser.get();
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Layout::on_start, &Layout::on_end);
        XML_SetCharacterDataHandler(m_parser, &Layout::on_text);
        XML_SetCdataSectionHandler(m_parser, &Layout::on_cdata_start, &Layout::on_cdata_end);
        XML_SetCommentHandler(m_parser, &Layout::on_comment);
        XML_SetProcessingInstructionHandler(m_parser, &Layout::on_instruction);
        XML_SetXmlDeclHandler(m_parser, &Layout::on_declaration);
        XML_SetDoctypeDeclHandler(m_parser, &Layout::on_doctype_start, &Layout::on_doctype_end);
        // References to entities the document declares stay as written.
        XML_SetDefaultHandler(m_parser, &Layout::on_default);
        const bool parsed =
            XML_Parse(m_parser, m_text.data(), static_cast<int>(m_text.size()), XML_TRUE) == XML_STATUS_OK;
        if (!m_too_large) flush_text();
        // Tested before the parse result, since stopping for size makes the parse fail as well and
        // would hide the real cause. The flush above can also be what crosses the limit.
        if (m_too_large) return std::unexpected(ConvertError{std::nullopt, std::nullopt, too_large});
        if (!parsed)
            return std::unexpected(ConvertError{std::nullopt, std::nullopt,
                                                fmt::format("{}.", XML_ErrorString(XML_GetErrorCode(m_parser)))});
        return std::move(m_out);
    }

private:
    static Layout& of(void* data) { return *static_cast<Layout*>(data); }

    // The source text of the event the parser is at.
    std::string_view source() const {
        const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(m_parser));
        const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(m_parser));
        // Also covers expat's index of -1 for no position, which becomes a huge number in the
        // cast.
        if (at >= m_text.size()) return {};
        return m_text.substr(at, count);
    }

    void flush_text() {
        // Outer white space is dropped and a run of nothing else disappears, while spaces and line
        // breaks inside the text are kept. This happens when minifying too.
        const std::string_view run = trim_xml_space(m_pending);
        if (!run.empty()) put(Piece::Text, run);
        m_pending.clear();
    }

    // Writes one piece on a line of its own or after the text before it.
    // The pieces of a tag come in `parts`, appended where they land rather
    // than joined first; the indentation is cut from one run of spaces.
    void put(Piece piece, std::initializer_list<std::string_view> parts) {
        // Expat may still deliver a callback or two after it has been stopped.
        if (m_too_large) return;
        // Text and CDATA continue the current line, and so does the end tag right after them:
        // <a><b>x</b></a> puts <b>x</b> on one line, between <a> and </a> on their own.
        const bool opens_line = piece != Piece::Text && piece != Piece::Cdata &&
                                !(piece == Piece::End && (m_last == Piece::Text || m_last == Piece::Cdata));
        // An end tag steps out before its indentation is worked out and a start tag steps in only
        // after it is written, so the two line up.
        if (piece == Piece::End && m_depth > 0) --m_depth;
        std::size_t size = 0;
        for (std::string_view part : parts) size += part.size();
        const bool new_line = !m_minify && opens_line && !m_first;
        const std::size_t indent = new_line ? m_depth * 2 : 0;
        // Measured before anything is appended, so the output never grows past the limit.
        if (m_out.size() + size + indent + (new_line ? 1 : 0) > xml_output_limit) {
            m_too_large = true;
            XML_StopParser(m_parser, XML_FALSE);
            return;
        }
        if (new_line) {
            m_out += '\n';
            // At least doubles when it grows, so that deepening nesting does not resize it at each
            // level.
            if (m_indent.size() < indent) m_indent.resize(std::max(indent, 2 * m_indent.size()), ' ');
            m_out.append(m_indent, 0, indent);
        }
        for (std::string_view part : parts) m_out += part;
        if (piece == Piece::Start) ++m_depth;
        m_first = false;
        m_last = piece;
    }
    void put(Piece piece, std::string_view raw) { put(piece, {raw}); }

    static void on_start(void* data, const XML_Char*, const XML_Char**) {
        Layout& self = of(data);
        self.flush_text();
        std::string_view raw = self.source();
        const bool empty = raw.ends_with("/>");
        // Takes off the angle brackets and closing slash so that the white space before them can
        // go too: <a b="1" /> becomes <a b="1"/>. Attributes stay as written.
        raw.remove_prefix(raw.empty() ? 0 : 1);
        raw.remove_suffix(std::min(raw.size(), std::size_t{empty ? 2u : 1u}));
        while (!raw.empty() && is_xml_space(raw.back())) raw.remove_suffix(1);
        self.put(empty ? Piece::Empty : Piece::Start, {"<", raw, empty ? "/>" : ">"});
    }
    static void on_end(void* data, const XML_Char* name) {
        Layout& self = of(data);
        // The end of an empty-element tag has no text of its own.
        if (XML_GetCurrentByteCount(self.m_parser) == 0) return;
        self.flush_text();
        self.put(Piece::End, {"</", std::string_view(name), ">"});
    }
    static void on_text(void* data, const XML_Char*, int) {
        Layout& self = of(data);
        // Text inside a CDATA section is skipped here because on_cdata_end copies the section
        // whole; taking both would write it twice.
        if (!self.m_cdata_start) self.m_pending += self.source();
    }
    static void on_cdata_start(void* data) {
        Layout& self = of(data);
        self.flush_text();
        self.m_cdata_start = static_cast<std::size_t>(XML_GetCurrentByteIndex(self.m_parser));
    }
    static void on_cdata_end(void* data) {
        Layout& self = of(data);
        // The event stands at the closing ]]>, whose three characters belong to the piece.
        const std::size_t end = static_cast<std::size_t>(XML_GetCurrentByteIndex(self.m_parser)) + 3;
        const std::size_t start = *self.m_cdata_start;
        self.m_cdata_start.reset();
        self.put(Piece::Cdata, self.m_text.substr(start, end - start));
    }
    static void on_comment(void* data, const XML_Char*) { of(data).other(); }
    static void on_instruction(void* data, const XML_Char*, const XML_Char*) { of(data).other(); }
    static void on_declaration(void* data, const XML_Char*, const XML_Char*, int) { of(data).other(); }
    static void on_doctype_start(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        Layout& self = of(data);
        self.flush_text();
        const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(self.m_parser));
        // Searches backwards because the event may be reported past the keyword. While this offset
        // is set, the other handlers leave comments, instructions and references inside the
        // declaration alone, as the whole of it is copied at its end.
        self.m_doctype_start = self.m_text.rfind("<!DOCTYPE", at);
    }
    static void on_doctype_end(void* data) {
        Layout& self = of(data);
        const std::size_t start = self.m_doctype_start.value_or(std::string_view::npos);
        self.m_doctype_start.reset();
        const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(self.m_parser));
        const std::size_t close = self.m_text.find('>', at);
        if (start == std::string_view::npos || close == std::string_view::npos) return;
        self.put(Piece::Other, self.m_text.substr(start, close + 1 - start));
    }
    static void on_default(void* data, const XML_Char*, int) {
        Layout& self = of(data);
        if (self.m_doctype_start || self.m_depth == 0) return;
        const std::string_view raw = self.source();
        // Other input without a handler of its own also arrives here; only references are kept,
        // and they join the text around them.
        if (raw.starts_with('&')) self.m_pending += raw;
    }

    void other() {
        if (m_doctype_start) return;
        flush_text();
        put(Piece::Other, trim_xml_space(source()));
    }

    std::string_view m_text;
    bool m_minify;
    XML_Parser m_parser = nullptr;
    std::string m_out;
    // Spaces that every line's indentation is cut from.
    std::string m_indent;
    bool m_too_large = false;
    std::string m_pending;
    std::size_t m_depth = 0;
    // Keeps a line break from being written ahead of the first piece.
    bool m_first = true;
    Piece m_last = Piece::Other;
    std::optional<std::size_t> m_cdata_start;
    std::optional<std::size_t> m_doctype_start;
};

}  // namespace

std::expected<ReformattedXml, ConvertError> reformat_xml(std::string_view text, bool minify) {
    // An XML declaration is valid only at the very start, so leading white space would make expat
    // refuse the text.
    const std::string_view trimmed = trim_xml_space(text);
    Checked checked = check(trimmed, true);
    std::optional<std::string> note;
    // Only this error earns a second check; it reads the text from the start again, so any other
    // fault is still reported.
    if (checked.code == XML_ERROR_UNBOUND_PREFIX) {
        // A snippet cut out of a larger file: everything else must still hold.
        checked = check(trimmed, false);
        if (checked.code == XML_ERROR_NONE) note = std::string(unbound_prefix_note);
    }
    if (checked.code != XML_ERROR_NONE) return std::unexpected(std::move(checked.error));
    auto written = Layout(trimmed, minify).run();
    if (!written) return std::unexpected(std::move(written.error()));
    return ReformattedXml{std::move(*written), std::move(note)};
}

}  // namespace utils
