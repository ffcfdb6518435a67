#pragma once

// JSON written straight into a string as it is made, for a document too
// large to build as a base::Json first (a page's data with its media). The
// writer puts every key, comma and quote and escapes every string; its
// callers hand it only values, so the text is JSON whatever they hold.
//
//   base::write_json_object(out, base::JsonFor::Script, [&](base::JsonObjectWriter& o) {
//       o.string("title", title);
//       o.array("slides", [&](base::JsonArrayWriter& a) { for (...) a.string(html); });
//   });
//
// Strings are taken as UTF-8 and copied byte for byte, but for the escapes.

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

enum class JsonFor {
    // Stored or sent as it is.
    Text,
    // Set inside a page's <script> element: `<`, `>` and `&` are escaped as
    // well, so no value can end the element or open an HTML comment.
    Script,
};

// One string value written in parts, each escaped as it comes, so that a
// caller can put a large part (a media file's data address) in place
// without first joining it to the rest.
class JsonStringWriter {
public:
    // Only the writer hands one out, for the time of its call.
    JsonStringWriter(const JsonStringWriter&) = delete;
    JsonStringWriter& operator=(const JsonStringWriter&) = delete;
    void part(std::string_view text);

private:
    friend class JsonValueSink;
    JsonStringWriter(std::string& out, JsonFor use) : m_out(out), m_use(use) {}
    std::string& m_out;
    JsonFor m_use;
};

class JsonObjectWriter;
class JsonArrayWriter;

template <typename Fill>
void write_json_object(std::string& out, JsonFor use, Fill&& fill);

// What the object and array writers share: a place in the text and the
// comma owed before the next member.
class JsonValueSink {
public:
    // A writer is used only inside the call it was handed to: a copy kept
    // would write past its object's end.
    JsonValueSink(const JsonValueSink&) = delete;
    JsonValueSink& operator=(const JsonValueSink&) = delete;

protected:
    template <typename Fill>
    friend void write_json_object(std::string&, JsonFor, Fill&&);
    JsonValueSink(std::string& out, JsonFor use) : m_out(out), m_use(use) {}
    void next();
    void put_string(std::string_view text);
    template <typename Parts>
    void put_string_parts(Parts&& parts) {
        m_out += '"';
        JsonStringWriter writer(m_out, m_use);
        parts(writer);
        m_out += '"';
    }
    void put_number(std::int64_t number);
    void put_bool(bool value);
    template <typename Fill>
    void put_object(Fill&& fill);
    template <typename Fill>
    void put_array(Fill&& fill);
    // An object or an array: its brackets around what `fill` writes with
    // the writer it is handed.
    template <typename Writer, typename Fill>
    static void bracketed(std::string& out, JsonFor use, char open, char close, Fill&& fill) {
        out += open;
        Writer inner(out, use);
        fill(inner);
        out += close;
    }

    std::string& m_out;
    JsonFor m_use;
    bool m_first = true;
};

class JsonObjectWriter : private JsonValueSink {
public:
    void string(std::string_view key, std::string_view text) {
        put_key(key);
        put_string(text);
    }
    // `parts(JsonStringWriter&)` writes the string's text in parts.
    template <typename Parts>
    void string_parts(std::string_view key, Parts&& parts) {
        put_key(key);
        put_string_parts(parts);
    }
    void number(std::string_view key, std::int64_t value) {
        put_key(key);
        put_number(value);
    }
    void boolean(std::string_view key, bool value) {
        put_key(key);
        put_bool(value);
    }
    template <typename Fill>
    void object(std::string_view key, Fill&& fill) {
        put_key(key);
        put_object(fill);
    }
    template <typename Fill>
    void array(std::string_view key, Fill&& fill) {
        put_key(key);
        put_array(fill);
    }

private:
    friend class JsonValueSink;
    JsonObjectWriter(std::string& out, JsonFor use) : JsonValueSink(out, use) {}
    void put_key(std::string_view key);
};

class JsonArrayWriter : private JsonValueSink {
public:
    void string(std::string_view text) {
        next();
        put_string(text);
    }
    template <typename Parts>
    void string_parts(Parts&& parts) {
        next();
        put_string_parts(parts);
    }
    void number(std::int64_t value) {
        next();
        put_number(value);
    }
    void boolean(bool value) {
        next();
        put_bool(value);
    }
    template <typename Fill>
    void object(Fill&& fill) {
        next();
        put_object(fill);
    }
    template <typename Fill>
    void array(Fill&& fill) {
        next();
        put_array(fill);
    }

private:
    friend class JsonValueSink;
    JsonArrayWriter(std::string& out, JsonFor use) : JsonValueSink(out, use) {}
};

template <typename Fill>
void JsonValueSink::put_object(Fill&& fill) {
    bracketed<JsonObjectWriter>(m_out, m_use, '{', '}', fill);
}

template <typename Fill>
void JsonValueSink::put_array(Fill&& fill) {
    bracketed<JsonArrayWriter>(m_out, m_use, '[', ']', fill);
}

// Appends one object to `out`, its members written by `fill(JsonObjectWriter&)`.
template <typename Fill>
void write_json_object(std::string& out, JsonFor use, Fill&& fill) {
    JsonValueSink::bracketed<JsonObjectWriter>(out, use, '{', '}', fill);
}

}  // namespace base
