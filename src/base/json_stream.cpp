#include "base/json_stream.h"

#include <array>

#include <fmt/format.h>

namespace base {

namespace {

// The bytes a string cannot hold as they are, for each use.
constexpr std::array<bool, 256> special_bytes(JsonFor use) {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[std::size_t(c)] = true;
    table['"'] = table['\\'] = true;
    if (use == JsonFor::Script) table['<'] = table['>'] = table['&'] = true;
    return table;
}

constexpr std::array<bool, 256> text_special = special_bytes(JsonFor::Text);
constexpr std::array<bool, 256> script_special = special_bytes(JsonFor::Script);

// Escapes `text` into `out` a run at a time: a media file's data address,
// tens of megabytes with nothing to escape, is one append.
void append_escaped(std::string& out, std::string_view text, JsonFor use) {
    const std::array<bool, 256>& special = use == JsonFor::Script ? script_special : text_special;
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!special[c]) continue;
        out.append(run, std::size_t(p - run));
        run = p + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += fmt::format("\\u{:04x}", c);
        }
    }
    out.append(run, std::size_t(end - run));
}

}  // namespace

void JsonStringWriter::part(std::string_view text) { append_escaped(m_out, text, m_use); }

void JsonValueSink::next() {
    if (!m_first) m_out += ',';
    m_first = false;
}

void JsonValueSink::put_string(std::string_view text) {
    m_out += '"';
    append_escaped(m_out, text, m_use);
    m_out += '"';
}

void JsonValueSink::put_number(std::int64_t number) { fmt::format_to(std::back_inserter(m_out), "{}", number); }

void JsonValueSink::put_bool(bool value) { m_out += value ? "true" : "false"; }

void JsonObjectWriter::put_key(std::string_view key) {
    next();
    put_string(key);
    m_out += ':';
}

}  // namespace base
