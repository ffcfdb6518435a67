// TOML through toml++ compiled here alone, header-only and with its
// not-yet-released features (TOML 1.1), which the system's shared build of
// the library lacks. Without exceptions its parser lives in an inline
// namespace of its own, apart from the shared library's that other parts of
// the program use.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "preview/tree.h"

namespace preview {
namespace {

std::string_view line_of(std::string_view text, std::size_t line) {
    std::size_t from = 0;
    for (std::size_t n = 1; n < line; ++n) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) return {};
        from = end + 1;
    }
    std::string_view out = text.substr(std::min(from, text.size()));
    out = out.substr(0, out.find('\n'));
    if (out.ends_with('\r')) out.remove_suffix(1);
    return out;
}

std::string error_text(std::string_view text, std::size_t line, std::size_t column, std::string_view description) {
    const std::string_view shown = line_of(text, line);
    return fmt::format("TOML parse error at line {}, column {}\n{}\n{}^\n{}", line, column, shown,
                       std::string(column > 0 ? column - 1 : 0, ' '), description);
}

template <class T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

class Converter {
public:
    explicit Converter(std::string_view text) : m_text(text) {}

    base::Result<TreeValue> node(const toml::node& n) {
        if (const auto* table = n.as_table()) return this->table(*table);
        if (const auto* array = n.as_array()) {
            TreeValue out = TreeValue::array();
            for (const toml::node& item : *array) {
                auto v = node(item);
                if (!v) return v;
                out.items.push_back(std::move(*v));
            }
            return out;
        }
        if (const auto* s = n.as_string()) return TreeValue::string(s->get());
        if (const auto* i = n.as_integer()) return TreeValue::number(std::to_string(i->get()));
        if (const auto* b = n.as_boolean()) return TreeValue::boolean(b->get());
        if (const auto* f = n.as_floating_point()) {
            const double d = f->get();
            if (std::isinf(d)) {
                const toml::source_position at = n.source().begin;
                const std::string_view written = line_of(m_text, at.line).substr(at.column > 0 ? at.column - 1 : 0);
                if (!written.starts_with("inf") && !written.starts_with("+inf") && !written.starts_with("-inf"))
                    return base::fail(error_text(m_text, at.line, at.column, "the float is out of range"));
            }
            return TreeValue::number(double_text(d));
        }
        std::string when;
        if (const auto* d = n.as_date()) when = printed(d->get());
        if (const auto* t = n.as_time()) when = printed(t->get());
        if (const auto* dt = n.as_date_time()) when = printed(dt->get());
        TreeValue out = TreeValue::object();
        out.keys.push_back("$__toml_private_datetime");
        out.items.push_back(TreeValue::string(std::move(when)));
        return out;
    }

private:
    // The library keeps a table's keys sorted; the tree shows them as the
    // document first wrote them.
    base::Result<TreeValue> table(const toml::table& t) {
        std::vector<std::pair<const toml::key*, const toml::node*>> entries;
        for (const auto& [key, value] : t) entries.emplace_back(&key, &value);
        const auto position = [](const toml::key* key) {
            const toml::source_position begin = key->source().begin;
            return std::pair(begin.line, begin.column);
        };
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
        TreeValue out = TreeValue::object();
        for (const auto& [key, value] : entries) {
            auto v = node(*value);
            if (!v) return v;
            out.keys.emplace_back(key->str());
            out.items.push_back(std::move(*v));
        }
        return out;
    }

    std::string_view m_text;
};

}  // namespace

base::Result<TreeValue> read_toml(std::string_view text) {
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        return base::fail(
            error_text(text, error.source().begin.line, error.source().begin.column, error.description()));
    }
    return Converter(text).node(parsed.table());
}

}  // namespace preview
