/*
 * Tests a pasted text against the readers of other utilities and collects the ids of those that
 * take it. suggest_utilities trims the text and runs the tests in a fixed order, several of them
 * with a cheap look at the first character, a marker or the lines before a full parse.
 * suggestion_for picks one id from that list for a page, and suggestion_phrase puts an id into
 * words.
 */
#include "utils/paste_suggestion.h"

#include <algorithm>

#include <yaml.h>
#include <QXmlStreamReader>

#include "base/text.h"
#include "lazy_libs/library.h"
#include "preview/toml_read.h"
#include "utils/catalogue.h"
#include "utils/codec.h"
#include "utils/color.h"
#include "utils/cron.h"
#include "utils/data/json_text.h"
#include "utils/ip_network.h"
#include "utils/jwt.h"
#include "utils/number_bases.h"
#include "utils/secrets.h"
#include "utils/unix_time.h"
#include "utils/url/url.h"
#include "utils/url_parts.h"

namespace utils {

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A run of 9 to 19 digits, with or without dashes in front, passes unread; anything else needs a
// dash and at least six digits before read_time is asked. So "1700000000" passes at once,
// "2024-01-15" goes to read_time and "12-30" is turned away.
bool looks_like_time(std::string_view text) {
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.size() >= 9 && digits.size() <= 19 && std::ranges::all_of(digits, ascii_digit)) return true;
    if (text.find('-') == std::string_view::npos || std::ranges::count_if(text, ascii_digit) <= 5) return false;
    return read_time(text).has_value();
}

// A line that parses yet never fires (the 30th of February) is no
// schedule worth offering.
bool looks_like_cron(std::string_view text) {
    if (!cron_schedule(text)) return false;
    const auto runs = cron_next_runs(text, 1, true);
    return runs && !runs->empty();
}

bool looks_like_base64(std::string_view text) {
    if (text.size() < 12) return false;
    std::string_view data = text;
    // A data URL counts only when it declares Base64; the character tests below then look at what
    // follows the marker.
    if (text.starts_with("data:") && text.find(";base64,") == std::string_view::npos) return false;
    if (const std::size_t marker = text.find(";base64,"); marker != std::string_view::npos)
        data = text.substr(marker + 8);
    const auto allowed = [](char c) {
        return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '/' ||
               c == '=' || c == '_';
    };
    if (data.empty() || !std::ranges::all_of(data, allowed)) return false;
    // Lower-case words such as "documentation" fit the alphabet too, so a digit or capital is
    // required.
    if (!std::ranges::any_of(data, [](char c) { return ascii_digit(c) || (c >= 'A' && c <= 'Z'); })) return false;
    const auto decoded = base64_decode(text);
    if (!decoded) return false;
    // A data URL may hold any bytes, a picture for one; bare Base64 must decode to printable text.
    return text.starts_with("data:") || printable_text(decoded->bytes);
}

// The lines are views into `text`, which must outlive them. A final "\n" yields one more, empty
// line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Skips indentation and list dashes, then wants a key without spaces before ": ", or a colon at
// the end: "- name: x" and "items:" count, "see here: x" does not.
bool yaml_line(std::string_view line) {
    while (!line.empty() && (line.front() == '-' || line.front() == ' ')) line.remove_prefix(1);
    if (const std::size_t colon = line.find(": "); colon != std::string_view::npos) {
        const std::string_view key = line.substr(0, colon);
        if (!key.empty() && key.find(' ') == std::string_view::npos) return true;
    }
    return !line.empty() && line.back() == ':';
}

// Every document reads, and the first is a mapping.
bool yaml_mapping(std::string_view text) {
    // Without the library the text is simply not offered as YAML.
    if (!lazy_libs::load(lazy_libs::Library::Yaml)) return false;
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return false;
    // libyaml reads from this buffer without copying it, so `text` has to stay alive until the
    // parser is deleted.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    bool first_document = true, mapping = false, ok = true;
    bool expect_root = false;
    while (true) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            ok = false;
            break;
        }
        const yaml_event_type_t type = event.type;
        // The event right after the document start is its root node. This test stands before the
        // one that sets `expect_root`, or the start event itself would be taken for the root.
        if (expect_root) {
            mapping = type == YAML_MAPPING_START_EVENT;
            expect_root = false;
        }
        if (type == YAML_DOCUMENT_START_EVENT && first_document) {
            expect_root = true;
            first_document = false;
        }
        yaml_event_delete(&event);
        // Reading on to the end of the stream lets an error in a later document still refuse the
        // text.
        if (type == YAML_STREAM_END_EVENT) break;
    }
    yaml_parser_delete(&parser);
    return ok && mapping;
}

bool toml_table(std::string_view text) { return preview::read_toml_value(text).has_value(); }

}  // namespace

bool reads_as_json(std::string_view text) { return read_json(text).has_value(); }

bool reads_as_xml(std::string_view text) {
    QXmlStreamReader reader(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    bool root = false;
    // atEnd() also turns true on an error, so broken input ends the loop and hasError() tells the
    // two cases apart.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) root = true;
    }
    return root && !reader.hasError();
}

std::vector<std::string_view> suggest_utilities(std::string_view raw) {
    const std::string_view text = base::trim_unicode_space(raw);
    std::vector<std::string_view> ids;
    if (text.empty() || text.size() > suggestion_text_limit) return ids;
    const bool one_line = text.find('\n') == std::string_view::npos;
    if (text.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos) ids.push_back("x509");
    if (one_line && decode_jwt(text)) ids.push_back("jwt");
    // A bare number is valid JSON as well; asking for a quote or bracket first keeps it out.
    if ((text.front() == '"' || text.front() == '[' || text.front() == '{') && reads_as_json(text))
        ids.push_back("json");
    if (text.front() == '<' && reads_as_xml(text)) ids.push_back("xml");
    if (one_line) {
        if (read_id(text)) ids.push_back("ids");
        if (auto parts = parse_url_parts(text); parts && (parts->scheme == "http" || parts->scheme == "https"))
            ids.push_back("url");
        if (looks_like_time(text)) ids.push_back("time");
        if (looks_like_cron(text)) ids.push_back("cron");
        // Digits alone are not offered as a color, even where parse_color takes them.
        if (parse_color(text) && !std::ranges::all_of(text, ascii_digit)) ids.push_back("color");
        if (parse_network(text)) ids.push_back("ip");
        // parse_number takes plain decimals too, so a lower-case base prefix is required here.
        if ((text.starts_with("0x") || text.starts_with("0b") || text.starts_with("0o")) && parse_number(text))
            ids.push_back("numbers");
        if (text.find('%') != std::string_view::npos) {
            if (auto decoded = url_decode(text); decoded && *decoded != text) ids.push_back("url");
        }
        if (looks_like_base64(text)) ids.push_back("base64");
    }
    // JSON is largely valid YAML as well, so a text already found to be JSON skips both tests.
    // Each wants two matching lines before its full parse.
    if (std::ranges::find(ids, "json") == ids.end()) {
        const std::vector<std::string_view> lines = split_lines(text);
        if (std::ranges::count_if(lines, yaml_line) >= 2 && yaml_mapping(text)) ids.push_back("yaml");
        const auto toml_like = [](std::string_view line) {
            return line.find(" = ") != std::string_view::npos || base::trim_unicode_space_start(line).starts_with("[");
        };
        if (std::ranges::count_if(lines, toml_like) >= 2 && toml_table(text)) ids.push_back("toml");
    }
    // A web address with percent escapes can add "url" twice, once from each test above.
    const auto repeats = std::ranges::unique(ids);
    ids.erase(repeats.begin(), repeats.end());
    return ids;
}

std::optional<std::string_view> suggestion_for(std::string_view text, std::string_view page_id) {
    for (std::string_view id : suggest_utilities(text)) {
        if (id == page_id) continue;
        // An id the catalogue lacks ends the search; no later suggestion takes its place.
        if (!utility_by_id(id)) return std::nullopt;
        return id;
    }
    return std::nullopt;
}

std::string_view suggestion_phrase(std::string_view id) {
    struct Phrase {
        std::string_view id;
        std::string_view phrase;
    };
    constexpr Phrase phrases[] = {
        {"ip", "an IP address or network"},
        {"url", "a URL, or percent-encoded text"},
        {"jwt", "a JSON Web Token"},
        {"ids", "a UUID or ULID"},
        {"x509", "a certificate"},
        {"time", "a time"},
        {"cron", "a cron line"},
        {"color", "a color"},
        {"numbers", "a number in another base"},
        {"html", "HTML with entities"},
        {"json", "JSON"},
        {"yaml", "YAML"},
        {"toml", "TOML"},
        {"xml", "XML"},
        {"csv", "CSV"},
        {"hex", "hex"},
        {"base64", "Base64"},
    };
    for (const Phrase& p : phrases)
        if (p.id == id) return p.phrase;
    // Reached for an id the table lacks, so the caller gets a phrase in every case.
    return "something another utility reads";
}

}  // namespace utils
