#pragma once

// The data tools' engine: JSON, YAML, TOML or XML text in, the same format
// laid out again, compact JSON, another format or CSV out. Every format but
// XML passes through one value model, the JSON document with its objects in
// reading order; XML is only checked and laid out again. Nothing is kept
// between calls, so any number may run at once on any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "utils/catalogue.h"
#include "utils/data/yaml_read.h"

namespace utils {

enum class DataFormat : std::uint8_t { Json, Yaml, Toml, Xml };

// What to make of the text.
struct Conversion {
    enum class Kind : std::uint8_t {
        // The input's own format laid out again.
        Format,
        // Compact JSON; XML without indentation for XML input.
        Minify,
        // The `target` format.
        To,
        ToCsv,
    };
    Kind kind = Kind::Format;
    DataFormat target = DataFormat::Json;

    static constexpr Conversion format() { return {Kind::Format, DataFormat::Json}; }
    static constexpr Conversion minify() { return {Kind::Minify, DataFormat::Json}; }
    static constexpr Conversion to(DataFormat target) { return {Kind::To, target}; }
    static constexpr Conversion to_csv() { return {Kind::ToCsv, DataFormat::Json}; }
    friend bool operator==(const Conversion&, const Conversion&) = default;
};

// The indentation of indented JSON output: two spaces, four, or one tab per level.
enum class IndentChoice : std::uint8_t { TwoSpaces = 0, FourSpaces = 1, Tab = 2 };

struct Converted {
    // The count and nesting of the written value; absent for XML.
    std::optional<std::uint64_t> values;
    std::optional<std::uint64_t> depth;
    // Ends without a line feed, except TOML, whose every line ends with one.
    std::string text;
    // What the engine did beyond the plain conversion, such as unwrapping a string.
    std::optional<std::string> note;

    friend bool operator==(const Converted&, const Converted&) = default;
};

[[nodiscard]] std::expected<Converted, ConvertError> convert_data(DataFormat from, Conversion conversion,
                                                                  std::string_view text, bool sort_keys,
                                                                  IndentChoice indent);

// The value model's parts the engine chains together.
[[nodiscard]] std::expected<base::Json, std::string> yaml_to_value(const YamlValue& node);
[[nodiscard]] std::expected<std::vector<base::Json>, std::string> yaml_documents_to_values(
    const std::vector<YamlValue>& documents);
[[nodiscard]] YamlValue value_to_yaml(const base::Json& value);
// One node in block style, two spaces a level, without the document marker.
[[nodiscard]] std::string write_yaml_document(const YamlValue& node);
// Every object's keys ordered by their bytes; lists keep their order.
[[nodiscard]] base::Json sort_keys(base::Json value);
[[nodiscard]] std::uint64_t count_values(const base::Json& value);
[[nodiscard]] std::uint64_t value_depth(const base::Json& value);

// The TOML text of an object, or why TOML cannot hold it.
[[nodiscard]] std::expected<std::string, std::string> write_toml(const base::Json& object);
// CSV of a list of objects: every key met, in the order first met, as the header.
[[nodiscard]] std::string write_csv(const base::Json& list);
// A cell as CSV writes it: quoted when it holds a comma, a quote or a line break.
[[nodiscard]] std::string csv_field(std::string_view cell);

// The `csv` tool's text table: the header, a rule of hyphens, the rows;
// columns as wide as their widest cell in characters, joined by " | ".
[[nodiscard]] std::string table_text(const std::vector<std::string>& header,
                                     const std::vector<std::vector<std::string>>& rows);
[[nodiscard]] std::string table_row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells);

// XML checked as a whole document and written again, indented or in one
// line; the note tells of a prefix used without its declaration. Elements
// may nest this deep; one more level is refused, in either layout.
inline constexpr std::uint64_t xml_depth_limit = 128;
// The most text a layout writes; past it the layout is refused.
inline constexpr std::size_t xml_output_limit = 64ULL * 1'048'576;
struct ReformattedXml {
    std::string text;
    std::optional<std::string> note;
};
[[nodiscard]] std::expected<ReformattedXml, ConvertError> reformat_xml(std::string_view text, bool minify);

// The run functions of the catalogue's data rows.
[[nodiscard]] base::Result<std::string> run_json(const UtilityRequest& request);
[[nodiscard]] base::Result<std::string> run_toml(const UtilityRequest& request);
[[nodiscard]] base::Result<std::string> run_yaml(const UtilityRequest& request);
[[nodiscard]] base::Result<std::string> run_xml(const UtilityRequest& request);
// "To JSON" and "To table" read the text as a table with a header row;
// "From JSON" writes a JSON list of objects as CSV.
[[nodiscard]] base::Result<std::string> run_csv(const UtilityRequest& request);

}  // namespace utils
