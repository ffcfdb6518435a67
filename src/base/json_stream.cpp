#include "base/json_stream.h"

#include <fmt/format.h>

#include "base/quoted_text.h"

namespace base {

namespace {

// A control character without one of the three short forms is written by
// its code (\u0008, not \b), as this writer always wrote it.
constexpr QuoteRules text_rules{.short_b_f = false};
constexpr QuoteRules script_rules{.short_b_f = false, .script_safe = true};

const QuoteRules& rules_for(JsonFor use) { return use == JsonFor::Script ? script_rules : text_rules; }

}  // namespace

void JsonStringWriter::part(std::string_view text) { append_escaped_text(m_out, text, rules_for(m_use)); }

void JsonValueSink::next() {
    if (!m_first) m_out += ',';
    m_first = false;
}

void JsonValueSink::put_string(std::string_view text) { append_quoted_text(m_out, text, rules_for(m_use)); }

void JsonValueSink::put_number(std::int64_t number) { fmt::format_to(std::back_inserter(m_out), "{}", number); }

void JsonValueSink::put_bool(bool value) { m_out += value ? "true" : "false"; }

void JsonObjectWriter::put_key(std::string_view key) {
    next();
    put_string(key);
    m_out += ':';
}

}  // namespace base
