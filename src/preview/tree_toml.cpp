/*
 * Turns TOML text into the value tree the preview draws. read_toml first parses the text into
 * TomlValue nodes, which tree_of then copies node by node into TreeValue nodes. When the parse
 * fails no tree is built, and error_text makes a message that quotes the bad line.
 */
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "preview/toml_read.h"
#include "preview/tree.h"

namespace preview {
namespace {

std::string error_text(std::string_view text, const TomlFault& fault) {
    // The caret lands under the faulty column: column 5 gives four spaces and then the caret.
    // Column 0 gives no spaces, as the subtraction would go below zero.
    return fmt::format("TOML parse error at line {}, column {}\n{}\n{}^\n{}", fault.line, fault.column,
                       toml_text_line(text, fault.line), std::string(fault.column > 0 ? fault.column - 1 : 0, ' '),
                       fault.description);
}

TreeValue tree_of(const TomlValue& value) {
    switch (value.kind) {
        case TomlValue::Kind::Table: {
            TreeValue out = TreeValue::object();
            // Keys and items are parallel lists: keys[i] names items[i], so both must keep the
            // table's order.
            out.keys = value.keys;
            for (const TomlValue& item : value.items) out.items.push_back(tree_of(item));
            return out;
        }
        case TomlValue::Kind::Array: {
            TreeValue out = TreeValue::array();
            for (const TomlValue& item : value.items) out.items.push_back(tree_of(item));
            return out;
        }
        case TomlValue::Kind::String:
            return TreeValue::string(value.text);
        case TomlValue::Kind::Integer:
            return TreeValue::number(std::to_string(value.integer));
        case TomlValue::Kind::Float:
            return TreeValue::number(double_text(value.real));
        case TomlValue::Kind::Boolean:
            return TreeValue::boolean(value.truth);
        case TomlValue::Kind::Moment:
            break;
    }
    // A Moment leaves the switch for here and becomes an object with one marker key, which keeps
    // it distinct from a plain string.
    TreeValue out = TreeValue::object();
    out.keys.push_back("$__toml_private_datetime");
    out.items.push_back(TreeValue::string(value.text));
    return out;
}

}  // namespace

base::Result<TreeValue> read_toml(std::string_view text) {
    auto read = read_toml_value(text);
    if (!read) return base::fail(error_text(text, read.error()));
    return tree_of(*read);
}

}  // namespace preview
