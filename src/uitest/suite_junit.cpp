/*
 * Reads a JUnit XML report into cases with a streaming parser. read_junit walks the document and
 * keeps a stack of the open elements, while read_testcase consumes each "testcase" up to its end
 * tag. Both move the same QXmlStreamReader, so each helper must leave it on the end tag of the
 * element it was given, or the stack no longer fits the document. A missing or malformed line or
 * time leaves that one field empty; malformed XML voids the whole report.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include <QXmlStreamReader>

#include "base/text.h"
#include "uitest/suite_read.h"

namespace uitest {

namespace {

std::string text_of(QStringView text) { return text.toString().toStdString(); }

// An absent attribute gives none, an empty one gives "". The difference matters for the fallbacks:
// classname="" is kept and not replaced by the suite's name.
std::optional<std::string> attribute(const QXmlStreamAttributes& attributes, QStringView name) {
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == name) return text_of(a.value());
    return std::nullopt;
}

// "12" and "+12" give 12; "", "-3", "12a" and 4294967296, which overflows, give none. The plus is
// removed by hand because std::from_chars does not accept it.
std::optional<std::uint32_t> line_number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Seconds to whole milliseconds: "1.5" gives 1500, a negative time 0. Text with anything after the
// number, such as "1,234.5", gives none.
std::optional<std::uint64_t> duration(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view number = *text;
    if (number.starts_with('+')) number.remove_prefix(1);
    double seconds = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    const double ms = std::round(seconds * 1000.0);
    if (std::isnan(ms) || ms <= 0) return 0;
    // Converting a double beyond the integer's range is undefined behaviour, so it is held to the
    // largest value before the cast.
    if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

// The character data that stands first inside the current element, before
// any nested element or comment; reads on to the element's end.
std::string leading_text(QXmlStreamReader& xml) {
    QString text;
    bool open = true;
    int depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            open = false;
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            // At depth 0 this is the element's own end tag. Stopping on it keeps read_testcase
            // from taking it for the end of the test case.
            if (depth == 0) break;
            --depth;
        } else if (token == QXmlStreamReader::Comment) {
            open = false;
        } else if (token == QXmlStreamReader::Characters && open && depth == 0) {
            // The parser may deliver one text in several pieces, around CDATA for instance, so
            // they are appended.
            text += xml.text();
        }
    }
    return text.toStdString();
}

// Runs of white space as one space: an attribute's line breaks reach the
// reader as spaces, the body keeps them.
std::string collapsed(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        const bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (white) {
            // A space is noted here and written before the next visible character, so none appears
            // at either end: "  a \n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The failure's words once: the body alone when it opens with the
// attribute's message, bare or after the error's type (Vitest's
// "AssertionError: …", Java's "java.lang.IllegalStateException: …"), else
// the attribute and then the body, as a traceback that ends in it.
std::string failure_message(const std::string& attribute, const std::string& body) {
    if (body.empty()) return attribute;
    if (attribute.empty()) return body;
    const std::string whole = collapsed(body);
    const std::string message = collapsed(attribute);
    const std::size_t at = whole.find(message);
    const std::string_view before = std::string_view(whole).substr(0, at == std::string::npos ? 0 : at);
    // For "AssertionError: expected 1" and the message "expected 1", `before` is "AssertionError:
    // ", whose first space, at 15, is also its last character. "Error in setup: " has an earlier
    // space, so there both texts are kept.
    const bool typed = before.ends_with(": ") && before.find(' ') == before.size() - 1;
    if (at == 0 || (at != std::string::npos && typed)) return body;
    return attribute + "\n\n" + body;
}

// One "testcase" element, read to its end.
Case read_testcase(QXmlStreamReader& xml, const std::string& suite_name) {
    // Taken before the loop, because the reader holds the attributes of the current element only.
    const QXmlStreamAttributes attributes = xml.attributes();
    Case c;
    c.name = attribute(attributes, u"name").value_or("");
    c.group = attribute(attributes, u"classname").value_or(suite_name);
    c.file = attribute(attributes, u"file");
    // A class name with a slash is a path, as Vitest writes it: "src/a.test.ts" becomes the file
    // too, "com.x.Calc" does not.
    if (!c.file && c.group.find_first_of("/\\") != std::string::npos) c.file = c.group;
    c.line = line_number(attribute(attributes, u"line"));
    c.millis = duration(attribute(attributes, u"time"));
    bool failed = false;
    bool skipped = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // Children are consumed whole below, so an end tag seen here is that of the test case.
        if (token == QXmlStreamReader::EndElement) break;
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView name = xml.name();
        // The first failure or error gives the message; later ones fall to the else branch and are
        // skipped.
        if (!failed && (name == u"failure" || name == u"error")) {
            failed = true;
            // The attribute has to be read before leading_text moves the reader on.
            const std::string a(base::trim_unicode_space(attribute(xml.attributes(), u"message").value_or("")));
            const std::string t(base::trim_unicode_space(leading_text(xml)));
            std::string message = failure_message(a, t);
            if (!message.empty()) c.message = std::move(message);
        } else {
            if (name == u"skipped") skipped = true;
            xml.skipCurrentElement();
        }
    }
    // A failure outweighs a skipped mark in the same case.
    c.outcome = failed ? CaseOutcome::Failed : skipped ? CaseOutcome::Skipped : CaseOutcome::Passed;
    if (!failed) c.message.reset();
    return c;
}

}  // namespace

std::vector<Case> read_junit(std::string_view text) {
    QXmlStreamReader xml(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    std::vector<Case> out;
    // The name of each open "testsuite", or none for another element.
    std::vector<std::optional<std::string>> open;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A document type declaration is refused: it could declare entities.
        if (token == QXmlStreamReader::DTD) return {};
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"testcase") {
                std::string suite_name;
                // The innermost open "testsuite" gives the name, even when that name is empty.
                for (auto it = open.rbegin(); it != open.rend(); ++it) {
                    if (*it) {
                        suite_name = **it;
                        break;
                    }
                }
                // The end tag is already consumed, so nothing is pushed for this element.
                out.push_back(read_testcase(xml, suite_name));
                continue;
            }
            if (xml.name() == u"testsuite") {
                open.push_back(attribute(xml.attributes(), u"name").value_or(""));
            } else {
                open.push_back(std::nullopt);
            }
        } else if (token == QXmlStreamReader::EndElement && !open.empty()) {
            open.pop_back();
        }
    }
    // A report cut off midway gives no cases at all rather than the part before the break.
    if (xml.hasError()) return {};
    return out;
}

}  // namespace uitest
