// XML is never read into the value model: it is checked by expat as a whole
// document, then read again as a stream of events whose source text is
// written back, indented or in one line.

#include <expat.h>

#include <memory>

#include <fmt/format.h>

#include "utils/data/convert.h"

namespace utils {
namespace {

constexpr std::string_view unbound_prefix_note =
    "A prefix (such as android:) is used without its xmlns declaration: fine in a snippet.";

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

struct Checked {
    XML_Error code = XML_ERROR_NONE;
    ConvertError error;
};

Checked check(std::string_view text, bool namespaces) {
    const Parser parser(namespaces ? XML_ParserCreateNS(nullptr, ' ') : XML_ParserCreate(nullptr));
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK) return {};
    const XML_Error code = XML_GetErrorCode(parser.get());
    // Expat counts columns from 0.
    return {code,
            {static_cast<std::uint64_t>(XML_GetCurrentLineNumber(parser.get())),
             static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(parser.get())) + 1,
             fmt::format("Not valid XML: {}", XML_ErrorString(code))}};
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_xml_space(std::string_view s) {
    while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
    return s;
}

enum class Piece : std::uint8_t { Start, End, Empty, Text, Cdata, Other };

class Layout {
public:
    Layout(std::string_view text, bool minify) : m_text(text), m_minify(minify) {}

    std::expected<std::string, ConvertError> run() {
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
        if (XML_Parse(m_parser, m_text.data(), static_cast<int>(m_text.size()), XML_TRUE) != XML_STATUS_OK)
            return std::unexpected(ConvertError{std::nullopt, std::nullopt,
                                                fmt::format("{}.", XML_ErrorString(XML_GetErrorCode(m_parser)))});
        flush_text();
        return std::move(m_out);
    }

private:
    static Layout& of(void* data) { return *static_cast<Layout*>(data); }

    // The source text of the event the parser is at.
    std::string_view source() const {
        const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(m_parser));
        const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(m_parser));
        if (at >= m_text.size()) return {};
        return m_text.substr(at, count);
    }

    void flush_text() {
        const std::string_view run = trim_xml_space(m_pending);
        if (!run.empty()) put(Piece::Text, run);
        m_pending.clear();
    }

    void put(Piece piece, std::string_view raw) {
        const bool opens_line = piece != Piece::Text && piece != Piece::Cdata &&
                                !(piece == Piece::End && (m_last == Piece::Text || m_last == Piece::Cdata));
        if (piece == Piece::End && m_depth > 0) --m_depth;
        if (!m_minify && opens_line && !m_first) {
            m_out += '\n';
            m_out.append(m_depth * 2, ' ');
        }
        m_out += raw;
        if (piece == Piece::Start) ++m_depth;
        m_first = false;
        m_last = piece;
    }

    static void on_start(void* data, const XML_Char*, const XML_Char**) {
        Layout& self = of(data);
        self.flush_text();
        std::string_view raw = self.source();
        const bool empty = raw.ends_with("/>");
        raw.remove_prefix(raw.empty() ? 0 : 1);
        raw.remove_suffix(std::min(raw.size(), std::size_t{empty ? 2u : 1u}));
        while (!raw.empty() && is_xml_space(raw.back())) raw.remove_suffix(1);
        self.put(empty ? Piece::Empty : Piece::Start, fmt::format("<{}{}", raw, empty ? "/>" : ">"));
    }
    static void on_end(void* data, const XML_Char* name) {
        Layout& self = of(data);
        // The end of an empty-element tag has no text of its own.
        if (XML_GetCurrentByteCount(self.m_parser) == 0) return;
        self.flush_text();
        self.put(Piece::End, fmt::format("</{}>", name));
    }
    static void on_text(void* data, const XML_Char*, int) {
        Layout& self = of(data);
        if (!self.m_cdata_start) self.m_pending += self.source();
    }
    static void on_cdata_start(void* data) {
        Layout& self = of(data);
        self.flush_text();
        self.m_cdata_start = static_cast<std::size_t>(XML_GetCurrentByteIndex(self.m_parser));
    }
    static void on_cdata_end(void* data) {
        Layout& self = of(data);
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
    std::string m_pending;
    std::size_t m_depth = 0;
    bool m_first = true;
    Piece m_last = Piece::Other;
    std::optional<std::size_t> m_cdata_start;
    std::optional<std::size_t> m_doctype_start;
};

}  // namespace

std::expected<ReformattedXml, ConvertError> reformat_xml(std::string_view text, bool minify) {
    const std::string_view trimmed = trim_xml_space(text);
    Checked checked = check(trimmed, true);
    std::optional<std::string> note;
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
