#pragma once

// A pull reader of JSON text that materialises only what its caller asks for.
// The usage logs run to gigabytes and their readers need a handful of members
// per line, so building a whole document per line would cost most of a scan;
// the cursor still checks every byte it passes, so a line it accepts is one
// JSON value by the same rules as base::parse_json.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

enum class JsonToken : std::uint8_t { Object, Array, String, Number, True, False, Null, Invalid };

// A number as written: unsigned and signed integers (no fraction, no
// exponent, within 64 bits) are told apart from every other number.
struct JsonNumber {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float };
    Kind kind = Kind::Float;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    // A non-negative integer that fits in 64 bits.
    bool is_u64() const { return kind == Kind::Unsigned; }
    // Any integer written without fraction or exponent that fits in 64 bits.
    bool is_integer() const { return kind != Kind::Float; }
};

class JsonCursor {
public:
    explicit JsonCursor(std::string_view text, int max_depth = 128) : m_text(text), m_max_depth(max_depth) {}

    // The kind of the next value, white space skipped; nothing is consumed.
    JsonToken peek();

    // Object members: begin_object, then next_member until it answers false
    // (the closing brace consumed, or a fault); each member's value must be
    // read or skipped before the next call.
    bool begin_object();
    bool next_member(std::string& key);
    bool begin_array();
    bool next_element();

    bool read_string(std::string& out);
    bool read_number(JsonNumber& out);
    bool read_null();
    bool read_bool(bool& out);
    // Checks and passes over one whole value.
    bool skip_value();
    // True when only white space is left and no fault was met.
    bool finish();

    bool failed() const { return m_failed; }

private:
    struct Level {
        bool first = true;
    };

    void skip_ws();
    bool fail();
    bool scan_string(std::string* out);
    bool scan_number(JsonNumber* out);
    bool literal(std::string_view word);
    bool enter(char open);
    bool next_in(char close);

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_max_depth;
    bool m_failed = false;
    std::vector<Level> m_levels;
};

}  // namespace agent
