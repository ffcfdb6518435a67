/*
 * Converts between data formats by way of one shared JSON value. `convert_data` reads JSON, YAML
 * or TOML into that value, sorts its keys on request and has `written` lay it out in the wanted
 * form. XML, and YAML that stays YAML, have writers of their own and leave before the sorting. The
 * `run_` functions at the end turn a request's mode number into a conversion and pass on only the
 * text or the failure, with CSV input going through the table reader instead.
 */
#include "utils/data/convert.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "preview/toml_read.h"
#include "utils/data/json_text.h"
#include "utils/table/table_text.h"

namespace utils {
namespace {

constexpr std::string_view json_in_string_note = "This was JSON inside a string; this is what it holds.";
constexpr std::string_view escaped_json_note = "This was escaped JSON (\\\"); this is what it holds.";
constexpr std::string_view documents_listed_note = "Several documents (---) became one list.";
constexpr std::string_view documents_kept_note = "Several documents (---).";

// For failures that point at no place in the input, such as a value the target format cannot hold.
ConvertError unplaced(std::string message) { return {std::nullopt, std::nullopt, std::move(message)}; }

// Looks only at the first character after the space, to tell whether a string is worth reading
// again. This keeps a JSON string such as "42" a string and does not let it turn into a number.
bool opens_container(std::string_view text) {
    const std::string_view rest = base::trim_unicode_space_start(text);
    return rest.starts_with('{') || rest.starts_with('[');
}

struct Read {
    base::Json value;
    std::optional<std::string> note;
};

// Tries the text as it stands, then as JSON whose quotes are still escaped. A note is set only
// when the value came from inside another layer.
std::expected<Read, ConvertError> read_json_input(std::string_view text) {
    const std::string_view trimmed = base::trim_unicode_space(text);
    if (trimmed.empty()) return std::unexpected(unplaced("There is nothing to read."));
    // Given the untrimmed text, so that the line and column of a fault count from the start of the
    // input.
    auto read = read_json_placed(text);
    if (read) {
        // Just one layer is unwrapped. A string that opens like an object but cannot be read as
        // JSON is returned below as the string it is.
        if (read->is_string() && opens_container(read->get_ref<const std::string&>())) {
            if (auto inner = read_json(read->get_ref<const std::string&>()))
                return Read{std::move(*inner), std::string(json_in_string_note)};
        }
        return Read{std::move(*read), std::nullopt};
    }
    // Copied out of a log: the quotes of an object still escaped.
    if (text.find("\\\"") != std::string_view::npos) {
        // Wrapped in quotes, the text becomes a JSON string and the reader itself undoes the
        // escapes: `{\"a\":1}` turns into `{"a":1}`, which is then read as an object. A valid
        // document that begins with a quote can only be a string, so `get_ref` fits.
        if (auto unescaped = read_json(fmt::format("\"{}\"", trimmed));
            unescaped && opens_container(unescaped->get_ref<const std::string&>())) {
            if (auto inner = read_json(unescaped->get_ref<const std::string&>()))
                return Read{std::move(*inner), std::string(escaped_json_note)};
        }
    }
    // The fault reported is that of the first reading, since the attempts above worked on changed
    // text.
    const JsonFault& fault = read.error();
    if (fault.line == 0) return std::unexpected(unplaced(fmt::format("Not valid JSON: {}", fault.message)));
    return std::unexpected(ConvertError{fault.line, std::max<std::uint64_t>(fault.column, 1),
                                        fmt::format("Not valid JSON: {}", fault.message)});
}

// Calls itself for nested tables and lists, so the depth of the input is the depth of the
// recursion.
base::Json toml_to_value(const preview::TomlValue& node) {
    using Kind = preview::TomlValue::Kind;
    switch (node.kind) {
        case Kind::Table: {
            base::Json object = base::Json::object();
            // Keys and items are matched by position, and the double bound stops at the shorter of
            // the two.
            for (std::size_t i = 0; i < node.keys.size() && i < node.items.size(); ++i)
                set_member(object, node.keys[i], toml_to_value(node.items[i]));
            return object;
        }
        case Kind::Array: {
            base::Json list = base::Json::array();
            for (const preview::TomlValue& item : node.items) list.push_back(toml_to_value(item));
            return list;
        }
        case Kind::String:
            return node.text;
        case Kind::Integer:
            return node.integer;
        case Kind::Float:
            // JSON has no infinity and no NaN, so both become null.
            return std::isfinite(node.real) ? base::Json(node.real) : base::Json(nullptr);
        case Kind::Boolean:
            return node.truth;
        case Kind::Moment:
            break;
    }
    // Only a Moment gets here. It becomes an object with a single member holding its text, which
    // keeps it apart from an ordinary string.
    base::Json object = base::Json::object();
    object["$__toml_private_datetime"] = node.text;
    return object;
}

std::expected<base::Json, ConvertError> read_toml_input(std::string_view text) {
    auto read = preview::read_toml_value(text);
    if (read) return toml_to_value(*read);
    const preview::TomlFault& fault = read.error();
    const std::string message =
        fmt::format("Not valid TOML: {}", base::trim_unicode_space(std::string_view(fault.description)));
    if (fault.line == 0) return std::unexpected(unplaced(message));
    // The reader's place as a byte offset, then as line and column in
    // characters, a place past its line's end held at the end.
    std::size_t offset = 0;
    // Lines count from 1. The loop leaves `offset` on the first byte after the newline that ends
    // the line before the wanted one.
    for (std::size_t line = 1; line < fault.line && offset < text.size(); ++offset)
        if (text[offset] == '\n') ++line;
    // Moves by whole characters, but by at least one byte, so that a length of 0 cannot stall the
    // loop.
    for (std::size_t column = 1; column < fault.column && offset < text.size() && text[offset] != '\n'; ++column)
        offset += std::max<std::size_t>(1, base::decode_utf8(text, offset).length);
    offset = std::min(offset, text.size());
    // Searched from the byte before `offset`, because a newline at `offset` itself ends this line
    // and does not start it.
    const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t from = offset == 0 || line_start == std::string_view::npos ? 0 : line_start + 1;
    const auto line = static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + from, '\n')) + 1;
    const auto column = static_cast<std::uint64_t>(base::utf8_char_count(text.substr(from, offset - from))) + 1;
    return std::unexpected(ConvertError{line, column, message});
}

std::string_view indent_text(IndentChoice indent) {
    switch (indent) {
        case IndentChoice::FourSpaces:
            return "    ";
        case IndentChoice::Tab:
            return "\t";
        default:
            return "  ";
    }
}

// Writes from the YAML documents themselves and not from their JSON values. These are made only
// for the counts, though a document that cannot become one still fails here.
std::expected<Converted, ConvertError> yaml_laid_out(const std::vector<YamlValue>& documents) {
    auto converted = yaml_documents_to_values(documents);
    if (!converted) return std::unexpected(unplaced(std::move(converted.error())));
    std::string text;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (i > 0) text += "\n---\n";
        text += write_yaml_document(documents[i]);
    }
    base::Json list(std::move(*converted));
    const std::uint64_t depth = value_depth(list);
    // The list around the documents is not part of the input, so it is taken off the count and off
    // the depth. The test for 0 keeps the unsigned depth from wrapping.
    Converted out{.values = count_values(list) - 1,
                  .depth = depth == 0 ? 0 : depth - 1,
                  .text = std::move(text),
                  .note = std::nullopt};
    if (documents.size() >= 2) out.note = std::string(documents_kept_note);
    return out;
}

// Minify and CSV are settled before the target is looked at, so minified output is compact JSON
// whichever format was read.
std::expected<std::string, ConvertError> written(const base::Json& value, Conversion conversion, DataFormat from,
                                                 IndentChoice indent) {
    const DataFormat target = conversion.kind == Conversion::Kind::Format ? from : conversion.target;
    if (conversion.kind == Conversion::Kind::Minify) return write_json_compact(value);
    if (conversion.kind == Conversion::Kind::ToCsv) {
        if (!value.is_array()) return std::unexpected(unplaced("CSV needs a list of objects ([{…}, {…}])."));
        // An empty list passes, since no item breaks the rule.
        if (!std::ranges::all_of(value, [](const base::Json& item) { return item.is_object(); }))
            return std::unexpected(unplaced("CSV needs a list of objects; this list holds other values."));
        return write_csv(value);
    }
    switch (target) {
        case DataFormat::Json:
            return write_json_indented(value, indent_text(indent));
        case DataFormat::Yaml:
            return write_yaml_document(value_to_yaml(value));
        case DataFormat::Toml: {
            if (!value.is_object()) return std::unexpected(unplaced("TOML needs an object at the top level."));
            auto toml = write_toml(value);
            if (!toml) return std::unexpected(unplaced(std::move(toml.error())));
            return std::move(*toml);
        }
        case DataFormat::Xml:
            break;
    }
    return std::unexpected(unplaced("XML cannot be made from other formats here."));
}

// The newline is part of the search, so a `---` that opens the very first line is not counted.
bool has_document_marker(std::string_view text) { return text.find("\n---") != std::string_view::npos; }

}  // namespace

// Counts and depth describe the shared value, not the text written from it, and stay unset for
// XML, which never becomes such a value.
std::expected<Converted, ConvertError> convert_data(DataFormat from, Conversion conversion, std::string_view input,
                                                    bool sort, IndentChoice indent) {
    // Bytes that are not UTF-8 are read as the replacement character, as a
    // text put together from them would hold it.
    std::string repaired;
    // `input` becomes a view of `repaired`, which therefore has to live as long as the whole
    // function. Places in later faults refer to the repaired text.
    if (!base::is_valid_utf8(input)) {
        repaired = base::lossy_utf8(input);
        input = repaired;
    }
    if (from == DataFormat::Xml) {
        auto laid_out = reformat_xml(input, conversion.kind == Conversion::Kind::Minify);
        if (!laid_out) return std::unexpected(std::move(laid_out.error()));
        return Converted{.values = std::nullopt,
                         .depth = std::nullopt,
                         .text = std::move(laid_out->text),
                         .note = std::move(laid_out->note)};
    }
    base::Json value;
    std::optional<std::string> note;
    if (from == DataFormat::Json) {
        auto read = read_json_input(input);
        if (!read) return std::unexpected(std::move(read.error()));
        value = std::move(read->value);
        note = std::move(read->note);
    } else if (from == DataFormat::Yaml) {
        auto documents = read_yaml(input);
        if (!documents) return std::unexpected(std::move(documents.error()));
        if (conversion.kind == Conversion::Kind::Format) return yaml_laid_out(*documents);
        auto values = yaml_documents_to_values(*documents);
        if (!values) return std::unexpected(unplaced(std::move(values.error())));
        // No document gives null, a single one stands for itself, and several become a list.
        if (values->empty())
            value = nullptr;
        else if (values->size() == 1)
            value = std::move(values->front());
        else
            value = base::Json(std::move(*values));
        if (value.is_array() && has_document_marker(input)) note = std::string(documents_listed_note);
    } else {
        auto table = read_toml_input(input);
        if (!table) return std::unexpected(std::move(table.error()));
        value = std::move(*table);
    }
    if (sort) value = sort_keys(std::move(value));
    auto text = written(value, conversion, from, indent);
    if (!text) return std::unexpected(std::move(text.error()));
    return Converted{
        .values = count_values(value), .depth = value_depth(value), .text = std::move(*text), .note = std::move(note)};
}

namespace {

// Keys keep their order and the indent is two spaces on this path. Notes and counts are dropped,
// and a failure is turned into plain text.
base::Result<std::string> run(DataFormat from, Conversion conversion, const UtilityRequest& request) {
    auto converted = convert_data(from, conversion, request.text, false, IndentChoice::TwoSpaces);
    if (!converted) return base::fail(display_text(converted.error()));
    return std::move(converted->text);
}

}  // namespace

// The array's order is the numbering of the modes, so new ones belong at the end. A number past it
// is held at the last: mode 9 gives CSV like mode 4.
base::Result<std::string> run_json(const UtilityRequest& request) {
    static constexpr Conversion modes[] = {Conversion::format(), Conversion::minify(), Conversion::to(DataFormat::Toml),
                                           Conversion::to(DataFormat::Yaml), Conversion::to_csv()};
    return run(DataFormat::Json, modes[std::min<std::size_t>(request.mode, std::size(modes) - 1)], request);
}

base::Result<std::string> run_toml(const UtilityRequest& request) {
    static constexpr Conversion modes[] = {Conversion::to(DataFormat::Json), Conversion::format(),
                                           Conversion::to(DataFormat::Yaml)};
    return run(DataFormat::Toml, modes[std::min<std::size_t>(request.mode, std::size(modes) - 1)], request);
}

// Mode 2 is the one that goes the other way and reads JSON; the others read YAML. Numbers above 2
// give TOML.
base::Result<std::string> run_yaml(const UtilityRequest& request) {
    switch (request.mode) {
        case 0:
            return run(DataFormat::Yaml, Conversion::to(DataFormat::Json), request);
        case 1:
            return run(DataFormat::Yaml, Conversion::format(), request);
        case 2:
            return run(DataFormat::Json, Conversion::to(DataFormat::Yaml), request);
        default:
            return run(DataFormat::Yaml, Conversion::to(DataFormat::Toml), request);
    }
}

base::Result<std::string> run_xml(const UtilityRequest& request) {
    return run(DataFormat::Xml, request.mode == 0 ? Conversion::format() : Conversion::minify(), request);
}

// Modes 0 and 1 read a table, giving JSON and table text, while 2 and above read JSON and write
// CSV.
base::Result<std::string> run_csv(const UtilityRequest& request) {
    if (request.mode >= 2) return run(DataFormat::Json, Conversion::to_csv(), request);
    TableReading reading = read_table(request.text, true);
    // The reading holds either a message or a table, so the message has to be ruled out before
    // `std::get`, which throws on the wrong one.
    if (const auto* fault = std::get_if<std::string>(&reading)) return base::fail(*fault);
    const TableText& table = std::get<TableText>(reading);
    if (request.mode == 0) return table_json_text(table.header, table.rows);
    return table_text(table.header, table.rows);
}

}  // namespace utils
